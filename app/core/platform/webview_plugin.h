// The embedded web view. It lives in a library of its own (Qt WebEngine) that
// is loaded the first time a page needs a web view.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoroTask>

#include <memory>

class QWidget;

namespace zuno {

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

signals:
    void loadStarted();
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    void titleChanged(const QString &title);
};

class WebViewPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "webview";
    // Throws PluginUnavailable when the web engine library cannot be loaded.
    virtual std::unique_ptr<WebView> createWebView(QWidget *parent) = 0;
};

} // namespace zuno
