/*
 * Builds the list on the first call and returns a reference to that same list from then on.
 */
#include "features/miniapp/miniapp_entry.h"

namespace zuno {

const QList<MiniappEntry> &miniappRegistry()
{
    static const QList<MiniappEntry> entries{
        {QStringLiteral("NFT 生成器"), QStringLiteral("连接澜羽链 · 图层配置 / 稀有度权重 / 批量生成 PNG/GIF"),
         QStringLiteral("🎨"), QStringLiteral("nft-generator/index.html")},
    };
    return entries;
}

} // namespace zuno
