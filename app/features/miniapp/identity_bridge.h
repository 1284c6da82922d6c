// The "zunoIdentity" handler: answers the identity the page holds. It reads
// only what its providers give; the chat session never reaches web content.
#pragma once

#include "app_export.h"
#include "features/miniapp/zuno_identity.h"

#include <functional>
#include <optional>

namespace zuno {

class WebView;

class ZUNO_APP_EXPORT IdentityBridge {
public:
    using TextProvider = std::function<std::optional<QString>()>;
    static constexpr const char *kHandler = "zunoIdentity";

    IdentityBridge(TextProvider uid, TextProvider token, TextProvider walletAddress);

    void registerOn(WebView &view);
    ZunoIdentity getIdentity() const;

private:
    TextProvider uid_;
    TextProvider token_;
    TextProvider walletAddress_;
};

} // namespace zuno
