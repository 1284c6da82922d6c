// The event socket of the fake chat service: "Authenticate" is answered with
// "Authenticated" and "Ready", "Ping" with "Pong"; everything else a test drives
// through WsControl (ws_control.h).
//
// By default the "Ready" is built from the REST state (FakeState::readyFor of the
// token's session), so every REST write shows in the next one, and a token that
// the state does not know closes the socket before "Ready". Tests of the socket
// alone, which seed no session at all, get the canned defaultReady() instead.
#include "fake_modules.h"
#include "fake_server.h"
#include "fake_state.h"
#include "ws_control.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fake {

namespace {
// The fixed part is shared, so two ids differ only in the suffix; it has to be two characters long
// to keep the length right.
QString id(const char *suffix)
{
    // ULID-shaped ids (26 Crockford base-32 characters).
    return QStringLiteral("01HZX0000000000000000000") + QLatin1String(suffix);
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

// These are filled during static initialisation, in the order written. Static initialisers in
// other source files must not read them, as the order between source files is not fixed.
const QString WsControl::selfUserId = id("A1");
const QString WsControl::friendUserId = id("A2");
const QString WsControl::serverId = id("B1");
const QString WsControl::categoryId = id("C1");
const QString WsControl::roleId = id("D1");
const QString WsControl::textChannelId = id("E1");
const QString WsControl::voiceChannelId = id("E2");
const QString WsControl::dmChannelId = id("E3");
const QString WsControl::groupChannelId = id("E4");
const QString WsControl::savedChannelId = id("E5");

// The parts refer to each other by id: the space lists its channels and role, channels name the
// space and their recipients, and members pair the space with a user. Changing an id or removing
// an entry means following it through the other arrays. The G1 and G2 message ids name messages
// that the snapshot itself does not hold.
QJsonObject WsControl::defaultReady()
{
    const QJsonArray users{
        QJsonObject{
            {"_id", selfUserId},
            {"username", "tester"},
            {"discriminator", "0001"},
            {"display_name", QStringLiteral("测试用户")},
            {"badges", 0},
            {"status", QJsonObject{{"presence", "Online"}}},
            {"relationship", "User"},
            {"online", true},
        },
        QJsonObject{
            {"_id", friendUserId},
            {"username", "friend"},
            {"discriminator", "0002"},
            {"avatar", QJsonObject{{"_id", id("F1")},
                                   {"tag", "avatars"},
                                   {"filename", "a.png"},
                                   {"metadata", QJsonObject{{"type", "Image"}, {"width", 64}, {"height", 64}}},
                                   {"content_type", "image/png"},
                                   {"size", 1024}}},
            {"status", QJsonObject{{"text", QStringLiteral("在线")}, {"presence", "Idle"}}},
            {"relationship", "Friend"},
            {"online", false},
        },
    };
    // The three default permission values are separate powers of two, so adding them is the same
    // as combining bits: 4194304 + 1048576 + 2097152 = 7340032.
    const QJsonArray servers{QJsonObject{
        {"_id", serverId},
        {"owner", selfUserId},
        {"name", QStringLiteral("测试空间")},
        {"description", QStringLiteral("一个用于测试的空间")},
        {"channels", QJsonArray{textChannelId, voiceChannelId}},
        {"categories", QJsonArray{QJsonObject{{"id", categoryId},
                                              {"title", QStringLiteral("频道")},
                                              {"channels", QJsonArray{textChannelId, voiceChannelId}}}}},
        {"system_messages", QJsonObject{{"user_joined", textChannelId}, {"user_left", textChannelId}}},
        {"roles", QJsonObject{{roleId, QJsonObject{{"name", QStringLiteral("管理员")},
                                                    {"permissions", QJsonObject{{"a", 8191}, {"d", 0}}},
                                                    {"colour", "#FF8800"},
                                                    {"hoist", true},
                                                    {"rank", 0}}}}},
        {"default_permissions", 4194304 + 1048576 + 2097152},
        {"flags", 0},
        {"nsfw", false},
        {"analytics", false},
        {"discoverable", false},
    }};
    // The text channel's role override is keyed by roleId and so depends on that role being in the
    // space above. Its value 8388608 is a bit that the space's default sum does not contain.
    const QJsonArray channels{
        QJsonObject{
            {"channel_type", "TextChannel"},
            {"_id", textChannelId},
            {"server", serverId},
            {"name", QStringLiteral("综合")},
            {"description", QStringLiteral("随便聊聊")},
            {"last_message_id", id("G1")},
            {"default_permissions", QJsonObject{{"a", 0}, {"d", 0}}},
            {"role_permissions", QJsonObject{{roleId, QJsonObject{{"a", 8388608}, {"d", 0}}}}},
            {"nsfw", false},
        },
        QJsonObject{
            {"channel_type", "VoiceChannel"},
            {"_id", voiceChannelId},
            {"server", serverId},
            {"name", QStringLiteral("语音")},
            {"nsfw", false},
        },
        QJsonObject{
            {"channel_type", "DirectMessage"},
            {"_id", dmChannelId},
            {"active", true},
            {"recipients", QJsonArray{selfUserId, friendUserId}},
            {"last_message_id", id("G2")},
        },
        QJsonObject{
            {"channel_type", "Group"},
            {"_id", groupChannelId},
            {"name", QStringLiteral("小组")},
            {"owner", selfUserId},
            {"recipients", QJsonArray{selfUserId, friendUserId}},
            {"permissions", 0},
            {"nsfw", false},
        },
        QJsonObject{
            {"channel_type", "SavedMessages"},
            {"_id", savedChannelId},
            {"user", selfUserId},
        },
    };
    // A member has no id of its own; the pair of space and user identifies it. The second entry
    // leaves out nickname and roles, so the snapshot covers members both with and without these
    // keys.
    const QJsonArray members{
        QJsonObject{
            {"_id", QJsonObject{{"server", serverId}, {"user", selfUserId}}},
            {"joined_at", "2026-01-02T03:04:05.000Z"},
            {"nickname", QStringLiteral("老板")},
            {"roles", QJsonArray{roleId}},
        },
        QJsonObject{
            {"_id", QJsonObject{{"server", serverId}, {"user", friendUserId}}},
            {"joined_at", "2026-02-03T04:05:06.000Z"},
        },
    };
    return QJsonObject{
        {"type", "Ready"},   {"users", users},     {"servers", servers},
        {"channels", channels}, {"members", members}, {"emojis", QJsonArray{}},
    };
}

// The sources are tried in order: the test's own function, the state of the token's session, then
// the canned snapshot. Before installWsEvents has set server_, the session step yields nothing and
// the canned one is used.
QJsonObject WsControl::readyFor(const QString &token) const
{
    QJsonObject ready;
    if (readyFor_) {
        ready = readyFor_(token);
    } else if (const auto session = server_ ? server_->ext<FakeState>().sessionByToken(token) : std::nullopt) {
        ready = server_->ext<FakeState>().readyFor(session->userId);
    } else {
        ready = defaultReady();
    }
    // Added only when missing, so a test's function can send a different "type" on purpose.
    if (!ready.contains(QStringLiteral("type")))
        ready.insert(QStringLiteral("type"), QStringLiteral("Ready"));
    return ready;
}

// A test's check decides alone and the sessions are then not consulted. Without one, an empty
// state accepts "tok", and readyFor() gives it the canned snapshot; once a single session with
// token "a" exists, "tok" is refused.
bool WsControl::accepts(const QString &token) const
{
    if (tokenCheck_)
        return tokenCheck_(token);
    if (!server_)
        return true;
    const FakeState &state = server_->ext<FakeState>();
    return state.sessions.isEmpty() || state.sessionByToken(token).has_value();
}

// Null means all the sockets the server lists at this moment, not the history in clients_. The
// list is returned by value, so callers loop over a copy that stays intact if a connection ends
// during the loop.
QList<QWebSocket *> WsControl::targets(QWebSocket *client) const
{
    if (client)
        return {client};
    return server_ ? server_->wsClients() : QList<QWebSocket *>{};
}

void WsControl::push(const QJsonObject &event, QWebSocket *client)
{
    pushText(compact(event), client);
}

void WsControl::pushText(const QString &text, QWebSocket *client)
{
    for (auto *c : targets(client))
        c->sendTextMessage(text);
}

void WsControl::pushBinary(const QByteArray &bytes, QWebSocket *client)
{
    for (auto *c : targets(client))
        c->sendBinaryMessage(bytes);
}

void WsControl::pushToUsers(const QJsonObject &event, const QStringList &users)
{
    for (int i = 0; i < clientCount(); ++i) {
        QWebSocket *c = client(i);
        // This check must stay: push() takes a null client as "everyone", so a closed entry would
        // turn a targeted event into a broadcast.
        if (!c)
            continue;
        // A client without a known session has an empty user and is skipped, even if `users` holds
        // an empty string. A user with two open sockets gets the event on both.
        const QString user = userOf(i);
        if (!user.isEmpty() && users.contains(user))
            push(event, c);
    }
}

void WsControl::drop(QWebSocket *client)
{
    for (auto *c : targets(client))
        c->abort();
}

// With a null client before installation the target list is empty and server_ is not touched;
// naming a client requires server_ to be set.
void WsControl::freeze(QWebSocket *client)
{
    for (auto *c : targets(client))
        server_->freezeWs(c);
}

// The QPointer becomes null when the socket object is destroyed, while its entry remains, so the
// indexes of other clients do not shift. An index out of range also gives null.
QWebSocket *WsControl::client(int index) const
{
    return index >= 0 && index < clients_.size() ? clients_[index].socket.data() : nullptr;
}

QWebSocket *WsControl::latest() const
{
    // Searches from the newest entry back. The state is checked as well as the pointer, because a
    // socket object can outlive its connection.
    for (auto it = clients_.crbegin(); it != clients_.crend(); ++it)
        if (it->socket && it->socket->state() == QAbstractSocket::ConnectedState)
            return it->socket;
    return nullptr;
}

QStringList WsControl::received(int index) const
{
    return index >= 0 && index < clients_.size() ? clients_[index].received : QStringList{};
}

// Text that is not a JSON object is left out, so positions here need not match those in
// received().
QList<QJsonObject> WsControl::receivedJson(int index) const
{
    QList<QJsonObject> out;
    for (const QString &text : received(index)) {
        const auto doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isObject())
            out << doc.object();
    }
    return out;
}

// Grouped by client in order of connection, then by arrival within each client: a frame from
// client 0 comes before one from client 1 even if it was received later.
QList<QJsonObject> WsControl::receivedOfType(const QString &type) const
{
    QList<QJsonObject> out;
    for (int i = 0; i < clients_.size(); ++i)
        for (const QJsonObject &o : receivedJson(i))
            if (o.value(QStringLiteral("type")).toString() == type)
                out << o;
    return out;
}

// Refused tokens are included, since onText() records a frame before it checks the token. An
// "Authenticate" without a token adds an empty string.
QStringList WsControl::tokens() const
{
    QStringList out;
    for (const QJsonObject &o : receivedOfType(QStringLiteral("Authenticate")))
        out << o.value(QStringLiteral("token")).toString();
    return out;
}

// Worked out anew from the recorded frames and the current sessions, so a session removed since
// then no longer counts. An unknown token does not clear an earlier match: a known "a" followed by
// an unknown "x" still gives the user of "a".
QString WsControl::userOf(int index) const
{
    if (!server_)
        return {};
    const FakeState &state = server_->ext<FakeState>();
    QString user;
    for (const QJsonObject &frame : receivedJson(index))
        if (frame.value(QStringLiteral("type")).toString() == QLatin1String("Authenticate"))
            if (const auto session = state.sessionByToken(frame.value(QStringLiteral("token")).toString()))
                user = session->userId;
    return user;
}

void WsControl::onConnected(QWebSocket *socket)
{
    clients_.append(Client{socket, {}});
}

void WsControl::onText(QWebSocket *socket, const QString &text)
{
    // Recorded before any of the early returns below, so tests can see what a client sent even
    // when it is silenced, refused or kept waiting.
    for (auto &c : clients_)
        if (c.socket == socket)
            c.received << text;
    if (silent_)
        return;
    // Text that does not parse to an object gives an empty frame, whose empty type matches neither
    // branch, so it goes unanswered.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("Authenticate")) {
        const QString token = frame.value(QStringLiteral("token")).toString();
        // Comes before the withholding check, so a bad token is still refused while "Ready" is
        // withheld. The error is sent before the close so that the client can read the reason.
        if (!accepts(token)) {
            socket->sendTextMessage(compact({{"type", "Error"}, {"error", "InvalidSession"}}));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        // Holds back "Authenticated" as well as "Ready", and the user is not marked present.
        if (withholdReady_)
            return;
        // The user is online in its own "Ready"; the others learn it right after.
        QString present;
        if (trackPresence_ && server_)
            if (const auto session = server_->ext<FakeState>().sessionByToken(token))
                present = session->userId;
        // Must run before readyFor(), which builds the payload from the state that setOnline()
        // writes. It is false for a user who is already online through another socket, so the
        // others are not told twice.
        const bool cameOnline = !present.isEmpty() && setOnline(present, true);
        // Inserted even when nothing changed: a second socket or an "Invisible" user still has to
        // be found by onDisconnected() and presenceChosen().
        if (!present.isEmpty())
            presentUsers_.insert(socket, present);
        socket->sendTextMessage(compact({{"type", "Authenticated"}}));
        socket->sendTextMessage(compact(readyFor(token)));
        if (cameOnline)
            publishOnline(present, true);
    } else if (type == QLatin1String("Ping")) {
        if (!withholdPong_)
            socket->sendTextMessage(compact({{"type", "Pong"}, {"data", frame.value(QStringLiteral("data"))}}));
    }
}

void WsControl::onDisconnected(QWebSocket *socket)
{
    // Taken out before the scan below, so a match there means a different socket. Sockets that
    // were never tracked give an empty user and end here.
    const QString user = presentUsers_.take(socket);
    if (user.isEmpty())
        return;
    for (const QString &other : std::as_const(presentUsers_))
        if (other == user)
            return; // another socket keeps the user online
    // For an "Invisible" user the stored value is already false, so setOnline() reports no change
    // and nothing is published.
    if (setOnline(user, false))
        publishOnline(user, false);
}

bool WsControl::setOnline(const QString &userId, bool online)
{
    FakeState &s = server_->ext<FakeState>();
    if (!s.users.contains(userId))
        return false;
    QJsonObject user = s.users.value(userId);
    const QString chosen = user.value(QStringLiteral("status")).toObject().value(QStringLiteral("presence")).toString();
    // Asking for online can therefore store offline. Callers must not assume that a true result
    // means the user is now online.
    if (online && chosen == QLatin1String("Invisible"))
        online = false;
    // A missing "online" key counts as false, so taking such a user offline is no change and
    // writes nothing.
    if (user.value(QStringLiteral("online")).toBool() == online)
        return false;
    user.insert(QStringLiteral("online"), online);
    s.users.insert(userId, user);
    return true;
}

// Reads the presence from the state, so the new choice has to be saved there before this call. A
// user without a tracked socket is left alone, and the return after the first match keeps a user
// with several sockets to one event.
void WsControl::presenceChosen(const QString &userId)
{
    for (const QString &present : std::as_const(presentUsers_))
        if (present == userId) {
            // The stored value is published, not the requested true. When an online user picks
            // "Invisible", setOnline() turns true into false, stores it and reports a change, and
            // "online": false goes out. Going from "Idle" to "Online" changes nothing and sends
            // nothing.
            if (setOnline(userId, true))
                publishOnline(userId, server_->ext<FakeState>().users.value(userId).value(QStringLiteral("online")).toBool(),
                              true);
            return;
        }
}

// Only announces; callers save the new value with setOnline() first and call this when it reports
// a change.
void WsControl::publishOnline(const QString &userId, bool online, bool toSelf)
{
    const FakeState &s = server_->ext<FakeState>();
    QStringList audience = s.usersSeeing(userId);
    if (!toSelf)
        audience.removeAll(userId); // its own sockets already know
    s.publish(QJsonObject{{QStringLiteral("type"), QStringLiteral("UserUpdate")},
                          {QStringLiteral("id"), userId},
                          {QStringLiteral("data"), QJsonObject{{QStringLiteral("online"), online}}},
                          {QStringLiteral("clear"), QJsonArray{}}},
              audience);
}

void installWsEvents(FakeServer &server)
{
    auto &control = server.ext<WsControl>();
    // Set before the handlers are connected, because setOnline() and publishOnline() use server_
    // without a null check. The handlers hold the control by reference, so it has to exist for as
    // long as the server can call them.
    control.server_ = &server;
    QObject::connect(&server, &FakeServer::wsConnected, &server,
                     [&control](QWebSocket *socket) { control.onConnected(socket); });
    QObject::connect(&server, &FakeServer::wsDisconnected, &server,
                     [&control](QWebSocket *socket) { control.onDisconnected(socket); });
    server.onWsText([&control](QWebSocket *socket, const QString &text) { control.onText(socket, text); });
}

} // namespace fake
