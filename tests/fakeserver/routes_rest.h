// Shared pieces of the fake service's REST modules (chat server, file server,
// previews, the maker's API and the admin host).
#pragma once

#include "fake_server.h"
#include "fake_state.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

namespace fake::rest {

// Spaces, channels, invites, members, bans, roles and the audit log.
void installServerRoutes(FakeServer &server);
// "/autumn" uploads and downloads, "/january" previews.
void installFileRoutes(FakeServer &server);
// The maker's API under "/zuno" and the admin host's header link.
void installMakerRoutes(FakeServer &server);

inline FakeState &state(FakeServer &server) { return server.ext<FakeState>(); }

// The admin API lives on the "admin." sub-domain only, the rest never there.
inline bool isAdminHost(const FakeRequest &r) { return r.host.startsWith(QLatin1String("admin.")); }

inline QJsonObject bodyObject(const FakeRequest &r) { return r.json().toObject(); }
// The body as an object; false when the body is anything else.
inline bool readObject(const FakeRequest &r, QJsonObject &body)
{
    const QJsonValue v = r.json();
    if (!v.isObject())
        return false;
    body = v.toObject();
    return true;
}

inline FakeResponse notFound() { return FakeResponse::error(404, QStringLiteral("NotFound")); }
inline FakeResponse unauthenticated() { return FakeResponse::error(401, QStringLiteral("InvalidSession")); }
inline FakeResponse missingPermission(int bit)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("type"), QStringLiteral("MissingPermission")},
                                          {QStringLiteral("permission"), perm::name(bit)}},
                              403);
}
inline FakeResponse invalid(const QString &type = QStringLiteral("FailedValidation"), int status = 400)
{
    return FakeResponse::error(status, type);
}

// The chat server's authentication: "X-Session-Token" names a live session.
using AuthedHandler = std::function<FakeResponse(FakeRequest &, const QString &userId)>;
inline FakeServer::Handler authed(FakeServer &server, AuthedHandler fn)
{
    return [&server, fn = std::move(fn)](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        const auto session = state(server).sessionByToken(QString::fromUtf8(r.header("X-Session-Token")));
        if (!session)
            return unauthenticated();
        return fn(r, session->userId);
    };
}

// A route whose guard passed: the state, and the "id" the guard checked.
using IdHandler = std::function<FakeResponse(FakeRequest &, FakeState &, const QString &id, const QString &me)>;

} // namespace fake::rest
