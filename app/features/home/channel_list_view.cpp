/*
 * Paints group headers and channel tiles as rows of a single widget and turns mouse input on them
 * into callbacks. setRows stores the rows and relayout derives their top edges and the total
 * height; painting and hit testing both read those, so the three must change together. A press
 * remembers its row index, which the hold timer, a move, a release or new rows then use up or
 * cancel. A toggle is only reported: a group opens or closes here once setRows brings the new
 * rows.
 */
#include "features/home/channel_list_view.h"

#include "core/platform/clock.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "features/desktop/desktop_row_list.h"
#include "features/home/home_badges.h"
#include "core/base/provider_container.h"

#include <QMouseEvent>
#include <QPainter>

namespace zuno {

ChannelListView::ChannelListView(ProviderContainer &container, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), cb_(std::move(callbacks)),
      holdTimer_(container.clock().createTimer()), arrows_(std::make_unique<RowFader>(this, kArrowTurnMs))
{
    setObjectName(QStringLiteral("channelList"));
    setMouseTracking(false);
    holdTimer_->setSingleShot(true);
    connect(holdTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (pressed_ < 0 || pressed_ >= rows_.size())
            return;
        // Set whether or not a callback follows, so the release that ends this hold is not also
        // taken as a tap.
        holdFired_ = true;
        // Copied, because a callback that ends in setRows would replace the list this row lives
        // in.
        const ChannelRow row = rows_.at(pressed_);
        if (row.kind == ChannelRow::Kind::Tile) {
            if (cb_.longPress)
                cb_.longPress(row, pressGlobal_);
        } else if (row.canAdd && cb_.manage) {
            cb_.manage(row);
        }
    });
    // A repaint is enough, since row heights depend on a row's kind and subtitle and not on the
    // theme.
    theme_.bind(this, [this] { update(); });
}

ChannelListView::~ChannelListView() = default;

void ChannelListView::setRows(QList<ChannelRow> rows)
{
    rows_ = std::move(rows);
    // Closed groups aim for level 1 and open ones for 0. The level is kept by group key, not by
    // index, so an arrow goes on turning when its header moves to another position.
    for (const ChannelRow &row : std::as_const(rows_))
        if (row.kind == ChannelRow::Kind::Header)
            arrows_->setTarget(row.key, !row.open);
    // The old index could now mean a different row. Dropping it makes the release of a press begun
    // before the change do nothing.
    pressed_ = -1;
    holdTimer_->stop();
    relayout();
    update();
}

int ChannelListView::heightOf(const ChannelRow &row) const
{
    if (row.kind == ChannelRow::Kind::Header)
        return kHeaderHeight;
    return subtitle(row).isEmpty() ? kTileHeight : kTileWithSubtitle;
}

// Stacks the rows from 0 down. Heights of 30, 40 and 40, for example, give tops 0, 30 and 70 and a
// total of 110. The tops stay in ascending order, which the binary search in rowAt relies on.
void ChannelListView::relayout()
{
    tops_.clear();
    int y = 0;
    for (const ChannelRow &r : std::as_const(rows_)) {
        tops_ << y;
        y += heightOf(r);
    }
    total_ = y;
    setFixedHeight(total_);
    updateGeometry();
}

QSize ChannelListView::sizeHint() const
{
    return {240, total_};
}

QRect ChannelListView::rowRect(int index) const
{
    if (index < 0 || index >= rows_.size())
        return {};
    return QRect(0, tops_.at(index), width(), heightOf(rows_.at(index)));
}

// The full height of the row, so the clickable area is larger than the plus drawn at its centre.
QRect ChannelListView::addRect(int index) const
{
    const QRect r = rowRect(index);
    return QRect(r.right() - 36, r.top(), 36, r.height());
}

int ChannelListView::rowAt(QPoint pos) const
{
    if (pos.y() < 0 || pos.y() >= total_)
        return -1;
    // Finds the first top below the point and steps back one. With tops 0, 30 and 70, y = 30 gives
    // row 1 and y = 75 gives row 2. The check above rules out a result before the first row, and
    // with no rows it rejects every point.
    const auto it = std::upper_bound(tops_.cbegin(), tops_.cend(), pos.y());
    return int(it - tops_.cbegin()) - 1;
}

// The order decides: unread messages show even on a muted channel, while muting hides the head
// count. A muted voice channel with 4 people and nothing unread gets an empty text, which lets
// paintTile draw the muted icon instead.
QString ChannelListView::trailingText(const ChannelRow &row)
{
    if (row.unread > 0)
        return countBadgeText(row.unread);
    if (row.muted)
        return {};
    if (row.channel.isVoice() && !row.occupants.isEmpty())
        return QString::number(row.occupants.size()) + QStringLiteral("人");
    return {};
}

double ChannelListView::arrowAngle(const QString &groupKey) const
{
    // Level 0 gives 0 degrees and level 1 gives -90, a counterclockwise turn in Qt that swings the
    // downward arrow to the right; halfway through it stands at -45.
    return -90.0 * arrows_->level(groupKey);
}

// The people in a voice channel take precedence over the message preview. Whether this is empty
// also sets the tile's height, so a change in either needs a new relayout.
QString ChannelListView::subtitle(const ChannelRow &row)
{
    if (row.channel.isVoice() && !row.occupants.isEmpty())
        return row.occupants.join(QStringLiteral("、"));
    return row.preview.value_or(QString());
}

void ChannelListView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // rowAt gives -1 for a point outside the rows, hence the lower bound of 0. From there only
    // rows touching the exposed area are painted.
    const int first = std::max(0, rowAt(event->rect().topLeft()));
    for (int i = first; i < rows_.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() > event->rect().bottom())
            break;
        if (rows_.at(i).kind == ChannelRow::Kind::Header)
            paintHeader(p, rows_.at(i), r, i);
        else
            paintTile(p, rows_.at(i), r);
    }
}

void ChannelListView::paintHeader(QPainter &p, const ChannelRow &row, const QRect &r, int index)
{
    const auto &c = theme_.colors();
    p.setPen(c.onSurfaceVariant);
    const QFont font = theme_.font(12, QFont::DemiBold);
    // The arrow points down while open, a quarter turn to the right while closed.
    const QPointF centre(r.left() + 16, r.center().y() + 0.5);
    // Moves the origin to the arrow's centre first, so the rotation turns it in place.
    p.save();
    p.translate(centre);
    p.rotate(arrowAngle(row.key));
    paintIcon(p, Icon::ChevronDown, QRectF(-9, -9, 18, 18), c.onSurfaceVariant);
    p.restore();
    const int right = row.canAdd ? addRect(index).left() : r.right() - 8;
    text_.draw(p, QRect(r.left() + 26, r.top(), right - r.left() - 26, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               row.title, font);
    if (row.canAdd)
        paintIcon(p, Icon::Plus, QRectF(QPointF(addRect(index).center()) - QPointF(9.5, 9.5), QSizeF(20, 20)),
                  c.onSurfaceVariant);
}

void ChannelListView::paintTile(QPainter &p, const ChannelRow &row, const QRect &r)
{
    const auto &c = theme_.colors();
    const QRect box = r.adjusted(6, 2, -6, -2);
    if (row.inCall) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(c.primary, 0.12));
        p.drawRoundedRect(box, 8, 8);
    }
    const bool emphasis = row.unread > 0;
    const QColor text = emphasis ? c.onSurface : withAlpha(c.onSurfaceVariant, 0.85);
    // Centred in the first line's height (the tile height less the 2 px inset above and below),
    // not in the whole box, so that icon, badge and name stay level when a subtitle makes the tile
    // taller.
    paintIcon(p, row.channel.isVoice() ? Icon::Speaker : Icon::Hash,
              QRectF(box.left() + 6, box.top() + (kTileHeight - 4 - 20) / 2.0, 22, 20), text);
    const QString trailing = trailingText(row);
    int right = box.right() - 8;
    const QFont small = theme_.font(11, QFont::Bold);
    if (!trailing.isEmpty()) {
        // At least as wide as it is high: a 7 px digit would give 17, is raised to 20, and with a
        // corner radius of 10 becomes a circle.
        const int w = std::max(20, text_.width(trailing, small) + 10);
        const QRect pill(right - w, box.top() + (kTileHeight - 4 - 20) / 2, w, 20);
        p.setPen(Qt::NoPen);
        if (emphasis) {
            p.setBrush(c.error);
            p.drawRoundedRect(pill, 10, 10);
            p.setPen(Qt::white);
        } else {
            p.setBrush(withAlpha(c.primary, 0.15));
            p.drawRoundedRect(pill, 10, 10);
            p.setPen(c.primary);
        }
        text_.draw(p, pill, Qt::AlignCenter, trailing, small, false);
        right = pill.left() - 6;
    } else if (row.muted) {
        paintIcon(p, Icon::SpeakerOff, QRectF(right - 18, box.top() + (kTileHeight - 4 - 18) / 2.0, 18, 18),
                  c.onSurfaceVariant);
        // The icon's 18 px plus a gap of 8, so the name stops short of it.
        right -= 26;
    }
    const int left = box.left() + 34;
    p.setPen(text);
    const QRect nameRect(left, box.top(), right - left, kTileHeight - 4);
    text_.draw(p, nameRect, Qt::AlignVCenter | Qt::AlignLeft, row.channel.name(),
               theme_.font(15, emphasis ? QFont::Bold : QFont::Normal));
    const QString sub = subtitle(row);
    if (!sub.isEmpty()) {
        const bool voiceLine = row.channel.isVoice() && !row.occupants.isEmpty();
        p.setPen(voiceLine ? c.primary : c.onSurfaceVariant);
        QRect subRect(left, box.top() + kTileHeight - 14, right - left, 18);
        if (voiceLine) {
            paintIcon(p, Icon::Mic, QRectF(subRect.left(), subRect.top() + 2, 14, 14), c.primary);
            subRect.setLeft(subRect.left() + 17);
        }
        // One line: outside text is drawn as plain text, its line breaks flattened.
        text_.draw(p, subRect, Qt::AlignVCenter | Qt::AlignLeft, sub, theme_.font(12));
    }
}

void ChannelListView::mousePressEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position().toPoint());
    pressed_ = i;
    holdFired_ = false;
    // Kept for the hold timer, whose callback has no mouse event to take a position from.
    pressGlobal_ = event->globalPosition().toPoint();
    if (i < 0)
        return;
    if (event->button() == Qt::RightButton) {
        // A right click acts at once as a hold would. It also ends a left press still in progress:
        // the timer stops, and the flag makes the later left release do nothing.
        holdTimer_->stop();
        holdFired_ = true;
        const ChannelRow row = rows_.at(i);
        if (row.kind == ChannelRow::Kind::Tile) {
            if (cb_.longPress)
                cb_.longPress(row, pressGlobal_);
        } else if (row.canAdd && cb_.manage) {
            cb_.manage(row);
        }
        return;
    }
    if (event->button() == Qt::LeftButton)
        holdTimer_->start(std::chrono::milliseconds(kLongPressMs));
}

void ChannelListView::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the row cancels the press for good; coming back neither restarts the hold nor allows
    // a tap. Movement within the row is ignored.
    if (pressed_ >= 0 && rowAt(event->position().toPoint()) != pressed_) {
        holdTimer_->stop();
        pressed_ = -1;
    }
}

void ChannelListView::mouseReleaseEvent(QMouseEvent *event)
{
    holdTimer_->stop();
    const int i = rowAt(event->position().toPoint());
    // Cleared before any callback runs and on every path out, so no press outlives its release.
    const int pressed = std::exchange(pressed_, -1);
    if (event->button() != Qt::LeftButton || holdFired_ || i < 0 || i != pressed)
        return;
    const ChannelRow row = rows_.at(i);
    if (row.kind == ChannelRow::Kind::Tile) {
        if (cb_.tap)
            cb_.tap(row);
        return;
    }
    // The point of release decides, not that of the press: pressing the title and letting go over
    // the plus adds, and the reverse toggles the group.
    if (row.canAdd && addRect(i).contains(event->position().toPoint())) {
        if (cb_.add)
            cb_.add(row);
        return;
    }
    if (cb_.toggle)
        cb_.toggle(row);
}

} // namespace zuno

#include "moc_channel_list_view.cpp"
