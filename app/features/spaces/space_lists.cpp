/*
 * Runs the invite and ban sheets of a space, from loading through redrawing to revoking and
 * unbanning. Both follow one cycle: reload() marks the sheet as loading and starts a numbered
 * fetch, the fetch stores its answer if it is still the newest, and redraw() picks the spinner, a
 * message or the list from that state. Revoke and unban send their request and then reload, so the
 * rows come from the server's answer and are not edited locally. The coroutines can outlast their
 * sheet, so they watch it through a QPointer and check it before touching members after a wait.
 */
#include "features/spaces/space_lists.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/spaces/invite_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_list_view.h"
#include "features/spaces/space_sheets.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

// ---- invites ---------------------------------------------------------------------

LoadedListSheet::LoadedListSheet(ProviderContainer &c, const StoatServer &space)
    : c_(c), theme_(c.get(themeProvider)), space_(space)
{
}

// Each sheet calls this as the last step of its own constructor: redraw() needs body_ and list_,
// and a call from the base constructor could not reach the sheet's own redraw and fetch. The
// raised number makes earlier fetches stale: after two quick refreshes numbered 2 and 3, the
// answer to 2 no longer matches and is dropped, whichever arrives first.
void LoadedListSheet::reload()
{
    loading_ = true;
    failed_ = false;
    // After the flags, so that the spinner shows before the request starts.
    redraw();
    detach(fetch(++generation_), QStringLiteral("[space list]"));
}

InviteManageSheet::InviteManageSheet(ProviderContainer &c, const StoatServer &space) : LoadedListSheet(c, space)
{
    setObjectName(QStringLiteral("inviteManageSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 4, 8, 8);
    head->addWidget(spaces::sheetTitle(theme_, QStringLiteral("邀请管理 — ") + space.name()), 1);
    QToolButton *refresh = makeIconButton(theme_, Icon::Refresh, 36, 22);
    refresh->setObjectName(QStringLiteral("refreshInvites"));
    refresh->setToolTip(QStringLiteral("刷新"));
    head->addWidget(refresh);
    col->addLayout(head);
    col->addWidget(spaces::divider(theme_));
    // Rows 60 pixels high. The first hook ignores the action id because redraw() gives these rows
    // just one, "revoke"; the second copies the invite link when the row is tapped.
    list_ = new SpaceListView(c, 60,
                              {[this](const QString &code, const QString &) {
                                   detach(revoke(code), QStringLiteral("[invite revoke]"));
                               },
                               [this](const QString &code) {
                                   QGuiApplication::clipboard()->setText(spaces::inviteLink(c_, code));
                                   spaces::snack(this, InviteDialog::kCopied);
                               }});
    list_->setObjectName(QStringLiteral("inviteList"));
    body_ = new SpaceSheetBody(theme_, list_);
    col->addWidget(body_, 1);
    QObject::connect(refresh, &QToolButton::clicked, this, [this] { reload(); });
    reload();
}

// Loads the invites and leaves result empty on failure. What the request needs is taken from the
// members before the wait, and the client's shared_ptr is held in the frame until the answer is
// in.
QCoro::Task<> InviteManageSheet::fetch(int generation)
{
    QPointer<InviteManageSheet> self(this);
    ProviderContainer &c = c_;
    const QString spaceId = space_.id();
    std::optional<QList<InviteEntry>> result;
    try {
        // Inside the try because client() throws when no service is chosen; that then counts as a
        // failed load.
        auto client = spaces::client(c);
        result = co_await client->fetchServerInvites(spaceId);
    } catch (const std::exception &e) {
        qDebug() << "[invites] load failed:" << e.what();
    }
    // self is tested first, since generation_ is itself a member of a sheet that may be gone. A
    // stale answer leaves loading_ alone, as the newer fetch will clear it.
    if (!self || generation != generation_)
        co_return;
    loading_ = false;
    invites_ = std::move(result);
    redraw();
}

QString InviteManageSheet::subtitleOf(const InviteEntry &invite) const
{
    return subtitleOf(invite, c_.get(allUsersProvider).get(), c_.get(channelsProvider).get());
}

// Joins the parts that are known. Creator "Ann" and channel "general" give "创建者：Ann ·
// 频道：#general". A creator missing from the map becomes "未知用户", while a missing or unnamed channel
// is left out; with neither, the result is empty and the row shows its title alone.
QString InviteManageSheet::subtitleOf(const InviteEntry &invite, const UserMap &users, const ChannelMap &channels)
{
    QStringList parts;
    if (invite.creator) {
        const StoatUser *user = users.find(*invite.creator);
        parts << QStringLiteral("创建者：") + (user ? user->username() : QStringLiteral("未知用户"));
    }
    if (invite.channel) {
        if (const StoatChannel *ch = channels.find(*invite.channel); ch && !ch->name().isEmpty())
            parts << QStringLiteral("频道：#") + ch->name();
    }
    return parts.join(QStringLiteral(" · "));
}

void InviteManageSheet::redraw()
{
    // Tested first, because invites_ still holds the previous answer during a reload.
    if (loading_) {
        body_->showSpinner();
        return;
    }
    // Once loading is over, an empty optional means the load failed; an empty list means the space
    // has no invites.
    if (!invites_) {
        body_->showMessage(kFailed, QStringLiteral("invitesFailed"));
        return;
    }
    if (invites_->isEmpty()) {
        list_->rowsModel()->setRows({});
        body_->showMessage(kEmpty, QStringLiteral("invitesEmpty"));
        return;
    }
    QList<SpaceRow> rows;
    rows.reserve(invites_->size());
    // One read of the users and channels for every subtitle.
    const UserMap users = c_.get(allUsersProvider).get();
    const ChannelMap channels = c_.get(channelsProvider).get();
    for (const InviteEntry &invite : *invites_) {
        SpaceRow row;
        // The code is both key and title; as the key it comes back through the hooks for revoking
        // and copying.
        row.key = invite.code;
        row.title = invite.code;
        row.subtitle = subtitleOf(invite, users, channels);
        row.leadIcon = Icon::Link;
        row.actions = {QStringLiteral("revoke")};
        row.monoTitle = true;
        row.tappable = true;
        rows << row;
    }
    // After a refresh with the same codes in the same order only changed rows repaint; a revoked
    // code changes the keys and resets the model.
    list_->rowsModel()->setRows(std::move(rows));
    body_->showList();
}

// The code is taken by value so that it lives in the coroutine's frame: the hook's reference need
// not outlast the first wait.
QCoro::Task<> InviteManageSheet::revoke(QString code)
{
    QPointer<InviteManageSheet> self(this);
    ProviderContainer &c = c_;
    const std::optional<bool> yes = co_await SpaceSheets::confirmDeleteInvite(this, code);
    // Covers both false and no answer: anything but a clear yes leaves the invite alone.
    if (!self || yes != true)
        co_return;
    try {
        auto client = spaces::client(c);
        co_await client->deleteInvite(code);
    } catch (const std::exception &e) {
        qDebug() << "[invites] revoke failed:" << e.what();
        // self may be null by now if the sheet was closed during the request; snack() then shows
        // nothing.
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

BanListSheet::BanListSheet(ProviderContainer &c, const StoatServer &space) : LoadedListSheet(c, space)
{
    setObjectName(QStringLiteral("banListSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    // Starts empty; the reload() at the end of the constructor goes through redraw(), which writes
    // the text.
    header_ = spaces::sheetTitle(theme_, {});
    header_->setObjectName(QStringLiteral("banListHeader"));
    header_->setContentsMargins(16, 4, 16, 8);
    col->addWidget(header_);
    col->addWidget(spaces::divider(theme_));
    // The name is looked up at the click, while the row is still there, because the message comes
    // after a reload has begun. A key no longer found gives row -1, and value() then yields a
    // default row with an empty name. The tap hook is empty, as only the button does something
    // here.
    list_ = new SpaceListView(c, 56, {[this](const QString &userId, const QString &) {
                                          const int row = list_->rowsModel()->indexOfKey(userId);
                                          const QString name = list_->rowsModel()->rows().value(row).title;
                                          detach(unban(userId, name), QStringLiteral("[unban]"));
                                      },
                                      {}});
    list_->setObjectName(QStringLiteral("banList"));
    body_ = new SpaceSheetBody(theme_, list_);
    col->addWidget(body_, 1);
    reload();
}

// Works like the invite fetch, and also sets failed_. When loading_ and failed_ are both false,
// bans_ holds a list; redraw() relies on that when it dereferences bans_.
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
    // The count shows only for a finished, successful load: three bans read "封禁管理（3）". While
    // loading, and after a failure, "…" stands in its place.
    header_->setText(QStringLiteral("封禁管理（") + (bans_ && !loading_ ? QString::number(bans_->size()) : QStringLiteral("…")) +
                     QStringLiteral("）"));
    if (loading_) {
        body_->showSpinner();
        return;
    }
    if (failed_) {
        body_->showMessage(kFailed, QStringLiteral("bansFailed"), [this] { reload(); }, QStringLiteral("retryBans"));
        return;
    }
    QList<SpaceRow> rows;
    rows.reserve(bans_->size());
    for (const BanEntry &ban : *bans_) {
        SpaceRow row;
        row.key = ban.userId;
        // A ban whose user record did not come along shows the bare id and has no avatar id.
        row.title = ban.user ? ban.user->username() : ban.userId;
        row.subtitle = ban.reason.value_or(QString());
        row.lead = SpaceRow::Lead::Avatar;
        row.avatarId = ban.user ? ban.user->avatarId() : std::nullopt;
        row.actions = {QStringLiteral("unban")};
        rows << row;
    }
    // Set before the page is chosen, so an empty answer also clears the rows of the previous one.
    list_->rowsModel()->setRows(std::move(rows));
    if (bans_->isEmpty())
        body_->showMessage(kEmpty, QStringLiteral("bansEmpty"));
    else
        body_->showList();
}

// Sends the request at once, with no question first. Both strings are by value because they are
// used after the wait, when the row they came from may have been replaced.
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
    // A closed sheet has nothing to reload; the ban is lifted all the same.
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
    // Detached because nothing here waits for the sheet to close.
    detach(showIosSheet(context, sheet, spaces::tallSheetHeight(context)), QStringLiteral("[invites]"));
}

// Gives three answers: true for yes, false for the cancel button, none when the dialog was
// dismissed or there is no overlay host to show it on. context is used only before the first wait,
// so it may disappear while the dialog is open.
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
    // pressed comes before clicked, so the flag is set before a click on the button can finish the
    // dialog. The flag is shared so that it can still be read once the dialog is gone.
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")))
        QObject::connect(cancel, &QPushButton::pressed, dialog, [cancelled] { *cancelled = true; });
    dialog->open();
    auto result = dialog->result();
    const bool yes = co_await std::move(result);
    // Yes is tested before the flag: a press on cancel that slid off the button also sets it, and
    // a later yes must win.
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
