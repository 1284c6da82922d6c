#include "state/ready_records.h"

#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace zuno {

namespace {

// Builds one record per snapshot entry; an entry whose record refuses its JSON
// is left out, so one bad map never takes a whole view down.
template<class R, class Add>
void eachRecord(const QList<QJsonObject> &list, Add &&add)
{
    for (const QJsonObject &json : list) {
        try {
            add(R::fromJson(json));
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

const ReadyRecords *prepared(const std::optional<ReadyData> &ready)
{
    return ready ? ready->records.get() : nullptr;
}

} // namespace

std::shared_ptr<const ReadyRecords> prepareReadyRecords(const ReadyData &ready)
{
    auto out = std::make_shared<ReadyRecords>();
    const std::optional<ReadyData> lists = ReadyData{ready.users, ready.servers, ready.channels, ready.members, {}};
    out->usersFrom = ready.users;
    out->serversFrom = ready.servers;
    out->channelsFrom = ready.channels;
    out->membersFrom = ready.members;
    // The memberships are the largest part: built beside the rest, from lists
    // that only this preparation reads.
    QFuture<MemberMap> members = QtConcurrent::run([lists] { return membersOf(lists); });
    out->users = usersOf(lists);
    out->servers = serversOf(lists);
    out->channels = channelsOf(lists);
    out->members = members.takeResult();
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
    // Tens of thousands of members share a few space ids: keep one copy of each.
    // Members come grouped by space, so the last id usually matches.
    QHash<QString, QString> spaceIds;
    QString lastSpace;
    const auto shared = [&](const QString &id) {
        if (id != lastSpace) {
            auto it = spaceIds.constFind(id);
            if (it == spaceIds.cend())
                it = spaceIds.insert(id, id);
            lastSpace = *it;
        }
        return lastSpace;
    };
    if (ready)
        eachRecord<StoatMember>(ready->members, [&](StoatMember m) {
            const QString key = memberKey(m.server(), m.user());
            StoatMember::Data data = m.data();
            data.server = shared(data.server);
            out.insert(key, StoatMember(std::move(data)));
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
