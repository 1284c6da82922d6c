// The channel menu, the notification sheet and the channel and category
// dialogs of the phone channel panel.
#include "features/spaces/space_sheets.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/admin/channel_permissions_page.h"
#include "features/home/dm_tab.h"
#include "features/spaces/form_dialog.h"
#include "features/spaces/invite_dialog.h"
#include "features/spaces/space_common.h"
#include "state/auth_controller.h"
#include "state/favorite_channels.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/unread_controller.h"

#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace zuno {

using spaces::snack;

// Builds the menu entries without showing them. The callbacks run after this method has returned,
// so they hold a copy of the channel, a QPointer to the widget and a plain pointer to the
// container, which must outlive the menu.
QList<IosContextAction> SpaceSheets::channelManageActions(QWidget *context, ProviderContainer &c,
                                                          const StoatServer &space, const StoatChannel &channel)
{
    const std::optional<QString> self = spaces::selfId(c);
    // A one-time reading of the permissions: a change that arrives while the menu is open does not
    // add or remove entries.
    const ChannelPermissionSet perms = c.get(channelPermissionsProvider)(channel.id()).get();
    // The space's owner counts as manager whatever the permission set says. Without a known own id
    // the owner test is false and the permission alone decides.
    const bool manager = (self && *self == space.owner()) || perms.canManageChannel();
    // This is the effective level, while the sheet behind the entry checks the stored one. A
    // channel without a level of its own can therefore show the crossed bell here and still have
    // the follow row checked there.
    const QString level = c.get(notificationSettingsProvider).effectiveLevel(channel.id(), space.id());
    const bool favourite = c.get(favoriteChannelsProvider).contains(channel.id());
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;

    QList<IosContextAction> actions;
    // The menu tints its icons; the colour here does not show.
    actions << IosContextAction{notifyMenuLabel(level),
                                makeIcon(level == u"none" ? Icon::BellOff : Icon::Bell, Qt::black),
                                false, [ctx, cp, channel] {
                                    if (ctx)
                                        showChannelNotifySheet(ctx, *cp, channel);
                                }};
    // Label and star are fixed when the list is built. The callback does not test the widget,
    // because toggling a favourite needs just the container and the id.
    actions << IosContextAction{favourite ? QStringLiteral("取消收藏") : QStringLiteral("收藏频道"),
                                makeIcon(favourite ? Icon::StarFilled : Icon::Star, Qt::black), false,
                                [cp, channel] {
                                    detach(cp->get(favoriteChannelsProvider).toggle(channel.id()),
                                           QStringLiteral("[favourite]"));
                                }};
    // Everyone gets the two entries above, notifications and favourite; a manager gets four more,
    // so the list holds either two or six.
    if (!manager)
        return actions;
    actions << IosContextAction{QStringLiteral("修改频道名称"), makeIcon(Icon::Pencil, Qt::black), false, [ctx, cp, channel] {
                                    if (ctx)
                                        showRenameChannelDialog(ctx, *cp, channel);
                                }};
    actions << IosContextAction{QStringLiteral("修改频道描述"), makeIcon(Icon::Notes, Qt::black), false, [ctx, cp, channel] {
                                    if (ctx)
                                        showEditChannelDescription(ctx, *cp, channel);
                                }};
    actions << IosContextAction{QStringLiteral("频道权限"), makeIcon(Icon::Lock, Qt::black), false, [ctx, cp, channel] {
                                    // Navigator::of is called just when the widget still exists. A
                                    // vanished widget and a widget without a navigator both end as
                                    // nullptr, and then no page is created or pushed.
                                    if (auto *nav = ctx ? Navigator::of(ctx) : nullptr)
                                        detach(nav->push(new ChannelPermissionsPage(*cp, channel.id())),
                                               QStringLiteral("[channel permissions]"));
                                }};
    actions << IosContextAction{QStringLiteral("删除频道"), makeIcon(Icon::Bin, Qt::black), true, [ctx, cp, channel] {
                                    if (ctx)
                                        confirmDeleteChannel(ctx, *cp, channel);
                                }};
    return actions;
}

void SpaceSheets::showChannelManageSheet(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                         const StoatChannel &channel, QPoint globalPos)
{
    // A text channel "dev" described as "Builds" gives "# dev", a line break and "Builds". With a
    // missing or empty description the title stays on one line.
    QString title = (channel.isVoice() ? QStringLiteral("🔊") : QStringLiteral("#")) + QLatin1Char(' ') + channel.name();
    if (channel.description() && !channel.description()->isEmpty())
        title += QLatin1Char('\n') + *channel.description();
    detach(showIosContextMenu(context, channelManageActions(context, c, space, channel), globalPos, title),
           QStringLiteral("[channel menu]"));
}

void SpaceSheets::showChannelNotifySheet(QWidget *context, ProviderContainer &c, const StoatChannel &channel)
{
    showNotifySheet(context, c, channel);
}

// Serves channels of a space as well as conversations: a channel with a server gets four rows, one
// without gets three and a different wording for "all".
void SpaceSheets::showNotifySheet(QWidget *context, ProviderContainer &c, const StoatChannel &channel)
{
    const bool inSpace = channel.server().has_value();
    const auto &levels = c.get(notificationSettingsProvider).state().channelLevel;
    // The contains() test matters because value() returns an empty string for a missing key. As
    // nullopt, "nothing stored" equals the value of the follow row below.
    const std::optional<QString> stored =
        levels.contains(channel.id()) ? std::optional<QString>(levels.value(channel.id())) : std::nullopt;

    QList<spaces::LevelOption> rows;
    // Choosing this row passes nullopt to setChannelLevel, which is how the channel goes back to
    // having no level of its own.
    if (inSpace)
        rows << spaces::LevelOption{std::nullopt, QStringLiteral("跟随空间默认"), QStringLiteral("使用空间的通知设置")};
    rows << spaces::LevelOption{QStringLiteral("all"), QStringLiteral("全部消息"),
                                inSpace ? QStringLiteral("该频道所有新消息都提醒") : QStringLiteral("该会话所有新消息都提醒")};
    rows << spaces::LevelOption{QStringLiteral("mentions"), QStringLiteral("仅@我"), QStringLiteral("只有 @提及你时提醒")};
    rows << spaces::LevelOption{QStringLiteral("none"), QStringLiteral("不接收"),
                                QStringLiteral("该频道消息不计未读、不弹通知")};
    // The callback runs after this method has returned, so it takes the container's address and a
    // copy of the id instead of the reference parameters.
    ProviderContainer *cp = &c;
    const QString channelId = channel.id();
    // No stored level: the follow row is checked; a conversation has none.
    spaces::showLevelSheet(
        context, c, QStringLiteral("notifySheet"),
        QStringLiteral("通知设置 — ") + (inSpace ? QStringLiteral("# ") + channel.name() : channel.name()), rows, stored,
        [cp, channelId](std::optional<QString> value) {
            detach(cp->get(notificationSettingsProvider).setChannelLevel(channelId, value),
                   QStringLiteral("[notify level]"));
            // Muting also clears what is already counted as unread, without waiting for the level
            // to be saved. The follow row passes nullopt, which does not equal "none", so it marks
            // nothing read even if the space itself is muted.
            if (value == QLatin1String("none"))
                cp->get(unreadProvider).markRead(channelId);
        });
}

// Holds the form of a channel rename and leaves the write to `submit`. That function receives the
// trimmed name, " dev " arriving as "dev", and its bool goes back to the dialog: true for a
// finished save, false for a failed one.
FormDialog *SpaceSheets::renameDialog(QWidget *context, const QString &initial,
                                      std::function<QCoro::Task<bool>(QString)> submit)
{
    FormDialogOptions o;
    o.title = QStringLiteral("修改频道名称");
    o.fields = {FormField{QStringLiteral("nameField"), initial, QStringLiteral("名称"), 32, false}};
    o.confirmLabel = QStringLiteral("保存");
    o.lockAllWhileSaving = true;
    return FormDialog::openOver(context, o, [submit](QStringList texts) -> QCoro::Task<bool> {
        const QString name = texts.value(0).trimmed();
        const bool close = co_await submit(name);
        co_return close;
    });
}

// Supplies the write for renameDialog. Just the id is kept from the channel, so the snapshot may
// replace its channel objects while the dialog is open.
FormDialog *SpaceSheets::showRenameChannelDialog(QWidget *context, ProviderContainer &c, const StoatChannel &channel)
{
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    const QString id = channel.id();
    return renameDialog(context, channel.name(), [ctx, cp, id](QString name) -> QCoro::Task<bool> {
        try {
            auto client = spaces::client(*cp);
            // The edit must finish before the refresh starts, otherwise the refresh could fetch
            // the old name. An exception from the edit skips the refresh.
            co_await client->editChannel(id, name);
            co_await spaces::refresh(*cp);
        } catch (const std::exception &e) {
            qDebug() << "[channel] rename failed:" << e.what();
            snack(ctx, QStringLiteral("修改失败，请重试"));
            co_return false;
        }
        snack(ctx, QStringLiteral("频道已重命名"));
        co_return true;
    });
}

// Like the rename, but blank input is a valid answer here: "   " is trimmed to an empty string and
// sent, which removes the description.
FormDialog *SpaceSheets::showEditChannelDescription(QWidget *context, ProviderContainer &c,
                                                    const StoatChannel &channel)
{
    FormDialogOptions o;
    o.title = QStringLiteral("修改频道描述");
    // A channel without a description opens the dialog with an empty field.
    o.fields = {FormField{QStringLiteral("descriptionField"), channel.description().value_or(QString()),
                          QStringLiteral("介绍这个频道的用途…"), 200, true, true}};
    o.busyLabel = QStringLiteral("保存中…");
    o.focusField = -1;
    o.requireFirst = false; // an empty description clears it
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    const QString id = channel.id();
    return FormDialog::openOver(context, o, [ctx, cp, id](QStringList texts) -> QCoro::Task<bool> {
        try {
            auto client = spaces::client(*cp);
            const QString text = texts.value(0).trimmed();
            co_await client->editChannelDescription(id, text);
            co_await spaces::refresh(*cp);
        } catch (const std::exception &e) {
            qDebug() << "[channel] description failed:" << e.what();
            snack(ctx, QStringLiteral("修改失败，请重试"));
            co_return false;
        }
        snack(ctx, QStringLiteral("频道描述已更新"));
        co_return true;
    });
}

void SpaceSheets::confirmDeleteChannel(QWidget *context, ProviderContainer &c, const StoatChannel &channel)
{
    // The lambda is a coroutine and the closure `run` is gone once this method returns, while the
    // coroutine may still wait for the answer. It therefore captures nothing and takes the widget
    // pointer and the channel as value parameters, which live in the coroutine's own frame. The
    // container stays a reference and must outlive the task.
    auto run = [](QPointer<QWidget> ctx, ProviderContainer &c, StoatChannel channel) -> QCoro::Task<> {
        ConfirmDialogOptions o;
        o.title = QStringLiteral("删除频道");
        o.message = QStringLiteral("确定删除「") + channel.name() + QStringLiteral("」吗？频道内的历史消息将无法找回。");
        o.confirmLabel = QStringLiteral("删除");
        // Built first, awaited after: g++ 12 mishandles temporaries inside a co_await expression.
        auto asked = spaces::confirmThenWrite(ctx, o, [&c, id = channel.id()]() -> QCoro::Task<> {
            auto client = spaces::client(c);
            co_await client->deleteChannel(id);
            co_await spaces::refresh(c);
        }, QStringLiteral("删除失败，请重试"));
        const bool done = co_await std::move(asked);
        // The name comes from the copy in the coroutine's frame, so it is still there after the
        // refresh has dropped the channel from the snapshot.
        if (done)
            snack(ctx, QStringLiteral("频道「") + channel.name() + QStringLiteral("」已删除"));
    };
    detach(run(context, c, channel), QStringLiteral("[channel delete]"));
}

// Shows a sheet with two rows, rename and delete, each leading to its own dialog. The sheet itself
// writes nothing.
void SpaceSheets::showCategoryManageSheet(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                          const QString &categoryId, const QString &title)
{
    Theme &theme = c.get(themeProvider);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("categorySheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(0);
    auto *head = spaces::sheetTitle(theme, title);
    head->setContentsMargins(16, 4, 16, 8);
    col->addWidget(head);
    col->addWidget(spaces::divider(theme));
    auto *rename = new SheetRow(theme, Icon::Pencil, QStringLiteral("重命名分组"));
    auto *remove = new SheetRow(theme, Icon::Bin, QStringLiteral("删除分组"), {}, true);
    col->addWidget(rename);
    col->addWidget(remove);
    col->addStretch(1);
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    // The sheet closes first, and the dialog then opens over the widget the sheet was called from,
    // not over the closing sheet. That widget may have gone meanwhile, hence the test. The space,
    // id and title are copies because the click comes after this method has returned.
    QObject::connect(rename, &QAbstractButton::clicked, rename, [rename, ctx, cp, space, categoryId, title] {
        IosSheet::close(rename);
        if (ctx)
            renameCategory(ctx, *cp, space, categoryId, title);
    });
    QObject::connect(remove, &QAbstractButton::clicked, remove, [remove, ctx, cp, space, categoryId] {
        IosSheet::close(remove);
        if (ctx)
            deleteCategory(ctx, *cp, space, categoryId);
    });
    detach(showIosSheet(context, content), QStringLiteral("[category sheet]"));
}

// Categories have no write of their own here: a rename rewrites the space's whole list through
// saveCategories. The dialog keeps the space's id rather than its categories, which may be out of
// date by the time of saving.
FormDialog *SpaceSheets::renameCategory(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                        const QString &categoryId, const QString &title)
{
    FormDialogOptions o;
    o.title = QStringLiteral("重命名分组");
    o.fields = {FormField{QStringLiteral("titleField"), title, {}, 32, true}};
    o.busyLabel = QStringLiteral("保存中…");
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    return FormDialog::openOver(context, o, [cp, spaceId, categoryId](QStringList texts) -> QCoro::Task<bool> {
        const QString name = texts.value(0).trimmed();
        try {
            // Matches by id, so two categories with the same title are not confused. The
            // replacement takes over the old id and channel list, because leaving the channels out
            // would empty the category. If no id matches, the list is written back as it was.
            CategoryTransform transform = [categoryId, name](QList<StoatCategory> list) {
                for (StoatCategory &cat : list)
                    if (cat.id() == categoryId)
                        cat = StoatCategory(cat.id(), name, cat.channels());
                return list;
            };
            co_await saveCategories(*cp, spaceId, transform);
        } catch (const std::exception &e) {
            qDebug() << "[category] rename failed:" << e.what();
            // A failure is logged and reported to the dialog as false; unlike the channel dialogs,
            // this callback shows no notice.
            co_return false;
        }
        co_return true;
    });
}

// Asks first, then rewrites the list without this category. Just the grouping goes: no channel is
// deleted.
void SpaceSheets::deleteCategory(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                 const QString &categoryId)
{
    ConfirmDialogOptions o;
    o.title = QStringLiteral("删除分组");
    o.message = QStringLiteral("删除分组后，分组内的频道将移至「其他」。");
    o.confirmLabel = QStringLiteral("删除");
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    // Success shows nothing: the panel follows the refreshed snapshot.
    detach(spaces::confirmThenWrite(context, o,
                                    [cp, spaceId, categoryId]() -> QCoro::Task<> {
                                        // With categories A holding x and y, and B holding z,
                                        // deleting A writes back B alone. x and y then stand in no
                                        // category of the list. An id that is already gone removes
                                        // nothing.
                                        CategoryTransform transform = [categoryId](QList<StoatCategory> list) {
                                            list.removeIf(
                                                [&](const StoatCategory &cat) { return cat.id() == categoryId; });
                                            return list;
                                        };
                                        co_await saveCategories(*cp, spaceId, transform);
                                    },
                                    QStringLiteral("删除失败，请重试")),
           QStringLiteral("[category delete]"));
}

FormDialog *SpaceSheets::showCreateCategoryDialog(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    FormDialogOptions o;
    o.title = QStringLiteral("创建分组");
    o.fields = {FormField{QStringLiteral("titleField"), {}, QStringLiteral("分组名称"), 32, true}};
    o.confirmLabel = QStringLiteral("创建");
    o.busyLabel = QStringLiteral("创建中…");
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    return FormDialog::openOver(context, o, [cp, spaceId](QStringList texts) -> QCoro::Task<bool> {
        const QString name = texts.value(0).trimmed();
        // The new category needs its id before the write, since saveCategories sends a finished
        // list and returns nothing from which an id could be read.
        const QString id = genId(*cp);
        try {
            CategoryTransform transform = [id, name](QList<StoatCategory> list) {
                // The new category goes to the end of the list and starts without channels.
                list.append(StoatCategory(id, name, {}));
                return list;
            };
            co_await saveCategories(*cp, spaceId, transform);
        } catch (const std::exception &e) {
            qDebug() << "[category] create failed:" << e.what();
            co_return false;
        }
        co_return true;
    });
}

// Takes two writes: the channel is created first, then its id is added to the category's channel
// list. The second needs the id that the first returns, so the order is fixed.
FormDialog *SpaceSheets::showCreateChannelDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                                 const QString &categoryId, bool voice)
{
    FormDialogOptions o;
    o.title = voice ? QStringLiteral("创建语音频道") : QStringLiteral("创建文字频道");
    o.fields = {FormField{QStringLiteral("nameField"), {}, QStringLiteral("频道名称"), 32, false}};
    o.confirmLabel = QStringLiteral("创建");
    o.lockAllWhileSaving = true;
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    // A channel made whose category write failed is kept here, so that the next
    // "创建" retries only the category write instead of making a second channel.
    auto created = std::make_shared<std::optional<QString>>();
    return FormDialog::openOver(
        context, o, [ctx, cp, spaceId, categoryId, voice, created](QStringList texts) -> QCoro::Task<bool> {
            const QString name = texts.value(0).trimmed();
            try {
                // Empty on the first press, so the channel is made and its id stored. If the
                // category write then throws, the next press finds the id and goes straight to
                // that write.
                if (!*created) {
                    auto client = spaces::client(*cp);
                    *created = co_await client->createChannel(spaceId, name, voice);
                }
                const QString id = **created;
                CategoryTransform transform = [id, categoryId](QList<StoatCategory> list) {
                    // Adding is repeatable: a category with [a] becomes [a, b] for the new id b,
                    // and a second run leaves [a, b] because of the contains() test. If no
                    // category matches, the list is written unchanged and the channel stays
                    // outside the categories.
                    for (StoatCategory &cat : list)
                        if (cat.id() == categoryId && !cat.channels().contains(id))
                            cat = StoatCategory(cat.id(), cat.title(), cat.channels() + QStringList{id});
                    return list;
                };
                co_await saveCategories(*cp, spaceId, transform);
            } catch (const std::exception &e) {
                qDebug() << "[channel] create failed:" << e.what();
                snack(ctx, QStringLiteral("创建失败，请重试"));
                co_return false;
            }
            snack(ctx, QStringLiteral("频道「") + name + QStringLiteral("」已创建"));
            co_return true;
        });
}

void SpaceSheets::showInviteDialog(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    InviteDialog::openFor(context, c, space.id(), space.name(), true);
}

// The shared write path for renaming, deleting, creating and filling categories. The id and the
// transform are taken by value because the coroutine suspends and must not depend on the caller's
// variables. Exceptions pass through to the caller, which turns them into its failure result.
QCoro::Task<> SpaceSheets::saveCategories(ProviderContainer &c, QString spaceId, CategoryTransform transform)
{
    // The latest snapshot's list, so that what others added meanwhile survives.
    const std::optional<StoatServer> space = spaces::latestSpace(c, spaceId);
    // Thrown before anything is sent, so a space that has left the snapshot is reported as a
    // failed save.
    if (!space)
        throw std::runtime_error("space not in the snapshot");
    auto client = spaces::client(c);
    // Nothing suspends between reading the snapshot and starting the edit. If someone's new
    // category B reached the snapshot while a dialog for A was open, the transform gets [A, B] and
    // B stays in the list that is sent.
    const QList<StoatCategory> list = transform(space->categories());
    co_await client->editServerCategories(spaceId, list);
    // Reached just after a successful edit; it brings the new list into the snapshot, from which
    // the next transform starts.
    co_await spaces::refresh(c);
}

} // namespace zuno
