// A web view without a browser: it records what the page set up (handlers,
// origin, loads) and lets a test call handlers and send console lines.
#pragma once

#include "core/platform/webview_plugin.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace zuno::test {

class FakeWebView final : public WebView {
public:
    explicit FakeWebView(QWidget *parent) : widget_(new QWidget(parent)) {}
    ~FakeWebView() override
    {
        if (widget_ && !widget_->parent())
            delete widget_.data();
    }

    QWidget *widget() override { return widget_; }
    void load(const QUrl &url) override { loads << url; }
    void reload() override {}
    QUrl url() const override { return loads.isEmpty() ? QUrl() : loads.last(); }
    QCoro::Task<QVariant> runJavaScript(QString) override { co_return QVariant(); }
    void addJavaScriptHandler(const QString &name, JavaScriptHandler handler) override { handlers.insert(name, handler); }
    void setAllowedOrigin(const QUrl &o) override { origin = o; }
    QCoro::Task<QJsonValue> evaluateJavaScript(QString expression) override
    {
        scripts << expression;
        if (!evaluate)
            throw std::runtime_error("no page");
        co_return evaluate(expression);
    }

    // What a call of the page's scripts would get.
    QCoro::Task<QJsonValue> call(const QString &name, QJsonArray arguments)
    {
        co_return co_await handlers.value(name)(std::move(arguments));
    }
    void console(const QString &message) { emit consoleMessage(message); }

    QPointer<QWidget> widget_;
    QList<QUrl> loads;
    QHash<QString, JavaScriptHandler> handlers;
    QUrl origin;
    QStringList scripts;
    std::function<QJsonValue(const QString &)> evaluate;
};

// Hands out FakeWebViews and remembers the last one.
class FakeWebViewPlugin final : public WebViewPlugin {
public:
    std::unique_ptr<WebView> createWebView(QWidget *parent) override
    {
        auto view = std::make_unique<FakeWebView>(parent);
        last = view.get();
        ++created;
        return view;
    }
    QPointer<FakeWebView> last;
    int created = 0;
};

} // namespace zuno::test
