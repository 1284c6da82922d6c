// The permission set of one role: one switch per offered bit, in four groups.
#pragma once

#include "app_export.h"
#include "core/models/stoat_role.h"
#include "core/permissions/permission_bits.h"
#include "core/base/cell.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT RolePermissionsPage : public QWidget {
    Q_OBJECT
public:
    RolePermissionsPage(ProviderContainer &container, const QString &serverId, const QString &roleId,
                        QWidget *parent = nullptr);

    // The mask the switches show: the draft once a switch changed, else the role's.
    PermissionBits shownMask() const;
    // Empty until the first setBit. Nothing resets it, so it also survives a failed save.
    const std::optional<PermissionBits> &draftMask() const { return draft_; }
    bool saving() const { return saving_; }
    bool showsEmpty() const { return !role_; }
    // Null for a bit that has no switch.
    QCheckBox *toggle(int bit) const { return switches_.value(bit); }
    QPushButton *saveButton() const { return save_; }

    // `bit` is used as a shift count, so it has to lie within the width of PermissionBits.
    void setBit(int bit, bool on);
    void _save();

private:
    void onSnapshot();
    void refreshSwitches();
    // Static with a guarded pointer, since the page can be destroyed while the task is suspended.
    static QCoro::Task<> _saveTask(QPointer<RolePermissionsPage> self, QString serverId, QString roleId,
                                   PermissionBits mask);

    ProviderContainer &container_;
    QString serverId_;
    QString roleId_;
    SubscriptionBag subs_;
    // A copy, so it does not point into a snapshot list that is later replaced.
    std::optional<StoatRole> role_;
    std::optional<PermissionBits> draft_;
    bool saving_ = false;
    QLabel *title_ = nullptr;
    QPushButton *save_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QLabel *empty_ = nullptr;
    // Keyed by bit number, so a bit offered twice would keep only its later switch here.
    QHash<int, QCheckBox *> switches_;
};

} // namespace zuno
