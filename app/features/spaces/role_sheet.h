// The role sheet of a space: the roles by rank, with edit, delete and
// permission buttons on the roles below the user's own, and an add button for
// users who may create roles. Who the user is and what may be edited is fixed
// when the sheet opens; the list follows the snapshot after each change.
#pragma once

#include "app_export.h"
#include "core/models/stoat_role.h"
#include "core/models/stoat_server.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QToolButton;

namespace zuno {

class ProviderContainer;
class SheetTitle;
class SpaceListView;
class SpaceSheetBody;
class Theme;

// The circle colour of a role's colour text: the digits after its first
// character as a hexadecimal number, low 24 bits, opaque; none when the text is
// missing or those are not hexadecimal digits.
ZUNO_APP_EXPORT std::optional<QColor> roleCircleColor(const std::optional<QString> &colour);

class ZUNO_APP_EXPORT RoleSheet : public QWidget {
    Q_OBJECT
public:
    RoleSheet(ProviderContainer &c, QWidget *context, const StoatServer &space);

    bool owner() const { return owner_; }
    std::optional<qint64> topRank() const { return topRank_; }
    bool mayCreate() const { return owner_ || topRank_.has_value(); }
    bool editable(const StoatRole &role) const;
    qint64 offeredRank() const { return topRank_ ? *topRank_ + 1 : 0; }
    const QList<StoatRole> &roles() const { return roles_; }
    SheetTitle *header() const { return header_; }
    SpaceListView *list() const { return list_; }

    // Reads the space again from the latest snapshot and updates the rows.
    void reload();

private:
    void redraw();
    void runAction(const QString &roleId, const QString &action);

    ProviderContainer &c_;
    Theme &theme_;
    QPointer<QWidget> context_;
    StoatServer space_;
    bool owner_ = false;
    std::optional<qint64> topRank_;
    QList<StoatRole> roles_;
    SheetTitle *header_ = nullptr;
    QToolButton *add_ = nullptr;
    SpaceListView *list_ = nullptr;
    SpaceSheetBody *body_ = nullptr;
};

} // namespace zuno
