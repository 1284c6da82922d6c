// The phone space menu and the sheets behind its rows that change the space
// itself: name, icon, banner, public id, notification level, creating a channel
// or a category, leaving or deleting.
#include "features/spaces/space_sheets.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/admin/audit_log_page.h"
#include "core/widgets/icon_font.h"
#include "features/spaces/form_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/type_chip.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// Picks, uploads and sets the space's icon or banner. The snack bar host is
// taken first, so the outcome shows even after the menu has gone.
QCoro::Task<> changePicture(QWidget *context, ProviderContainer &c, StoatServer space, bool banner)
{
    // The picker and the requests below suspend this coroutine, and the host can be destroyed in
    // the meantime. The QPointer then reads null, which is tested before the snack bar is used.
    QPointer<OverlayHost> host = OverlayHost::of(context);
    const std::optional<PickedFile> file = co_await pickImageFile(c.plugins());
    // No picked file ends the run without a message: nothing was sent, so there is no outcome to
    // report.
    if (!file)
        co_return;
    bool ok = true;
    try {
        // spaces::client throws when there is no service client. Taken inside the try, a missing
        // client ends in the same failure text as a failed upload.
        auto client = spaces::client(c);
        if (banner) {
            // Two steps in a fixed order: the upload yields an id, and the edit attaches that id
            // to the space. If the upload throws, the edit is not reached and the space keeps the
            // banner it had.
            const QString id = co_await client->uploadServerBanner(file->path, file->name);
            co_await client->editServerBanner(space.id(), id);
        } else {
            const QString id = co_await client->uploadServerIcon(file->path, file->name);
            co_await client->editServerIcon(space.id(), id);
        }
        co_await spaces::refresh(c);
    } catch (const std::exception &e) {
        qDebug() << "[space] picture failed:" << e.what();
        ok = false;
    }
    if (!host)
        co_return;
    QString text;
    if (banner)
        text = ok ? QStringLiteral("横幅已更新") : QStringLiteral("横幅更新失败，请重试");
    else
        text = ok ? QStringLiteral("图标已更新") : QStringLiteral("图标更新失败，请重试");
    host->snackBars().show(text, snack::normal);
}

} // namespace

// Decides which optional rows the menu gets. The values are positional: owner, roles, bans, audit
// log. The owner gets all four without a look at the permissions; anyone else gets false for owner
// and three flags from the space's permission set. A member who may only ban ends up with {false,
// false, true, false}.
ServerMenuGrants SpaceSheets::serverMenuGrants(ProviderContainer &c, const StoatServer &space)
{
    const std::optional<QString> self = spaces::selfId(c);
    // An unknown own id counts as not being the owner, so the permission set decides then.
    if (self && *self == space.owner())
        return {true, true, true, true};
    const ChannelPermissionSet perms = c.get(serverPermissionsProvider)(space.id()).get();
    return {false, perms.canManageRoles(), perms.canBanMembers(), perms.canViewAuditLogs()};
}

// Builds a head that stays in place and a scrolling list of rows. The grants are read once, here,
// so an open sheet keeps its rows even if ownership changes; confirmLeaveOrDelete therefore looks
// at ownership again before it sends anything.
void SpaceSheets::showServerMenu(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    Theme &theme = c.get(themeProvider);
    const ServerMenuGrants g = serverMenuGrants(c, space);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("serverMenu"));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 4, 16, 8);
    auto *name = spaces::sheetTitle(theme, space.name(), 17);
    name->setObjectName(QStringLiteral("serverMenuName"));
    // The stretch gives the title all the width the badge leaves. SheetTitle cuts its text to fit,
    // so a long name does not push the badge out.
    head->addWidget(name, 1);
    if (g.owner) {
        auto *badge = plainLabel(QStringLiteral("所有者"));
        badge->setObjectName(QStringLiteral("ownerBadge"));
        badge->setFont(theme.font(11, QFont::DemiBold));
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 6px;")
                                 .arg(cssColor(theme.colors().primary), cssColor(withAlpha(theme.colors().primary, 0.15))));
        head->addWidget(badge);
    }
    outer->addLayout(head);
    outer->addWidget(spaces::divider(theme));

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width. With the horizontal bar off, long subtitles are cut
    // by the rows instead of making the list scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, 4, 0, 12);
    col->setSpacing(0);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    // The rows' actions run later, when the context may be gone, so they hold it through a
    // QPointer. The container is held as a bare pointer and has to outlive the sheet.
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    // This helper captures by reference and is valid only inside this function. The click handler
    // it connects outlives the function, so that one copies the row, the context pointer and the
    // action.
    auto add = [&](Icon icon, const QString &title, const QString &subtitle, bool destructive,
                   std::function<void()> action) {
        auto *row = new SheetRow(theme, icon, title, subtitle, destructive);
        QObject::connect(row, &QAbstractButton::clicked, row, [row, ctx, action] {
            // The menu closes before the action starts, because most actions open a sheet or
            // dialog of their own over the same context. With the context gone, the click does no
            // more than close the menu.
            IosSheet::close(row);
            if (ctx)
                action();
        });
        col->addWidget(row);
    };
    // Each action captures the space by value: the parameter is a reference and may be dead by the
    // time a row is clicked.
    add(Icon::PersonAdd, QStringLiteral("邀请成员"), {}, false, [ctx, cp, space] { inviteToServer(ctx, *cp, space); });
    add(Icon::Public, QStringLiteral("空间公开ID"),
        space.discoverable() ? QStringLiteral("已开启，输入 ID 即可加入") : QStringLiteral("未开启公开加入"), false,
        [ctx, space] { showSpacePublicIdSheet(ctx, space); });
    add(Icon::Bell, QStringLiteral("通知设置"), {}, false,
        [ctx, cp, space] { showServerNotifySheet(ctx, *cp, space); });
    // One of the two branches runs, so the list has either the delete row or the leave row. Both
    // lead to confirmLeaveOrDelete, and the last argument tells it which of the two was promised.
    if (g.owner) {
        add(Icon::Hash, QStringLiteral("创建频道"), {}, false,
            [ctx, cp, space] { createChannelSheet(ctx, *cp, space); });
        add(Icon::NewFolder, QStringLiteral("创建分组"), {}, false,
            [ctx, cp, space] { createCategoryFromMenu(ctx, *cp, space); });
        add(Icon::Gear, QStringLiteral("空间设置"), {}, false,
            [ctx, cp, space] { renameServer(ctx, *cp, space); });
        // A click handler cannot co_await, so the actions that are coroutines are handed to
        // detach.
        add(Icon::Picture, QStringLiteral("修改空间图标"), {}, false,
            [ctx, cp, space] { detach(changeServerIcon(ctx, *cp, space), QStringLiteral("[icon]")); });
        add(Icon::Wallpaper, QStringLiteral("修改空间横幅"), {}, false,
            [ctx, cp, space] { detach(changeServerBanner(ctx, *cp, space), QStringLiteral("[banner]")); });
        add(Icon::Link, QStringLiteral("邀请管理"), {}, false,
            [ctx, cp, space] { showInviteManageSheet(ctx, *cp, space); });
        add(Icon::Bin, QStringLiteral("删除空间"), {}, true,
            [ctx, cp, space] { detach(confirmLeaveOrDelete(ctx, *cp, space, true), QStringLiteral("[space]")); });
    } else {
        add(Icon::Leave, QStringLiteral("离开空间"), {}, true,
            [ctx, cp, space] { detach(confirmLeaveOrDelete(ctx, *cp, space, false), QStringLiteral("[space]")); });
    }
    // These three rows hang on their own flags, not on ownership. A member with the matching
    // permission sees them below the leave row, and the owner sees all three because
    // serverMenuGrants sets every flag.
    if (g.roles)
        add(Icon::PersonGear, QStringLiteral("角色管理"), {}, false,
            [ctx, cp, space] { showRoleManagementSheet(ctx, *cp, space); });
    if (g.bans)
        add(Icon::ShieldCross, QStringLiteral("封禁管理"), {}, false,
            [ctx, cp, space] { showBanListSheet(ctx, *cp, space); });
    if (g.auditLog)
        add(Icon::History, QStringLiteral("审计日志"), {}, false, [ctx, cp, space] {
            // The navigator is looked up at the click, not when the menu is built. If there is
            // none, no page is created.
            if (auto *nav = Navigator::of(ctx))
                detach(nav->push(new AuditLogPage(*cp, space.id())), QStringLiteral("[audit log]"));
        });
    // Takes up the spare height, so that a short list stays at the top with its rows together.
    col->addStretch(1);
    detach(showIosSheet(context, content), QStringLiteral("[server menu]"));
}

FormDialog *SpaceSheets::renameServer(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    return spaces::spaceNameDialog(context, c, space, true);
}

// Shared by the phone menu, which asks for the counter, and the desktop button, which does not.
// The field starts with the current name. The callback reports true after both the edit and the
// refresh have finished, and false when either throws or there is no client.
FormDialog *spaces::spaceNameDialog(QWidget *context, ProviderContainer &c, const StoatServer &space, bool counter)
{
    FormDialogOptions o;
    o.title = QStringLiteral("空间设置");
    o.fields = {FormField{QStringLiteral("nameField"), space.name(), QStringLiteral("空间名称"), 32, counter}};
    o.busyLabel = QStringLiteral("保存中…");
    ProviderContainer *cp = &c;
    // The callback outlives this call, so it keeps the id and not the StoatServer reference.
    const QString id = space.id();
    return FormDialog::openOver(context, o, [cp, id](QStringList texts) -> QCoro::Task<bool> {
        try {
            auto client = spaces::client(*cp);
            // value(0) yields an empty string for an empty list instead of asserting. Outer spaces
            // are dropped, so "  Home " is sent as "Home".
            const QString name = texts.value(0).trimmed();
            co_await client->editServer(id, name);
            co_await spaces::refresh(*cp);
        } catch (const std::exception &e) {
            qDebug() << "[space] rename failed:" << e.what();
            co_return false;
        }
        co_return true;
    });
}

// The space is taken by value: a coroutine's parameters live in its frame, so the copy survives
// the waits even if the caller's object does not.
QCoro::Task<> SpaceSheets::changeServerIcon(QWidget *context, ProviderContainer &c, StoatServer space)
{
    co_await changePicture(context, c, std::move(space), false);
}

QCoro::Task<> SpaceSheets::changeServerBanner(QWidget *context, ProviderContainer &c, StoatServer space)
{
    co_await changePicture(context, c, std::move(space), true);
}

// Shows the id with a copy button and a note that depends on whether the space is discoverable;
// nothing here changes that setting. There is no container among the parameters, so the theme
// comes from the overlay host, and without a host no sheet is built.
void SpaceSheets::showSpacePublicIdSheet(QWidget *context, const StoatServer &space)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return;
    Theme &theme = host->theme();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("publicIdSheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(12);
    col->addWidget(spaces::sheetTitle(theme, QStringLiteral("空间公开ID — ") + space.name()));
    auto *box = new RoundedBox(theme, 10, &ColorScheme::surfaceContainerHighest);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 8, 8);
    auto *id = plainLabel(space.id());
    id->setObjectName(QStringLiteral("publicId"));
    id->setFont(QFont(QStringLiteral("monospace"), 13));
    // The id can also be selected by hand, with the mouse or the keyboard, next to the copy
    // button.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(id, 1);
    auto *copy = new QToolButton;
    copy->setObjectName(QStringLiteral("copyIdButton"));
    copy->setIcon(makeIcon(Icon::Copy, theme.colors().onSurfaceVariant, 18));
    copy->setToolTip(QStringLiteral("复制ID"));
    copy->setAutoRaise(true);
    row->addWidget(copy);
    col->addWidget(box);
    auto *note = plainLabel(space.discoverable()
                                ? QStringLiteral("已开启公开加入：好友在首页「+」→「使用空间ID或邀请码加入空间」输入此 ID 即可加入。")
                                : QStringLiteral("暂未开启公开加入：如需开启，请联系官方开通；开通后好友输入此 ID 即可加入。"));
    note->setObjectName(QStringLiteral("publicIdNote"));
    note->setWordWrap(true);
    setTextColor(note, theme.colors().onSurfaceVariant);
    col->addWidget(note);
    col->addStretch(1);
    QPointer<QWidget> ctx(context);
    const QString spaceId = space.id();
    // The id is captured as a string of its own, so copying works even when the context has gone.
    // In that case snack drops the message.
    QObject::connect(copy, &QToolButton::clicked, copy, [ctx, spaceId] {
        QGuiApplication::clipboard()->setText(spaceId);
        snack(ctx, QStringLiteral("空间ID已复制"));
    });
    detach(showIosSheet(context, content, 340), QStringLiteral("[public id]"));
}

// Offers four levels and stores the chosen one. The row whose value equals the stored one is
// ticked, so a stored "mentions" ticks the third row.
void SpaceSheets::showServerNotifySheet(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    const auto &levels = c.get(notificationSettingsProvider).state().serverLevel;
    // The key is tested first because value() on a missing key gives an empty string, which equals
    // none of the rows. A missing key has to become nullopt, which ticks the default row.
    const std::optional<QString> stored =
        levels.contains(space.id()) ? std::optional<QString>(levels.value(space.id())) : std::nullopt;
    // The first two rows describe the same effect but store different things: nullopt stands for
    // no choice made for this space, "all" for an explicit one.
    const QList<spaces::LevelOption> rows{
        {std::nullopt, QStringLiteral("默认（全部消息）"), QStringLiteral("该空间所有新消息都提醒")},
        {QStringLiteral("all"), QStringLiteral("全部消息"), QStringLiteral("该空间所有新消息都提醒")},
        {QStringLiteral("mentions"), QStringLiteral("仅提及"), QStringLiteral("只有 @提及你时提醒")},
        {QStringLiteral("none"), QStringLiteral("不提醒"), QStringLiteral("该空间消息不弹通知")},
    };
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    // Unlike a channel's "不接收", "不提醒" leaves unread counts alone.
    spaces::showLevelSheet(context, c, QStringLiteral("serverNotifySheet"), QStringLiteral("通知设置 — ") + space.name(),
                           rows, stored, [cp, spaceId](std::optional<QString> value) {
                               // Runs after the sheet has been told to close, so it relies on the
                               // container and the copied id and on no widget. A nullopt is passed
                               // on as it is.
                               detach(cp->get(notificationSettingsProvider).setServerLevel(spaceId, value),
                                      QStringLiteral("[notify level]"));
                           });
}

// Builds the form and wires it in two stages. submit checks the name and locks the button; run
// sends the request, then closes the sheet on success, or unlocks the button and reports on
// failure.
void SpaceSheets::createChannelSheet(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    Theme &theme = c.get(themeProvider);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("createChannelSheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(12);
    col->addWidget(spaces::sheetTitle(theme, QStringLiteral("创建频道"), 17));
    auto *chips = new QHBoxLayout;
    auto *text = new TypeChip(theme, Icon::Hash, QStringLiteral("文字"));
    text->setObjectName(QStringLiteral("textChip"));
    auto *voice = new TypeChip(theme, Icon::Speaker, QStringLiteral("语音"));
    voice->setObjectName(QStringLiteral("voiceChip"));
    text->setChecked(true);
    // A checkable button flips itself on a click, so clicking the chosen chip would clear it.
    // Setting both chips outright keeps exactly one of them checked. The voice handler mirrors
    // this.
    QObject::connect(text, &QAbstractButton::clicked, voice, [text, voice] {
        text->setChecked(true);
        voice->setChecked(false);
    });
    QObject::connect(voice, &QAbstractButton::clicked, text, [text, voice] {
        voice->setChecked(true);
        text->setChecked(false);
    });
    chips->addWidget(text);
    chips->addWidget(voice);
    col->addLayout(chips);
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("nameField"));
    name->setPlaceholderText(QStringLiteral("频道名称"));
    limitLength(name, 32);
    col->addWidget(name);
    auto *create = new QPushButton(QStringLiteral("创建"));
    create->setObjectName(QStringLiteral("createButton"));
    // The paler disabled background shows that a request is under way, since submit disables the
    // button for that time.
    create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; padding: 10px; }"
                                         "QPushButton:disabled { background: %3; }")
                              .arg(cssColor(theme.colors().primary), cssColor(theme.colors().onPrimary),
                                   cssColor(withAlpha(theme.colors().primary, 0.4))));
    col->addWidget(create);
    col->addStretch(1);

    QPointer<QWidget> sheetContent(content);
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    // This coroutine captures nothing and gets everything as parameters. Parameters are kept in
    // the coroutine's frame, while captures would stay in the lambda object, which may be gone
    // before the request ends.
    auto run = [](QPointer<QWidget> sheet, QPushButton *button, ProviderContainer &c, QString spaceId, QString name,
                  bool voice) -> QCoro::Task<> {
        try {
            auto client = spaces::client(c);
            co_await client->createChannel(spaceId, name, voice);
            co_await spaces::refresh(c);
        } catch (const std::exception &e) {
            qDebug() << "[channel] create failed:" << e.what();
            // The user may have closed the sheet during the request. The button is a child of the
            // sheet's content, so testing the sheet covers the bare button pointer too.
            if (sheet) {
                button->setEnabled(true);
                snack(sheet, QStringLiteral("创建失败，请重试"));
            }
            co_return;
        }
        // Reached on success alone. After a failure the sheet stays open with the typed name,
        // ready for another try.
        if (sheet)
            IosSheet::close(sheet);
    };
    auto submit = [=] {
        // Trimmed before the test, so a name made of spaces counts as empty and sends nothing.
        const QString trimmed = name->text().trimmed();
        // Disabled while the request runs: one click makes one channel.
        if (trimmed.isEmpty() || !create->isEnabled())
            return;
        create->setEnabled(false);
        detach(run(sheetContent, create, *cp, spaceId, trimmed, voice->isChecked()), QStringLiteral("[channel]"));
    };
    QObject::connect(create, &QPushButton::clicked, create, submit);
    // Return goes through the same submit as the button, so pressing it twice, or pressing it and
    // then clicking, still sends one request at a time.
    QObject::connect(name, &QLineEdit::returnPressed, create, submit);
    detach(showIosSheet(context, content), QStringLiteral("[create channel]"));
    // Focus is set once the sheet is up, so that the name can be typed at once.
    name->setFocus(Qt::OtherFocusReason);
}

FormDialog *SpaceSheets::createCategoryFromMenu(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    // The menu's entry opens the same dialog as the panel's.
    return showCreateCategoryDialog(context, c, space);
}

// Asks, checks ownership again, then sends. The remove flag picks the wording and is also the
// expectation that the latest snapshot has to confirm.
QCoro::Task<> SpaceSheets::confirmLeaveOrDelete(QWidget *context, ProviderContainer &c, StoatServer space,
                                                bool remove)
{
    QPointer<QWidget> ctx(context);
    ConfirmDialogOptions o;
    if (remove) {
        o.title = QStringLiteral("删除空间");
        o.message = QStringLiteral("确定删除「") + space.name() +
                    QStringLiteral("」吗？空间内所有频道和消息将永久删除，无法恢复。");
        o.confirmLabel = QStringLiteral("删除");
    } else {
        o.title = QStringLiteral("离开空间");
        o.message = QStringLiteral("确定离开「") + space.name() + QStringLiteral("」吗？离开后将无法再查看该空间内容。");
        o.confirmLabel = QStringLiteral("离开");
    }
    const QString failed = remove ? QStringLiteral("删除失败，请重试") : QStringLiteral("离开失败，请重试");
    // Declining ends here without a message, as nothing was attempted.
    if (!co_await showConfirmDialog(ctx, o))
        co_return;
    // The one request deletes the space when its sender owns it: send it only
    // while the latest snapshot still agrees on who owns the space.
    const std::optional<StoatServer> latest = spaces::latestSpace(c, space.id());
    const std::optional<QString> self = spaces::selfId(c);
    const bool owner = latest && self && latest->owner() == *self;
    // Both directions are stopped. With remove true and the ownership passed on, owner is false
    // and nothing is sent. With remove false and the user now the owner, the request would delete
    // the space, so it is held back as well. A space missing from the snapshot stops either one.
    // An unknown own id counts as not owning, which stops a delete but lets a leave through.
    if (!latest || owner != remove) {
        snack(ctx, failed);
        co_return;
    }
    try {
        auto client = spaces::client(c);
        // The call carries the id and no word on leaving or deleting, which is why the test above
        // has to come first.
        co_await client->leaveOrDeleteServer(space.id());
        co_await spaces::refresh(c);
    } catch (const std::exception &e) {
        qDebug() << "[space] leave or delete failed:" << e.what();
        snack(ctx, failed);
    }
}

} // namespace zuno
