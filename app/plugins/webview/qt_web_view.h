// The embedded web view on Qt WebEngine (the module library "zuno_webview",
// loaded the first time a page needs a web view).
#pragma once

#include "core/platform/webview_plugin.h"

#include <QPointer>

class BridgePage;
class QWebEngineView;

class QtWebView final : public zuno::WebView {
    Q_OBJECT
public:
    explicit QtWebView(QWidget *parent);
    ~QtWebView() override;

    QWidget *widget() override;
    void load(const QUrl &url) override;
    void reload() override;
    QUrl url() const override;
    QCoro::Task<QVariant> runJavaScript(QString script) override;
    void addJavaScriptHandler(const QString &name, zuno::JavaScriptHandler handler) override;
    void setAllowedOrigin(const QUrl &origin) override;
    QCoro::Task<QJsonValue> evaluateJavaScript(QString expression) override;

private:
    QPointer<QWebEngineView> view_;
    QPointer<BridgePage> page_;
};

class QtWebViewPlugin final : public zuno::WebViewPlugin {
public:
    std::unique_ptr<zuno::WebView> createWebView(QWidget *parent) override;
};
