// The mini-apps that ship with the client.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>

namespace zuno {

struct MiniappEntry {
    QString name;
    QString description;
    QString emoji;
    QString path; // the start page, relative to the asset server's root

    bool operator==(const MiniappEntry &) const = default;
};

// The registered mini-apps, in the grid's order.
ZUNO_APP_EXPORT const QList<MiniappEntry> &miniappRegistry();

} // namespace zuno
