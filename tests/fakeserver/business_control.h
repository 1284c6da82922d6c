// The mini-apps' business service, a host of its own ("biz.zuno.test", reached
// through the fake's proxy like every other name): "POST /api/work-submissions"
// keeps each payload and answers {"code": 200, "data": {"id", "seriesId"}}.
// Installed explicitly by the tests that need it, not by installModules.
#pragma once

#include "fake_server.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace fake {

struct BusinessState {
    QList<QJsonObject> submissions;
};

inline constexpr const char *kBusinessHost = "biz.zuno.test";

void installBusinessRoutes(FakeServer &server);

inline BusinessState &businessState(FakeServer &server)
{
    return server.ext<BusinessState>();
}

// "https://biz.zuno.test:<port>/api": the business service address a client is given.
inline QString businessBase(const FakeServer &server)
{
    return QStringLiteral("https://%1:%2/api").arg(QString::fromLatin1(kBusinessHost)).arg(server.port());
}

} // namespace fake
