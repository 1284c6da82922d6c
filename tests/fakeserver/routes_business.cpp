/*
 * Takes work submissions on the business host: a posted JSON object is appended to the state
 * shared through businessState, and the reply names it by its place in that list.
 */
#include "business_control.h"

#include <QJsonDocument>

namespace fake {

void installBusinessRoutes(FakeServer &server)
{
    server.route("POST", QStringLiteral("/api/work-submissions"), [&server](FakeRequest &r) {
        // A request for another host gets 404 before its body is read.
        if (r.host != QLatin1String(kBusinessHost))
            return FakeResponse::error(404, QStringLiteral("NotFound"));
        const QJsonValue body = r.json();
        if (!body.isObject())
            return FakeResponse::json(QJsonObject{{QStringLiteral("code"), 400}, {QStringLiteral("message"), QStringLiteral("请求体不是 JSON 对象")}}, 400);
        auto &state = businessState(server);
        state.submissions << body.toObject();
        // Counted after the append, so the first entry of an empty list is answered as ws-1.
        const int n = int(state.submissions.size());
        return FakeResponse::json(QJsonObject{
            {QStringLiteral("code"), 200},
            {QStringLiteral("message"), QStringLiteral("ok")},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ws-%1").arg(n)},
                                                 {QStringLiteral("seriesId"), QStringLiteral("series-1")}}},
        });
    });
}

} // namespace fake
