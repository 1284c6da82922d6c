/*
 * Shows one channel as a header above a `ChatView`, either embedded beside other panes or as a
 * page of its own with a back button. `_build` creates the header's widgets, and `_refreshHeader`
 * and `_refreshPresence` fill them again whenever the channel, the theme or the member data
 * changes. Searching and the pinned sheet are coroutines that wait for the user to pick a message
 * and then pass its id to `ChatView::jumpToMessage`. The member list is either toggled by the
 * owner's callback or slid in as an overlay.
 */
#include "features/chat/chat_page.h"

#include "core/async/task_util.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/chat/channel_search_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/member_drawer.h"
#include "features/chat/message_tile.h"
#include "core/widgets/elided_text.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// Makes a header button without an icon: `_refreshHeader` sets that, since its colour follows the
// theme. The button takes no focus, so a click on it leaves the keyboard where it was.
QToolButton *headerButton(const QString &name, const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(ChatPage::kHeaderIconPx, ChatPage::kHeaderIconPx));
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The phone form's end drawer: a dimmed window with the drawer sliding in from the right.
class DrawerOverlay : public QWidget {
public:
    // Takes over the drawer as its child, so deleting the overlay deletes the drawer too. It adds
    // itself to the host and shows itself, so creating it is all a caller has to do.
    DrawerOverlay(OverlayHost &host, MemberDrawer *drawer) : QWidget(&host), drawer_(drawer)
    {
        setObjectName(QStringLiteral("memberDrawerOverlay"));
        drawer->setParent(this);
        host.addOverlay(this, OverlayLayer::Sheet);
        drawer->setFixedHeight(host.height());
        // The drawer rests against the right edge: in a host 400 wide, a drawer 300 wide slides
        // from x = 400 to x = 100.
        const QPoint rest(host.width() - drawer->width(), 0);
        auto *slide = new QPropertyAnimation(drawer, "pos", this);
        slide->setDuration(220);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setStartValue(QPoint(host.width(), 0));
        slide->setEndValue(rest);
        // Placed outside the right edge before the overlay shows, so it is not seen at its old
        // position before the animation starts.
        drawer->move(host.width(), 0);
        show();
        raise();
        // The animation deletes itself at the end. As a child of the overlay it also goes away if
        // the overlay is closed in the middle of the slide.
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Black at 90 of 255, about 35 percent, so the page stays visible behind the drawer.
        p.fillRect(rect(), QColor(0, 0, 0, 90));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The drawer is a direct child, so its geometry and the event's position share one
        // coordinate system. The overlay is inside its own event handler here, hence `deleteLater`
        // and not a direct delete.
        if (!drawer_->geometry().contains(event->position().toPoint()))
            deleteLater();
    }
    void resizeEvent(QResizeEvent *) override
    {
        // The resting place depends on the width, so a resize puts the drawer back against the
        // right edge at the new height.
        drawer_->setFixedHeight(height());
        drawer_->move(width() - drawer_->width(), 0);
    }

private:
    MemberDrawer *drawer_;
};

} // namespace

// ---- pinned sheet ---------------------------------------------------------------

PinnedMessagesSheet::PinnedMessagesSheet(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("PinnedMessagesSheet"));
    stack_ = new QStackedLayout(this);
    auto *spinnerPage = new QWidget;
    {
        auto *l = new QVBoxLayout(spinnerPage);
        auto *spinner = new ProgressSpinner(24);
        spinner->setObjectName(QStringLiteral("pinnedSpinner"));
        spinner->setColor(theme_.colors().primary);
        l->addWidget(spinner, 0, Qt::AlignCenter);
    }
    auto *textPage = new QWidget;
    {
        auto *l = new QVBoxLayout(textPage);
        text_ = plainLabel();
        text_->setObjectName(QStringLiteral("pinnedStateText"));
        text_->setAlignment(Qt::AlignCenter);
        l->addWidget(text_);
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    list_ = new QWidget;
    auto *col = new QVBoxLayout(list_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    scroll->setWidget(list_);
    // Set after setWidget, which turns the widget's own fill on: the sheet's
    // colour shows under the tiles as it does around them.
    list_->setAutoFillBackground(false);
    // The order is fixed: 0 is the spinner, 1 the text and 2 the list, and the setters below
    // switch by these numbers. The first page added is the current one, so the sheet spins until
    // `setMessages` or `setFailed` is called.
    stack_->addWidget(spinnerPage);
    stack_->addWidget(textPage);
    stack_->addWidget(scroll);
}

void PinnedMessagesSheet::setFailed()
{
    loading_ = false;
    text_->setText(kFailed);
    setTextColor(text_, theme_.colors().onSurface);
    stack_->setCurrentIndex(1);
}

// Ends the spinner with either the empty text or the tiles. It only adds tiles and removes none,
// so it expects one call per sheet.
void PinnedMessagesSheet::setMessages(const QList<StoatMessage> &messages)
{
    loading_ = false;
    if (messages.isEmpty()) {
        text_->setText(kEmpty);
        setTextColor(text_, theme_.colors().onSurfaceVariant);
        stack_->setCurrentIndex(1);
        return;
    }
    auto *col = static_cast<QVBoxLayout *>(list_->layout());
    const UserMap &users = container_.get(allUsersProvider).peek();
    int at = 0;
    for (const StoatMessage &m : messages) {
        // An author who is not in the user map is shown by id.
        const StoatUser *author = users.find(m.author());
        auto *tile = new MessageTile(container_, m, author ? author->username() : m.author(), {});
        // Closing with the id is what ends the wait in `_showPinnedSheet` and gives it the chosen
        // message.
        connect(tile, &MessageTile::tapped, this, [this](const QString &id) { IosSheet::close(this, id); });
        col->insertWidget(at++, tile);
    }
    stack_->setCurrentIndex(2);
}

// Empty while the spinner or the list is in front, even if the label still holds a text.
QString PinnedMessagesSheet::shownText() const
{
    return stack_->currentIndex() == 1 ? text_->text() : QString();
}

QList<MessageTile *> PinnedMessagesSheet::tiles() const
{
    return list_->findChildren<MessageTile *>();
}

// ---- page ---------------------------------------------------------------------

ChatPage::ChatPage(ProviderContainer &container, StoatChannel channel, bool embedded,
                   std::function<void()> onToggleMembers, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), channel_(std::move(channel)),
      embedded_(embedded), onToggleMembers_(std::move(onToggleMembers))
{
    setObjectName(QStringLiteral("ChatPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Its paint fills the whole page, so what lies under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The view goes into the column first; `_build` then inserts the header above it at index 0,
    // now and on every later rebuild.
    view_ = new ChatView(container, channel_);
    col->addWidget(view_, 1);
    _build();

    // Ctrl+F is taken before the focused widget sees it, wherever the focus is
    // in the window: after a dialog or a click elsewhere it still opens the search.
    qApp->installEventFilter(this);

    // The count depends on who belongs to the space and on who is online, so a change in any of
    // the three sources recomputes it.
    auto refresh = [this] { _refreshPresence(); };
    subs_ += container.get(membersProvider).watch([refresh](const MemberMap &) { refresh(); });
    subs_ += container.get(allUsersProvider).watch([refresh](const UserMap &) { refresh(); });
    subs_ += container.get(serversProvider).watch([refresh](const QList<StoatServer> &) { refresh(); });
    theme_.bind(this, [this] {
        _refreshHeader();
        update();
    });
}

ChatPage::~ChatPage()
{
    qApp->removeEventFilter(this);
    // The overlay is a child of the overlay host and not of this page, so it would outlive the
    // page if it were not deleted here.
    if (drawerOverlay_)
        delete drawerOverlay_.data();
}

ChatView *ChatPage::chatView() const
{
    return view_.data();
}

void ChatPage::setChannel(const StoatChannel &channel)
{
    // The header's widgets differ only between space channels and conversations.
    const bool rebuild = channel.server().has_value() != channel_.server().has_value();
    // Both comparisons need the old channel, so they come before the assignment. Moving within one
    // space refreshes only the header, moving to another space also recounts the members, and
    // moving between a space channel and a conversation rebuilds the header, which includes both
    // refreshes.
    const bool otherSpace = channel.server() != channel_.server();
    channel_ = channel;
    if (view_)
        view_->setChannel(channel);
    if (rebuild) {
        _build();
        return;
    }
    _refreshHeader();
    if (otherSpace)
        _refreshPresence();
}

void ChatPage::_build()
{
    // Deleting the header deletes all the widgets in it. The next three exist only in some forms,
    // so they are set to null first, and the refresh methods test `presence_` and `membersButton_`
    // before using them.
    delete header_;
    presence_ = nullptr;
    presenceDot_ = nullptr;
    membersButton_ = nullptr;
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("chatHeader"));
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(embedded_ ? 16 : 4, 0, 12, 0);
    row->setSpacing(8);
    if (!embedded_) {
        QToolButton *back = makeBackButton(theme_, this);
        // The page's focus region keeps the focus, so Ctrl+F still reaches it.
        back->setFocusPolicy(Qt::NoFocus);
        row->addWidget(back);
    }
    icon_ = plainLabel();
    icon_->setObjectName(QStringLiteral("channelIcon"));
    row->addWidget(icon_);
    // Only once it has a parent: shown without one it would open as a window of
    // its own for a moment and take the activation from the real window.
    icon_->setVisible(channel_.server().has_value());
    // The two lines as tall as their fonts, centred together in the bar.
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    names->addStretch(1);
    title_ = new ElidedText(1);
    title_->setObjectName(QStringLiteral("channelTitle"));
    // A small minimum lets a long name be shortened in a narrow window, where it would otherwise
    // force the header wider.
    title_->setMinimumWidth(40);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    names->addWidget(title_);
    description_ = new ElidedText(1);
    description_->setObjectName(QStringLiteral("channelDescription"));
    description_->setMinimumWidth(40);
    description_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    names->addWidget(description_);
    names->addStretch(1);
    row->addLayout(names, 1);
    // The online count appears only in the embedded form and only for a channel of a space.
    if (embedded_ && channel_.server()) {
        presenceDot_ = new QWidget;
        presenceDot_->setFixedSize(8, 8);
        presenceDot_->setStyleSheet(QStringLiteral("background: #22C55E; border-radius: 4px;"));
        row->addWidget(presenceDot_);
        presence_ = plainLabel();
        presence_->setObjectName(QStringLiteral("presenceCount"));
        row->addWidget(presence_);
        row->addSpacing(8);
    }
    _buildAppBarActions(row);
    // The header gets its parent here. The two refreshes follow because the new widgets have no
    // texts, fonts or icons yet.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, header_);
    _refreshHeader();
    _refreshPresence();
}

void ChatPage::_buildAppBarActions(QLayout *row)
{
    searchButton_ = headerButton(QStringLiteral("searchButton"), QStringLiteral("搜索消息 (Ctrl+F)"));
    connect(searchButton_, &QToolButton::clicked, this, [this] { detach(_openSearch(), QStringLiteral("[chat page]")); });
    row->addWidget(searchButton_);
    pinnedButton_ = headerButton(QStringLiteral("pinnedButton"), QStringLiteral("置顶消息"));
    connect(pinnedButton_, &QToolButton::clicked, this,
            [this] { detach(_showPinnedSheet(), QStringLiteral("[chat page]")); });
    row->addWidget(pinnedButton_);
    // A conversation has no space, so it gets no members button and `membersButton_` stays null.
    if (channel_.server()) {
        membersButton_ = headerButton(QStringLiteral("membersButton"), QStringLiteral("成员列表"));
        connect(membersButton_, &QToolButton::clicked, this, [this] { _onMembersButton(); });
        row->addWidget(membersButton_);
    }
}

// Applies the channel and the theme to the existing widgets and works out the header's height. It
// creates nothing, so it can run as often as needed.
void ChatPage::_refreshHeader()
{
    if (!header_)
        return;
    const ColorScheme &c = theme_.colors();
    icon_->setPixmap(iconPixmap(channelIcon(), c.onSurfaceVariant, kChannelIconPx));
    title_->setFont(theme_.font(embedded_ ? 16 : 17, QFont::Bold));
    title_->setColor(c.onSurface);
    title_->setText(channel_.name());
    title_->setToolTip(plainToolTip(channel_.name()));
    // The phone form leaves the description out, so its header has one line of text.
    const QString desc = embedded_ ? channel_.description().value_or(QString()) : QString();
    description_->setFont(theme_.font(12));
    description_->setColor(c.onSurfaceVariant);
    description_->setText(desc);
    description_->setVisible(!desc.isEmpty());
    // At a large text size the lines need more than the bar's usual height.
    const int lines = title_->fontMetrics().lineSpacing() + (desc.isEmpty() ? 0 : description_->fontMetrics().lineSpacing());
    // The fonts are set above because their line spacing is measured here. In the phone form the
    // height stays 52 until the title's line plus twice the padding is more than that.
    const int height = std::max(embedded_ ? kHeaderHeight : 52, lines + 2 * kHeaderPadding);
    header_->setFixedHeight(height);
    if (presence_) {
        presence_->setFont(theme_.font(12));
        setTextColor(presence_, c.onSurfaceVariant);
    }
    searchButton_->setIcon(makeIcon(Icon::Search, c.onSurfaceVariant, kHeaderIconPx));
    pinnedButton_->setIcon(makeIcon(Icon::Pin, c.onSurfaceVariant, kHeaderIconPx));
    if (membersButton_)
        membersButton_->setIcon(makeIcon(Icon::PeopleOutline, c.onSurfaceVariant, kHeaderIconPx));
    // The signal goes out only when the height really changes, so a change of colours alone does
    // not disturb listeners.
    if (height != headerHeight_) {
        headerHeight_ = height;
        emit headerHeightChanged(height);
    }
}

void ChatPage::_refreshPresence()
{
    // Reset before the early return, so a conversation does not keep the numbers of the space
    // shown before it.
    online_ = total_ = 0;
    if (!channel_.server())
        return;
    // The keyed view keeps the space's ids between calls; scanning every
    // membership of the snapshot on each switch of channel was the cost.
    const QStringList ids = container_.get(serverMemberIdsProvider)(*channel_.server()).get();
    const UserMap &users = container_.get(allUsersProvider).peek();
    // The total counts every member id, while the online count needs a known user. With 5 ids, 4
    // of them known and 2 of those online, the label reads "2 / 5".
    total_ = int(ids.size());
    for (const QString &id : ids)
        if (const StoatUser *u = users.find(id); u && u->online())
            ++online_;
    if (presence_)
        presence_->setText(QStringLiteral("%1 / %2").arg(online_).arg(total_));
}

// When embedded, the member list belongs to the owner, so the click is only passed on, and without
// a callback nothing happens. The phone form opens its own drawer.
void ChatPage::_onMembersButton()
{
    if (embedded_) {
        if (onToggleMembers_)
            onToggleMembers_();
        return;
    }
    _openDrawer();
}

void ChatPage::_openDrawer()
{
    // One drawer at a time, and only for a channel that has a space to list.
    if (drawerOverlay_ || !channel_.server())
        return;
    auto *host = OverlayHost::of(this);
    if (!host)
        return;
    drawerOverlay_ = new DrawerOverlay(*host, new MemberDrawer(container_, *channel_.server()));
}

Icon ChatPage::channelIcon() const
{
    return channel_.isVoice() ? Icon::Speaker : Icon::Hash;
}

// Null while no drawer is open.
MemberDrawer *ChatPage::memberDrawer() const
{
    return drawerOverlay_ ? drawerOverlay_->findChild<MemberDrawer *>() : nullptr;
}

QCoro::Task<> ChatPage::_openSearch()
{
    auto *nav = Navigator::of(this);
    // `searchOpen_` is set before the await and cleared after it, so a second click or Ctrl+F
    // while the search is open does not push another page.
    if (!nav || searchOpen_)
        co_return;
    searchOpen_ = true;
    ++searchOpenings_;
    // This page may be deleted while the search is open, so `self` is tested before any member is
    // used again.
    QPointer<ChatPage> self(this);
    const QVariant result = co_await nav->push(new ChannelSearchPage(container_, channel_));
    if (!self)
        co_return;
    searchOpen_ = false;
    // The search page pops with a string only when a tile was tapped. Any other result means it
    // was left without a choice, and the view stays where it is.
    if (result.metaType() == QMetaType::fromType<QString>() && view_)
        co_await view_->jumpToMessage(result.toString());
}

QCoro::Task<> ChatPage::_showPinnedSheet()
{
    QPointer<ChatPage> self(this);
    auto *sheet = new PinnedMessagesSheet(container_);
    // The user can close the sheet before the answer arrives. `content` then turns null and the
    // answer is dropped.
    QPointer<PinnedMessagesSheet> content(sheet);
    // The request starts before the sheet opens.
    auto client = container_.get(stoatClientProvider).peek();
    // The lambda captures nothing and takes all it needs as parameters. A coroutine copies its
    // parameters into its own frame, whereas captures live in the lambda object, which is a
    // temporary here and is gone after this statement. The shared pointer also keeps the client
    // alive until the request ends.
    detach([](std::shared_ptr<StoatClient> client, QString channelId,
              QPointer<PinnedMessagesSheet> content) -> QCoro::Task<> {
        try {
            const QList<StoatMessage> pinned = co_await client->fetchPinnedMessages(channelId);
            if (content)
                content->setMessages(pinned);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[chat page] pinned messages failed:" << e.what();
            if (content)
                content->setFailed();
        }
    }(client, channel_.id(), content), QStringLiteral("[chat page]"));
    // The sheet takes a fixed share of the overlay host's height, or of the window's when there is
    // no host.
    const int windowHeight = OverlayHost::of(this) ? OverlayHost::of(this)->height() : window()->height();
    const std::optional<QString> chosen =
        co_await showIosSheet<QString>(this, sheet, int(std::lround(windowHeight * kPinnedSheetShare)));
    // The sheet may have been closed without a choice, and the page or its view may be gone by the
    // time it closes.
    if (!self || !chosen || !view_)
        co_return;
    co_await view_->jumpToMessage(*chosen);
}

// Takes the focus for the page unless a child of it already has it, so showing the page again does
// not pull the cursor out of a field.
void ChatPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page's focus region takes the focus when it is shown.
    if (!focusWidget() || !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

// The event filter sees keys for the whole application, so a page that is hidden or lies under a
// modal overlay must turn them down itself.
bool ChatPage::takesKeys() const
{
    if (!isVisible())
        return false;
    const OverlayHost *host = OverlayHost::of(this);
    return !host || !host->coveredByModal(this);
}

bool ChatPage::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here, so the cheap test comes first. The widget test
    // also matters for the cast below: Qt sends key events to window objects that are not widgets
    // as well.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
#ifdef Q_OS_MACOS
    // On macOS Qt reports the Command key as `ControlModifier` and the Control key as
    // `MetaModifier`.
    constexpr Qt::KeyboardModifiers kControl = Qt::MetaModifier; // the Control key there
#else
    constexpr Qt::KeyboardModifiers kControl = Qt::ControlModifier;
#endif
    // The modifiers must match exactly once the keypad flag is removed, so Ctrl+Shift+F is left
    // alone.
    if (key->key() != Qt::Key_F || (key->modifiers() & ~Qt::KeypadModifier) != kControl)
        return false;
    // Once per key press, where the keyboard delivers it: the focused widget,
    // or the window itself when nothing has the focus.
    auto *target = static_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    // A key that a widget ignores is offered to its parent, and the filter would see it again
    // there. Only the delivery to the focused widget counts, so one press opens the search once.
    if (target->window() != window() || target != (focus ? focus : window()) || !takesKeys())
        return false;
    key->accept();
    detach(_openSearch(), QStringLiteral("[chat page]"));
    // The key stops here and the focused widget does not get it, even when `_openSearch` returns
    // at once because a search is already open.
    return true;
}

void ChatPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ColorScheme &c = theme_.colors();
    // The opaque paint attribute promises that every pixel is painted here, so this fill has to
    // cover the whole page.
    p.fillRect(rect(), c.background);
    if (header_) {
        p.setPen(QPen(c.outlineVariant, 1));
        // The dividing line lies on the header's last pixel row: for a header 52 high at the top,
        // `bottom()` is 51.
        p.drawLine(0, header_->geometry().bottom(), width(), header_->geometry().bottom());
    }
}

} // namespace zuno

#include "moc_chat_page.cpp"
