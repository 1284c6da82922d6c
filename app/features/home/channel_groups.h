// How a space's channel list is grouped by its categories, shared by the phone
// and desktop channel panels so both agree on what goes where.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_server.h"

#include <QHash>
#include <QList>
#include <QString>

namespace zuno {

struct ChannelGroup {
    QString key; // the category id
    QString title;
    QList<StoatChannel> channels; // the category's own order; ids without a channel dropped
    bool operator==(const ChannelGroup &) const = default;
};

struct ChannelGrouping {
    QList<ChannelGroup> categories;     // in the space's category order
    QList<StoatChannel> uncategorized;  // channels no category lists, in the space's order
    int channelCount = 0;               // the space's resolvable channels
};

// `spaceChannels` is the space's channels in its own order (serverChannelsProvider).
// A channel two categories list shows in both.
ZUNO_APP_EXPORT ChannelGrouping groupChannels(const StoatServer &server, const QList<StoatChannel> &spaceChannels);

// The open flags of the groups: missing means open; a toggle stores the
// negation of what the header showed.
class ZUNO_APP_EXPORT GroupOpenFlags {
public:
    bool isOpen(const QString &key) const { return flags_.value(key, true); }
    void toggle(const QString &key, bool shown) { flags_.insert(key, !shown); }

private:
    QHash<QString, bool> flags_;
};

} // namespace zuno
