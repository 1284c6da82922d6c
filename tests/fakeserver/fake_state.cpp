/*
 * Holds the whole state of a fake chat service in memory, mostly as JSON rows in tables keyed by
 * id. The add functions build rows and link them by id, and the remove functions undo those links,
 * so a change to one table often has to reach another. The query functions work out permissions
 * and audiences from the rows and shape them for one viewer without storing the result. Ids, codes
 * and times come from a clock and a random source shared by the process, which can be pinned for
 * repeatable runs. Events leave through one optional callback, and seedDemo fills a state through
 * the same add functions.
 */
#include "fake_state.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace fake {

namespace {
// Exactly 32 characters in ascending ASCII order, without I, L, O and U. The order matters: it
// makes encoded values compare as strings in the same order as the numbers behind them.
const char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Writes the time as ten base-32 digits, filled from the last one backwards. For ms = 33 the
// lowest five bits give 1, the shift leaves 1, and the result is "0000000011". The fixed width
// with leading zeros is what lets ids sort by time.
QString encodeTime(qint64 ms)
{
    QString out(10, QLatin1Char('0'));
    quint64 v = quint64(ms);
    for (int i = 9; i >= 0; --i) {
        out[i] = QLatin1Char(kCrockford[v & 31]);
        v >>= 5;
    }
    return out;
}

// 80 bits as 10 bytes, written as 16 characters.
QString encodeRandom(const QByteArray &bytes)
{
    QString out;
    // Only the low bits of acc count. At most 4 bits wait from the previous byte, so 12 are needed
    // at once, and older bits may fall off the top of the 32-bit value unharmed.
    quint32 acc = 0;
    int bits = 0;
    for (char c : bytes) {
        acc = (acc << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            // Takes the highest five unread bits. After a first byte of 0xFF, bits drops from 8 to
            // 3, the digit is 31 ("Z"), and three bits wait for the next byte. Ten bytes divide
            // evenly into 16 digits; with other lengths a remainder under five bits would be
            // dropped.
            bits -= 5;
            out += QLatin1Char(kCrockford[(acc >> bits) & 31]);
        }
    }
    return out;
}

// Pinned by setDeterministic: the service's clock and its source of ids and codes.
std::function<qint64()> pinnedNow;
std::optional<QRandomGenerator> pinnedRandom;

// Returns a reference so that each draw advances the pinned generator itself. A copy would repeat
// the same numbers on every call.
QRandomGenerator &randomSource()
{
    return pinnedRandom ? *pinnedRandom : *QRandomGenerator::global();
}

qint64 nowMs()
{
    return pinnedNow ? pinnedNow() : QDateTime::currentMSecsSinceEpoch();
}

QByteArray randomBytes(int n)
{
    // The bytes start uninitialised, and the loop below sets each one. bounded(256) excludes its
    // upper limit, giving 0 to 255.
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(randomSource().bounded(256));
    return b;
}

// Adds one to the bytes read as a single big-endian number. 0x01 0xFF becomes 0x02 0x00: the last
// byte wraps to zero and carries, the first takes the carry and the loop stops. If each byte is
// 0xFF the whole value wraps to zero.
void incrementBytes(QByteArray &b)
{
    for (int i = b.size() - 1; i >= 0; --i) {
        quint8 v = quint8(b[i]);
        b[i] = char(v + 1);
        if (v != 0xFF)
            return;
    }
}

// Reads a permission mask in one of three forms: a number, a decimal string, or an object with
// allowed bits under "a" and denied bits under "d". {"a": 4, "d": 1} returns 4 and sets deny to 1.
// Other types and text that is not a number count as 0.
qint64 permissionValue(const QJsonValue &v, qint64 *deny = nullptr)
{
    // Cleared first, so a plain number or string, which can only grant, leaves the caller with no
    // denied bits instead of an old value.
    if (deny)
        *deny = 0;
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (deny)
            *deny = permissionValue(o.value(QStringLiteral("d")));
        return permissionValue(o.value(QStringLiteral("a")));
    }
    return 0;
}

// Translates a relation as stored for one user into what the other user must hold. A request that
// is "Outgoing" for the sender is "Incoming" for the receiver; statuses without a counterpart mean
// the same on both sides.
QString mirrorOf(const QString &status)
{
    if (status == QLatin1String("Outgoing"))
        return QStringLiteral("Incoming");
    if (status == QLatin1String("Incoming"))
        return QStringLiteral("Outgoing");
    if (status == QLatin1String("Blocked"))
        return QStringLiteral("BlockedOther");
    if (status == QLatin1String("BlockedOther"))
        return QStringLiteral("Blocked");
    return status; // Friend, None
}

const QString kId = QStringLiteral("_id");
} // namespace

// ---- JsonTable -------------------------------------------------------------------

void JsonTable::insert(const QString &id, const QJsonObject &row)
{
    // Has to be asked before the row is stored, because afterwards the id would be present in any
    // case. Inserting an id again replaces its row and keeps its old place in the order.
    if (!rows_.contains(id))
        order_.append(id);
    rows_.insert(id, row);
}

bool JsonTable::remove(const QString &id)
{
    // The row lookup decides whether anything was there, so the linear search through order_ runs
    // only when there is an entry to take out. Both containers must hold the same ids.
    if (!rows_.remove(id))
        return false;
    order_.removeOne(id);
    return true;
}

// Returns copies in the order the ids were first inserted, so a caller can change the table while
// walking the result.
QList<QJsonObject> JsonTable::values() const
{
    QList<QJsonObject> out;
    out.reserve(order_.size());
    for (const auto &id : order_)
        out.append(rows_.value(id));
    return out;
}

// Takes the permission's bit number, not the mask that perm::bit makes from it. Numbers without a
// case here still get a usable name, for example "Permission63" for 63.
QString perm::name(int bit)
{
    switch (bit) {
    case ManageChannel: return QStringLiteral("ManageChannel");
    case ManageServer: return QStringLiteral("ManageServer");
    case ManagePermissions: return QStringLiteral("ManagePermissions");
    case ManageRole: return QStringLiteral("ManageRole");
    case KickMembers: return QStringLiteral("KickMembers");
    case BanMembers: return QStringLiteral("BanMembers");
    case TimeoutMembers: return QStringLiteral("TimeoutMembers");
    case AssignRoles: return QStringLiteral("AssignRoles");
    case ChangeNickname: return QStringLiteral("ChangeNickname");
    case ManageNicknames: return QStringLiteral("ManageNicknames");
    case ViewChannel: return QStringLiteral("ViewChannel");
    case ReadMessageHistory: return QStringLiteral("ReadMessageHistory");
    case SendMessage: return QStringLiteral("SendMessage");
    case ManageMessages: return QStringLiteral("ManageMessages");
    case InviteOthers: return QStringLiteral("InviteOthers");
    case UploadFiles: return QStringLiteral("UploadFiles");
    case React: return QStringLiteral("React");
    case Connect: return QStringLiteral("Connect");
    case Speak: return QStringLiteral("Speak");
    case ViewAuditLog: return QStringLiteral("ViewAuditLog");
    default: return QStringLiteral("Permission%1").arg(bit);
    }
}

// ---- small records ---------------------------------------------------------------

QJsonObject FakeSession::toJson() const
{
    return QJsonObject{{kId, id}, {QStringLiteral("user_id"), userId}, {QStringLiteral("token"), token},
                       {QStringLiteral("name"), name}};
}

QJsonObject FakeFile::toJson() const
{
    // The kind follows from the prefix of the content type: "image/png" gives "Image" and
    // "application/pdf" gives "File". The test is case-sensitive, and an empty type also ends up
    // as "File".
    QJsonObject meta{{QStringLiteral("type"), contentType.startsWith(QLatin1String("image/"))   ? QStringLiteral("Image")
                                              : contentType.startsWith(QLatin1String("video/")) ? QStringLiteral("Video")
                                              : contentType.startsWith(QLatin1String("audio/")) ? QStringLiteral("Audio")
                                                                                                : QStringLiteral("File")}};
    // Leaves out the uploader and the data, so this can go to a client as the description of the
    // file alone.
    return QJsonObject{{kId, id},
                       {QStringLiteral("tag"), tag},
                       {QStringLiteral("filename"), filename},
                       {QStringLiteral("metadata"), meta},
                       {QStringLiteral("content_type"), contentType},
                       {QStringLiteral("size"), double(size)}};
}

// Shows the session from one side. The shower sees the scanner as peer; any other viewer is
// treated as the scanner and sees the shower, so callers have to check beforehand that the viewer
// takes part.
QJsonObject F2fSession::toJsonFor(const QString &viewer) const
{
    QJsonObject o{{QStringLiteral("session_id"), id},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("role"), viewer == shower ? QStringLiteral("shower") : QStringLiteral("scanner")},
                  {QStringLiteral("shower_confirmed"), showerConfirmed},
                  {QStringLiteral("scanner_confirmed"), scannerConfirmed},
                  {QStringLiteral("peer_id"), viewer == shower ? scanner : shower}};
    // Distance and failure code appear only once they are set. A missing key therefore means "not
    // known yet", which a value of 0 could not express.
    if (distM)
        o.insert(QStringLiteral("dist_m"), *distM);
    if (failCode)
        o.insert(QStringLiteral("fail_code"), *failCode);
    return o;
}

// ---- FakeState -------------------------------------------------------------------

void setDeterministic(std::function<qint64()> now, quint32 seed)
{
    // The pin belongs to the process and not to one FakeState, so it affects every state object
    // until clearDeterministic is called.
    pinnedNow = std::move(now);
    // Restarts the sequence even when a generator was already pinned. The same seed gives the same
    // ids only if the calls that draw from it also come in the same order, so an extra draw shifts
    // everything after it.
    pinnedRandom.emplace(seed);
}

// Returns both the clock and the random source to the real ones. An empty function and an empty
// optional are what nowMs and randomSource test for.
void clearDeterministic()
{
    pinnedNow = nullptr;
    pinnedRandom.reset();
}

FakeState::FakeState() = default;

QString FakeState::makeUlid()
{
    return makeUlid(nowMs());
}

// Builds a 26-character id: 10 for the time and 16 for the random part. Ids from the same newest
// millisecond still rise strictly, because the random part is counted up instead of drawn again.
// Message order and last_message_id depend on this.
QString FakeState::makeUlid(qint64 ms)
{
    QByteArray random;
    // The second test covers a time that equals the initial lastUlidMs_ before any id was made,
    // when there are no bytes yet to count up.
    if (ms == lastUlidMs_ && !lastRandom_.isEmpty()) {
        incrementBytes(lastRandom_);
        random = lastRandom_;
    } else if (ms < lastUlidMs_) {
        // Leaves lastUlidMs_ and lastRandom_ alone, so making an id for an old message does not
        // disturb the counting for the current millisecond.
        random = randomBytes(10); // a seeded past time: no ordering to keep
    } else {
        lastUlidMs_ = ms;
        // Leave headroom so increments within one millisecond never wrap.
        lastRandom_ = randomBytes(10);
        // With the top bit cleared the 80-bit number starts below 2^79, which leaves at least 2^79
        // steps before it could wrap to zero and sort in front of earlier ids.
        lastRandom_[0] = char(quint8(lastRandom_[0]) & 0x7F);
        random = lastRandom_;
    }
    return encodeTime(ms) + encodeRandom(random);
}

// Used for session tokens and face-to-face session ids. The alphabet leaves out the easily
// confused I, O, l, 0 and 1. Taking one from sizeof drops the terminating zero byte, leaving 57
// characters to pick from.
QString FakeState::randomCode(int length)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[randomSource().bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

QString FakeState::isoNow()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

QString FakeState::addUser(const QString &username, const QString &password, const QString &email,
                           const QString &phone)
{
    const QString id = makeUlid();
    // The count is read before the insert, so the first user gets 1000 and the second 1001. The
    // remainder keeps the number at four digits: with 9000 users present it starts again at 1000,
    // so it does not identify a user by itself.
    const int discriminator = 1000 + int(users.size() % 9000);
    users.insert(id, QJsonObject{{kId, id},
                                 {QStringLiteral("username"), username},
                                 {QStringLiteral("discriminator"), QString::number(discriminator)},
                                 {QStringLiteral("display_name"), username},
                                 {QStringLiteral("online"), false},
                                 {QStringLiteral("status"), QJsonObject{{QStringLiteral("presence"), QStringLiteral("Online")}}},
                                 {QStringLiteral("flags"), 0}});
    // Login data goes into a separate table because userFor hands out the user row as it is; a
    // password or phone number stored there would reach other users.
    accounts.insert(id, FakeAccount{id, email, phone, password});
    return id;
}

// Returns the token, which is what sessionByToken looks up, and not the id of the session.
QString FakeState::addSession(const QString &userId, const QString &name)
{
    FakeSession s{makeUlid(), userId, randomCode(64), name};
    sessions.append(s);
    return s.token;
}

QString FakeState::addServer(const QString &owner, const QString &name, qint64 defaultPermissions)
{
    const QString id = makeUlid();
    servers.insert(id, QJsonObject{{kId, id},
                                   {QStringLiteral("owner"), owner},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("channels"), QJsonArray{}},
                                   {QStringLiteral("categories"), QJsonArray{}},
                                   {QStringLiteral("roles"), QJsonObject{}},
                                   {QStringLiteral("default_permissions"), double(defaultPermissions)},
                                   {QStringLiteral("flags"), 0}});
    // The owner needs a member row too. serverPermissions grants an owner everything without one,
    // but audiences, member lists and readyFor go by the member table and would miss the owner.
    addMember(id, owner);
    return id;
}

QString FakeState::addChannel(const QString &serverId, const QString &name, bool voice, const QString &description)
{
    const QString id = makeUlid();
    QJsonObject ch{{QStringLiteral("channel_type"), voice ? QStringLiteral("VoiceChannel") : QStringLiteral("TextChannel")},
                   {kId, id},
                   {QStringLiteral("server"), serverId},
                   {QStringLiteral("name"), name},
                   {QStringLiteral("nsfw"), false}};
    if (!description.isEmpty())
        ch.insert(QStringLiteral("description"), description);
    channels.insert(id, ch);
    // The channel is also listed in its server's row, which readyFor reads to find a server's
    // channels. JSON values are copies, so the list and the row must each be written back. The
    // server has to exist already, or this would create a row holding just the channel list.
    QJsonObject server = servers.value(serverId);
    QJsonArray list = server.value(QStringLiteral("channels")).toArray();
    list.append(id);
    server.insert(QStringLiteral("channels"), list);
    servers.insert(serverId, server);
    return id;
}

// The title and channel ids are stored as given, without checking that the channels exist. A
// category only groups: its channels stay in the server's own list as well, and its key is "id"
// where other rows use "_id".
QString FakeState::addCategory(const QString &serverId, const QString &title, const QStringList &channelIds)
{
    const QString id = makeUlid();
    QJsonObject server = servers.value(serverId);
    QJsonArray cats = server.value(QStringLiteral("categories")).toArray();
    cats.append(QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("channels"), QJsonArray::fromStringList(channelIds)}});
    server.insert(QStringLiteral("categories"), cats);
    servers.insert(serverId, server);
    return id;
}

// Roles live inside the server row, keyed by id, and do not repeat the id in their own object. A
// smaller rank is the stronger one, as channelPermissions applies it later. The permissions are
// stored as a plain number, so a role made here grants bits and denies none.
QString FakeState::addRole(const QString &serverId, const QString &name, qint64 permissions, int rank,
                           const QString &colour)
{
    const QString id = makeUlid();
    QJsonObject server = servers.value(serverId);
    QJsonObject roles = server.value(QStringLiteral("roles")).toObject();
    QJsonObject role{{QStringLiteral("name"), name},
                     {QStringLiteral("permissions"), double(permissions)},
                     {QStringLiteral("hoist"), false},
                     {QStringLiteral("rank"), rank}};
    if (!colour.isEmpty())
        role.insert(QStringLiteral("colour"), colour);
    roles.insert(id, role);
    server.insert(QStringLiteral("roles"), roles);
    servers.insert(serverId, server);
    return id;
}

// Creates the server's member table on first use. Adding the same user again replaces the whole
// row, including the joining time, roles and nickname.
void FakeState::addMember(const QString &serverId, const QString &userId, const QStringList &roles,
                          const QString &nickname)
{
    QJsonObject m{{kId, QJsonObject{{QStringLiteral("server"), serverId}, {QStringLiteral("user"), userId}}},
                  {QStringLiteral("joined_at"), isoNow()},
                  {QStringLiteral("roles"), QJsonArray::fromStringList(roles)},
                  {QStringLiteral("can_publish"), true},
                  {QStringLiteral("can_receive"), true}};
    if (!nickname.isEmpty())
        m.insert(QStringLiteral("nickname"), nickname);
    members[serverId].insert(userId, m);
}

// Finds an existing conversation first, whichever of the two users is named first, so two people
// share one channel however often this is called.
QString FakeState::addDm(const QString &a, const QString &b)
{
    for (const auto &ch : channels.values()) {
        if (ch.value(QStringLiteral("channel_type")).toString() != QLatin1String("DirectMessage"))
            continue;
        const QJsonArray r = ch.value(QStringLiteral("recipients")).toArray();
        if (r.contains(a) && r.contains(b))
            return ch.value(kId).toString();
    }
    const QString id = makeUlid();
    channels.insert(id, QJsonObject{{QStringLiteral("channel_type"), QStringLiteral("DirectMessage")},
                                    {kId, id},
                                    {QStringLiteral("active"), true},
                                    {QStringLiteral("recipients"), QJsonArray{a, b}}});
    return id;
}

QString FakeState::addGroup(const QString &owner, const QString &name, const QStringList &recipients)
{
    const QString id = makeUlid();
    // The owner goes first and repeated names are dropped: owner A with recipients B, A, B gives
    // the list A, B. Callers may name the owner among the recipients or leave it out.
    QStringList all{owner};
    for (const auto &r : recipients)
        if (!all.contains(r))
            all << r;
    channels.insert(id, QJsonObject{{QStringLiteral("channel_type"), QStringLiteral("Group")},
                                    {kId, id},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("owner"), owner},
                                    {QStringLiteral("recipients"), QJsonArray::fromStringList(all)},
                                    {QStringLiteral("nsfw"), false}});
    return id;
}

// Creates the channel on the first call and returns the same id from then on. savedMessagesOf is
// what keeps it to one per user.
QString FakeState::savedMessages(const QString &userId)
{
    if (auto it = savedMessagesOf.constFind(userId); it != savedMessagesOf.constEnd())
        return *it;
    const QString id = makeUlid();
    channels.insert(id, QJsonObject{{QStringLiteral("channel_type"), QStringLiteral("SavedMessages")},
                                    {kId, id},
                                    {QStringLiteral("user"), userId}});
    savedMessagesOf.insert(userId, id);
    return id;
}

QString FakeState::addMessage(const QString &channelId, const QString &authorId, const QString &content,
                              const QJsonObject &extra, qint64 atMs)
{
    const QString id = atMs > 0 ? makeUlid(atMs) : makeUlid();
    QJsonObject m{{kId, id}, {QStringLiteral("channel"), channelId}, {QStringLiteral("author"), authorId}};
    if (!content.isEmpty())
        m.insert(QStringLiteral("content"), content);
    // Matches the 26 characters of an id in the alphabet that makeUlid writes, so lower-case text
    // or a shorter code is not taken as a mention.
    static const QRegularExpression mention(QStringLiteral("<@([0-9A-HJKMNP-TV-Z]{26})>"));
    QJsonArray mentions;
    for (auto it = mention.globalMatch(content); it.hasNext();) {
        const QString uid = it.next().captured(1);
        // Only existing users count, and each is listed once however often the text names them.
        if (users.contains(uid) && !mentions.contains(uid))
            mentions.append(uid);
    }
    if (!mentions.isEmpty())
        m.insert(QStringLiteral("mentions"), mentions);
    // Runs last so that the caller's fields win. A "mentions" key in extra, for example, replaces
    // the list computed from the text.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    messages.insert(id, m);
    QStringList &ids = channelMessageIds[channelId];
    // Keeps the channel's ids sorted, which is also time order, even when messages are added out
    // of turn. With messages from times 10 and 30 present, one from time 20 goes in between at
    // index 1.
    ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
    QJsonObject ch = channels.value(channelId);
    // Moves last_message_id only when the new message is the newest, so filling in old history
    // does not pull it back. A channel without a row is left without one instead of gaining a
    // partial row.
    if (!ch.isEmpty() && ids.last() == id) {
        ch.insert(QStringLiteral("last_message_id"), id);
        channels.insert(channelId, ch);
    }
    return id;
}

// Stores a relation on both sides in one call. setRelation(a, b, "Outgoing") also records
// "Incoming" for b towards a, so callers must not make a second call for the other direction.
void FakeState::setRelation(const QString &a, const QString &b, const QString &status)
{
    // "None" is never stored: it removes an entry that exists and adds nothing where there is
    // none. relation() reports a missing entry as "None", so both agree.
    auto put = [this](const QString &from, const QString &to, const QString &st) {
        auto &list = relations[from];
        for (auto &p : list)
            if (p.first == to) {
                if (st == QLatin1String("None"))
                    list.removeOne(p);
                else
                    p.second = st;
                // Leaving at once is required after a removal, since the loop's position in the
                // list is no longer valid. Each user has at most one entry per other user, so
                // there is nothing more to find.
                return;
            }
        if (st != QLatin1String("None"))
            list.append({to, st});
    };
    put(a, b, status);
    // If b has blocked a, and a then sets "None", the mirrored value would be "None" and would
    // lift b's block. The check below turns it back into "Blocked", so only b can end it.
    QString back = mirrorOf(status);
    // Somebody who blocked stays blocking whatever the other side does.
    if (relation(b, a) == QLatin1String("Blocked") && back != QLatin1String("Blocked"))
        back = QStringLiteral("Blocked");
    put(b, a, back);
}

QString FakeState::addFile(const QString &tag, const QString &filename, const QString &contentType,
                           const QByteArray &data, const QString &uploader)
{
    FakeFile f;
    f.id = makeUlid();
    f.tag = tag;
    f.filename = filename;
    f.contentType = contentType;
    f.uploader = uploader;
    f.size = data.size();
    f.data = data;
    files.insert(f.id, f);
    return f.id;
}

void FakeState::addAudit(const QString &serverId, const QString &userId, const QJsonObject &action,
                         const QString &target, const QString &reason)
{
    QJsonObject e{{kId, makeUlid()}, {QStringLiteral("server"), serverId}, {QStringLiteral("user"), userId},
                  {QStringLiteral("action"), action}};
    if (!target.isEmpty())
        e.insert(QStringLiteral("target"), target);
    if (!reason.isEmpty())
        e.insert(QStringLiteral("reason"), reason);
    // Entries are appended, so each server's log runs from oldest to newest.
    auditLogs[serverId].append(e);
}

// A ticket moves from "pending" to "scanned" and then to "confirmed". Only a pending ticket can be
// scanned, so a second scan returns false and changes nothing.
bool FakeState::scanQrTicket(const QString &ticket)
{
    auto it = qrTickets.find(ticket);
    if (it == qrTickets.end() || it->status != QLatin1String("pending"))
        return false;
    it->status = QStringLiteral("scanned");
    return true;
}

// Accepts a ticket that was scanned and also one still pending, so the scan step can be skipped. A
// confirmed ticket is refused, which keeps one ticket from opening two sessions.
bool FakeState::confirmQrTicket(const QString &ticket, const QString &userId)
{
    auto it = qrTickets.find(ticket);
    if (it == qrTickets.end() || !users.contains(userId) ||
        (it->status != QLatin1String("pending") && it->status != QLatin1String("scanned")))
        return false;
    // Made only after every check has passed, so a refused ticket leaves no stray session behind.
    // The lookup below can be dereferenced without a test because this call has just stored the
    // token.
    const QString token = addSession(userId, QStringLiteral("zuno-app"));
    it->status = QStringLiteral("confirmed");
    it->userId = userId;
    it->session = sessionByToken(token)->toJson();
    return true;
}

// Returns an empty string when the code is unknown, already used or belongs to the scanner.
// Otherwise the code's owner becomes the shower and the caller the scanner of a new session, whose
// id is returned.
QString FakeState::f2fScan(const QString &tokenId, const QString &scannerId, double lat, double lng, double accuracy)
{
    auto it = f2fTokens.find(tokenId);
    if (it == f2fTokens.end() || !it->valid || it->userId == scannerId)
        return {};
    it->valid = false; // a code serves one scan
    F2fSession s;
    s.id = randomCode(20);
    s.shower = it->userId;
    s.scanner = scannerId;
    s.scannerLat = lat;
    s.scannerLng = lng;
    s.scannerAccuracy = accuracy;
    s.scannerAt = QDateTime::currentMSecsSinceEpoch();
    f2fSessions.append(s);
    return s.id;
}

// The pointer leads into f2fSessions so that callers can update the session in place. Do not keep
// it across a call that adds a session, such as f2fScan, since the list may move its elements.
F2fSession *FakeState::f2fSession(const QString &id)
{
    for (auto &s : f2fSessions)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Returns a copy, so changing the result does not change the stored session. An empty token is
// turned away before the search and never counts as a login.
std::optional<FakeSession> FakeState::sessionByToken(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    for (const auto &s : sessions)
        if (s.token == token)
            return s;
    return std::nullopt;
}

FakeAccount *FakeState::accountByLogin(const QString &emailOrPhone)
{
    const QString key = emailOrPhone.trimmed();
    // Accounts may have an empty email or phone. Without this check a blank login would match the
    // first such account.
    if (key.isEmpty())
        return nullptr;
    // Email addresses match in any letter case, while a phone number must be the same text. The
    // result points into the table, so changes made through it are kept.
    for (auto &a : accounts)
        if (a.email.compare(key, Qt::CaseInsensitive) == 0 || a.phone == key)
            return &a;
    return nullptr;
}

FakeAccount *FakeState::accountOf(const QString &userId)
{
    auto it = accounts.find(userId);
    return it == accounts.end() ? nullptr : &*it;
}

QString FakeState::relation(const QString &a, const QString &b) const
{
    for (const auto &p : relations.value(a))
        if (p.first == b)
            return p.second;
    return QStringLiteral("None");
}

// Adds what depends on the viewer to a copy of the user row. Users looking at themselves get the
// relationship "User" and their full list of relations; others see only their own relation to that
// user. An unknown id gives an empty object.
QJsonObject FakeState::userFor(const QString &viewer, const QString &userId) const
{
    if (!users.contains(userId))
        return {};
    QJsonObject u = users.value(userId);
    if (viewer == userId) {
        u.insert(QStringLiteral("relationship"), QStringLiteral("User"));
        QJsonArray rel;
        for (const auto &p : relations.value(userId))
            rel.append(QJsonObject{{kId, p.first}, {QStringLiteral("status"), p.second}});
        u.insert(QStringLiteral("relations"), rel);
    } else {
        u.insert(QStringLiteral("relationship"), relation(viewer, userId));
    }
    return u;
}

QJsonObject FakeState::channelFor(const QString &viewer, const QString &channelId) const
{
    QJsonObject ch = channels.value(channelId);
    if (ch.value(QStringLiteral("channel_type")).toString() == QLatin1String("DirectMessage")) {
        // A direct conversation gets a "recipient" entry describing the other person, so its
        // content differs for each side. The loop walks its own copy of the list, which is why ch
        // can be changed inside it.
        for (const auto &r : ch.value(QStringLiteral("recipients")).toArray())
            if (r.toString() != viewer) {
                ch.insert(QStringLiteral("recipient"), userFor(viewer, r.toString()));
                break;
            }
    }
    return ch;
}

bool FakeState::isMember(const QString &serverId, const QString &userId) const
{
    auto it = members.constFind(serverId);
    return it != members.constEnd() && it->contains(userId);
}

QJsonObject FakeState::member(const QString &serverId, const QString &userId) const
{
    auto it = members.constFind(serverId);
    return it == members.constEnd() ? QJsonObject() : it->value(userId);
}

bool FakeState::canSee(const QString &userId, const QString &channelId) const
{
    return hasChannelPermission(channelId, userId, perm::ViewChannel);
}

// Starts from the server's default bits and adds the member's roles. The owner gets everything
// whatever the roles say, and somebody who is not a member gets nothing.
qint64 FakeState::serverPermissions(const QString &serverId, const QString &userId) const
{
    if (!servers.contains(serverId))
        return 0;
    const QJsonObject server = servers.value(serverId);
    if (server.value(QStringLiteral("owner")).toString() == userId)
        return perm::all;
    if (!isMember(serverId, userId))
        return 0;
    qint64 bits = permissionValue(server.value(QStringLiteral("default_permissions")));
    const QJsonObject roles = server.value(QStringLiteral("roles")).toObject();
    for (const auto &r : member(serverId, userId).value(QStringLiteral("roles")).toArray()) {
        qint64 deny = 0;
        const qint64 allow = permissionValue(roles.value(r.toString()).toObject().value(QStringLiteral("permissions")), &deny);
        // Denied bits go first and allowed bits after, so a bit named in both ends up set. With
        // bits 0110, deny 0010 and allow 1000 the result is 1100. A role id without a role in the
        // server gives 0 for both and changes nothing.
        bits = (bits & ~deny) | allow;
    }
    return bits;
}

// Works in layers for a server channel: the member's server permissions, then the channel's
// default, then the overrides of the roles held. Each later layer can undo an earlier one. Private
// channels skip all this and depend only on who owns or takes part in them; an unknown channel
// gives 0.
qint64 FakeState::channelPermissions(const QString &channelId, const QString &userId) const
{
    const QJsonObject ch = channels.value(channelId);
    const QString type = ch.value(QStringLiteral("channel_type")).toString();
    // The fixed set for a direct conversation and for ordinary group members. It includes no
    // management rights; a group's owner gets those through perm::all.
    const qint64 conversation = perm::bit(perm::ViewChannel) | perm::bit(perm::ReadMessageHistory) |
                                perm::bit(perm::SendMessage) | perm::bit(perm::SendEmbeds) |
                                perm::bit(perm::UploadFiles) | perm::bit(perm::React) | perm::bit(perm::Connect) |
                                perm::bit(perm::Speak) | perm::bit(perm::Video) | perm::bit(perm::InviteOthers);
    if (type == QLatin1String("SavedMessages"))
        return ch.value(QStringLiteral("user")).toString() == userId ? perm::all : 0;
    if (type == QLatin1String("DirectMessage") || type == QLatin1String("Group")) {
        if (!ch.value(QStringLiteral("recipients")).toArray().contains(userId))
            return 0;
        if (type == QLatin1String("Group") && ch.value(QStringLiteral("owner")).toString() == userId)
            return perm::all;
        return conversation;
    }
    const QString serverId = ch.value(QStringLiteral("server")).toString();
    if (serverId.isEmpty() || !servers.contains(serverId))
        return 0;
    const QJsonObject server = servers.value(serverId);
    if (server.value(QStringLiteral("owner")).toString() == userId)
        return perm::all;
    if (!isMember(serverId, userId))
        return 0;
    qint64 bits = serverPermissions(serverId, userId);
    // Comes before the role overrides, so a channel can deny something to everybody here and a
    // role can give it back below.
    if (ch.contains(QStringLiteral("default_permissions"))) {
        qint64 deny = 0;
        const qint64 allow = permissionValue(ch.value(QStringLiteral("default_permissions")), &deny);
        bits = (bits & ~deny) | allow;
    }
    const QJsonObject overrides = ch.value(QStringLiteral("role_permissions")).toObject();
    const QJsonObject roles = server.value(QStringLiteral("roles")).toObject();
    // Only roles that have an override in this channel matter from here on; what the others grant
    // is already part of the server permissions.
    QStringList held;
    for (const auto &r : member(serverId, userId).value(QStringLiteral("roles")).toArray())
        if (overrides.contains(r.toString()))
            held << r.toString();
    // Sorts the largest rank number first, so the smallest is applied last and has the final word.
    // If rank 1 denies sending and rank 0 allows it, the order is 1, then 0, and sending stays
    // allowed. Equal ranks keep the order of the member row.
    std::stable_sort(held.begin(), held.end(), [&](const QString &x, const QString &y) {
        return roles.value(x).toObject().value(QStringLiteral("rank")).toInt() >
               roles.value(y).toObject().value(QStringLiteral("rank")).toInt();
    });
    for (const auto &r : held) {
        qint64 deny = 0;
        const qint64 allow = permissionValue(overrides.value(r), &deny);
        bits = (bits & ~deny) | allow;
    }
    return bits;
}

// Runs from oldest to newest because addMessage keeps the id list sorted. Ids without a message
// row are skipped.
QList<QJsonObject> FakeState::channelMessages(const QString &channelId) const
{
    QList<QJsonObject> out;
    for (const auto &id : channelMessageIds.value(channelId))
        if (messages.contains(id))
            out.append(messages.value(id));
    return out;
}

QStringList FakeState::memberIds(const QString &serverId) const
{
    auto it = members.constFind(serverId);
    return it == members.constEnd() ? QStringList() : it->ids();
}

QStringList FakeState::serverAudience(const QString &serverId) const
{
    return memberIds(serverId);
}

// Lists the users who should receive an event about the channel. Private channels name their users
// in the row itself; for a server channel each member is tested with canSee, so a channel hidden
// by an override does not leak through events.
QStringList FakeState::audienceOf(const QString &channelId) const
{
    const QJsonObject ch = channels.value(channelId);
    const QString type = ch.value(QStringLiteral("channel_type")).toString();
    if (type == QLatin1String("SavedMessages"))
        return {ch.value(QStringLiteral("user")).toString()};
    if (type == QLatin1String("DirectMessage") || type == QLatin1String("Group")) {
        QStringList out;
        for (const auto &r : ch.value(QStringLiteral("recipients")).toArray())
            out << r.toString();
        return out;
    }
    QStringList out;
    for (const auto &uid : memberIds(ch.value(QStringLiteral("server")).toString()))
        if (canSee(uid, channelId))
            out << uid;
    return out;
}

// Builds the first event a client gets, with everything this user needs to draw its lists. Of the
// members it holds only the user's own row for each server, while the other members appear as
// users.
QJsonObject FakeState::readyFor(const QString &userId) const
{
    QJsonArray userList, serverList, channelList, memberList;
    QSet<QString> seenUsers;
    // The same person can be a friend, share a server and share a group, so the set makes sure
    // each appears once. Ids without a user row are dropped.
    auto addUserOnce = [&](const QString &id) {
        if (id.isEmpty() || seenUsers.contains(id) || !users.contains(id))
            return;
        seenUsers.insert(id);
        userList.append(userFor(userId, id));
    };
    addUserOnce(userId);
    for (const auto &p : relations.value(userId))
        addUserOnce(p.first);

    for (const auto &serverId : servers.ids()) {
        if (!isMember(serverId, userId))
            continue;
        const QJsonObject server = servers.value(serverId);
        serverList.append(server);
        memberList.append(member(serverId, userId));
        for (const auto &c : server.value(QStringLiteral("channels")).toArray())
            if (channels.contains(c.toString()))
                channelList.append(channelFor(userId, c.toString()));
        for (const auto &uid : memberIds(serverId))
            addUserOnce(uid);
    }
    // This pass adds only private channels. Server channels match neither branch, as they were
    // added with their server above, so nothing is listed twice.
    for (const auto &id : channels.ids()) {
        const QJsonObject ch = channels.value(id);
        const QString type = ch.value(QStringLiteral("channel_type")).toString();
        if (type == QLatin1String("SavedMessages")) {
            if (ch.value(QStringLiteral("user")).toString() == userId)
                channelList.append(ch);
        } else if (type == QLatin1String("DirectMessage") || type == QLatin1String("Group")) {
            const QJsonArray r = ch.value(QStringLiteral("recipients")).toArray();
            if (!r.contains(userId))
                continue;
            channelList.append(channelFor(userId, id));
            for (const auto &u : r)
                addUserOnce(u.toString());
        }
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Ready")},
                       {QStringLiteral("users"), userList},
                       {QStringLiteral("servers"), serverList},
                       {QStringLiteral("channels"), channelList},
                       {QStringLiteral("members"), memberList},
                       {QStringLiteral("emojis"), QJsonArray{}}};
}

// Collects who should hear about a change to this user: the user, everyone with a relation to
// them, the members of shared servers and the people in shared conversations. Each id appears
// once.
QStringList FakeState::usersSeeing(const QString &userId) const
{
    QStringList out{userId};
    auto add = [&](const QString &id) {
        if (!id.isEmpty() && !out.contains(id))
            out << id;
    };
    for (const auto &p : relations.value(userId))
        add(p.first);
    for (const auto &serverId : servers.ids())
        if (isMember(serverId, userId))
            for (const auto &uid : memberIds(serverId))
                add(uid);
    for (const auto &id : channels.ids()) {
        // Server channels have no recipients, so they yield an empty list here and add nobody;
        // their users were already found through the member lists.
        const QJsonArray r = channels.value(id).value(QStringLiteral("recipients")).toArray();
        if (r.contains(userId))
            for (const auto &u : r)
                add(u.toString());
    }
    return out;
}

void FakeState::removeServer(const QString &serverId)
{
    // A copy is needed because each removeChannel call rewrites the server's row and shortens the
    // list being walked.
    const QJsonObject server = servers.value(serverId);
    for (const auto &c : server.value(QStringLiteral("channels")).toArray())
        removeChannel(c.toString());
    // Removing the channels has already dropped the invites that point to them; this catches those
    // that name only the server.
    for (const auto &code : invites.ids())
        if (invites.value(code).value(QStringLiteral("server")).toString() == serverId)
            invites.remove(code);
    servers.remove(serverId);
    members.remove(serverId);
    bans.remove(serverId);
    auditLogs.remove(serverId);
}

// Clears every place that refers to the channel: the server's list and categories, messages,
// invites and calls. It publishes no event, so telling the clients is up to the caller.
void FakeState::removeChannel(const QString &channelId)
{
    const QJsonObject ch = channels.value(channelId);
    const QString serverId = ch.value(QStringLiteral("server")).toString();
    if (!serverId.isEmpty() && servers.contains(serverId)) {
        QJsonObject server = servers.value(serverId);
        QJsonArray list = server.value(QStringLiteral("channels")).toArray();
        // Goes backwards because removing an entry shifts the later ones down; going forwards, the
        // entry after a removed one would be passed over.
        for (int i = int(list.size()) - 1; i >= 0; --i)
            if (list[i].toString() == channelId)
                list.removeAt(i);
        server.insert(QStringLiteral("channels"), list);
        QJsonArray cats = server.value(QStringLiteral("categories")).toArray();
        for (int i = 0; i < cats.size(); ++i) {
            // This is a copy, so the changed category has to be put back into cats and cats into
            // the server. A category that loses its last channel stays, with an empty list.
            QJsonObject cat = cats[i].toObject();
            QJsonArray cc = cat.value(QStringLiteral("channels")).toArray();
            for (int j = int(cc.size()) - 1; j >= 0; --j)
                if (cc[j].toString() == channelId)
                    cc.removeAt(j);
            cat.insert(QStringLiteral("channels"), cc);
            cats[i] = cat;
        }
        server.insert(QStringLiteral("categories"), cats);
        servers.insert(serverId, server);
    }
    // The messages go before the id list, which is the only thing that tells which of them belong
    // to this channel.
    for (const auto &id : channelMessageIds.value(channelId))
        messages.remove(id);
    channelMessageIds.remove(channelId);
    for (const auto &code : invites.ids())
        if (invites.value(code).value(QStringLiteral("channel")).toString() == channelId)
            invites.remove(code);
    calls.remove(channelId);
    channels.remove(channelId);
}

void FakeState::removeMember(const QString &serverId, const QString &userId)
{
    // Uses find because the [] operator would leave an empty member table behind for a server that
    // does not exist.
    auto it = members.find(serverId);
    if (it != members.end())
        it->remove(userId);
}

// Replaces the whole row, so a caller changing one field has to start from the current member()
// and keep the rest.
void FakeState::setMember(const QString &serverId, const QString &userId, const QJsonObject &m)
{
    members[serverId].insert(userId, m);
}

void FakeState::deleteMessages(const QString &channelId, const QStringList &ids)
{
    QJsonArray removed;
    for (const QString &id : ids) {
        // A message from another channel is left alone, and so is an unknown id, whose empty row
        // has no matching channel. An id listed twice is already gone the second time, so it is
        // reported once.
        if (messages.value(id).value(QStringLiteral("channel")).toString() != channelId)
            continue;
        messages.remove(id);
        channelMessageIds[channelId].removeOne(id);
        removed.append(id);
    }
    // If nothing was removed, clients hear nothing. Otherwise one event carries all removed ids.
    if (removed.isEmpty())
        return;
    publish(QJsonObject{{QStringLiteral("type"), QStringLiteral("BulkMessageDelete")},
                        {QStringLiteral("channel"), channelId},
                        {QStringLiteral("ids"), removed}},
            audienceOf(channelId));
}

// Without a listener the event is simply dropped, so a state can be used on its own. The callback
// runs inside this call and sees the state as it is at that moment.
void FakeState::publish(const QJsonObject &event, const QStringList &audience) const
{
    if (onEvent)
        onEvent(event, audience);
}

// ---- the demo data set -------------------------------------------------------------

QString seedDemo(FakeState &s)
{
    return seedDemo(s, nowMs());
}

// Fills a state with five users, two servers, conversations and a wallet, and returns the id of
// the demo user. Message and bill times count back from now, so the data looks recent whenever it
// is made.
QString seedDemo(FakeState &s, qint64 now)
{
    const qint64 hour = 3600 * 1000;
    const QString me = s.addUser(QStringLiteral("云栖体验官"), QStringLiteral("password"),
                                 QStringLiteral("demo@zuno.test"), QStringLiteral("13800000000"));
    const QString alice = s.addUser(QStringLiteral("Alice"), QStringLiteral("password"),
                                    QStringLiteral("alice@zuno.test"), QStringLiteral("13800000001"));
    const QString bob = s.addUser(QStringLiteral("小博"), QStringLiteral("password"), QStringLiteral("bob@zuno.test"),
                                  QStringLiteral("13800000002"));
    const QString carol = s.addUser(QStringLiteral("Carol"), QStringLiteral("password"),
                                    QStringLiteral("carol@zuno.test"), QStringLiteral("13800000003"));
    const QString dave = s.addUser(QStringLiteral("大卫"), QStringLiteral("password"), QStringLiteral("dave@zuno.test"),
                                   QStringLiteral("13800000004"));
    // Users start as offline, and the row is a copy, so it is changed and written back. Alice is
    // the only one shown as online.
    QJsonObject online = s.users.value(alice);
    online.insert(QStringLiteral("online"), true);
    s.users.insert(alice, online);

    s.setRelation(me, alice, QStringLiteral("Friend"));
    s.setRelation(me, dave, QStringLiteral("Friend"));
    s.setRelation(bob, me, QStringLiteral("Outgoing")); // a request waiting for the demo user
    s.setRelation(me, carol, QStringLiteral("Outgoing"));

    // The main space, owned by the demo user.
    const QString home = s.addServer(me, QStringLiteral("ZUNO 社区"));
    const QString news = s.addChannel(home, QStringLiteral("公告"), false, QStringLiteral("社区公告与更新"));
    const QString general = s.addChannel(home, QStringLiteral("综合"), false, QStringLiteral("随便聊聊"));
    const QString games = s.addChannel(home, QStringLiteral("游戏"));
    const QString lobby = s.addChannel(home, QStringLiteral("语音大厅"), true);
    // Categories refer to channels by id, so the channels have to exist first.
    s.addCategory(home, QStringLiteral("信息"), {news});
    s.addCategory(home, QStringLiteral("闲聊"), {general, games});
    s.addCategory(home, QStringLiteral("语音"), {lobby});
    const QString admin = s.addRole(home, QStringLiteral("管理员"),
                                    perm::bit(perm::ManageChannel) | perm::bit(perm::KickMembers) |
                                        perm::bit(perm::BanMembers) | perm::bit(perm::TimeoutMembers) |
                                        perm::bit(perm::ManageMessages) | perm::bit(perm::ViewAuditLog),
                                    0, QStringLiteral("#E91E63"));
    // Grants no permissions of its own and serves as a coloured label. Its rank of 1 puts it below
    // the role with rank 0.
    const QString regular = s.addRole(home, QStringLiteral("成员"), 0, 1, QStringLiteral("#2196F3"));
    s.addMember(home, alice, {admin, regular}, QStringLiteral("爱丽丝"));
    s.addMember(home, bob, {regular});
    s.addMember(home, carol);
    s.addMember(home, dave, {regular});
    s.headerLinks.insert(home, QStringLiteral("https://zuno.test/app/welcome"));

    s.addMessage(news, me, QStringLiteral("欢迎来到 ZUNO 社区！请先阅读置顶的社区公约。"), QJsonObject{{QStringLiteral("pinned"), true}},
                 now - 72 * hour);
    s.addMessage(news, me, QStringLiteral("本周六晚八点语音大厅有分享会，欢迎参加。"), {}, now - 30 * hour);
    const QStringList lines{QStringLiteral("大家好！"), QStringLiteral("早上好 ☀️"), QStringLiteral("有人玩新出的那个游戏吗？"),
                            QStringLiteral("周末一起开黑吧"), QStringLiteral("看看这个链接 https://zuno.test/app"),
                            QStringLiteral("哈哈哈"), QStringLiteral("收到"), QStringLiteral("晚安 🌙")};
    // Both lists have eight entries, so in the loop below a given line always comes from the same
    // author: message 0 and message 8 are both Alice's greeting.
    const QStringList authors{alice, bob, dave, me, alice, carol, bob, dave};
    // Spaces 60 messages half an hour apart, oldest first: i = 0 lies 30 hours back and i = 59
    // half an hour back. The message after the loop is a quarter of an hour old and so becomes the
    // channel's latest.
    for (int i = 0; i < 60; ++i)
        s.addMessage(general, authors[i % authors.size()], lines[i % lines.size()], {}, now - (60 - i) * hour / 2);
    const QString reacted = s.addMessage(
        general, alice, QStringLiteral("<@%1> 你看到新版本了吗？").arg(me),
        QJsonObject{{QStringLiteral("reactions"), QJsonObject{{QStringLiteral("👍"), QJsonArray{me, bob}}}}}, now - hour / 4);
    Q_UNUSED(reacted);
    s.addMessage(games, dave, QStringLiteral("今晚谁在线？"), {}, now - 5 * hour);

    // A space of somebody else that the demo user belongs to.
    const QString photo = s.addServer(alice, QStringLiteral("摄影爱好者"));
    const QString share = s.addChannel(photo, QStringLiteral("作品分享"));
    const QString talk = s.addChannel(photo, QStringLiteral("器材讨论"));
    const QString photoVoice = s.addChannel(photo, QStringLiteral("语音交流"), true);
    s.addCategory(photo, QStringLiteral("频道"), {share, talk, photoVoice});
    // Alice is already a member, because addServer adds the owner; only the others need adding.
    s.addMember(photo, me);
    s.addMember(photo, carol);
    s.addMessage(share, alice, QStringLiteral("今天拍的日落"), {}, now - 10 * hour);
    s.addMessage(talk, carol, QStringLiteral("有人用过 35mm 定焦吗？"), {}, now - 8 * hour);
    s.addMessage(talk, me, QStringLiteral("用过，很适合扫街。"), {}, now - 7 * hour);

    // Conversations.
    const QString dm = s.addDm(me, alice);
    s.addMessage(dm, alice, QStringLiteral("嗨，周末有空吗？"), {}, now - 3 * hour);
    s.addMessage(dm, me, QStringLiteral("有的，怎么了？"), {}, now - 2 * hour);
    s.addMessage(dm, alice, QStringLiteral("一起去拍照吧 📷"), {}, now - hour);
    const QString dm2 = s.addDm(me, dave);
    s.addMessage(dm2, dave, QStringLiteral("文件收到了，谢谢"), {}, now - 20 * hour);
    const QString group = s.addGroup(me, QStringLiteral("周末小分队"), {alice, dave});
    s.addMessage(group, dave, QStringLiteral("这周去哪儿？"), {}, now - 6 * hour);
    // Called only to create the channel, so that it is there from the start; the id is not needed
    // here.
    s.savedMessages(me);

    s.walletAddresses.insert(me, QStringLiteral("0x5a1b2c3d4e5f60718293a4b5c6d7e8f901234567"));
    s.walletBalances.insert(me, QJsonObject{{QStringLiteral("available_cents"), 1288800},
                                            {QStringLiteral("frozen_cents"), 5000},
                                            {QStringLiteral("zcoin"), 3280},
                                            {QStringLiteral("total_income_cents"), 45600},
                                            {QStringLiteral("refund_debt_coins"), 0}});
    // Makes one bill row. The texts arrive as UTF-8 literals and are converted explicitly, since
    // the titles are not plain ASCII. The id and created_at come from the same time, so they
    // agree.
    const auto bill = [&](const char *type, const char *title, qint64 cents, std::optional<qint64> coins,
                          const char *status, qint64 at) {
        QJsonObject o{{QStringLiteral("id"), s.makeUlid(at)},
                      {QStringLiteral("type"), QString::fromUtf8(type)},
                      {QStringLiteral("title"), QString::fromUtf8(title)},
                      {QStringLiteral("amount_cents"), cents},
                      {QStringLiteral("status"), QString::fromUtf8(status)},
                      {QStringLiteral("created_at"),
                       QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs)}};
        // Bills that move no coins leave the key out altogether, which is different from a change
        // of 0.
        if (coins)
            o.insert(QStringLiteral("coin_delta"), *coins);
        return o;
    };
    // Listed newest first, from one hour to 75 hours back. Amounts are in cents, so 6800 stands
    // for ¥68.00, and money going out is negative. The gift costs coins only, with 0 cents and
    // -520 coins, and the withdrawal is the one entry still pending.
    s.walletBills.insert(me, {bill("recharge", "充值 ¥68.00", 6800, 6800, "success", now - hour),
                              bill("gift_spend", "送出礼物 · 星光", 0, -520, "success", now - 5 * hour),
                              bill("voice_income", "语音房收益", 12000, std::nullopt, "success", now - 26 * hour),
                              bill("withdraw", "提现到支付宝", -50000, std::nullopt, "pending", now - 50 * hour),
                              bill("refund", "退款", 3000, std::nullopt, "success", now - 75 * hour)});
    s.walletNftCounts.insert(me, 3);
    return me;
}

} // namespace fake
