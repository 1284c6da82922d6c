// The counts the home's bottom tabs and space icons show, worked out from the
// state cells in one place so the phone and desktop layouts agree.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "core/util/ordered_map.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>

namespace zuno {

struct HomeBadges {
    int spaces = 0;   // unread in channels some space lists
    int requests = 0; // incoming friend requests
    int direct = 0;   // unread everywhere else: conversations and unlisted channels
    std::array<int, 4> tabs() const { return {spaces, requests, direct, 0}; }
};

ZUNO_APP_EXPORT HomeBadges homeBadges(const QMap<QString, int> &unread, const QList<StoatServer> &servers,
                                      const OrderedMap<QString, QString> &friends);

// The unread sum of the channels one space lists.
ZUNO_APP_EXPORT int serverUnread(const StoatServer &server, const QMap<QString, int> &unread);

// A count badge's text: the number, "99+" from 100, empty at 0 or below.
ZUNO_APP_EXPORT QString countBadgeText(int count);

} // namespace zuno
