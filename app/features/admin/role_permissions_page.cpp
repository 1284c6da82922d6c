/*
 * Edits the permission mask of one role with a switch per offered bit. Each servers snapshot goes
 * through onSnapshot, which looks the role up again and refreshes the switches. The first switch
 * change starts a draft mask that from then on covers the role's own value, so later snapshots do
 * not undo the edit. Saving sends the whole mask from a detached coroutine, which then either
 * leaves the page or unlocks it for another try.
 */
#include "features/admin/role_permissions_page.h"

#include "core/widgets/app_bar.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/switch_button.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/admin/permission_drafts.h"
#include "features/admin/permission_save.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

RolePermissionsPage::RolePermissionsPage(ProviderContainer &container, const QString &serverId,
                                         const QString &roleId, QWidget *parent)
    : QWidget(parent), container_(container), serverId_(serverId), roleId_(roleId)
{
    setObjectName(QStringLiteral("RolePermissionsPage"));
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new AppBar(theme, this, QStringLiteral("角色权限"), QStringLiteral("rolePermissionsTitle"));
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setFlat(true);
    setTextColor(save_, cs.primary);
    connect(save_, &QPushButton::clicked, this, &RolePermissionsPage::_save);
    bar->addAction(save_);
    col->addWidget(bar);
    // The app bar creates this label under the name passed above, so the lookup has to follow it;
    // onSnapshot uses title_ without a null check.
    title_ = findChild<QLabel *>(QStringLiteral("rolePermissionsTitle"));

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll_);
    auto *bl = new QVBoxLayout(body);
    bl->setContentsMargins(16, 8, 16, 16);
    bl->setSpacing(4);
    for (const PermissionGroup &group : rolePermissionGroups()) {
        auto *gt = plainLabel(group.title, body);
        gt->setFont(theme.font(12, QFont::Bold));
        setTextColor(gt, cs.onSurfaceVariant);
        bl->addSpacing(8);
        bl->addWidget(gt);
        for (const PermissionItem &item : group.items) {
            auto *row = new QHBoxLayout;
            auto *text = new QVBoxLayout;
            text->setSpacing(1);
            auto *label = plainLabel(item.label, body);
            label->setFont(theme.font(14));
            text->addWidget(label);
            if (!item.hint.isEmpty()) {
                auto *hint = plainLabel(item.hint, body);
                hint->setFont(theme.font(11));
                setTextColor(hint, cs.onSurfaceVariant);
                text->addWidget(hint);
            }
            row->addLayout(text, 1);
            auto *toggle = new SwitchButton(theme, body);
            toggle->setObjectName(QStringLiteral("bit_%1").arg(item.bit));
            // Listens to clicked and not toggled: setChecked in refreshSwitches emits toggled but
            // not clicked, so a refresh cannot start a draft.
            connect(toggle, &QCheckBox::clicked, this, [this, bit = item.bit](bool on) { setBit(bit, on); });
            switches_.insert(item.bit, toggle);
            row->addWidget(toggle);
            bl->addLayout(row);
        }
    }
    bl->addStretch(1);
    scroll_->setWidget(body);
    col->addWidget(scroll_, 1);

    empty_ = plainLabel(QStringLiteral("角色不存在或已被删除"), this);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    setTextColor(empty_, cs.onSurfaceVariant);
    col->addWidget(empty_, 1);

    subs_ += container_.get(serversProvider).watch([this](const auto &) { onSnapshot(); });
    // Has to come after every widget exists, since it writes to the title, the save button, both
    // bodies and the switches.
    onSnapshot();
}

PermissionBits RolePermissionsPage::shownMask() const
{
    if (draft_)
        return *draft_;
    if (!role_)
        return 0;
    // A value the records refuse (not a number, outside 64 bits) shows as nothing granted.
    return parsePermissionBits(role_->permissions()).value_or(0);
}

void RolePermissionsPage::onSnapshot()
{
    // Cleared first, so a role or server that has left the snapshot ends up as no role. The draft
    // is left alone and shows again if the role returns.
    role_.reset();
    for (const StoatServer &s : container_.get(serversProvider).get())
        if (s.id() == serverId_)
            if (const StoatRole *r = s.roles().find(roleId_))
                role_ = *r;
    if (!role_) {
        title_->setText(QStringLiteral("角色权限"));
        save_->hide();
        scroll_->hide();
        empty_->show();
        return;
    }
    title_->setText(role_->name() + QStringLiteral(" · 权限"));
    save_->show();
    scroll_->show();
    empty_->hide();
    refreshSwitches();
}

void RolePermissionsPage::refreshSwitches()
{
    const PermissionBits mask = shownMask();
    for (auto it = switches_.cbegin(); it != switches_.cend(); ++it) {
        // A mask of 5 (binary 101) turns the switches of bits 0 and 2 on and that of bit 1 off.
        it.value()->setChecked((mask >> it.key()) & 1u);
        it.value()->setEnabled(!saving_);
    }
}

void RolePermissionsPage::setBit(int bit, bool on)
{
    // The 1 is widened before the shift so that high bits fit. From a shown mask of 0101,
    // switching bit 1 on gives 0111, and then switching bit 0 off gives 0110. Bits without a
    // switch are carried along unchanged.
    const PermissionBits m = PermissionBits(1) << bit;
    draft_ = on ? (shownMask() | m) : (shownMask() & ~m);
    refreshSwitches();
}

void RolePermissionsPage::_save()
{
    if (saving_ || !role_)
        return;
    // Set before the task starts, so a second call returns at the check above while the first save
    // is under way.
    saving_ = true;
    save_->setEnabled(false);
    save_->setText(QStringLiteral("保存中…"));
    refreshSwitches();
    detach(_saveTask(QPointer<RolePermissionsPage>(this), serverId_, roleId_, shownMask()),
           QStringLiteral("[role permissions]"));
}

QCoro::Task<> RolePermissionsPage::_saveTask(QPointer<RolePermissionsPage> self, QString serverId, QString roleId,
                                             PermissionBits mask)
{
    // A QCoro task runs at once up to its first suspension, so the page still exists here. The
    // container and the host are taken now because the page may be gone after the await.
    ProviderContainer &c = self->container_;
    QPointer<OverlayHost> host = OverlayHost::of(self);
    const PermissionWrite write = [serverId, roleId, mask](StoatClient &client) -> QCoro::Task<> {
        co_await client.editRole(serverId, roleId, std::nullopt, std::nullopt, std::nullopt, mask);
    };
    const QString tag = QStringLiteral("[role permissions]");
    const bool ok = co_await writeAndRefresh(c, write, tag);
    // The page was closed during the save; its widgets must not be touched any more.
    if (!self)
        co_return;
    if (ok) {
        leaveSaved(self, host, QStringLiteral("角色权限已保存"));
        co_return;
    }
    // The draft stays, so pressing save again sends the same mask.
    self->saving_ = false;
    self->save_->setEnabled(true);
    self->save_->setText(QStringLiteral("保存"));
    self->refreshSwitches();
    showSnackBar(self, QStringLiteral("保存失败，请重试"));
}

} // namespace zuno

#include "moc_role_permissions_page.cpp"
