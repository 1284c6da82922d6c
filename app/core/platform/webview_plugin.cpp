/*
 * Default script evaluation for web views without a bridge.
 */
#include "core/platform/webview_plugin.h"

#include <stdexcept>

namespace zuno {

QCoro::Task<QJsonValue> WebView::evaluateJavaScript(QString expression)
{
    throw std::runtime_error("this web view has no script bridge");
    // Makes this a coroutine, so the throw reaches the awaiter.
    co_return QJsonValue();
}

} // namespace zuno

#include "moc_webview_plugin.cpp"
