// The embedded web view. It lives in a library of its own (Qt WebEngine) that
// is loaded the first time a page needs a web view.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace zuno {

// A call from the page's scripts by handler name: its arguments, answered with
// a JSON value (a thrown exception rejects the script's promise instead).
using JavaScriptHandler = std::function<QCoro::Task<QJsonValue>(QJsonArray arguments)>;

class WebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The widget to place in a page; owned by the web view unless re-parented.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;
    // The script's result. Throws std::runtime_error when the view is gone.
    virtual QCoro::Task<QVariant> runJavaScript(QString script) = 0;

    // Scripts of the main frame reach named handlers through
    // `window.zunoBridge.callHandler(name, ...args)`, which returns a promise of
    // the answer. Frames never get the bridge. A later handler of the same name
    // replaces the earlier one. A view without a bridge ignores handlers.
    virtual void addJavaScriptHandler(const QString &name, JavaScriptHandler handler) {}
    // Keeps the main frame on one origin (scheme, host, port): navigations
    // elsewhere and new windows are refused, and handlers answer only while the
    // page is on it. Empty: no restriction.
    virtual void setAllowedOrigin(const QUrl &origin) {}
    // Evaluates an expression in the main frame and waits for its value, a
    // promise's settled value included (undefined gives an undefined value).
    // Throws std::runtime_error when it throws or rejects, when the page leaves
    // or has no bridge, or when the view goes.
    virtual QCoro::Task<QJsonValue> evaluateJavaScript(QString expression);

signals:
    void loadStarted();
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    void titleChanged(const QString &title);
    // A console message of the page's scripts, as written.
    void consoleMessage(const QString &message);
};

class WebViewPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "webview";
    // Throws PluginUnavailable when the web engine library cannot be loaded.
    virtual std::unique_ptr<WebView> createWebView(QWidget *parent) = 0;
};

} // namespace zuno
