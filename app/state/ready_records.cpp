#include "state/ready_records.h"

#include "core/async/pool_parts.h"
#include "core/ws/ready_frame.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <utility>

namespace zuno {

namespace {

// Builds one record per snapshot entry; an entry whose record refuses its JSON
// is left out, so one bad map never takes a whole view down.
template<class R, class List, class Add>
void eachRecord(const List &list, Add &&add, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = list.size();
    for (qsizetype i = from; i < to; ++i) {
        try {
            add(R::fromJson(list.at(i)));
        } catch (const std::exception &) {
        }
    }
}

const StoatServer *findServer(const QList<StoatServer> &servers, const QString &id)
{
    for (const StoatServer &s : servers)
        if (s.id() == id)
            return &s;
    return nullptr;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "#" and six hex digits at the start; what follows (an alpha pair) is ignored.
std::optional<QColor> colourOf(const QString &text)
{
    if (text.size() < 7 || text.at(0) != QLatin1Char('#'))
        return std::nullopt;
    int rgb = 0;
    for (int i = 1; i <= 6; ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            return std::nullopt;
        rgb = rgb * 16 + d;
    }
    return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// The same shared buffer holds the same entries: a changed list has detached.
bool sameList(const QList<QJsonObject> &a, const QList<QJsonObject> &b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

bool sameList(const JsonObjectList &a, const JsonObjectList &b)
{
    return a.isSharedWith(b);
}

const ReadyRecords *prepared(const std::optional<ReadyData> &ready)
{
    return ready ? ready->records.get() : nullptr;
}

} // namespace

namespace {

// Entries per part when records are built side by side on the pool.
constexpr qsizetype kRecordPart = 2000;

using Range = std::pair<qsizetype, qsizetype>;

QList<Range> rangesOf(qsizetype size)
{
    QList<Range> out;
    for (qsizetype from = 0; from < size; from += kRecordPart)
        out.append({from, std::min(size, from + kRecordPart)});
    return out;
}

// Tens of thousands of members share a few space ids: keep one copy of each.
// Members come grouped by space, so the last id usually matches.
class SpaceIds {
public:
    const QString &shared(const QString &id)
    {
        if (id != last_) {
            auto it = ids_.constFind(id);
            if (it == ids_.cend())
                it = ids_.insert(id, id);
            last_ = *it;
        }
        return last_;
    }

private:
    QHash<QString, QString> ids_;
    QString last_;
};

// The membership keyed, its space id shared through `ids`.
std::pair<QString, StoatMember> keyedMember(StoatMember m, SpaceIds &ids)
{
    QString key = memberKey(m.server(), m.user());
    StoatMember::Data data = m.data();
    data.server = ids.shared(data.server);
    return {std::move(key), StoatMember(std::move(data))};
}

// The records of list[from, to), in order, built on the pool part by part.
template<class R, class List, class Make>
auto recordsInParts(const List &list, Make make)
{
    using Out = decltype(make(List(), Range()));
    return mapParts<Out>(rangesOf(list.size()), [&list, make](const Range &r) { return make(list, r); });
}

using KeyedMembers = QList<std::pair<QString, StoatMember>>;

// The records made as the frame was parsed, when they stand for these lists.
const ReadyEntryRecords *entryRecordsFor(const ReadyData &ready)
{
    const ReadyEntryRecords *r = ready.entryRecords.get();
    return r && sameList(r->usersFrom, ready.users) && sameList(r->membersFrom, ready.members) ? r : nullptr;
}

} // namespace

std::shared_ptr<const ReadyRecords> prepareReadyRecords(ReadyData &ready)
{
    auto out = std::make_shared<ReadyRecords>();
    const std::optional<ReadyData> lists = ReadyData{ready.users, ready.servers, ready.channels, ready.members, {}, {}};
    out->usersFrom = ready.users;
    out->serversFrom = ready.servers;
    out->channelsFrom = ready.channels;
    out->membersFrom = ready.members;
    // The users and memberships are the largest part: their records are built in
    // parts side by side (or were, as the frame was parsed), then put in order here.
    QList<QList<StoatUser>> userParts;
    QList<KeyedMembers> memberParts;
    QList<QList<StoatMember>> parsedMembers;
    const ReadyEntryRecords *parsed = entryRecordsFor(ready);
    const bool fromParse = parsed != nullptr;
    if (parsed) {
        userParts = parsed->users;
        parsedMembers = parsed->members;
    }
    // The parts are held here alone now, so they move into the maps; unless the
    // snapshot was copied meanwhile: then they are copied as they are taken.
    ready.entryRecords.reset();
    if (fromParse) {
        // Each part is keyed in place of its records, so the two are not held at once.
        memberParts.resize(parsedMembers.size());
        QList<StoatMember> *in = parsedMembers.data(); // detached here, before the workers write
        KeyedMembers *keyed = memberParts.data();
        runParts(parsedMembers.size(), [in, keyed](qsizetype i) {
            QList<StoatMember> records = std::exchange(in[i], {});
            KeyedMembers part;
            part.reserve(records.size());
            SpaceIds ids;
            for (StoatMember &m : records)
                part.append(keyedMember(std::move(m), ids));
            keyed[i] = std::move(part);
        });
        parsedMembers = {};
    } else {
        userParts = recordsInParts<StoatUser>(ready.users, [](const JsonObjectList &list, Range r) {
            QList<StoatUser> part;
            part.reserve(r.second - r.first);
            eachRecord<StoatUser>(list, [&](StoatUser u) { part.append(std::move(u)); }, r.first, r.second);
            return part;
        });
        memberParts = recordsInParts<StoatMember>(ready.members, [](const JsonObjectList &list, Range r) {
            KeyedMembers part;
            part.reserve(r.second - r.first);
            SpaceIds ids;
            eachRecord<StoatMember>(
                list, [&](StoatMember m) { part.append(keyedMember(std::move(m), ids)); }, r.first, r.second);
            return part;
        });
    }
    // The four maps are put together side by side; each part goes as soon as it
    // is in its map, so the records are not held twice.
    const qsizetype memberCount = ready.members.size();
    runParts(4, [&](qsizetype which) {
        switch (which) {
        case 0:
            out->users.reserve(ready.users.size());
            for (QList<StoatUser> &part : userParts) {
                for (StoatUser &u : part) {
                    const QString id = u.id(); // read before the record moves
                    out->users.insert(id, std::move(u));
                }
                part = {};
            }
            break;
        case 1:
            out->members.reserve(memberCount);
            for (auto &part : memberParts) {
                for (auto &[key, member] : part)
                    out->members.insert(key, std::move(member));
                part = {};
            }
            break;
        case 2:
            out->servers = serversOf(lists);
            break;
        default:
            out->channels = channelsOf(lists);
            break;
        }
    });
    return out;
}

UserMap usersOf(const std::optional<ReadyData> &ready)
{
    if (const ReadyRecords *r = prepared(ready); r && sameList(r->usersFrom, ready->users))
        return r->users;
    UserMap out;
    if (ready)
        out.reserve(ready->users.size());
    if (ready)
        eachRecord<StoatUser>(ready->users, [&](StoatUser u) {
            const QString id = u.id(); // read before the record moves
            out.insert(id, std::move(u));
        });
    return out;
}

QList<StoatServer> serversOf(const std::optional<ReadyData> &ready)
{
    if (const ReadyRecords *r = prepared(ready); r && sameList(r->serversFrom, ready->servers))
        return r->servers;
    QList<StoatServer> out;
    if (ready) {
        out.reserve(ready->servers.size());
        eachRecord<StoatServer>(ready->servers, [&](StoatServer s) { out.append(std::move(s)); });
    }
    return out;
}

ChannelMap channelsOf(const std::optional<ReadyData> &ready)
{
    if (const ReadyRecords *r = prepared(ready); r && sameList(r->channelsFrom, ready->channels))
        return r->channels;
    ChannelMap out;
    if (ready)
        out.reserve(ready->channels.size());
    if (ready)
        eachRecord<StoatChannel>(ready->channels, [&](StoatChannel ch) {
            const QString id = ch.id();
            out.insert(id, std::move(ch));
        });
    return out;
}

MemberMap membersOf(const std::optional<ReadyData> &ready)
{
    if (const ReadyRecords *r = prepared(ready); r && sameList(r->membersFrom, ready->members))
        return r->members;
    MemberMap out;
    if (ready)
        out.reserve(ready->members.size());
    SpaceIds ids;
    if (ready)
        eachRecord<StoatMember>(ready->members, [&](StoatMember m) {
            auto [key, member] = keyedMember(std::move(m), ids);
            out.insert(key, std::move(member));
        });
    return out;
}

QString memberDisplayName(const MemberMap &members, const UserMap &users, const std::optional<QString> &serverId,
                          const QString &userId)
{
    if (serverId)
        if (const StoatMember *m = members.find(memberKey(*serverId, userId)); m && m->nickname())
            return *m->nickname();
    if (const StoatUser *u = users.find(userId))
        return u->username();
    return userId;
}

std::optional<QColor> memberRoleColor(const QList<StoatServer> &servers, const MemberMap &members,
                                      const std::optional<QString> &serverId, const QString &userId)
{
    if (!serverId)
        return std::nullopt;
    const StoatMember *member = members.find(memberKey(*serverId, userId));
    if (!member || member->roles().isEmpty())
        return std::nullopt;
    const StoatServer *server = findServer(servers, *serverId);
    if (!server)
        return std::nullopt;
    for (const QString &roleId : member->roles()) {
        const StoatRole *role = server->roles().find(roleId);
        if (!role || !role->colour())
            continue;
        if (const auto colour = colourOf(*role->colour()))
            return colour;
    }
    return std::nullopt;
}

} // namespace zuno
