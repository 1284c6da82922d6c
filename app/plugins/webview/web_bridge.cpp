/*
 * Connects the main frame's scripts and the client in both directions. A page script reaches a
 * named handler through call(), and run() awaits it and signals the answer; the client starts an
 * expression with evaluate(), and its value returns through settled(). Both ways check the main
 * frame's origin first. A document reports a token when its bridge starts, which lets the bridge
 * fail evaluations left behind in a replaced document. BridgePage injects the script and keeps the
 * main frame on the allowed origin.
 */
#include "web_bridge.h"

#include "core/async/task_util.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <exception>
#include <utility>

namespace {

QString readResource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[webview] missing" << path;
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

// A missing port compares as -1, so an address that spells out its default port differs from one
// that does not.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

} // namespace

WebBridge::WebBridge(BridgePage *page) : QObject(page), page_(page)
{
    setObjectName(QStringLiteral("zunoBridge"));
}

// Without this, callers still waiting on an evaluation would not be woken.
WebBridge::~WebBridge()
{
    failPending(QStringLiteral("the web view is gone"));
}

QString WebBridge::bridgeScript()
{
    // qwebchannel.js ships inside Qt WebEngine; wrapped with ours so that its
    // QWebChannel stays private to the bridge.
    return QStringLiteral("(function () {\n") + readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"))
           + QStringLiteral("\n") + readResource(QStringLiteral(":/zuno/webview/web_bridge.js"))
           + QStringLiteral("\n})();");
}

void WebBridge::addHandler(const QString &name, zuno::JavaScriptHandler handler)
{
    handlers_.insert(name, std::move(handler));
}

bool WebBridge::onAllowedOrigin() const
{
    return page_ && page_->allows(page_->url());
}

void WebBridge::call(const QString &token, int id, const QString &name, const QString &argumentsJson)
{
    if (!onAllowedOrigin()) {
        emit failed(token, id, QStringLiteral("bridge unavailable on this page"));
        return;
    }
    const auto it = handlers_.constFind(name);
    if (it == handlers_.constEnd()) {
        emit failed(token, id, QStringLiteral("no handler named ") + name);
        return;
    }
    // Text that is not a JSON array gives an empty array, so the handler still runs, without
    // arguments.
    const QJsonDocument doc = QJsonDocument::fromJson(argumentsJson.toUtf8());
    // The handler is copied into the coroutine, so it stays valid if addHandler() replaces it
    // during the run.
    zuno::detach(run(QPointer<WebBridge>(this), token, id, it.value(), doc.array()),
                 QStringLiteral("[webview] handler:"));
}

// Static and given a guarded pointer, because the bridge can be deleted while the handler is
// awaited. The origin is checked again afterwards, since the page may have navigated in the
// meantime.
QCoro::Task<> WebBridge::run(QPointer<WebBridge> self, QString token, int id, zuno::JavaScriptHandler handler,
                             QJsonArray arguments)
{
    QJsonValue answer;
    QString error;
    bool ok = false;
    try {
        answer = co_await handler(std::move(arguments));
        ok = true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("handler failed");
    }
    // A page that left the origin (or a view that went) gets nothing.
    if (!self || !self->onAllowedOrigin())
        co_return;
    if (ok) {
        // A JSON document holds an object or an array, not a bare value, so the answer is wrapped:
        // 5 goes out as {"value":5}.
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("value"), answer}}).toJson(QJsonDocument::Compact);
        emit self->answered(token, id, QString::fromUtf8(text));
    } else {
        emit self->failed(token, id, error);
    }
}

// Wraps the expression in a function that hands its result to the page's bridge with the id. The
// line break after the expression ends a trailing comment in it, so "1 // one" still closes its
// parenthesis. An exception becomes a rejected promise and takes the same path as one.
zuno::Completion<WebBridge::Evaluation> WebBridge::evaluate(const QString &expression)
{
    zuno::Completion<Evaluation> done;
    if (!page_ || !onAllowedOrigin()) {
        done.complete({false, {}, QStringLiteral("no page to evaluate in")});
        return done;
    }
    const int id = nextEvaluation_++;
    // Stored before the script runs, so the answer finds its entry. The document stays empty until
    // evaluationStarted() learns the token.
    pending_.insert(id, Pending{done, {}});
    // The expression stands alone in its parentheses; a syntax error fails the
    // whole wrapper, which then yields no document token.
    const QString script = QStringLiteral("(function () { var b = window.zunoBridge; "
                                          "if (!b || typeof b.__settle !== 'function') return null; var r; "
                                          "try { r = (")
                           + expression
                           + QStringLiteral("\n); } catch (e) { r = Promise.reject(e); } return b.__settle(")
                           + QString::number(id) + QStringLiteral(", r); })()");
    QPointer<WebBridge> self(this);
    page_->runJavaScript(script, QWebEngineScript::MainWorld, [self, id](const QVariant &document) {
        if (self)
            self->evaluationStarted(id, document);
    });
    return done;
}

void WebBridge::evaluationStarted(int id, const QVariant &document)
{
    // The value can arrive through settled() before this callback does; the entry is then gone and
    // nothing is left to do.
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // A missing bridge yields null and a syntax error yields no string, so both end as an empty
    // token and fail the evaluation.
    const QString token = document.typeId() == QMetaType::QString ? document.toString() : QString();
    if (token.isEmpty()) {
        settled(id, false, QStringLiteral("the script could not run in the page"));
        return;
    }
    it->document = token;
    // A new document may have reported before this token was known. documentReady() passed the
    // entry over then, so it is failed here.
    if (replaced_.contains(token))
        settled(id, false, QStringLiteral("the page navigated away"));
}

void WebBridge::documentReady(const QString &token)
{
    if (token == document_)
        return;
    if (!document_.isEmpty())
        replaced_.insert(document_);
    document_ = token;
    // Keys are collected first because settled() erases from pending_, which would break the
    // iteration. If A runs evaluation 1 and B reports, A joins replaced_ and 1 fails; entries with
    // no token yet are left to evaluationStarted().
    QList<int> gone;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        if (replaced_.contains(it->document))
            gone << it.key();
    for (int id : gone)
        settled(id, false, QStringLiteral("the page navigated away"));
}

void WebBridge::settled(int id, bool ok, const QString &valueJson)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // The completion is copied and its entry erased before it is completed, so resumed code may
    // start new evaluations. A second answer for the same id finds nothing. On failure valueJson
    // is plain error text, not JSON.
    const zuno::Completion<Evaluation> done = it->done;
    pending_.erase(it);
    if (!ok) {
        done.complete({false, {}, valueJson});
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(valueJson.toUtf8());
    // {"value": undefined} arrives as {}: an undefined value.
    done.complete({true, doc.object().value(QStringLiteral("value")), {}});
}

void WebBridge::failPending(const QString &why)
{
    // Taken out in one step, so code resumed by a completion does not change the hash being
    // walked.
    const auto pending = std::exchange(pending_, {});
    for (const auto &p : pending)
        p.done.complete({false, {}, why});
}

BridgePage::BridgePage(QObject *parent) : QWebEnginePage(parent)
{
    bridge_ = new WebBridge(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("zunoBridge"), bridge_);
    setWebChannel(channel_, QWebEngineScript::MainWorld);

    QWebEngineScript script;
    script.setName(QStringLiteral("zunoBridge"));
    // Runs before the document's own scripts, in the same world as they do, so they find the
    // bridge already there.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(WebBridge::bridgeScript());
    scripts().insert(script);
}

bool BridgePage::allows(const QUrl &url) const
{
    return origin_.isEmpty() || sameOrigin(url, origin_);
}

bool BridgePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Only the main frame is held to the origin; sub frames go where the base class lets them.
    if (isMainFrame && !allows(url)) {
        qDebug().noquote() << "[webview] refused a navigation of the main frame to" << url.toDisplayString(QUrl::RemoveQuery);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void BridgePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                          const QString &sourceId)
{
    emit consoleMessage(message);
}

#include "moc_web_bridge.cpp"
