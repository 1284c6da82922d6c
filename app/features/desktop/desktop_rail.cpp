/*
 * Draws the narrow navigation column and keeps it in step with the state handed to it. setInput
 * compares a snapshot with the last one and pushes tab, selection, DM badge and spaces into the
 * child cells, while unread counts, the signed-in user and the instance config arrive through
 * watches set up in the constructor. Every cell folds selection and hover into one active flag,
 * which RailCell animates and the paint code reads back as activeness. Taps leave through the
 * callbacks given to the constructor; a cell does not select itself, its selection comes back with
 * the next setInput.
 */
#include "features/desktop/desktop_rail.h"

#include "config/instance_config.h"
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/navigator.h"
#include "core/widgets/presence.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "features/desktop/desktop_row_list.h"
#include "features/home/home_badges.h"
#include "features/miniapp/miniapp_page.h"
#include "features/spaces/create_space_page.h"
#include "state/ready_views.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/unread_controller.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zuno {

namespace {

// Side of the painted box in logical pixels. In a cell 72 wide and 56 tall it leaves 12 at either
// side and 4 above and below.
constexpr double kBox = 48;

// The rail's box: a circle while plain, a rounded square while active.
QPainterPath boxShape(const QRectF &box, double activeness)
{
    // Runs from 24 (half of 48, a full circle) at activeness 0 to 14 at 1; halfway through the
    // animation it is 19.
    const double radius = kBox / 2 - (kBox / 2 - 14) * activeness;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The badge is centred 4 pixels in from the box's lower right corner. countBadgeText decides
// whether there is one at all: an empty text draws nothing. Call it last in a paint, so the badge
// lies over the box and the picture.
void paintRailBadge(QPainter &p, const QRectF &box, int count, Theme &theme)
{
    const QString text = countBadgeText(count);
    if (text.isEmpty())
        return;
    paintCountBadge(p, QPointF(box.right() - 4, box.bottom() - 4), text, theme.colors().error,
                    theme.font(10, QFont::Bold));
}

// The presence dot over the avatar's lower right.
class PresenceDotWidget : public QWidget {
public:
    explicit PresenceDotWidget(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        // The dot covers part of its parent cell; letting the mouse through keeps hover and taps
        // with the cell underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColors(const QColor &fill, const QColor &ring)
    {
        fill_ = fill;
        ring_ = ring;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ring_, 2));
        p.setBrush(fill_);
        // The 2-wide pen straddles the outline, so the ellipse is inset by 1: 10 across, with the
        // ring's outer edge at the widget's full 12.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor fill_;
    QColor ring_;
};

} // namespace

// The animation always spans 0 to 1, and setActive only picks its direction. Each step just asks
// for a repaint; the subclass's paintEvent reads the value through activeness.
RailCell::RailCell(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(72);
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(150);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    theme_.bind(this, [this] { update(); });
}

void RailCell::tap()
{
    if (!onTap_)
        return;
    // The tap may rebuild the rail and hand this cell a new callback: run a copy.
    const auto fn = onTap_;
    fn();
}

void RailCell::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Set before refreshActive, because the subclasses' overrides read hovered() to work out the
    // active flag.
    hovered_ = true;
    refreshActive();
}

void RailCell::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hovered_ = false;
    refreshActive();
}

void RailCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release still inside the cell counts, so dragging off the cell before letting go
    // cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// The running animation's value, or the plain flag at rest. Thanks to the fallback, a cell that
// changed while hidden and never animated still paints in its right end state.
double RailCell::activeness() const
{
    if (anim_->state() == QAbstractAnimation::Running)
        return anim_->currentValue().toDouble();
    return active_ ? 1.0 : 0.0;
}

void RailCell::setActive(bool active)
{
    // Hovering an already selected cell calls this again with true; returning early keeps the look
    // still instead of replaying the animation.
    if (active == active_)
        return;
    active_ = active;
    anim_->stop();
    // The direction is set while stopped, so the start that follows begins at 0 when going forward
    // and at 1 when going backward.
    anim_->setDirection(active ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // A hidden cell skips the animation and takes its end state at once, since activeness then
    // falls back on active_.
    if (isVisible())
        anim_->start();
    update();
}

RailCircleButton::RailCircleButton(Theme &theme, QString label, Icon icon, QWidget *parent)
    : RailCell(theme, parent), label_(std::move(label)), icon_(icon)
{
    setFixedHeight(56);
    setToolTip(label_);
}

// Selection shows only through the active flag here, so no extra repaint is needed: selecting a
// hovered button changes nothing on screen.
void RailCircleButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    refreshActive();
}

void RailCircleButton::setBadge(int badge)
{
    if (badge == badge_)
        return;
    badge_ = badge;
    update();
}

// Goes through the same function as paintRailBadge, so the text read here is the text drawn.
QString RailCircleButton::badgeText() const
{
    return countBadgeText(badge_);
}

void RailCircleButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the box: in a 72 by 56 cell it starts at (12, 4).
    const QRectF box((width() - kBox) / 2, (height() - kBox) / 2, kBox, kBox);
    const double t = activeness();
    // The shape changes smoothly but the colours flip once, when t passes 0.5. The icon below uses
    // the same test, so it stays matched to its background throughout.
    p.fillPath(boxShape(box, t), t > 0.5 ? c.primary : c.surfaceContainerHigh);
    paintIcon(p, icon_, QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), t > 0.5 ? c.onPrimary : c.onSurface);
    paintRailBadge(p, box, badge_, theme_);
}

DesktopServerIcon::DesktopServerIcon(ProviderContainer &container, StoatServer server, QWidget *parent)
    : RailCell(container.get(themeProvider), parent), container_(container), server_(std::move(server))
{
    setObjectName(QStringLiteral("DesktopServerIcon"));
    setFixedHeight(56);
    // Reads the member, not the argument, which was moved from in the initializer list.
    setToolTip(plainToolTip(server_.name()));
    reloadPicture();
}

// An icon object can be handed a different space when the list shifts. Only the name, tooltip and
// picture are renewed here; DesktopRail::setInput sets selection, tap and unread count afterwards.
// The explicit repaint matters when only the name changed, because reloadPicture returns early for
// an unchanged URL.
void DesktopServerIcon::setServer(const StoatServer &server)
{
    if (server == server_)
        return;
    server_ = server;
    setToolTip(plainToolTip(server_.name()));
    reloadPicture();
    update();
}

void DesktopServerIcon::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    refreshActive();
    // Needed besides refreshActive: selecting a hovered icon leaves the active flag true, so
    // setActive returns early, yet the pill must grow from 20 to 40.
    update();
}

void DesktopServerIcon::setUnread(int unread)
{
    if (unread == unread_)
        return;
    unread_ = unread;
    update();
}

// Cuts at a grapheme boundary, not after one QChar, so an emoji made of two UTF-16 units or a
// letter with a combining mark stays whole. An empty name gives "?", and if no boundary is found
// the first unit is taken.
QString DesktopServerIcon::initial() const
{
    const QString &name = server_.name();
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

// Empty when the space has no icon, which makes paintEvent draw the initial. The URL depends on
// the instance config as well as the icon id, so DesktopRail calls reloadPicture when the config
// changes.
QString DesktopServerIcon::pictureUrl() const
{
    if (!server_.iconId() || server_.iconId()->isEmpty())
        return {};
    return container_.get(instanceConfigProvider).peek().fileUrl(QStringLiteral("icons"), *server_.iconId());
}

void DesktopServerIcon::reloadPicture()
{
    const QString url = pictureUrl();
    if (url == loadedUrl_)
        return;
    // Recorded before the load starts, since fetchPicture compares against it when the answer
    // comes. It also means an unchanged URL is not asked for again, even while its load is still
    // running.
    loadedUrl_ = url;
    // The old picture goes at once, so a reused icon shows the new space's initial, not the former
    // space's picture, until the load ends.
    picture_ = QImage();
    update();
    if (!url.isEmpty())
        detach(fetchPicture(url), QStringLiteral("[space icon]"));
}

// The URL is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> DesktopServerIcon::fetchPicture(QString url)
{
    QPointer<DesktopServerIcon> self(this);
    QImage image = co_await container_.get(imageCacheProvider).load(url, QSize(128, 128));
    // The icon may have been deleted during the wait, so self is tested before any member is read.
    // A URL that changed meanwhile drops this answer; otherwise a slow old load could overwrite a
    // newer picture.
    if (!self || url != loadedUrl_)
        co_return;
    // A null image, from a load that gave nothing, simply leaves the initial showing.
    picture_ = image;
    update();
}

// Selection wins over hover and hover over unread: a selected icon with 3 unread gives 40, the
// same icon unselected gives 20 under the pointer and 8 without it.
int DesktopServerIcon::pillHeight() const
{
    if (selected_)
        return 40;
    if (hovered())
        return 20;
    if (unread_ > 0)
        return 8;
    return 0;
}

void DesktopServerIcon::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pill = pillHeight();
    if (pill > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ || hovered() ? c.primary : c.onSurface);
        // Starts 4 pixels left of the widget, so its left half is cut off and a bar 4 wide
        // remains, rounded only on the right. With a pill of 20 in a height of 56 it begins at y
        // 18.
        p.drawRoundedRect(QRectF(-4, (height() - pill) / 2.0, 8, pill), 4, 4);
    }
    const QRectF box((width() - kBox) / 2, (height() - kBox) / 2, kBox, kBox);
    const double t = activeness();
    const QPainterPath shape = boxShape(box, t);
    if (!picture_.isNull()) {
        p.save();
        p.setClipPath(shape);
        // Scaled to cover the box, with the overflow clipped evenly: a 128 by 64 picture becomes
        // 96 by 48 and loses 24 at either side.
        const QSize s = picture_.size().scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center().x() - s.width() / 2.0, box.center().y() - s.height() / 2.0, s.width(),
                           s.height()),
                    picture_);
        // Drops the clip before the badge is painted; the badge reaches past the box's corner and
        // would be cut.
        p.restore();
    } else {
        p.fillPath(shape, t > 0.5 ? c.primary : c.surfaceContainerHigh);
        p.setPen(t > 0.5 ? c.onPrimary : c.onSurface);
        p.setFont(theme_.font(18, QFont::DemiBold));
        drawPlainText(p, box, Qt::AlignCenter, initial());
    }
    paintRailBadge(p, box, unread_, theme_);
}

RailAvatarButton::RailAvatarButton(ProviderContainer &container, QWidget *parent)
    : RailCell(container.get(themeProvider), parent), container_(container)
{
    setObjectName(QStringLiteral("railAvatar"));
    setFixedHeight(60);
    setToolTip(QStringLiteral("我的"));
    avatar_ = new UserAvatar(container, QString(), QString(), std::nullopt, 20, this);
    // The avatar fills most of the cell; without this it would take the mouse events the cell
    // needs for hover and taps.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->setGeometry((72 - 40) / 2, 10, 40, 40);
    dot_ = new PresenceDotWidget(this);
    dot_->setObjectName(QStringLiteral("railPresenceDot"));
    // Lands at (44, 38), so the 12-wide dot ends flush with the lower right corner of the avatar's
    // 40 by 40 square at (16, 10).
    dot_->move((72 - 40) / 2 + 40 - 12, 10 + 40 - 12);
    dot_->hide();
}

void RailAvatarButton::setUser(const StoatUser &user)
{
    if (user == user_)
        return;
    user_ = user;
    avatar_->setUser(user.id(), user.username(), user.avatarId());
    const ColorScheme &c = theme_.colors();
    // The cast holds because the constructor makes dot_ a PresenceDotWidget; the header knows it
    // only as a QWidget, as the class is local to this file. The ring takes the background colour,
    // so the dot looks cut out of the avatar.
    static_cast<PresenceDotWidget *>(dot_)->setColors(presenceDotColor(&user_, c), c.background);
    dot_->setVisible(presenceDot());
    dot_->raise();
    update();
}

void RailAvatarButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    refreshActive();
    update();
}

bool RailAvatarButton::presenceDot() const
{
    return hasPresenceDot(&user_);
}

void RailAvatarButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Grown by 3 on each side, from 40 to 46 across, so the 2-wide line leaves a gap around the
    // avatar. The ring follows ringShown directly and does not fade with activeness.
    const QRectF ring = QRectF(avatar_->geometry()).adjusted(-3, -3, 3, 3);
    if (ringShown()) {
        p.setPen(QPen(c.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
    }
}

// Builds the fixed cells and an empty space list, then subscribes. No space icon exists until the
// first setInput.
DesktopRail::DesktopRail(ProviderContainer &container, std::function<void(int)> onTab,
                         std::function<void(const QString &)> onSelectServer, QWidget *parent)
    : QWidget(parent), container_(container), onTab_(std::move(onTab)), onSelectServer_(std::move(onSelectServer))
{
    setObjectName(QStringLiteral("DesktopRail"));
    setFixedWidth(kWidth);
    Theme &theme = container.get(themeProvider);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(2);
    friends_ = new RailCircleButton(theme, QStringLiteral("好友"), Icon::People);
    friends_->setObjectName(QStringLiteral("railFriends"));
    // Tab numbers are shared with setInput: 0 is the spaces, 1 direct messages, 2 the user's own
    // tab and 3 friends.
    friends_->setOnTap([this] { onTab_(3); });
    dms_ = new RailCircleButton(theme, QStringLiteral("私信"), Icon::ChatBubble);
    dms_->setObjectName(QStringLiteral("railDms"));
    dms_->setOnTap([this] { onTab_(1); });
    col->addWidget(friends_);
    col->addWidget(dms_);
    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("railDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedWidth(32);
    col->addWidget(divider, 0, Qt::AlignHCenter);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("railSpaces"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    // The stretch stays last and holds the icons at the top; setInput inserts each icon before it.
    list_->addStretch(1);
    scroll->setWidget(content);
    // Takes all the height left over, which pins the three cells below to the bottom while the
    // spaces scroll.
    col->addWidget(scroll, 1);

    create_ = new RailCircleButton(theme, QStringLiteral("创建或加入空间"), Icon::Plus);
    create_->setObjectName(QStringLiteral("railCreateSpace"));
    create_->setOnTap([this] {
        // A join answers after the dialog closed: the rail (and the shell over it) may be gone.
        showCreateSpaceDialog(this, container_, [rail = QPointer<DesktopRail>(this)](const QString &id) {
            if (rail && rail->onSelectServer_)
                rail->onSelectServer_(id);
        });
    });
    miniapps_ = new RailCircleButton(theme, QStringLiteral("小程序中心"), Icon::Apps);
    miniapps_->setObjectName(QStringLiteral("railMiniapps"));
    miniapps_->setOnTap([this] {
        // Without a navigator the tap does nothing.
        if (auto *nav = Navigator::of(this))
            detach(nav->push(new MiniappPage(container_)), QStringLiteral("[miniapp]"));
    });
    avatar_ = new RailAvatarButton(container);
    avatar_->setOnTap([this] { onTab_(2); });
    col->addWidget(create_);
    col->addWidget(miniapps_);
    col->addWidget(avatar_);

    // Several unread changes in one turn of the event loop lead to a single refresh. The flag is
    // cleared before refreshing, so a change that arrives during the refresh queues another one.
    subs_ += container.get(unreadProvider).stateCell().watchRaw([this] {
        if (unreadQueued_)
            return;
        unreadQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            unreadQueued_ = false;
            refreshUnread();
        });
    });
    subs_ += container.get(signedInUserProvider).watchRaw([this] { refreshUser(); });
    // File URLs are built from the config, so every icon works its URL out again; those whose URL
    // stays the same return without loading.
    subs_ += container.get(instanceConfigProvider).watchRaw([this] {
        for (DesktopServerIcon *icon : std::as_const(icons_))
            icon->reloadPicture();
    });
    refreshUser();
}

void DesktopRail::setInput(const Input &input)
{
    // hasInput_ lets the first call through even when it equals a default Input, for example tab 0
    // with no spaces.
    if (hasInput_ && input == input_)
        return;
    hasInput_ = true;
    input_ = input;
    friends_->setSelected(input.tab == 3);
    dms_->setSelected(input.tab == 1);
    dms_->setBadge(input.dmUnread);
    avatar_->setSelected(input.tab == 2);
    // Icons are reused in place, so a change elsewhere costs little.
    while (icons_.size() > input.servers.size())
        delete icons_.takeLast();
    // New icons join a hidden column that is shown once: each icon shown on
    // its own into a visible column lays out every layout up to the window.
    QWidget *column = list_->parentWidget();
    // Worked out after surplus icons are deleted and before the loop adds any. A column that is
    // already hidden is left alone, so it is not shown here by accident.
    const bool adding = input.servers.size() > icons_.size() && column->isVisible();
    if (adding)
        column->hide();
    for (qsizetype i = 0; i < input.servers.size(); ++i) {
        const StoatServer &s = input.servers.at(i);
        // True only past the last existing icon. With 2 icons and 4 servers, rounds 0 and 1 reuse
        // and rounds 2 and 3 append, so icon i always stands for server i.
        if (i == icons_.size()) {
            auto *icon = new DesktopServerIcon(container_, s);
            list_->insertWidget(int(i), icon);
            icons_ << icon;
        } else {
            icons_.at(i)->setServer(s);
        }
        DesktopServerIcon *icon = icons_.at(i);
        // On any other tab no space is marked, even if a selected id is still passed in.
        icon->setSelected(input.tab == 0 && input.selectedServerId && *input.selectedServerId == s.id());
        const QString id = s.id();
        // Renewed on every pass because a reused icon may now stand for another space. The id is
        // captured by value, so it does not depend on the input list staying alive.
        icon->setOnTap([this, id] { onSelectServer_(id); });
    }
    if (adding)
        column->show();
    // Run directly, not queued: a reused icon would otherwise keep showing the previous space's
    // count until the next unread change.
    refreshUnread();
}

void DesktopRail::refreshUnread()
{
    const auto &unread = container_.get(unreadProvider).stateCell().peek();
    for (DesktopServerIcon *icon : std::as_const(icons_))
        icon->setUnread(serverUnread(icon->server(), unread));
}

void DesktopRail::refreshUser()
{
    const std::optional<StoatUser> &user = container_.get(signedInUserProvider).peek();
    // Signed out, the whole button is hidden and keeps its last user; the next signed-in user
    // replaces it.
    avatar_->setVisible(user.has_value());
    if (user)
        avatar_->setUser(*user);
}

} // namespace zuno

#include "moc_desktop_rail.cpp"
