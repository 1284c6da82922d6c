// The fake chat service's data, held in memory so that a write shows in later
// reads: accounts and sessions, users with their relations, spaces with their
// channels, categories, roles and members, messages, invites, bans, the audit
// log, uploaded files, and the maker's own records (SMS codes, QR tickets,
// face-to-face sessions, reports). One object per server: server.ext<FakeState>().
//
// Objects are kept in the chat server's own JSON shapes ("_id" keys, ULID ids),
// so routes can answer with them as they stand.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace fake {

class FakeServer;

// Keyed JSON objects that keep their insertion order.
class JsonTable {
public:
    bool contains(const QString &id) const { return rows_.contains(id); }
    QJsonObject value(const QString &id) const { return rows_.value(id); }
    // Inserts a new row at the end or replaces an existing one in place.
    void insert(const QString &id, const QJsonObject &row);
    bool remove(const QString &id);
    const QStringList &ids() const { return order_; }
    QList<QJsonObject> values() const;
    qsizetype size() const { return order_.size(); }
    bool isEmpty() const { return order_.isEmpty(); }

private:
    QStringList order_;
    QHash<QString, QJsonObject> rows_;
};

// Permission bits, numbered as the chat server numbers them.
namespace perm {
enum : int {
    ManageChannel = 0,
    ManageServer = 1,
    ManagePermissions = 2,
    ManageRole = 3,
    KickMembers = 6,
    BanMembers = 7,
    TimeoutMembers = 8,
    AssignRoles = 9,
    ChangeNickname = 10,
    ManageNicknames = 11,
    ViewChannel = 20,
    ReadMessageHistory = 21,
    SendMessage = 22,
    ManageMessages = 23,
    InviteOthers = 25,
    SendEmbeds = 26,
    UploadFiles = 27,
    React = 29,
    Connect = 30,
    Speak = 31,
    Video = 32,
    ViewAuditLog = 40,
};
constexpr qint64 bit(int n) { return qint64(1) << n; }
constexpr qint64 all = (qint64(1) << 53) - 1;
// What a new space grants everybody.
constexpr qint64 defaultServer = bit(ChangeNickname) | bit(ViewChannel) | bit(ReadMessageHistory) |
                                 bit(SendMessage) | bit(InviteOthers) | bit(SendEmbeds) | bit(UploadFiles) |
                                 bit(React) | bit(Connect) | bit(Speak) | bit(Video);
QString name(int bit);
} // namespace perm

struct FakeAccount {
    QString userId;
    QString email;
    QString phone;
    QString password;
};

struct FakeSession {
    QString id;
    QString userId;
    QString token;
    QString name;
    QJsonObject toJson() const;
};

struct FakeFile {
    QString id;
    QString tag;
    QString filename;
    QString contentType;
    QString uploader;
    qint64 size = 0;
    QByteArray data;       // empty when the upload was larger than what is kept
    bool complete = true;  // false: only the size is known
    QJsonObject toJson() const; // the file object as it appears in users, servers and messages
};

struct QrTicket {
    QString ticket;
    QString status = QStringLiteral("pending"); // pending, scanned, confirmed, expired
    QString userId;                             // set once confirmed
    QJsonObject session;
};

struct F2fToken {
    QString id;
    QString userId;
    bool valid = true;
};

struct F2fSession {
    QString id;
    QString shower;  // showed the code
    QString scanner; // scanned it
    QString status = QStringLiteral("wait_shower_loc");
    bool showerConfirmed = false;
    bool scannerConfirmed = false;
    double scannerLat = 0, scannerLng = 0, scannerAccuracy = 10;
    qint64 scannerAt = 0;
    std::optional<int> distM;
    std::optional<int> failCode;
    QJsonObject toJsonFor(const QString &viewer) const;
};

class FakeState {
public:
    FakeState();

    // ---- ids and time ------------------------------------------------------------
    // ULIDs: 10 characters of milliseconds, 16 of randomness; increasing within one state.
    QString makeUlid();
    QString makeUlid(qint64 msSinceEpoch);
    static QString randomCode(int length); // letters and digits
    static QString isoNow();

    // ---- seeding (tests and the demo) ---------------------------------------------
    // A user with an account that can sign in by e-mail/phone and password.
    QString addUser(const QString &username, const QString &password = QStringLiteral("password"),
                    const QString &email = {}, const QString &phone = {});
    // A session for the user; returns its token.
    QString addSession(const QString &userId, const QString &name = QStringLiteral("seed"));
    // A space owned by `owner` (who becomes its member), without channels.
    QString addServer(const QString &owner, const QString &name, qint64 defaultPermissions = perm::defaultServer);
    // "TextChannel" or "VoiceChannel" in a space, appended to its channel list.
    QString addChannel(const QString &serverId, const QString &name, bool voice = false,
                       const QString &description = {});
    QString addCategory(const QString &serverId, const QString &title, const QStringList &channelIds);
    QString addRole(const QString &serverId, const QString &name, qint64 permissions, int rank,
                    const QString &colour = {});
    void addMember(const QString &serverId, const QString &userId, const QStringList &roles = {},
                   const QString &nickname = {});
    QString addDm(const QString &a, const QString &b);
    QString addGroup(const QString &owner, const QString &name, const QStringList &recipients);
    QString savedMessages(const QString &userId); // made on first use
    QString addMessage(const QString &channelId, const QString &authorId, const QString &content,
                       const QJsonObject &extra = {}, qint64 atMs = 0);
    // Sets a's view of b and the matching view of a from b:
    // Friend/Friend, Outgoing/Incoming, Incoming/Outgoing, Blocked/BlockedOther, None/None.
    void setRelation(const QString &a, const QString &b, const QString &status);
    QString addFile(const QString &tag, const QString &filename, const QString &contentType, const QByteArray &data,
                    const QString &uploader = {});
    void addAudit(const QString &serverId, const QString &userId, const QJsonObject &action,
                  const QString &target = {}, const QString &reason = {});

    // The phone app's side of the QR sign-in and of face-to-face adding.
    bool scanQrTicket(const QString &ticket);
    bool confirmQrTicket(const QString &ticket, const QString &userId);
    // Starts a face-to-face session from a code; returns its id, empty when the code is not valid.
    QString f2fScan(const QString &tokenId, const QString &scannerId, double lat, double lng,
                    double accuracy = 10);
    F2fSession *f2fSession(const QString &id);

    // ---- reading ----------------------------------------------------------------
    std::optional<FakeSession> sessionByToken(const QString &token) const;
    FakeAccount *accountByLogin(const QString &emailOrPhone);
    FakeAccount *accountOf(const QString &userId);
    QString relation(const QString &a, const QString &b) const; // a's view of b; "None" when unknown
    // The user as `viewer` sees it: "relationship" from the viewer's side, "relations" only for oneself.
    QJsonObject userFor(const QString &viewer, const QString &userId) const;
    // A channel as `viewer` sees it (a direct conversation also names its other member as "recipient").
    QJsonObject channelFor(const QString &viewer, const QString &channelId) const;
    bool isMember(const QString &serverId, const QString &userId) const;
    bool canSee(const QString &userId, const QString &channelId) const;
    QJsonObject member(const QString &serverId, const QString &userId) const;
    qint64 serverPermissions(const QString &serverId, const QString &userId) const;
    qint64 channelPermissions(const QString &channelId, const QString &userId) const;
    bool hasServerPermission(const QString &serverId, const QString &userId, int bit) const
    {
        return serverPermissions(serverId, userId) & perm::bit(bit);
    }
    bool hasChannelPermission(const QString &channelId, const QString &userId, int bit) const
    {
        return channelPermissions(channelId, userId) & perm::bit(bit);
    }
    // Messages of a channel, oldest first.
    QList<QJsonObject> channelMessages(const QString &channelId) const;
    QStringList memberIds(const QString &serverId) const;
    // Everyone who may see the channel (for events).
    QStringList audienceOf(const QString &channelId) const;
    QStringList serverAudience(const QString &serverId) const;

    // The socket's "Ready" for one user: the user, the users it relates to and shares a
    // space or conversation with, its spaces, their channels and its conversations, and
    // its own memberships.
    QJsonObject readyFor(const QString &userId) const;
    // Everyone whose "Ready" holds this user (the user included): its relations,
    // the members of its spaces and the members of its conversations.
    QStringList usersSeeing(const QString &userId) const;

    // ---- writing used by routes -------------------------------------------------
    void removeServer(const QString &serverId);
    void removeChannel(const QString &channelId);
    void removeMember(const QString &serverId, const QString &userId);
    void setMember(const QString &serverId, const QString &userId, const QJsonObject &member);
    // Removes those of the messages that are in the channel and announces them in
    // one "BulkMessageDelete", as a moderator's bulk delete does.
    void deleteMessages(const QString &channelId, const QStringList &ids);
    // Events for the socket: a later module delivers them; routes call this on every write.
    void publish(const QJsonObject &event, const QStringList &audience) const;

    // ---- data -------------------------------------------------------------------
    JsonTable users;
    QHash<QString, FakeAccount> accounts; // by user id
    QList<FakeSession> sessions;
    QHash<QString, QList<QPair<QString, QString>>> relations; // user -> [(other, status)] in order
    JsonTable servers;
    JsonTable channels;
    JsonTable messages;
    QHash<QString, QStringList> channelMessageIds; // channel -> ids, oldest first
    QHash<QString, JsonTable> members;              // server -> user -> member
    QHash<QString, JsonTable> bans;                 // server -> user -> ban
    JsonTable invites;                              // code -> invite
    QHash<QString, QList<QJsonObject>> auditLogs;   // server -> entries, oldest first
    QHash<QString, FakeFile> files;
    QHash<QString, QStringList> calls; // voice channel -> user ids in the call
    QHash<QString, QString> savedMessagesOf; // user -> channel

    // The maker's API.
    QString fixedSmsCode = QStringLiteral("123456"); // every code sent is this one
    QHash<QString, QString> smsCodes;                // phone -> code
    QHash<QString, QrTicket> qrTickets;
    QHash<QString, F2fToken> f2fTokens;
    QList<F2fSession> f2fSessions;
    QString minVersion = QStringLiteral("1.0.0");
    QStringList pushNudges;          // message ids
    QList<QJsonObject> reports;
    QList<QJsonObject> realnameChecks; // {"user", "name"}; the number is not kept
    QHash<QString, QString> walletAddresses; // user -> address
    QHash<QString, QJsonObject> walletBalances;       // user -> balance; zero when missing
    QHash<QString, QList<QJsonObject>> walletBills;   // user -> bills, newest first
    QHash<QString, int> walletNftCounts;              // user -> NFTs held
    QHash<QString, QString> headerLinks;     // space -> link (admin host)
    QHash<qint64, QString> voiceUids;        // RTC uid -> user id
    QString agoraAppId = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Link previews by URL; other http(s) URLs get a generated website preview.
    QHash<QString, QJsonObject> embeds;

    // Receives every event the routes publish (json, the user ids it is for).
    std::function<void(const QJsonObject &, const QStringList &)> onEvent;

private:
    qint64 lastUlidMs_ = 0;
    QByteArray lastRandom_;
};

// Seeds a small data set for the local demo: a few users (all with the password
// "password"), spaces with channels of both kinds, categories, roles, members,
// conversations and messages. Returns the id of the demo's main user.
QString seedDemo(FakeState &state);
// The same, with every time counted back from `nowMs`.
QString seedDemo(FakeState &state, qint64 nowMs);

// Makes the service's clock `now` and its ids and codes come from a generator
// seeded with `seed`, for every state of the process, so that tests comparing
// pictures see the same ids, codes and times on every run. Until cleared.
void setDeterministic(std::function<qint64()> now, quint32 seed);
void clearDeterministic();

} // namespace fake
