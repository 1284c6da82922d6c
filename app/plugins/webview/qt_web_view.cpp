/*
 * Puts a Qt WebEngine view behind the client's web view interface. Loading and page signals pass
 * straight through the widget, while handlers, the allowed origin and awaited evaluations go to
 * BridgePage and its bridge. The widget can be deleted apart from this object, so view_ and page_
 * are guarded pointers: once they are null, loading does nothing and running a script throws.
 */
#include "qt_web_view.h"

#include "core/platform/web_engine_launch.h"
#include "core/base/completion.h"
#include "web_bridge.h"

#include <QDebug>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <stdexcept>

QtWebView::QtWebView(QWidget *parent) : view_(new QWebEngineView(parent))
{
    // The page belongs to the view widget, which may outlive this object once re-parented.
    page_ = new BridgePage(view_);
    view_->setPage(page_);
    connect(page_, &BridgePage::consoleMessage, this, &zuno::WebView::consoleMessage);
    connect(view_, &QWebEngineView::loadStarted, this, &zuno::WebView::loadStarted);
    connect(view_, &QWebEngineView::loadFinished, this, &zuno::WebView::loadFinished);
    connect(view_, &QWebEngineView::urlChanged, this, &zuno::WebView::urlChanged);
    connect(view_, &QWebEngineView::titleChanged, this, &zuno::WebView::titleChanged);
}

QtWebView::~QtWebView()
{
    // A view that nobody re-parented goes with this object.
    if (view_ && !view_->parent())
        delete view_.data();
}

QWidget *QtWebView::widget()
{
    return view_;
}

void QtWebView::load(const QUrl &url)
{
    if (view_)
        view_->load(url);
}

void QtWebView::reload()
{
    if (view_)
        view_->reload();
}

QUrl QtWebView::url() const
{
    return view_ ? view_->url() : QUrl();
}

// Gives the value the script ends with and does not wait for a promise; evaluateJavaScript() does
// that.
QCoro::Task<QVariant> QtWebView::runJavaScript(QString script)
{
    if (!view_)
        throw std::runtime_error("the web view is gone");
    zuno::Completion<QVariant> result;
    // The callback holds a copy that shares its state with result, so completing it wakes the wait
    // below.
    view_->page()->runJavaScript(script, [result](const QVariant &v) { result.complete(v); });
    auto wait = result.wait();
    co_return co_await std::move(wait);
}

void QtWebView::addJavaScriptHandler(const QString &name, zuno::JavaScriptHandler handler)
{
    if (page_ && page_->bridge())
        page_->bridge()->addHandler(name, std::move(handler));
}

void QtWebView::setAllowedOrigin(const QUrl &origin)
{
    if (page_)
        page_->setAllowedOrigin(origin);
}

QCoro::Task<QJsonValue> QtWebView::evaluateJavaScript(QString expression)
{
    if (!page_ || !page_->bridge())
        throw std::runtime_error("the page has no script bridge");
    // Held here apart from the bridge: if the bridge is deleted during the wait, its destructor
    // completes this with an error, which is thrown below.
    const zuno::Completion<WebBridge::Evaluation> done = page_->bridge()->evaluate(expression);
    const WebBridge::Evaluation result = co_await done.wait();
    if (!result.ok)
        throw std::runtime_error(result.error.toStdString());
    co_return result.value;
}

std::unique_ptr<zuno::WebView> QtWebViewPlugin::createWebView(QWidget *parent)
{
    // The engine would take the whole client down with it.
    if (const QString problem = zuno::webEngineStartProblem(zuno::currentWebEngineLaunch()); !problem.isEmpty()) {
        qWarning().noquote() << "[webview]" << problem;
        // Thrown before any engine object is created.
        throw zuno::PluginUnavailable(QString::fromLatin1(kName));
    }
    return std::make_unique<QtWebView>(parent);
}

extern "C" Q_DECL_EXPORT zuno::WebViewPlugin *zuno_create_webview_plugin()
{
    return new QtWebViewPlugin;
}
