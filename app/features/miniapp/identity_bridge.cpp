/*
 * Turns three callbacks into one JSON answer for a page script. They are asked again at each call,
 * so a value that arrives late shows in the next answer. The handler keeps `this`, so the bridge
 * must outlive the view's handlers.
 */
#include "features/miniapp/identity_bridge.h"

#include "core/platform/webview_plugin.h"

namespace zuno {

namespace {
QCoro::Task<QJsonValue> answer(QJsonObject identity)
{
    co_return identity;
}
} // namespace

IdentityBridge::IdentityBridge(TextProvider uid, TextProvider token, TextProvider walletAddress)
    : uid_(std::move(uid)), token_(std::move(token)), walletAddress_(std::move(walletAddress))
{
}

void IdentityBridge::registerOn(WebView &view)
{
    // The arguments are ignored; the identity is read when the call comes.
    view.addJavaScriptHandler(QString::fromLatin1(kHandler),
                              [this](QJsonArray) { return answer(getIdentity().toJson()); });
}

ZunoIdentity IdentityBridge::getIdentity() const
{
    // A provider that was left empty is not called, and its field is none.
    return {uid_ ? uid_() : std::nullopt, token_ ? token_() : std::nullopt,
            walletAddress_ ? walletAddress_() : std::nullopt};
}

} // namespace zuno
