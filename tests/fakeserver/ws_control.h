// Test controls of the fake service's event socket under "/ws": what "Ready"
// holds, withholding answers, pushing frames, dropping or freezing connections,
// and a record of every text frame each client sent.
//
//   auto &ws = fake::wsControl(server);
//   ws.setWithholdPong(true);
//   ws.push(QJsonObject{{"type", "Message"}, ...});
//   QCOMPARE(ws.tokens(), QStringList{"tok"});
#pragma once

#include "fake_server.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>

#include <functional>

namespace fake {

class WsControl {
public:
    using ReadyFn = std::function<QJsonObject(const QString &token)>;
    using TokenCheck = std::function<bool(const QString &token)>;

    // The "Ready" payload for a token ("type" is added when missing).
    // Unset: FakeState::readyFor of the token's session, else defaultReady().
    void setReadyFor(ReadyFn fn) { readyFor_ = std::move(fn); }
    QJsonObject readyFor(const QString &token) const;
    // A small valid snapshot: two users, one space with categories, roles and
    // default permissions, a channel of every type, and the space's members.
    static QJsonObject defaultReady();
    // Ids used by defaultReady().
    static const QString selfUserId, friendUserId, serverId, categoryId, roleId, textChannelId, voiceChannelId,
        dmChannelId, groupChannelId, savedChannelId;

    // A refused token is answered {"type":"Error","error":"InvalidSession"} and the
    // socket is closed, as the chat server does. Unset: the tokens of FakeState's
    // sessions, or every token while the state holds no session at all.
    void setTokenCheck(TokenCheck check) { tokenCheck_ = std::move(check); }
    bool accepts(const QString &token) const;

    // Presence as the chat server keeps it: a user is online while one of its
    // sockets is authenticated (unless it chose "Invisible"); each change is saved
    // in FakeState and published as "UserUpdate" {"online"} to everyone who sees
    // the user. Off by default, so tests that count events see only their own.
    void setTrackPresence(bool on) { trackPresence_ = on; }
    // A connected user chose a presence: "Invisible" takes it offline, any other
    // brings it back; a change is published to everyone who sees the user, the
    // user's own sockets included.
    void presenceChosen(const QString &userId);

    void setWithholdReady(bool on) { withholdReady_ = on; }
    void setWithholdPong(bool on) { withholdPong_ = on; }
    // Answers nothing at all (frames are still recorded).
    void setSilent(bool on) { silent_ = on; }

    // To one client, or to every connected client when `client` is null.
    void push(const QJsonObject &event, QWebSocket *client = nullptr);
    void pushText(const QString &text, QWebSocket *client = nullptr);
    void pushBinary(const QByteArray &bytes, QWebSocket *client = nullptr);
    // To every connected client whose user (userOf) is one of `users`, as the
    // chat server sends an event to the users it concerns.
    void pushToUsers(const QJsonObject &event, const QStringList &users);
    // Ends the connection without a close handshake.
    void drop(QWebSocket *client = nullptr);
    // The peer stops reading: no frame is seen or answered, not even a close frame
    // (a peer that is gone without the connection noticing).
    void freeze(QWebSocket *client = nullptr);

    // Every client that completed the handshake, in order; a closed one stays listed.
    int clientCount() const { return int(clients_.size()); }
    QWebSocket *client(int index) const; // null once closed
    QWebSocket *latest() const;          // the newest connected client, or null
    QStringList received(int index) const;
    QList<QJsonObject> receivedJson(int index) const; // frames that were JSON objects
    // Every frame of this "type" received from any client, in order.
    QList<QJsonObject> receivedOfType(const QString &type) const;
    // The tokens of every "Authenticate", in order.
    QStringList tokens() const;
    // The user of the last "Authenticate" of client `index` whose token is a
    // session FakeState knows, or "".
    QString userOf(int index) const;

private:
    friend void installWsEvents(FakeServer &server);
    struct Client {
        QPointer<QWebSocket> socket;
        QStringList received;
    };
    QList<QWebSocket *> targets(QWebSocket *client) const;
    void onConnected(QWebSocket *socket);
    void onText(QWebSocket *socket, const QString &text);
    void onDisconnected(QWebSocket *socket);
    // Saves the user's "online"; true when it changed.
    bool setOnline(const QString &userId, bool online);
    void publishOnline(const QString &userId, bool online, bool toSelf = false);

    FakeServer *server_ = nullptr;
    QList<Client> clients_;
    ReadyFn readyFor_;
    TokenCheck tokenCheck_;
    bool withholdReady_ = false;
    bool withholdPong_ = false;
    bool silent_ = false;
    bool trackPresence_ = false;
    QHash<QWebSocket *, QString> presentUsers_; // authenticated sockets of tracked users
};

inline WsControl &wsControl(FakeServer &server)
{
    return server.ext<WsControl>();
}

} // namespace fake
