/*
 * Puts up a button whose popup offers actions on one space and carries out the chosen one. The
 * rows come from ownership alone; the same list goes to the popup, which paints by index, and to
 * the loop that adds one action per row, so both must keep the same order. A triggered action
 * passes its string value to a dispatcher, which calls the invite callback, opens a dialog or
 * detaches a coroutine. The button holds the space and the ownership flag, and the owner of the
 * button replaces them together. Leaving and deleting share one path that compares ownership with
 * the latest snapshot after the user has confirmed.
 */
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
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <memory>

namespace zuno {

// The value strings are the keys that run compares against, so a new row needs a branch there too;
// a value run does not know does nothing. The owner gets five rows and anyone else two, with the
// destructive one last in both cases.
QList<ServerMenuButton::MenuItem> ServerMenuButton::menuItems(bool isOwner)
{
    QList<MenuItem> items{{QStringLiteral("invite"), Icon::PersonAdd, QStringLiteral("邀请成员"), false}};
    if (isOwner) {
        items << MenuItem{QStringLiteral("createChannel"), Icon::Hash, QStringLiteral("创建频道"), false}
              << MenuItem{QStringLiteral("rename"), Icon::Gear, QStringLiteral("空间设置"), false}
              << MenuItem{QStringLiteral("icon"), Icon::Picture, QStringLiteral("修改空间图标"), false}
              << MenuItem{QStringLiteral("delete"), Icon::Bin, QStringLiteral("删除空间"), true};
    } else {
        items << MenuItem{QStringLiteral("leave"), Icon::Leave, QStringLiteral("离开空间"), true};
    }
    return items;
}

QColor ServerMenuButton::itemColor(const Theme &theme, const MenuItem &item)
{
    return item.destructive ? theme.colors().error : theme.colors().onSurface;
}

namespace {

// The popup draws its own rows: a style sheet colours every item alike, and
// the destructive ones take the error colour, icon and label both. Sizes,
// keyboard and mouse stay QMenu's.
class ServerMenuPopup : public QMenu {
public:
    ServerMenuPopup(Theme &theme, QList<ServerMenuButton::MenuItem> items, QWidget *parent)
        : QMenu(parent), theme_(theme), items_(std::move(items))
    {
    }

protected:
    // The popup is a window of its own: without a compositor its translucent
    // corners would show black, so the window itself is cut to the rounded box.
    void resizeEvent(QResizeEvent *event) override
    {
        QMenu::resizeEvent(event);
        // A mask is a region of fixed size, so it is rebuilt for every new size.
        setMask(roundedMask(size(), kRadius));
    }

    // The base painting is not called, so background, highlight, icons and labels all have to be
    // drawn here.
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = theme_.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.surfaceContainerHighest);
        p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
        const QList<QAction *> list = actions();
        // Row i is painted from action i and item i. The double bound keeps the loop inside both
        // lists if their lengths ever differ.
        for (int i = 0; i < list.size() && i < items_.size(); ++i) {
            // The rectangle comes from QMenu's own layout, so what is painted lines up with what
            // reacts to the mouse.
            const QRect r = actionGeometry(list.at(i));
            if (list.at(i) == activeAction())
                p.fillRect(r, withAlpha(c.onSurface, 0.06));
            const QColor color = ServerMenuButton::itemColor(theme_, items_.at(i));
            // The icon starts 14 pixels in and is 18 high. In a row covering y 0 to 47,
            // center().y() is 23, so the icon reaches from 14.5 to 32.5.
            paintIcon(p, items_.at(i).icon, QRectF(r.left() + 14, r.center().y() - 8.5, 18, 18), color);
            p.setFont(theme_.font(14));
            p.setPen(color);
            // 14 + 18 + 12 puts the label at 44: margin, icon, gap. The style sheet in openMenu
            // reserves the same 44 on the left when QMenu works out the width, so the two numbers
            // have to change together.
            p.drawText(r.adjusted(14 + 18 + 12, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       list.at(i)->text());
        }
    }

private:
    static constexpr int kRadius = 10;
    Theme &theme_;
    // Must be in the order in which the actions are added, since paintEvent pairs them by index.
    QList<ServerMenuButton::MenuItem> items_;
};

} // namespace

ServerMenuButton::ServerMenuButton(ProviderContainer &container, const StoatServer &space, bool isOwner,
                                   std::function<void()> onInvite, QWidget *parent)
    : QToolButton(parent), container_(container), space_(space), isOwner_(isOwner), onInvite_(std::move(onInvite))
{
    setObjectName(QStringLiteral("serverMenuButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(36, 36);
    setIconSize(QSize(22, 22));
    Theme &theme = container_.get(themeProvider);
    // The icon is made with one fixed colour, so the callback builds it anew from the theme's
    // current colours.
    theme.bind(this, [this, &theme] { setIcon(makeIcon(Icon::MoreVert, theme.colors().onSurfaceVariant, 22)); });
    connect(this, &QToolButton::clicked, this, &ServerMenuButton::openMenu);
}

// The two values are replaced together because the rows depend on one and the requests on both.
void ServerMenuButton::setSpace(const StoatServer &space, bool isOwner)
{
    space_ = space;
    isOwner_ = isOwner;
}

void ServerMenuButton::openMenu()
{
    // Keeps it to one popup at a time. menu_ is a QPointer and the popup deletes itself on
    // closing, so it reads null once that popup is gone.
    if (menu_)
        menu_->close();
    Theme &theme = container_.get(themeProvider);
    const QList<MenuItem> items = menuItems(isOwner_);
    auto *menu = new ServerMenuPopup(theme, items, this);
    menu->setObjectName(QStringLiteral("serverMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setWindowFlag(Qt::FramelessWindowHint);
    menu->setFont(theme.font(14));
    // The sheet only sizes the rows (48 high, room for the 18-pixel icon); the popup paints them.
    menu->setStyleSheet(QStringLiteral("QMenu { background: transparent; padding: 4px 0; }"
                                       "QMenu::item { min-height: 48px; padding: 0 28px 0 44px; }"));
    for (const MenuItem &item : items) {
        QAction *action = menu->addAction(item.label);
        action->setData(item.value);
        action->setObjectName(item.value);
        action->setProperty("destructive", item.destructive);
        // Runs only while the button exists (the connection dies with it).
        const QString value = item.value;
        connect(action, &QAction::triggered, this, [this, value] { run(value); });
    }
    menu_ = menu;
    // Always the same place in the window: 1 from the left, 40 from the top.
    const QWidget *w = window();
    // popup() wants screen coordinates. With the window's content at (200, 100) on the screen the
    // menu opens at (201, 140), wherever the button sits.
    menu->popup(w->mapToGlobal(QPoint(1, 40)));
}

// Turns a row's value into its action. The invite callback may be empty and is then skipped.
// "delete" and "leave" take the same branch, because _deleteOrLeave goes by the ownership flag and
// not by the value.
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

// Opens the one-field form and then adds the chips for the channel type as an extra row. Returns
// the dialog, or null if none could be opened.
FormDialog *ServerMenuButton::_createChannel(QWidget *context)
{
    Theme &theme = container_.get(themeProvider);
    FormDialogOptions o;
    o.title = QStringLiteral("创建频道");
    o.fields = {FormField{QStringLiteral("nameField"), {}, QStringLiteral("频道名称"), 32, false}};
    o.confirmLabel = QStringLiteral("创建");
    // The submit callback is made before the chips exist, so the two sides share this flag: the
    // chips write it and the callback reads it on submitting. It starts as false, which matches
    // the text chip being checked first.
    auto voice = std::make_shared<bool>(false);
    ProviderContainer *cp = &container_;
    const QString spaceId = space_.id();
    // openOver needs the callback before it returns the dialog, so the callback gets an empty
    // holder that is filled in afterwards. The QPointer inside goes null with the dialog, and the
    // failure message is then skipped.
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
    auto *text = new TypeChip(theme, Icon::Hash, QStringLiteral("文字"));
    text->setObjectName(QStringLiteral("textChip"));
    auto *voiceChip = new TypeChip(theme, Icon::Speaker, QStringLiteral("语音"));
    voiceChip->setObjectName(QStringLiteral("voiceChip"));
    text->setChecked(true);
    // Sets the flag and both chips together, so the shown type and the sent one agree. Checking
    // the clicked chip again undoes the flip a checkable button makes on its own click.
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
    // The phone menu's dialog, without the counter.
    return spaces::spaceNameDialog(context, container_, space_, false);
}

QCoro::Task<> ServerMenuButton::_changeIcon(QWidget *context)
{
    // The space is handed over by value, so a later setSpace does not redirect an upload already
    // under way.
    co_await SpaceSheets::changeServerIcon(context, container_, space_);
}

QCoro::Task<> ServerMenuButton::_deleteOrLeave(QWidget *context)
{
    ProviderContainer &c = container_;
    // Everything needed after the dialog is copied to locals first. While the question is open the
    // button may be given another space or be destroyed, so no member is read after the first
    // co_await.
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
    // Deleting goes on only if the user still owns the space, leaving only if they do not. If
    // owner was false when asked and ownsNow is true, the request would delete instead of leave,
    // so it is not sent.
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
    // The one place that reports trouble, for a mismatch as well as for a failed request. The host
    // was taken before the dialog and may be gone by now.
    if (!ok && host)
        host->snackBars().show(failed, snack::normal);
}

} // namespace zuno

#include "moc_server_menu_button.cpp"
