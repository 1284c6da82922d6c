/*
 * Draws the column of space icons and keeps it in step with the server list, the unread counts,
 * the theme and the instance config. ServerRail matches its icons to the list by position; an icon
 * setter that sees a new value calls changed(), which drops the cached pixmap so that the next
 * paint draws the face again. Pictures come from the shared image cache, at once when it holds
 * them, otherwise through a detached coroutine. A tap only writes the two selection cells: the
 * rail marks no icon by itself, the pill moves when setServers() is called with the new selection.
 */
#include "features/home/server_rail.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/navigator.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "features/home/home_badges.h"
#include "features/spaces/create_space_page.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// The rail's "+": a round button painted in the theme's colours (a style sheet
// here made the first frame open the style-sheet machinery and its fonts).
class AddSpaceButton : public QToolButton {
public:
    // paintEvent() reads the colours afresh on each call, so a theme change needs no more than a
    // repaint.
    explicit AddSpaceButton(Theme &theme) : theme_(theme) { theme_.bind(this, [this] { update(); }); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = theme_.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? withAlpha(c.onSurface, 0.2) : c.surfaceContainerHigh);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        paintIcon(p, Icon::Plus, QRectF(QPointF(rect().center()) - QPointF(11.5, 11.5), QSizeF(24, 24)), c.onSurface);
    }

private:
    Theme &theme_;
};

} // namespace

// Two subscriptions keep the icon current: the theme, whose colours and fonts are baked into the
// cached face, and the instance config, from which the picture's address is built.
ServerIcon::ServerIcon(ProviderContainer &container, StoatServer server, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), server_(std::move(server))
{
    setObjectName(QStringLiteral("ServerIcon"));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(server_.name()));
    theme_.bind(this, [this] { changed(); });
    subs_ += container.get(instanceConfigProvider).watch([this](const InstanceConfig &) { reloadPicture(); });
    reloadPicture();
}

// Icons are reused by position, so this may be a wholly different space. changed() is called here
// as well because reloadPicture() returns early when the address is the same, and a new name still
// alters the initial.
void ServerIcon::setServer(const StoatServer &server)
{
    if (server == server_)
        return;
    server_ = server;
    setToolTip(plainToolTip(server_.name()));
    reloadPicture();
    changed();
}

void ServerIcon::setSelected(bool selected)
{
    if (selected != selected_) {
        selected_ = selected;
        changed();
    }
}

// An equal count returns without dropping the cached face; refreshUnread() relies on this, as it
// sets the count on every icon whenever any count changes.
void ServerIcon::setUnread(int unread)
{
    if (unread != unread_) {
        unread_ = unread;
        changed();
    }
}

QString ServerIcon::initial() const
{
    return avatarInitial(server_.name());
}

void ServerIcon::reloadPicture()
{
    ++generation_;
    // A space without an icon gives an empty address, which ends below with no picture and
    // therefore the initial.
    const QString url = server_.iconId() ? container_.get(instanceConfigProvider).peek().fileUrl(
                                               QStringLiteral("icons"), *server_.iconId())
                                         : QString();
    if (url == pictureUrl_)
        return;
    pictureUrl_ = url;
    // The former picture is dropped before the new one is there, so the initial stands in while
    // the load runs.
    picture_ = QImage();
    changed();
    if (url.isEmpty())
        return;
    auto &cache = container_.get(imageCacheProvider);
    // A picture the cache already holds is used in this same call, so the icon does not show its
    // initial for a moment first.
    if (auto hit = cache.peek(url, QSize(kPictureSide, kPictureSide))) {
        picture_ = *hit;
        changed();
        return;
    }
    detach(fetchPicture(url, generation_), QStringLiteral("[space icon]"));
}

QCoro::Task<> ServerIcon::fetchPicture(QString url, quint64 generation)
{
    // The icon can be deleted while the load is awaited. The guard is therefore tested first after
    // it, before generation_ or any other member is read.
    QPointer<ServerIcon> self(this);
    ImageCache &cache = container_.get(imageCacheProvider);
    QImage image = co_await cache.load(url, QSize(kPictureSide, kPictureSide));
    if (!self || generation != generation_)
        co_return;
    picture_ = image; // a failed load stays on the initial
    changed();
}

// A null face_ is the sign for paintEvent() to draw again. Whatever paintFace() reads has to pass
// through here when it changes, or the old pixmap stays on screen.
void ServerIcon::changed()
{
    face_ = QPixmap();
    update();
}

void ServerIcon::paintEvent(QPaintEvent *)
{
    // The face changes only with the space, the selection, the count or the
    // theme: drawn once into a pixmap, every other frame is one blit.
    const qreal dpr = devicePixelRatioF();
    if (face_.isNull() || face_.devicePixelRatio() != dpr || face_.deviceIndependentSize() != QSizeF(size())) {
        // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5 the
        // 68 x 60 icon gets 102 x 90 pixels. A new pixmap's content is undefined, hence the
        // transparent fill.
        face_ = QPixmap(size() * dpr);
        face_.setDevicePixelRatio(dpr);
        face_.fill(Qt::transparent);
        QPainter p(&face_);
        paintFace(p);
    }
    QPainter(this).drawPixmap(0, 0, face_);
}

void ServerIcon::paintFace(QPainter &p)
{
    const auto &c = theme_.colors();
    p.setRenderHint(QPainter::Antialiasing);
    // Selection pill at the left edge.
    if (selected_ || unread_ > 0) {
        // In the 60 px row the selected pill is 36 high, from y 12 to 48; the unread one is 8
        // high, from 26 to 34. Selection wins when both apply.
        const int h = selected_ ? 36 : 8;
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? c.onSurface : withAlpha(c.onSurface, 0.5));
        // The pill starts 2 px outside the widget, so 4 of its 6 px are visible.
        p.drawRoundedRect(QRectF(-2, (height() - h) / 2.0, 6, h), 3, 3);
    }
    const QRectF box((width() - kBox) / 2.0, (height() - kBox) / 2.0, kBox, kBox);
    QPainterPath shape;
    if (selected_)
        shape.addRoundedRect(box, 14, 14);
    else
        shape.addEllipse(box);
    if (!picture_.isNull()) {
        // The clip must end with the picture: the badge drawn later reaches beyond the box and
        // would be cut by it.
        p.save();
        p.setClipPath(shape);
        // The picture covers the box and the excess is clipped evenly: 128 x 64 becomes 96 x 48,
        // losing 24 px on either side.
        const QSize scaled = picture_.size().scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - scaled.width() / 2.0, box.center().y() - scaled.height() / 2.0,
                            scaled.width(), scaled.height());
        p.drawImage(target, picture_);
        p.restore();
    } else {
        p.fillPath(shape, selected_ ? c.primary : c.surfaceContainerHigh);
        p.setPen(selected_ ? c.onPrimary : c.onSurface);
        p.setFont(theme_.font(18, QFont::DemiBold));
        drawPlainText(p, box, Qt::AlignCenter, initial());
    }
    const QString badge = countBadgeText(unread_);
    if (!badge.isEmpty()) {
        p.setFont(theme_.font(10, QFont::Bold));
        const int w = std::max(18, p.fontMetrics().horizontalAdvance(badge) + 8);
        // The right edge stays 6 px beyond the box, so a longer count widens the badge to the
        // left.
        const QRectF pill(box.right() - w + 6, box.bottom() - 14, w, 18);
        p.setPen(QPen(c.surface, 2));
        p.setBrush(c.error);
        p.drawRoundedRect(pill, 9, 9);
        // The pen still holds the badge's outline colour and has to be changed before the text is
        // drawn.
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge);
    }
}

void ServerIcon::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the icon cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !onTap_)
        return;
    // The tap rebuilds the rail, which hands this icon a new callback: run a copy.
    const auto tap = onTap_;
    tap();
}

ServerRail::ServerRail(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("ServerRail"));
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    // The column's height follows its icons even when they are added while the
    // rail is hidden (the scroll area hears of no layout change then, and would
    // squeeze every icon into the visible height, one over another).
    col->setSizeConstraint(QLayout::SetMinimumSize);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(4);
    // Icons go into a layout of their own, so appending one puts it after the last icon yet above
    // the "+" button.
    list_ = new QVBoxLayout;
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(4);
    col->addLayout(list_);
    add_ = new AddSpaceButton(container.get(themeProvider));
    add_->setObjectName(QStringLiteral("createSpaceButton"));
    add_->setAccessibleName(QStringLiteral("创建空间"));
    add_->setFixedSize(ServerIcon::kBox, ServerIcon::kBox);
    add_->setCursor(Qt::PointingHandCursor);
    connect(add_, &QToolButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            detach(nav->push(new CreateSpacePage(container_)), QStringLiteral("[create space]"));
    });
    col->addWidget(add_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    subs_ += container.get(unreadProvider).stateCell().watch([this](const QMap<QString, int> &) { refreshUnread(); });
}

// Makes icon i show server i: surplus icons are deleted from the end, missing ones appended, the
// others given new data. Selection, tap action and count are set on every pass, since the same
// icon may now stand for another space.
void ServerRail::setServers(const QList<StoatServer> &servers, const std::optional<QString> &selectedServerId)
{
    // Icons are reused in place, so a rebuild after an unrelated change costs little.
    while (icons_.size() > servers.size())
        delete icons_.takeLast();
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const StoatServer &s = servers.at(i);
        if (i == icons_.size()) {
            auto *icon = new ServerIcon(container_, s);
            list_->addWidget(icon, 0, Qt::AlignHCenter);
            icons_ << icon;
        } else {
            icons_.at(i)->setServer(s);
        }
        ServerIcon *icon = icons_.at(i);
        icon->setSelected(selectedServerId && s.id() == *selectedServerId);
        // The tap runs long after this call, so it keeps a copy of the id, not the reference into
        // the list.
        const QString id = s.id();
        icon->setOnTap([this, id] {
            container_.get(selectedServerIdProvider).set(id);
            container_.get(selectedChannelIdProvider).set(std::nullopt);
        });
    }
    refreshUnread();
}

void ServerRail::refreshUnread()
{
    const auto &unread = container_.get(unreadProvider).stateCell().peek();
    for (ServerIcon *icon : std::as_const(icons_))
        icon->setUnread(serverUnread(icon->server(), unread));
}

} // namespace zuno

#include "moc_server_rail.cpp"
