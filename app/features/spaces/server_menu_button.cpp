#include "features/spaces/server_menu_button.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/spaces/form_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_sheets.h"
#include "features/spaces/type_chip.h"
#include "state/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include <memory>

namespace zuno {

QList<ServerMenuButton::MenuItem> ServerMenuButton::menuItems(bool isOwner)
{
    QList<MenuItem> items{{QStringLiteral("invite"), QStringLiteral("👤"), QStringLiteral("邀请成员"), false}};
    if (isOwner) {
        items << MenuItem{QStringLiteral("createChannel"), QStringLiteral("＃"), QStringLiteral("创建频道"), false}
              << MenuItem{QStringLiteral("rename"), QStringLiteral("⚙"), QStringLiteral("空间设置"), false}
              << MenuItem{QStringLiteral("icon"), QStringLiteral("🖼"), QStringLiteral("修改空间图标"), false}
              << MenuItem{QStringLiteral("delete"), QStringLiteral("🗑"), QStringLiteral("删除空间"), true};
    } else {
        items << MenuItem{QStringLiteral("leave"), QStringLiteral("⎋"), QStringLiteral("离开空间"), true};
    }
    return items;
}

ServerMenuButton::ServerMenuButton(ProviderContainer &container, const StoatServer &space, bool isOwner,
                                   std::function<void()> onInvite, QWidget *parent)
    : QToolButton(parent), container_(container), space_(space), isOwner_(isOwner), onInvite_(std::move(onInvite))
{
    setObjectName(QStringLiteral("serverMenuButton"));
    setText(QStringLiteral("⋮"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ServerMenuButton::openMenu);
}

void ServerMenuButton::setSpace(const StoatServer &space, bool isOwner)
{
    space_ = space;
    isOwner_ = isOwner;
}

void ServerMenuButton::openMenu()
{
    if (menu_)
        menu_->close();
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &c = theme.colors();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("serverMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setWindowFlag(Qt::FramelessWindowHint);
    menu->setFont(theme.font(14));
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border-radius: 10px; padding: 4px 0; }"
                                       "QMenu::item { min-height: 48px; padding: 0 20px 0 12px; color: %2; }"
                                       "QMenu::item:selected { background: %3; }")
                            .arg(cssColor(c.surfaceContainerHighest), cssColor(c.onSurface),
                                 cssColor(withAlpha(c.onSurface, 0.06))));
    for (const MenuItem &item : menuItems(isOwner_)) {
        QAction *action = menu->addAction(item.icon + QStringLiteral("  ") + item.label);
        action->setData(item.value);
        action->setObjectName(item.value);
        if (item.destructive) {
            // Style sheets cannot colour one item: the destructive ones carry their own font colour.
            action->setProperty("destructive", true);
        }
        // Runs only while the button exists (the connection dies with it).
        const QString value = item.value;
        connect(action, &QAction::triggered, this, [this, value] { run(value); });
    }
    menu_ = menu;
    // Always the same place in the window: 1 from the left, 40 from the top.
    const QWidget *w = window();
    menu->popup(w->mapToGlobal(QPoint(1, 40)));
}

void ServerMenuButton::run(const QString &value)
{
    if (value == QLatin1String("invite")) {
        if (onInvite_)
            onInvite_();
    } else if (value == QLatin1String("createChannel")) {
        _createChannel(this);
    } else if (value == QLatin1String("rename")) {
        _renameServer(this);
    } else if (value == QLatin1String("icon")) {
        detach(_changeIcon(this), QStringLiteral("[icon]"));
    } else if (value == QLatin1String("delete") || value == QLatin1String("leave")) {
        detach(_deleteOrLeave(this), QStringLiteral("[space]"));
    }
}

FormDialog *ServerMenuButton::_createChannel(QWidget *context)
{
    Theme &theme = container_.get(themeProvider);
    FormDialogOptions o;
    o.title = QStringLiteral("创建频道");
    o.fields = {FormField{QStringLiteral("nameField"), {}, QStringLiteral("频道名称"), 32, false}};
    o.confirmLabel = QStringLiteral("创建");
    auto voice = std::make_shared<bool>(false);
    ProviderContainer *cp = &container_;
    const QString spaceId = space_.id();
    auto dialog = std::make_shared<QPointer<FormDialog>>();
    FormDialog *d = FormDialog::openOver(context, o, [cp, spaceId, voice, dialog](QStringList texts) -> QCoro::Task<bool> {
        try {
            auto client = spaces::client(*cp);
            const QString name = texts.value(0).trimmed();
            const bool isVoice = *voice;
            co_await client->createChannel(spaceId, name, isVoice);
            co_await spaces::refresh(*cp);
        } catch (const std::exception &e) {
            qDebug() << "[channel] create failed:" << e.what();
            if (*dialog)
                spaces::snack(dialog->data(), QStringLiteral("创建失败"));
            co_return false;
        }
        co_return true;
    });
    if (!d)
        return nullptr;
    *dialog = d;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("typeRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(plainLabel(QStringLiteral("类型：")));
    auto *text = new TypeChip(theme, QStringLiteral("#"), QStringLiteral("文字"));
    text->setObjectName(QStringLiteral("textChip"));
    auto *voiceChip = new TypeChip(theme, QStringLiteral("🔊"), QStringLiteral("语音"));
    voiceChip->setObjectName(QStringLiteral("voiceChip"));
    text->setChecked(true);
    connect(text, &QAbstractButton::clicked, row, [text, voiceChip, voice] {
        *voice = false;
        text->setChecked(true);
        voiceChip->setChecked(false);
    });
    connect(voiceChip, &QAbstractButton::clicked, row, [text, voiceChip, voice] {
        *voice = true;
        voiceChip->setChecked(true);
        text->setChecked(false);
    });
    h->addWidget(text);
    h->addWidget(voiceChip);
    d->addRow(row);
    return d;
}

FormDialog *ServerMenuButton::_renameServer(QWidget *context)
{
    FormDialogOptions o;
    o.title = QStringLiteral("空间设置");
    o.fields = {FormField{QStringLiteral("nameField"), space_.name(), QStringLiteral("空间名称"), 32, false}};
    o.busyLabel = QStringLiteral("保存中…");
    ProviderContainer *cp = &container_;
    const QString spaceId = space_.id();
    return FormDialog::openOver(context, o, [cp, spaceId](QStringList texts) -> QCoro::Task<bool> {
        try {
            auto client = spaces::client(*cp);
            const QString name = texts.value(0).trimmed();
            co_await client->editServer(spaceId, name);
            co_await spaces::refresh(*cp);
        } catch (const std::exception &e) {
            qDebug() << "[space] rename failed:" << e.what();
            co_return false;
        }
        co_return true;
    });
}

QCoro::Task<> ServerMenuButton::_changeIcon(QWidget *context)
{
    co_await SpaceSheets::changeServerIcon(context, container_, space_);
}

QCoro::Task<> ServerMenuButton::_deleteOrLeave(QWidget *context)
{
    ProviderContainer &c = container_;
    const StoatServer space = space_;
    const bool owner = isOwner_;
    QPointer<OverlayHost> host = OverlayHost::of(context);
    ConfirmDialogOptions o;
    o.title = owner ? QStringLiteral("删除空间") : QStringLiteral("离开空间");
    o.message = owner ? QStringLiteral("确定要删除该空间吗？此操作不可撤销。") : QStringLiteral("确定要离开该空间吗？");
    o.confirmLabel = QStringLiteral("确定");
    if (!co_await showConfirmDialog(context, o))
        co_return;
    const QString failed = QStringLiteral("操作失败，请重试");
    // The request deletes the space when its sender owns it: only while the
    // latest snapshot agrees with what the dialog asked.
    const std::optional<StoatServer> latest = spaces::latestSpace(c, space.id());
    const std::optional<QString> self = spaces::selfId(c);
    const bool ownsNow = latest && self && latest->owner() == *self;
    bool ok = latest && ownsNow == owner;
    if (ok) {
        try {
            auto client = spaces::client(c);
            co_await client->leaveOrDeleteServer(space.id());
            co_await spaces::refresh(c);
        } catch (const std::exception &e) {
            qDebug() << "[space] leave or delete failed:" << e.what();
            ok = false;
        }
    }
    if (!ok && host)
        host->snackBars().show(failed, snack::normal);
}

} // namespace zuno

#include "moc_server_menu_button.cpp"
