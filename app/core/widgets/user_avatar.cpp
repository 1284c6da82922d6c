/*
 * Paints a user as a picture cropped to a circle, or as a coloured disc with an initial when there
 * is no picture address. Construction, a changed picture id or radius, and a configuration change
 * all lead to `reload()`, which takes the picture from the cache or starts `fetchPicture()`. Each
 * reload raises `generation_`, so a slower, older fetch cannot replace a newer result.
 * `loadedUrl_` is the address of the picture held in `picture_`, and the two change together.
 */
#include "core/widgets/user_avatar.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "config/instance_config_provider.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>

namespace zuno {

quint32 avatarHash(const QString &userId)
{
    // Unsigned arithmetic wraps by definition, so the same id gives the same value on every run.
    // Changing any step would recolour existing users.
    quint32 h = 0;
    for (const QChar c : userId) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFF;
    // The result stays within 1 to 0x3FFFFFFF; an empty id hashes to 0 and returns 1.
    return h == 0 ? 1 : h;
}

int avatarColorIndex(const QString &userId)
{
    return int(avatarHash(userId) % kAvatarPalette.size());
}

QColor avatarColor(const QString &userId)
{
    return QColor::fromRgba(kAvatarPalette[avatarColorIndex(userId)]);
}

QString avatarInitial(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // Cuts by grapheme, not by QChar: an emoji stored as a surrogate pair, or a letter followed by
    // a combining accent, stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    const QString first = end > 0 ? name.left(end) : name.left(1);
    return first.toUpper();
}

UserAvatar::UserAvatar(ProviderContainer &container, QString userId, QString name, std::optional<QString> avatarId,
                       double radius, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      config_(container.get(instanceConfigProvider)), userId_(std::move(userId)), name_(std::move(name)),
      avatarId_(std::move(avatarId)), radius_(radius)
{
    setObjectName(QStringLiteral("userAvatar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A new service host means a new picture address.
    configWatch_ = config_.watch([this](const InstanceConfig &) { reload(); });
    connect(&theme_, &Theme::changed, this, [this] { update(); });
    reload();
}

UserAvatar::~UserAvatar() = default;

void UserAvatar::setUser(QString userId, QString name, std::optional<QString> avatarId)
{
    // Compared before the members are overwritten. A new name or user id needs only a repaint.
    const bool pictureChanges = avatarId != avatarId_;
    userId_ = std::move(userId);
    name_ = std::move(name);
    avatarId_ = std::move(avatarId);
    if (pictureChanges)
        reload();
    update();
}

void UserAvatar::setRadius(double radius)
{
    if (radius == radius_)
        return;
    radius_ = radius;
    updateGeometry();
    reload();
}

QSize UserAvatar::sizeHint() const
{
    const int d = int(std::lround(2 * radius_));
    return QSize(d, d);
}

int UserAvatar::decodeSide() const
{
    // Twice the diameter, for sharpness on dense screens: radius 20 shows 40 wide and decodes at
    // 80. At least 1, so a zero radius never asks for an empty size.
    return std::max(1, int(std::lround(4 * radius_)));
}

QString UserAvatar::pictureUrl() const
{
    // An empty id names no file; the initial shows instead.
    if (!avatarId_ || avatarId_->isEmpty())
        return {};
    return config_.peek().fileUrl(QStringLiteral("avatars"), *avatarId_);
}

QString UserAvatar::shownInitial() const
{
    // Having an address is enough to hide the initial, so the disc stays plain while the picture
    // loads or if loading fails.
    if (!pictureUrl().isEmpty())
        return {};
    return avatarInitial(name_);
}

void UserAvatar::reload()
{
    // Raised before the early returns, so an emptied address or a cache hit also outdates a fetch
    // still running.
    ++generation_;
    const QString url = pictureUrl();
    const int side = decodeSide();
    // With an unchanged address, as after a new radius, the old picture stays and is drawn scaled
    // until the new size arrives.
    if (url != loadedUrl_) {
        picture_ = QImage();
        loadedUrl_.clear();
        emit pictureChanged();
    }
    update();
    if (url.isEmpty())
        return;
    auto &cache = container_.get(imageCacheProvider);
    if (auto hit = cache.peek(url, QSize(side, side))) {
        picture_ = *hit;
        loadedUrl_ = url;
        emit pictureChanged();
        return;
    }
    detach(fetchPicture(url, side, generation_), QStringLiteral("[avatar]"));
}

QCoro::Task<> UserAvatar::fetchPicture(QString url, int side, quint64 generation)
{
    // The widget may be destroyed while the load is awaited. The parameters are taken by value so
    // that they live in the coroutine across that wait.
    QPointer<UserAvatar> self(this);
    ImageCache &cache = container_.get(imageCacheProvider);
    QImage image;
    try {
        image = co_await cache.load(url, QSize(side, side));
    } catch (const std::exception &) {
        // The palette colour stays.
        co_return;
    } catch (...) {
        co_return;
    }
    // `self` is tested first, because `generation_` cannot be read once the widget is gone.
    if (!self || generation != generation_)
        co_return;
    picture_ = image;
    loadedUrl_ = url;
    update();
    emit pictureChanged();
}

void UserAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = radius_;
    const QRectF circle((width() - 2 * r) / 2.0, (height() - 2 * r) / 2.0, 2 * r, 2 * r);
    QPainterPath path;
    path.addEllipse(circle);
    p.fillPath(path, backgroundColor());
    if (!picture_.isNull()) {
        // Covers the circle, centred.
        p.setClipPath(path);
        const QSizeF img = picture_.size();
        // The larger ratio fills the circle and crops the rest: a 200 x 100 picture in a circle 80
        // wide has ratios 0.4 and 0.8, is drawn 160 x 80, and loses 40 on each side.
        const double scale = std::max(circle.width() / img.width(), circle.height() / img.height());
        const QSizeF drawn = img * scale;
        p.drawImage(QRectF(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                           drawn.width(), drawn.height()),
                    picture_);
        return;
    }
    const QString initial = shownInitial();
    if (initial.isEmpty())
        return;
    p.setPen(Qt::white);
    // Sized from the radius: 20 asks for 16 pixels before the theme's text scale.
    p.setFont(theme_.font(0.8 * r));
    drawPlainText(p, circle, Qt::AlignCenter, initial);
}

} // namespace zuno
