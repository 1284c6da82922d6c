// One entry of a space's audit log and everything a row says about it: the kind
// of action, its sentence and icon, the actor's and target's names, the time
// read out of the entry's id. Reading a page of the log lives here too, so the
// page only decides what to do with it.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace zuno {

struct AuditEntry {
    QString id;
    QString user;
    std::optional<QString> target;
    std::optional<QString> reason;
    QString type;
    QJsonObject action;
    bool operator==(const AuditEntry &) const = default;
};

struct AuditKind {
    QString type;
    QString label;
    Icon icon;
};

// The 24 kinds the page knows, in the filter sheet's order.
ZUNO_APP_EXPORT const QList<AuditKind> &auditKinds();

ZUNO_APP_EXPORT QString _typeLabel(const QString &type);
ZUNO_APP_EXPORT QString _describe(const AuditEntry &entry);
ZUNO_APP_EXPORT Icon _iconOf(const QString &type);

// The names a page has learnt: user id -> name to show, user id -> nickname in the space.
struct AuditNames {
    QHash<QString, QString> users;
    QHash<QString, QString> nicknames;
    // What the client itself knows of a user the answers did not name (a
    // kicked or banned member); none for an id it does not know as a user.
    std::function<std::optional<QString>(const QString &userId)> known;
};

// The nickname, else the user's name, else what the client knows, else the id itself.
ZUNO_APP_EXPORT QString _nameOf(const AuditNames &names, const QString &userId);
// The member acted on for kicks, edits and bans ("user" of the action), else the entry's target.
ZUNO_APP_EXPORT std::optional<QString> _targetOf(const AuditEntry &entry);
// The time in the id's first ten Crockford base-32 characters; none for a short id or a foreign character.
ZUNO_APP_EXPORT std::optional<QDateTime> _ulidTime(const QString &id);
// "MM-dd HH:mm" in local time.
ZUNO_APP_EXPORT QString _formatTime(const QDateTime &time);

// The title and subtitle of an entry's row.
ZUNO_APP_EXPORT QString auditTitle(const AuditEntry &entry, const AuditNames &names);
ZUNO_APP_EXPORT QString auditSubtitle(const AuditEntry &entry);

// One answer of the audit-log query read against what is shown: the new entries
// in the answer's order (those whose id is already shown are dropped, as are
// entries whose "action" is not an object) and the name maps grown by it.
struct AuditPage {
    QList<AuditEntry> fresh;
    AuditNames names;
};
ZUNO_APP_EXPORT AuditPage readAuditPage(const QJsonObject &answer, const QSet<QString> &shownIds,
                                        const AuditNames &names);

} // namespace zuno
