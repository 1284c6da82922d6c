/*
 * Paints a whole list in one widget, with hooks from the owner drawing the rows and answering
 * taps, clickability and tooltips. setRows turns the heights into running tops, and both hit
 * testing and painting find rows in them by binary search. Hover is remembered by row key, not
 * index, so it survives a rebuild that moves the row, and RowFader fades it per key. AvatarPainter
 * and the cached pixmap functions serve row painters by keeping finished pictures between paints.
 * An avatar not yet loaded is painted as an initial, and its load starts only after that paint.
 */
#include "features/desktop/desktop_row_list.h"

#include "config/instance_config.h"
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>

namespace zuno {

RowFader::RowFader(QWidget *owner, int durationMs) : owner_(owner), duration_(durationMs) {}

// The animations have no parent, so they are freed here. Deleting them also ends their finished
// callbacks, which capture this.
RowFader::~RowFader()
{
    for (const Fade &f : std::as_const(fades_))
        delete f.anim;
}

void RowFader::setTarget(const QString &key, bool on)
{
    auto it = fades_.find(key);
    // Only items that are on or still fading have an entry, so switching off an unknown key needs
    // no work, and repeating the current target leaves a running fade alone.
    if (it == fades_.end()) {
        if (!on)
            return; // at rest, off
        it = fades_.insert(key, Fade{});
    } else if (it->on == on) {
        return;
    }
    // Must be read before the flag changes: at rest level answers from the flag, so reading it
    // afterwards would give the target and there would be nothing to fade.
    const double from = level(key);
    it->on = on;
    if (!it->anim) {
        it->anim = new QVariantAnimation;
        QObject::connect(it->anim, &QVariantAnimation::valueChanged, owner_, [owner = owner_] { owner->update(); });
        QObject::connect(it->anim, &QVariantAnimation::finished, owner_, [this, key] {
            // An item faded out needs no entry: a missing key is off.
            const auto done = fades_.find(key);
            if (done != fades_.end() && !done->on) {
                // deleteLater, because this runs inside the animation's own finished signal. The
                // entry is looked up again by key, as an iterator from setTarget may no longer be
                // valid.
                done->anim->deleteLater();
                fades_.erase(done);
            }
        });
    }
    QVariantAnimation *anim = it->anim;
    anim->stop();
    const double to = on ? 1.0 : 0.0;
    // A fade turned back half-way takes half the time.
    anim->setDuration(std::max(1, int(duration_ * std::abs(to - from))));
    // Starts at the present level, so a reversed fade does not jump. With a duration of 200,
    // turning back at 0.25 runs from 0.25 to 0 in 50 ms.
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->start();
    owner_->update();
}

double RowFader::level(const QString &key) const
{
    const auto it = fades_.constFind(key);
    if (it == fades_.cend())
        return 0;
    if (it->anim && it->anim->state() == QAbstractAnimation::Running)
        return it->anim->currentValue().toDouble();
    return it->on ? 1.0 : 0.0;
}

bool RowFader::moving(const QString &key) const
{
    const auto it = fades_.constFind(key);
    return it != fades_.cend() && it->anim && it->anim->state() == QAbstractAnimation::Running;
}

DesktopRowList::DesktopRowList(ProviderContainer &container, Hooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)), tipTimer_(container.clock().createTimer()),
      hoverFade_(std::make_unique<RowFader>(this, kHoverFadeMs))
{
    setMouseTracking(true);
    tipTimer_->setSingleShot(true);
    connect(tipTimer_.get(), &ClockTimer::timeout, this, [this] {
        // Looked up by key when the timer fires, since the rows may have been rebuilt while it
        // ran; a row that has gone gives -1 and no tip.
        const int row = int(keys_.indexOf(hovered_));
        if (row < 0 || !hooks_.toolTip)
            return;
        const QString tip = hooks_.toolTip(row);
        if (tip.isEmpty())
            return;
        shownToolTip_ = tip;
        showToolTipUnder(this, rowRect(row), tip);
    });
}

DesktopRowList::~DesktopRowList() = default;

// Keys and heights must have the same length, as painting indexes both by row. Heights 30, 50, 50
// give tops 0, 30, 80 and a total of 130. The hover stays with its key if the row still exists and
// is cleared otherwise.
void DesktopRowList::setRows(QStringList keys, const QList<int> &heights)
{
    keys_ = std::move(keys);
    heights_ = heights;
    tops_.clear();
    tops_.reserve(heights_.size());
    int y = 0;
    for (int h : heights_) {
        tops_ << y;
        y += h;
    }
    total_ = y;
    if (!hovered_.isEmpty() && !keys_.contains(hovered_))
        setHovered(-1);
    // An empty list keeps a height of 1.
    setFixedHeight(std::max(total_, 1));
    update();
}

QRect DesktopRowList::rowRect(int row) const
{
    // Index -1 gives an empty rectangle; setHovered relies on that, as updating an empty rectangle
    // repaints nothing.
    if (row < 0 || row >= tops_.size())
        return {};
    return QRect(0, tops_.at(row), width(), heights_.at(row));
}

double DesktopRowList::hoverLevel(int row) const
{
    return row >= 0 && row < keys_.size() ? hoverFade_->level(keys_.at(row)) : 0.0;
}

// Finds the first top beyond y and steps back one. With tops 0, 30, 80, y 30 gives row 1 and so
// does y 79. The bounds check guarantees that there is a row to step back to; where a row of
// height 0 shares its top with the next, the later one wins.
int DesktopRowList::rowAt(QPoint pos) const
{
    if (pos.y() < 0 || pos.y() >= total_ || pos.x() < 0 || pos.x() >= width())
        return -1;
    const auto it = std::upper_bound(tops_.cbegin(), tops_.cend(), pos.y());
    return int(it - tops_.cbegin()) - 1;
}

void DesktopRowList::paintEvent(QPaintEvent *event)
{
    if (!hooks_.paint)
        return;
    QPainter p(this);
    paintRows(p, event->rect(), width());
}

void DesktopRowList::paintRows(QPainter &p, const QRect &clip, int width)
{
    p.setRenderHint(QPainter::Antialiasing);
    const auto first = std::upper_bound(tops_.cbegin(), tops_.cend(), clip.top());
    // Begins at the row that holds the clip's top edge and stops at the first one below the clip.
    // With tops 0, 30, 80 and a clip from 40 to 70, only row 1 is painted. The max covers a clip
    // that starts above the list.
    for (int i = std::max(0, int(first - tops_.cbegin()) - 1); i < tops_.size(); ++i) {
        const QRect r(0, tops_.at(i), width, heights_.at(i));
        if (r.top() > clip.bottom())
            break;
        // Saved for each row, so a pen, font or clip set by the hook does not carry over into the
        // next one.
        p.save();
        hooks_.paint(p, i, r, keys_.at(i) == hovered_);
        p.restore();
    }
}

// The picture is thrown away; what counts is what the row painters leave in their caches, which
// the first real paint then finds ready. It runs the same paintRows as paintEvent, so both ask for
// the same things.
void DesktopRowList::paintAhead(int top, int height, int width)
{
    if (!hooks_.paint || width <= 0 || height <= 0 || tops_.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    QPixmap scratch(QSize(width, height) * dpr);
    scratch.setDevicePixelRatio(dpr);
    // Opaque, like the window's backing store, so glyphs are cached in the
    // form the real paint draws them.
    scratch.fill(palette().color(QPalette::Base));
    QPainter p(&scratch);
    // Moves the row at top to the scratch picture's upper edge, while the clip passed on stays in
    // list coordinates.
    p.translate(0, -top);
    paintRows(p, QRect(0, top, width, height), width);
}

void DesktopRowList::setHovered(int row)
{
    // An empty key means no row is hovered.
    const QString key = row >= 0 ? keys_.at(row) : QString();
    // Moves within one row end here, so they neither restart the tooltip timer nor repaint.
    if (key == hovered_)
        return;
    const int old = int(keys_.indexOf(hovered_));
    if (!hovered_.isEmpty())
        hoverFade_->setTarget(hovered_, false);
    hovered_ = key;
    if (!key.isEmpty())
        hoverFade_->setTarget(key, true);
    // Only the row left and the row entered are repainted; either may be -1.
    update(rowRect(old));
    update(rowRect(row));
    // Without a clickable hook every row counts as clickable; mouseReleaseEvent applies the same
    // rule.
    const bool clickable = row >= 0 && (!hooks_.clickable || hooks_.clickable(row));
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    tipTimer_->stop();
    if (row >= 0 && hooks_.toolTip)
        tipTimer_->start(std::chrono::milliseconds(kToolTipDelayMs));
    else
        QToolTip::hideText();
}

void DesktopRowList::mouseMoveEvent(QMouseEvent *event)
{
    lastPos_ = event->position().toPoint();
    setHovered(rowAt(lastPos_));
}

void DesktopRowList::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(-1);
}

void DesktopRowList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position().toPoint());
    if (row < 0 || (hooks_.clickable && !hooks_.clickable(row)) || !hooks_.tap)
        return;
    // The tap may rebuild the rows and the hooks' owner: run a copy.
    const auto tap = hooks_.tap;
    tap(row);
}

bool DesktopRowList::event(QEvent *event)
{
    // Tooltips come from the resting-pointer timer, not Qt's own delay.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QWidget::event(event);
}

namespace {

// The initial on its colour, drawn once per look: a long list shows many
// members with the same letter and colour, and shaping the letter and
// filling the circle again for each costs more than the rest of the row.
QPixmap initialAvatar(QSizeF size, const QColor &fill, const QString &initial, const QFont &font, qreal dpr)
{
    // The pixmap cache is shared by the whole application, so the key carries a prefix and
    // everything that changes the pixels. Leave one out and a differently coloured or sized avatar
    // would come back.
    const QString key = QStringLiteral("zuno-initial|%1|%2|%3|%4x%5|%6")
                            .arg(initial, fill.name(QColor::HexArgb), font.key())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    return cachedPixmap(key, size, dpr, [&](QPainter &p) {
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box(QPointF(0, 0), size);
        QPainterPath circle;
        circle.addEllipse(box);
        p.fillPath(circle, fill);
        p.setFont(font);
        p.setPen(Qt::white);
        drawPlainText(p, box, Qt::AlignCenter, initial);
    });
}

} // namespace

AvatarPainter::AvatarPainter(ProviderContainer &container, QWidget *owner) : container_(container), owner_(owner) {}

// Timer callbacks and loads in flight can outlive the painter. They hold their own copy of the
// shared flag and stop when it reads false, before touching a member.
AvatarPainter::~AvatarPainter()
{
    *alive_ = false;
}

void AvatarPainter::paint(QPainter &p, const QRectF &box, const QString &userId, const QString &name,
                          const std::optional<QString> &avatarId, const QString &initial)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QString url;
    if (avatarId && !avatarId->isEmpty())
        url = container_.get(instanceConfigProvider).peek().fileUrl(QStringLiteral("avatars"), *avatarId);
    // An empty URL skips the lookup and goes straight to the initial.
    const auto it = url.isEmpty() ? pictures_.cend() : pictures_.constFind(url);
    if (it != pictures_.cend() && !it->isNull()) {
        // Cut round and scaled once per size: a clip path and a scaled image on
        // every paint cost more than the rest of the row.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QString key = url + QLatin1Char('|') + QString::number(box.width()) + QLatin1Char('x') +
                            QString::number(box.height()) + QLatin1Char('|') + QString::number(dpr);
        // The first use of a key creates a null pixmap in the map, which is filled in place
        // through the reference. The key holds size and pixel ratio, so one avatar shown at two
        // sizes is cut twice.
        QPixmap &round = rounded_[key];
        if (round.isNull()) {
            // Allocated in device pixels but drawn in logical ones: a box of 36 at a ratio of 1.5
            // needs 54.
            round = QPixmap((box.size() * dpr).toSize());
            round.setDevicePixelRatio(dpr);
            round.fill(Qt::transparent);
            QPainter q(&round);
            q.setRenderHint(QPainter::Antialiasing);
            const QRectF local(QPointF(0, 0), box.size());
            QPainterPath circle;
            circle.addEllipse(local);
            q.setClipPath(circle);
            // Covers the circle and crops the longer side evenly: 128 by 96 in a box of 36 becomes
            // 48 by 36, drawn from x -6.
            const QSize s = it->size().scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding);
            q.drawImage(QRectF(local.center().x() - s.width() / 2.0, local.center().y() - s.height() / 2.0,
                               s.width(), s.height()),
                        *it);
        }
        p.drawPixmap(box.topLeft(), round);
    } else {
        QFont f = p.font();
        // A box 40 tall gives a 16 pixel letter; the floor of 8 takes over for boxes under 20.
        f.setPixelSize(std::max(8, int(box.height() * 0.42)));
        f.setBold(true);
        p.drawPixmap(box.topLeft(), initialAvatar(box.size(), avatarColor(userId),
                                                  initial.isEmpty() ? avatarInitial(name) : initial, f,
                                                  p.device()->devicePixelRatioF()));
        // Marked as asked when queued, so repaints during the load do not ask again. A load that
        // returns nothing is not repeated either, and the initial stays.
        if (!url.isEmpty() && !asked_.contains(url)) {
            asked_.insert(url);
            // Asked once the paint is done: the image cache reads its disk
            // store and sends requests before it first waits.
            if (pending_.isEmpty())
                QTimer::singleShot(0, owner_, [this, alive = alive_] {
                    if (*alive)
                        loadPending();
                });
            // Only the first URL of a batch finds the list empty and starts the timer; the others
            // join it and go out together.
            pending_ << url;
        }
    }
    p.restore();
}

void AvatarPainter::loadPending()
{
    // Emptied before any load starts, so a URL queued while these run finds an empty list and
    // starts a new timer.
    const QStringList urls = std::exchange(pending_, {});
    for (const QString &url : urls)
        detach(load(url), QStringLiteral("[avatar]"));
}

QCoro::Task<> AvatarPainter::load(QString url)
{
    // Copies kept in the coroutine, because after the wait the painter and its owner may both be
    // gone. They are tested before pictures_ is touched.
    auto alive = alive_;
    QPointer<QWidget> owner(owner_);
    QImage image = co_await container_.get(imageCacheProvider).load(url, QSize(128, 128));
    if (!*alive || !owner || image.isNull())
        co_return;
    pictures_.insert(url, image);
    // The repaint finds the picture in pictures_ and draws it in place of the initial.
    owner->update();
}

// The key must cover everything the paint callback depends on, including size and pixel ratio,
// since nothing is added to it here. QPixmapCache may drop entries at its limit, so the callback
// has to be able to draw the picture again at any time.
QPixmap cachedPixmap(const QString &key, QSizeF size, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap((size * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // Painting must be finished before the pixmap is shared with the cache and returned.
    p.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void paintPresenceDot(QPainter &p, QPointF centre, qreal radius, const QColor &fill, const QColor &ring,
                      qreal ringWidth)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The ring's pen lies half outside the circle, which adds ringWidth to the diameter; 2 more
    // leave room for smoothed edges. Radius 5 with a ring of 2 gives 14.
    const qreal side = std::ceil(2 * radius + ringWidth + 2);
    const QString key = QStringLiteral("zuno-dot|%1|%2|%3|%4|%5")
                            .arg(fill.name(QColor::HexArgb), ring.name(QColor::HexArgb))
                            .arg(radius)
                            .arg(ringWidth)
                            .arg(dpr);
    const QPixmap dot = cachedPixmap(key, QSizeF(side, side), dpr, [&](QPainter &q) {
        // A QPen of width 0 would still draw a one-pixel line, so no ring needs NoPen.
        q.setPen(ringWidth > 0 ? QPen(ring, ringWidth) : QPen(Qt::NoPen));
        q.setBrush(fill);
        q.drawEllipse(QPointF(side / 2, side / 2), radius, radius);
    });
    p.drawPixmap(QPointF(centre.x() - side / 2, centre.y() - side / 2), dot);
}

// For text that repeats in the same look: it is shaped once and copied afterwards. The text is not
// elided here, so the caller must pass a size it fits.
QPixmap cachedTextPixmap(const QString &text, const QFont &font, const QColor &color, QSize size, qreal dpr,
                         int align)
{
    const QString key = QStringLiteral("zuno-text|%1|%2|%3|%4x%5|%6|%7")
                            .arg(text, font.key(), color.name(QColor::HexArgb))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(align);
    return cachedPixmap(key, size, dpr, [&](QPainter &p) {
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRect(QPoint(0, 0), size), align, text);
    });
}

void paintCountBadge(QPainter &p, QPointF centre, const QString &text, const QColor &fill, const QFont &font)
{
    p.save();
    // Set before measuring, as fontMetrics answers for the painter's current font.
    p.setFont(font);
    const qreal h = 18;
    // Never narrower than tall, so a short text sits in a circle: an advance of 7 gives 18, while
    // one of 22 gives a pill 32 wide.
    const qreal w = std::max<qreal>(h, p.fontMetrics().horizontalAdvance(text) + 10);
    const QRectF pill(centre.x() - w / 2, centre.y() - h / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, h / 2, h / 2);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

} // namespace zuno

#include "moc_desktop_row_list.cpp"
