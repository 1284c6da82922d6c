// Message text outside the message view (list previews, banners, quotes, menu
// titles, search hits): each mention reads as the chip the message view draws
// for it, "@" and the user's name, while the text itself keeps the token.
#pragma once

#include "app_export.h"
#include "state/ready_records.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace zuno {

// The name of a user id, none when the user is not known.
using UserNameLookup = std::function<std::optional<QString>(const QString &userId)>;

// A chip's text: "@" + the name on one line, "@" + the id when the user is not known.
ZUNO_APP_EXPORT QString mentionLabel(const QString &userId, const std::optional<QString> &name);

// `text` with every mention the message view shows as a chip written as that
// chip's text; "@everyone", "@here", a mention inside code and everything else
// stay as written.
ZUNO_APP_EXPORT QString mentionsAsNames(QStringView text, const UserNameLookup &userName);
// Names as the message view takes them: the user's username.
ZUNO_APP_EXPORT QString mentionsAsNames(QStringView text, const UserMap &users);

} // namespace zuno
