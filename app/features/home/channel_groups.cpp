/*
 * Sorts a space's channels into its categories, and into a leftover list for those no category
 * names. Ids are looked up through a hash of list positions.
 */
#include "features/home/channel_groups.h"

#include <QSet>

namespace zuno {

ChannelGrouping groupChannels(const StoatServer &server, const QList<StoatChannel> &spaceChannels)
{
    ChannelGrouping out;
    out.channelCount = int(spaceChannels.size());
    QHash<QString, qsizetype> byId;
    byId.reserve(spaceChannels.size());
    for (qsizetype i = 0; i < spaceChannels.size(); ++i)
        byId.insert(spaceChannels.at(i).id(), i);
    QSet<QString> listed;
    for (const StoatCategory &cat : server.categories()) {
        ChannelGroup g{cat.id(), cat.title(), {}};
        for (const QString &id : cat.channels()) {
            listed.insert(id);
            const auto it = byId.constFind(id);
            if (it != byId.cend())
                g.channels << spaceChannels.at(*it);
        }
        // Added even when none of its ids resolved, so an empty category still reaches the caller.
        out.categories << g;
    }
    // Walks the input rather than the hash, which has no order of its own.
    for (const StoatChannel &ch : spaceChannels)
        if (!listed.contains(ch.id()))
            out.uncategorized << ch;
    return out;
}

} // namespace zuno
