// Test controls of the sign-in side of the fake service: the QR tickets it has
// issued (and their lifetime), the phone app's part of the QR sign-in, and
// messages written by other users that reach the signed-in client's socket.
//
//   auto &signin = fake::signinControl(server);
//   signin.deliverEvents();
//   signin.confirmQr(signin.latestTicket(), aliceId);
//   signin.postMessage(channelId, bobId, "hi");
#pragma once

#include "fake_server.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace fake {

class SigninControl {
public:
    // The "expires_in" of every new ticket; none leaves the key out.
    std::optional<int> qrLifetime = 300;

    // Every ticket issued, oldest first.
    const QStringList &issuedTickets() const { return issued_; }
    QString latestTicket() const { return issued_.isEmpty() ? QString() : issued_.last(); }
    // The ticket's status on the server ("pending", "scanned", "confirmed",
    // "expired"); empty for an unknown ticket.
    QString qrStatus(const QString &ticket) const;

    // What the phone app does: scan, then confirm as `userId` (which makes a
    // session). False when the ticket is not in a state that allows it.
    bool scanQr(const QString &ticket);
    bool confirmQr(const QString &ticket, const QString &userId);
    // The ticket's lifetime ran out on the server.
    bool expireQr(const QString &ticket);

    // From now on every event the routes publish reaches the sockets of the
    // users it concerns (a socket belongs to the user of its "Authenticate").
    void deliverEvents();
    // A message by `authorId`, stored and announced as the chat server does.
    // `extra` adds or replaces keys of the message ("mentions", "attachments").
    QJsonObject postMessage(const QString &channelId, const QString &authorId, const QString &content,
                            const QJsonObject &extra = {});

private:
    friend void installSigninRoutes(FakeServer &server);
    FakeServer *server_ = nullptr;
    QStringList issued_;
};

// Installed after the maker's routes: replaces the ticket route with one that
// records what it issued.
void installSigninRoutes(FakeServer &server);

inline SigninControl &signinControl(FakeServer &server)
{
    return server.ext<SigninControl>();
}

} // namespace fake
