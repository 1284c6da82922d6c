#include "features/spaces/space_lists.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "features/safety/progress_spinner.h"
#include "features/spaces/invite_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_sheets.h"
#include "state/provider_container.h"
#include "state/ready_views.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

QFrame *divider(Theme &theme)
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(theme.colors().outlineVariant)));
    return line;
}

QVBoxLayout *scrollingList(QVBoxLayout *into)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *host = new QWidget;
    auto *list = new QVBoxLayout(host);
    list->setContentsMargins(0, 4, 0, 12);
    list->setSpacing(0);
    scroll->setWidget(host);
    into->addWidget(scroll, 1);
    return list;
}

void clear(QVBoxLayout *list)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel *centred(Theme &theme, const QString &text, const QString &name)
{
    auto *l = plainLabel(text);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    setTextColor(l, theme.colors().onSurfaceVariant);
    return l;
}

QWidget *centredSpinner(Theme &theme)
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("listSpinner"));
    auto *h = new QHBoxLayout(area);
    auto *spinner = new ProgressSpinner(28);
    spinner->setColor(theme.colors().primary);
    h->addWidget(spinner, 0, Qt::AlignCenter);
    return area;
}

} // namespace

// ---- invites ---------------------------------------------------------------------

InviteManageSheet::InviteManageSheet(ProviderContainer &c, const StoatServer &space)
    : c_(c), theme_(c.get(themeProvider)), space_(space)
{
    setObjectName(QStringLiteral("inviteManageSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 4, 8, 8);
    head->addWidget(spaces::sheetTitle(theme_, QStringLiteral("邀请管理 — ") + space.name()), 1);
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshInvites"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(QStringLiteral("刷新"));
    refresh->setAutoRaise(true);
    head->addWidget(refresh);
    col->addLayout(head);
    col->addWidget(divider(theme_));
    list_ = scrollingList(col);
    QObject::connect(refresh, &QToolButton::clicked, this, [this] { reload(); });
    reload();
}

void InviteManageSheet::reload()
{
    loading_ = true;
    redraw();
    detach(fetch(++generation_), QStringLiteral("[invites]"));
}

QCoro::Task<> InviteManageSheet::fetch(int generation)
{
    QPointer<InviteManageSheet> self(this);
    ProviderContainer &c = c_;
    const QString spaceId = space_.id();
    std::optional<QList<InviteEntry>> result;
    try {
        auto client = spaces::client(c);
        result = co_await client->fetchServerInvites(spaceId);
    } catch (const std::exception &e) {
        qDebug() << "[invites] load failed:" << e.what();
    }
    if (!self || generation != generation_)
        co_return;
    loading_ = false;
    invites_ = std::move(result);
    redraw();
}

QString InviteManageSheet::subtitleOf(const InviteEntry &invite) const
{
    QStringList parts;
    if (invite.creator) {
        const UserMap users = c_.get(allUsersProvider).get();
        const StoatUser *user = users.find(*invite.creator);
        parts << QStringLiteral("创建者：") + (user ? user->username() : QStringLiteral("未知用户"));
    }
    if (invite.channel) {
        const ChannelMap channels = c_.get(channelsProvider).get();
        if (const StoatChannel *ch = channels.find(*invite.channel); ch && !ch->name().isEmpty())
            parts << QStringLiteral("频道：#") + ch->name();
    }
    return parts.join(QStringLiteral(" · "));
}

void InviteManageSheet::redraw()
{
    clear(list_);
    if (loading_) {
        list_->addWidget(centredSpinner(theme_), 1);
        return;
    }
    if (!invites_) {
        list_->addWidget(centred(theme_, kFailed, QStringLiteral("invitesFailed")), 1);
        return;
    }
    if (invites_->isEmpty()) {
        list_->addWidget(centred(theme_, kEmpty, QStringLiteral("invitesEmpty")), 1);
        return;
    }
    for (const InviteEntry &invite : *invites_) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("inviteRow"));
        row->setProperty("code", invite.code);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 8, 0);
        auto *tile = new SheetRow(theme_, QStringLiteral("🔗"), invite.code, subtitleOf(invite));
        tile->setObjectName(QStringLiteral("inviteTile"));
        h->addWidget(tile, 1);
        auto *revokeButton = new QToolButton;
        revokeButton->setObjectName(QStringLiteral("revokeInvite"));
        revokeButton->setText(QStringLiteral("✕"));
        revokeButton->setToolTip(QStringLiteral("撤销"));
        revokeButton->setAutoRaise(true);
        revokeButton->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme_.colors().error)));
        h->addWidget(revokeButton);
        const QString code = invite.code;
        QObject::connect(tile, &QAbstractButton::clicked, this, [this, code] {
            QGuiApplication::clipboard()->setText(spaces::inviteLink(c_, code));
            spaces::snack(this, InviteDialog::kCopied);
        });
        QObject::connect(revokeButton, &QToolButton::clicked, this,
                         [this, code] { detach(revoke(code), QStringLiteral("[invite revoke]")); });
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

QCoro::Task<> InviteManageSheet::revoke(QString code)
{
    QPointer<InviteManageSheet> self(this);
    ProviderContainer &c = c_;
    const std::optional<bool> yes = co_await SpaceSheets::confirmDeleteInvite(this, code);
    if (!self || yes != true)
        co_return;
    try {
        auto client = spaces::client(c);
        co_await client->deleteInvite(code);
    } catch (const std::exception &e) {
        qDebug() << "[invites] revoke failed:" << e.what();
        spaces::snack(self.data(), QStringLiteral("撤销失败，请重试"));
        co_return;
    }
    if (!self)
        co_return;
    reload();
    // Shown over the sheet, not over a row the reload is about to remove.
    spaces::snack(self.data(), QStringLiteral("邀请已撤销"));
}

// ---- bans ------------------------------------------------------------------------

BanListSheet::BanListSheet(ProviderContainer &c, const StoatServer &space)
    : c_(c), theme_(c.get(themeProvider)), space_(space)
{
    setObjectName(QStringLiteral("banListSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    header_ = spaces::sheetTitle(theme_, {});
    header_->setObjectName(QStringLiteral("banListHeader"));
    header_->setContentsMargins(16, 4, 16, 8);
    col->addWidget(header_);
    col->addWidget(divider(theme_));
    list_ = scrollingList(col);
    reload();
}

void BanListSheet::reload()
{
    loading_ = true;
    failed_ = false;
    redraw();
    detach(fetch(++generation_), QStringLiteral("[bans]"));
}

QCoro::Task<> BanListSheet::fetch(int generation)
{
    QPointer<BanListSheet> self(this);
    ProviderContainer &c = c_;
    const QString spaceId = space_.id();
    std::optional<QList<BanEntry>> result;
    try {
        auto client = spaces::client(c);
        result = co_await client->fetchBans(spaceId);
    } catch (const std::exception &e) {
        qDebug() << "[bans] load failed:" << e.what();
    }
    if (!self || generation != generation_)
        co_return;
    loading_ = false;
    failed_ = !result;
    // A failed reload keeps showing nothing stale: the failure replaces the list.
    bans_ = std::move(result);
    redraw();
}

void BanListSheet::redraw()
{
    header_->setText(QStringLiteral("封禁管理（") + (bans_ && !loading_ ? QString::number(bans_->size()) : QStringLiteral("…")) +
                     QStringLiteral("）"));
    clear(list_);
    if (loading_) {
        list_->addWidget(centredSpinner(theme_), 1);
        return;
    }
    if (failed_) {
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addStretch(1);
        v->addWidget(centred(theme_, kFailed, QStringLiteral("bansFailed")));
        auto *retry = new QPushButton(QStringLiteral("重试"));
        retry->setObjectName(QStringLiteral("retryBans"));
        retry->setFlat(true);
        QObject::connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        v->addWidget(retry, 0, Qt::AlignCenter);
        v->addStretch(1);
        list_->addWidget(box, 1);
        return;
    }
    if (bans_->isEmpty()) {
        list_->addWidget(centred(theme_, kEmpty, QStringLiteral("bansEmpty")), 1);
        return;
    }
    const ColorScheme &colors = theme_.colors();
    for (const BanEntry &ban : *bans_) {
        const QString name = ban.user ? ban.user->username() : ban.userId;
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("banRow"));
        row->setProperty("userId", ban.userId);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 6, 8, 6);
        h->addWidget(new UserAvatar(c_, ban.userId, name, ban.user ? ban.user->avatarId() : std::nullopt, 18));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = plainLabel(name);
        title->setObjectName(QStringLiteral("banName"));
        title->setFont(theme_.font(15));
        setTextColor(title, colors.onSurface);
        texts->addWidget(title);
        if (ban.reason && !ban.reason->isEmpty()) {
            auto *reason = plainLabel(*ban.reason);
            reason->setObjectName(QStringLiteral("banReason"));
            reason->setFont(theme_.font(12));
            reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            setTextColor(reason, colors.onSurfaceVariant);
            texts->addWidget(reason);
        }
        h->addLayout(texts, 1);
        auto *lift = new QPushButton(QStringLiteral("解封"));
        lift->setObjectName(QStringLiteral("unbanButton"));
        lift->setFlat(true);
        h->addWidget(lift);
        const QString userId = ban.userId;
        QObject::connect(lift, &QPushButton::clicked, this,
                         [this, userId, name] { detach(unban(userId, name), QStringLiteral("[unban]")); });
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

QCoro::Task<> BanListSheet::unban(QString userId, QString name)
{
    QPointer<BanListSheet> self(this);
    ProviderContainer &c = c_;
    const QString spaceId = space_.id();
    try {
        auto client = spaces::client(c);
        co_await client->unbanMember(spaceId, userId);
    } catch (const std::exception &e) {
        qDebug() << "[bans] unban failed:" << e.what();
        spaces::snack(self.data(), QStringLiteral("解封失败，请重试"));
        co_return;
    }
    if (!self)
        co_return;
    reload();
    spaces::snack(self.data(), QStringLiteral("已解除对 ") + name + QStringLiteral(" 的封禁"));
}

// ---- the operations ----------------------------------------------------------------

void SpaceSheets::inviteToServer(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    InviteDialog::openFor(context, c, space.id(), space.name(), false);
}

void SpaceSheets::showInviteManageSheet(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    auto *sheet = new InviteManageSheet(c, space);
    detach(showIosSheet(context, sheet, spaces::tallSheetHeight(context)), QStringLiteral("[invites]"));
}

QCoro::Task<std::optional<bool>> SpaceSheets::confirmDeleteInvite(QWidget *context, QString code)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return std::nullopt;
    auto *dialog = new ConfirmDialog(
        *host, {QStringLiteral("撤销邀请？"),
                QStringLiteral("邀请码 ") + code + QStringLiteral(" 将立即失效，已通过它加入的成员不受影响。"),
                QStringLiteral("撤销")});
    // "取消" answers false; Escape or a tap beside the box answer nothing.
    auto cancelled = std::make_shared<bool>(false);
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")))
        QObject::connect(cancel, &QPushButton::pressed, dialog, [cancelled] { *cancelled = true; });
    dialog->open();
    auto result = dialog->result();
    const bool yes = co_await std::move(result);
    if (yes)
        co_return true;
    if (*cancelled)
        co_return false;
    co_return std::nullopt;
}

void SpaceSheets::showBanListSheet(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    auto *sheet = new BanListSheet(c, space);
    detach(showIosSheet(context, sheet, spaces::tallSheetHeight(context)), QStringLiteral("[bans]"));
}

} // namespace zuno

#include "moc_space_lists.cpp"
