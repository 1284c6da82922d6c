// libFuzzer target of the deep-link parser: any text, as a link handed to the
// client from outside, must give an intent of a known kind or none, never a crash.
#include "core/deep_link/deep_intent.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &web : {QStringLiteral("chat.zuno.cn"), QString()}) {
        const auto intent = zuno::parseDeepLink(link, web);
        if (!intent)
            continue;
        static const QStringList kinds{"addFriend", "openChat", "openChannel", "wallet", "openMiniapp"};
        if (!kinds.contains(intent->kind))
            std::abort();
    }
    return 0;
}
