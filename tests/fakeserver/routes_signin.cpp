// The sign-in routes' test controls and the QR ticket route that records what
// it issued. The other sign-in routes (SMS, phone, QR status, real-name check,
// wallet address) live with the maker's API in routes_zuno.cpp.
#include "signin_control.h"

#include "fake_state.h"
#include "routes_rest.h"
#include "ws_control.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace fake {

namespace {
// The controls below reach the state through here, so using one while server_ is null ends the
// process with a message. installSigninRoutes is what sets server_.
FakeState &stateOf(FakeServer *server)
{
    if (!server)
        qFatal("sign-in controls used before the routes were installed");
    return server->ext<FakeState>();
}
} // namespace

// An unknown ticket gives a null string, which a test can tell apart from a real status.
QString SigninControl::qrStatus(const QString &ticket) const
{
    const auto &tickets = stateOf(server_).qrTickets;
    const auto it = tickets.constFind(ticket);
    return it == tickets.constEnd() ? QString() : it->status;
}

bool SigninControl::scanQr(const QString &ticket)
{
    return stateOf(server_).scanQrTicket(ticket);
}

bool SigninControl::confirmQr(const QString &ticket, const QString &userId)
{
    return stateOf(server_).confirmQrTicket(ticket, userId);
}

// A confirmed ticket keeps its status and gives false, while one that is already expired gives
// true again.
bool SigninControl::expireQr(const QString &ticket)
{
    auto &tickets = stateOf(server_).qrTickets;
    auto it = tickets.find(ticket);
    if (it == tickets.end() || it->status == u"confirmed"_s)
        return false;
    it->status = u"expired"_s;
    return true;
}

void SigninControl::deliverEvents()
{
    FakeServer *server = server_;
    // Assigning onEvent replaces the handler set before it. Published events then go out over the
    // WebSocket side to the users in the audience.
    stateOf(server).onEvent = [server](const QJsonObject &event, const QStringList &audience) {
        wsControl(*server).pushToUsers(event, audience);
    };
}

// The stored message is read back after addMessage, so the result has what the state holds. The
// "type" key goes into the published copy and stays out of the returned object.
QJsonObject SigninControl::postMessage(const QString &channelId, const QString &authorId, const QString &content,
                                       const QJsonObject &extra)
{
    auto &s = stateOf(server_);
    const QString id = s.addMessage(channelId, authorId, content, extra);
    const QJsonObject message = s.messages.value(id);
    QJsonObject event = message;
    event.insert(u"type"_s, u"Message"_s);
    s.publish(event, s.audienceOf(channelId));
    return message;
}

void installSigninRoutes(FakeServer &server)
{
    auto &control = server.ext<SigninControl>();
    control.server_ = &server;
    server.route("POST", u"/zuno/auth/qr/create"_s, [&server, &control](FakeRequest &r) {
        if (rest::isAdminHost(r))
            return rest::notFound();
        auto &s = server.ext<FakeState>();
        QrTicket t;
        t.ticket = FakeState::randomCode(32);
        s.qrTickets.insert(t.ticket, t);
        control.issued_.append(t.ticket);
        QJsonObject out{{u"ticket"_s, t.ticket}};
        // The lifetime is sent when a test has set one; otherwise the answer has no "expires_in"
        // key.
        if (control.qrLifetime)
            out.insert(u"expires_in"_s, *control.qrLifetime);
        return FakeResponse::json(out);
    });
}

} // namespace fake
