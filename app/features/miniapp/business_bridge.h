// The "zunoBusiness" handler: business actions of mini-apps, today one, a work
// submission posted to the business service. That service is not the chat
// service: it gets no session token, and its 401 ends nothing.
#pragma once

#include "app_export.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace zuno {

class Clock;
class HttpClient;
class WebView;
struct AppSettings;

class ZUNO_APP_EXPORT BusinessBridge {
public:
    static constexpr const char *kHandler = "zunoBusiness";

    // Its own HTTP client on `baseUrl` (10 s to connect, 20 s to receive); the
    // proxy and certificate pin of `settings` apply.
    BusinessBridge(QString baseUrl, const AppSettings &settings, Clock &clock);
    ~BusinessBridge();

    void registerOn(WebView &view);
    // {"action": "submit_work_submission", "payload": {...}} -> {"ok": ...}; never throws.
    QCoro::Task<QJsonObject> handle(QJsonObject request);
    QCoro::Task<QJsonObject> _submitWorkSubmission(QJsonObject payload);

private:
    // Shared with running requests, so a bridge that goes does not cut them off
    // under a coroutine that still reads the answer.
    std::shared_ptr<HttpClient> client_;
};

} // namespace zuno
