/*
 * Shows a conversation with its newest message at the bottom and lays out only the rows near the
 * viewport. A position is held as one anchor row plus the y of its bottom edge, or as
 * followNewest_, and placeRows derives the other placed rows from that. Scrolling, model signals,
 * resizes and content changes adjust the anchor or the cached entries, then call relayout; off the
 * newest end, reanchor usually follows. Rows in placed_ are model indexes, so relayout must run
 * after a model change before they are read. Painting and mouse handling work from placed_ and the
 * per-message geometry cache.
 */
#include "features/chat/message_list_view.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "features/chat/message_hover_toolbar.h"
#include "features/chat/message_list_model.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zuno {

namespace {
constexpr int kAboveMargin = 260; // laid out above the viewport at least, for the oldest-end test
constexpr int kWalkLimit = 400;   // rows summed for the offset before estimating the rest
constexpr int kMoveSlop = 8;
// Entries are trimmed only once the cache passes kCacheLimit, and then down to those within
// kCacheKeepRows of the anchor, so trimming does not run on every insert.
constexpr std::size_t kCacheLimit = 4000;
constexpr int kCacheKeepRows = 1500;
constexpr int kHoverFadeMs = 120;
constexpr int kHighlightFadeMs = 300;

// Packs the five item flags that a cached geometry is keyed by, one bit each, so a changed flag
// shows up as a changed number. A compact row with a reply gives 2 | 16 = 18. A new flag that
// affects the layout needs its own bit here, or stale geometry stays in use.
quint32 itemKeyOf(const MessageItem &item)
{
    return quint32(item.newDay) | quint32(item.compact) << 1 | quint32(item.unreadDivider) << 2 |
           quint32(item.blocked) << 3 | quint32(item.replyTo != nullptr) << 4;
}

// Scrolls from `from` pixels away to none over `ms`: `apply` is called with
// what is left, now and at every step (none at the end). The animation is made
// on first use and kept; the handlers of its last run are dropped.
void animateScroll(QVariantAnimation *&anim, QObject *owner, int ms, QEasingCurve::Type curve, double from,
                   const std::function<void(double)> &apply, const std::function<void()> &finished = {})
{
    if (!anim) {
        anim = new QVariantAnimation(owner);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
    }
    // Drops the handlers of the previous run, which captured another target; left connected, they
    // would move the anchor against the new ones.
    anim->disconnect(owner);
    anim->setDuration(ms);
    anim->setEasingCurve(curve);
    // At from = 600 and an eased t of 0.25, 450 pixels are left. The last step passes an exact
    // 0.0, which scrollToNewest tests for to start following again.
    QObject::connect(anim, &QVariantAnimation::valueChanged, owner, [apply, from](const QVariant &v) {
        const double t = v.toDouble();
        apply(t >= 1.0 ? 0.0 : from * (1.0 - t));
    });
    if (finished)
        QObject::connect(anim, &QVariantAnimation::finished, owner, finished);
    apply(from);
    anim->start();
}
} // namespace

MessageListView::MessageListView(Theme &theme, Clock &clock, MessageListModel &model, QWidget *parent)
    : QAbstractScrollArea(parent), theme_(theme), clock_(clock), model_(model)
{
    setObjectName(QStringLiteral("MessageListView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    contentContext_.theme = &theme;

    toolbar_ = new MessageHoverToolbar(theme, clock, viewport());
    toolbar_->hide();
    // Looks the message up by id at each click, since a stored pointer or row would not survive
    // model changes. It gives null once the message has gone.
    auto hovered = [this]() -> const StoatMessage * {
        return hoveredId_ ? model_.find(*hoveredId_) : nullptr;
    };
    connect(toolbar_, &MessageHoverToolbar::replyClicked, this, [this, hovered] {
        if (auto *m = hovered(); m && callbacks_.onReply && !m->systemType() && !m->pending() && !m->failed())
            callbacks_.onReply(*m);
    });
    connect(toolbar_, &MessageHoverToolbar::likeClicked, this, [this, hovered] {
        if (auto *m = hovered(); m && callbacks_.onReact)
            callbacks_.onReact(*m, QStringLiteral("👍"));
    });
    connect(toolbar_, &MessageHoverToolbar::copyClicked, this, [this, hovered] {
        auto *m = hovered();
        if (!m)
            return;
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(m->content());
        showSnackBar(this, QStringLiteral("已复制"), snack::brief);
    });
    connect(toolbar_, &MessageHoverToolbar::moreClicked, this, [this, hovered] {
        auto *m = hovered();
        if (!m || !callbacks_.onActions)
            return;
        // The row's top-right corner on the screen.
        std::optional<QPoint> anchor;
        if (auto r = rowRect(model_.rowOf(m->id())))
            anchor = viewport()->mapToGlobal(QPoint(r->left(), r->top())) + QPoint(r->width(), 0);
        callbacks_.onActions(*m, anchor);
    });

    longPress_ = clock.createTimer();
    longPress_->setSingleShot(true);
    // The press counts as used even when its message has vanished or takes no actions, so the
    // release that follows is not handled as a click.
    connect(longPress_.get(), &ClockTimer::timeout, this, [this] {
        if (!pressId_)
            return;
        const StoatMessage *m = model_.find(*pressId_);
        longPressFired_ = true;
        if (m && !m->systemType() && callbacks_.onActions)
            callbacks_.onActions(*m, std::nullopt);
    });

    // Fades are looks, not rules: they run on real time even under a test clock.
    fadeClock_.start();
    spinner_ = new SpinnerTicker(this);
    fadeTicker_ = new QVariantAnimation(this);
    fadeTicker_->setStartValue(0.0);
    fadeTicker_->setEndValue(1.0);
    fadeTicker_->setDuration(1000);
    // The animated value is not read: the endless loop only provides ticks, and tickFades stops it
    // when no fade is moving.
    fadeTicker_->setLoopCount(-1);
    connect(fadeTicker_, &QVariantAnimation::valueChanged, this, [this] { tickFades(); });

    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); });
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) { onDataChanged(a.row(), b.row()); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { onModelReset(); });

    // Handles bar moves made by the user; those made by syncScrollBar are skipped through
    // syncingBar_, or the two would drive each other.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (syncingBar_)
            return;
        // The bar counts from the oldest end and the scroll offset from the newest, hence the
        // subtraction. With a maximum of 5000 and a value of 4800, the desired offset is 200.
        const double desired = maxScrollOffset() - value;
        const double delta = desired - scrollOffset();
        const int h = viewport()->height();
        // Moving further than three screens by pixels would measure the rows in between. Instead a
        // row is picked from the average height: an offset of 12000 at an average of 60 gives row
        // 200, whose bottom is put at the viewport's lower padding line.
        if (std::abs(delta) > 3.0 * h && model_.size() > 0) {
            // A long drag: go by the estimate straight to a row.
            const int row = std::clamp(int(std::lround(desired / avgHeight_)), 0, model_.size() - 1);
            anchorId_ = model_.at(row).id();
            anchorRowHint_ = row;
            anchorBottom_ = h - kPadding;
            followNewest_ = false;
            relayout();
            reanchor();
            syncScrollBar();
            viewport()->update();
            placeToolbar();
            emit scrolled();
        } else {
            scrollByPixels(delta);
        }
    });
    theme.bind(this, [this] { viewport()->update(); });
}

MessageListView::~MessageListView() = default;

// Counts the loading spinner as one extra row at index model_.size(), past the oldest message.
// Code that takes a row from placed_ must therefore check it against model_.size() before asking
// the model. An empty list shows no spinner row.
int MessageListView::rowCount() const
{
    return model_.size() + (loadingMore_ && model_.size() > 0 ? 1 : 0);
}

int MessageListView::contentWidth() const
{
    return std::max(120, viewport()->width());
}

void MessageListView::contextChanged()
{
    // shownHighlight_ remembers which id the fades were last started for, so calls that change
    // other parts of the context do not restart them.
    if (context_.highlightedId != shownHighlight_) {
        // The tint comes and goes over 300 ms.
        if (shownHighlight_)
            startFade(highlightFades_, *shownHighlight_, false, kHighlightFadeMs);
        if (context_.highlightedId)
            startFade(highlightFades_, *context_.highlightedId, true, kHighlightFadeMs);
        shownHighlight_ = context_.highlightedId;
    }
    // Item flags (dividers, blocked, highlight) may change heights.
    relayout();
    if (!followNewest_)
        reanchor();
    placeToolbar();
    viewport()->update();
}

void MessageListView::setContentContext(MessageContentContext ctx)
{
    if (!ctx.theme)
        ctx.theme = &theme_;
    contentContext_ = std::move(ctx);
    ++contentGeneration_;
    // The cached contents were built with the previous context, so they are dropped and rebuilt as
    // rows are laid out again.
    entries_.clear();
    relayout();
    if (!followNewest_)
        reanchor();
    syncScrollBar();
    viewport()->update();
}

void MessageListView::setLoadingMore(bool on)
{
    if (loadingMore_ == on)
        return;
    loadingMore_ = on;
    relayout();
    viewport()->update();
}

// Returns the cache entry of a row, building its content when there is none or when the model's
// revision has moved on. Every replaced message is picked up here, so the model's change signals
// need not say which entry is stale.
MessageListView::Entry &MessageListView::entryFor(int row)
{
    const StoatMessage &m = model_.at(row);
    const quint32 rev = model_.revisionAt(row);
    Entry &e = entries_[m.id()];
    if (!e.content || e.revision != rev) {
        e.revision = rev;
        // A width of -1 matches no real width, so geometryOf lays the row out again and counts it
        // as a new measurement.
        e.width = -1;
        e.content = std::make_unique<MessageContent>(m, contentContext_);
        const QString id = m.id();
        MessageContent *content = e.content.get();
        connect(content, &MessageContent::repaintNeeded, viewport(), qOverload<>(&QWidget::update));
        // The entry is found again by id and its content compared, because the entry may have been
        // trimmed or its content rebuilt since. Raising the generation makes the geometry stale
        // but keeps the content itself.
        connect(content, &MessageContent::changed, this, [this, id, content] {
            auto it = entries_.find(id);
            if (it == entries_.end() || it->second.content.get() != content)
                return;
            ++it->second.contentGeneration;
            relayout();
            if (!followNewest_)
                reanchor();
            syncScrollBar();
            viewport()->update();
            placeToolbar();
        });
    }
    return e;
}

bool MessageListView::loadsPending() const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const auto &e) { return e.second.content && e.second.content->loadsPending(); });
}

MessageContent *MessageListView::contentOf(int row)
{
    if (row < 0 || row >= model_.size())
        return nullptr;
    return entryFor(row).content.get();
}

// Builds the row's flags anew on each call, so they follow the current context and model;
// geometryOf then compares their key with the cached one.
MessageItem MessageListView::itemAt(int row) const
{
    const ItemContext ctx{model_, context_.unreadSince, context_.highlightedId, context_.revealedBlocked,
                          context_.blockedUsers, context_.selfId};
    return buildItem(ctx, row);
}

// Returns the row's layout, in coordinates relative to the row's top, from the cache while width,
// flags and content generation still match. The reference points into the cache entry, so it must
// not be kept across a reset or a trim.
const RowGeometry &MessageListView::geometryOf(int row)
{
    Entry &e = entryFor(row);
    const int w = contentWidth();
    const MessageItem item = itemAt(row);
    const quint32 key = itemKeyOf(item);
    if (e.width != w || e.itemKey != key || e.geometryGeneration != e.contentGeneration) {
        const bool fresh = e.width < 0;
        const StoatMessage &m = model_.at(row);
        e.geometry = MessageRow::layout(theme_, m, item, e.content.get(), w);
        e.width = w;
        e.itemKey = key;
        e.geometryGeneration = e.contentGeneration;
        // Only a first layout of a content feeds the average, not a repeat for another width or
        // flag. With an average of 60, a fourth row of height 100 moves it to 60 + 40 / 4 = 70.
        // The divisor stops at 500, so later rows keep some influence.
        if (fresh) {
            ++measured_;
            avgHeight_ += (e.geometry.height - avgHeight_) / double(std::min<qint64>(measured_, 500));
        }
    }
    return e.geometry;
}

int MessageListView::heightOf(int row)
{
    if (row >= model_.size())
        return kSpinnerItemHeight;
    return geometryOf(row).height;
}

double MessageListView::estimatedHeightOf(int row) const
{
    // A height measured before (at this width) or the running average: never
    // a new layout, so nothing is built, read or fetched for it.
    const auto it = entries_.find(model_.at(row).id());
    if (it != entries_.end() && it->second.width == contentWidth())
        return it->second.geometry.height;
    return avgHeight_;
}

// Places the rows and then starts loads for them. A load that changes a row's content at once can
// change its height, so the rows are placed a second time in that case.
void MessageListView::relayout()
{
    placeRows();
    // Rows within a screen of the viewport start their pictures and previews;
    // not while a jump glides past rows on its way.
    if (!holdLoads_ && startLoadsNear())
        placeRows();
}

// Starts the loads of placed rows that have not begun them, and returns whether a height may have
// changed. It walks placed_, so placeRows must have run for the current model.
bool MessageListView::startLoadsNear()
{
    bool changed = false;
    QList<int> started;
    for (const Placed &p : placed_) {
        if (p.row >= model_.size())
            continue;
        Entry &e = entryFor(p.row);
        if (!e.content || e.content->loadsStarted())
            continue;
        if (e.content->startLoads()) {
            ++e.contentGeneration;
            changed = true;
        }
        started << p.row;
    }
    // Told once the loop is over, while the rows still stand where they started.
    for (int row : std::as_const(started))
        emit loadsStarted(row);
    return changed;
}

// Computes placed_ from the anchor: newer rows downwards, older rows upwards, each about a screen
// beyond the viewport. oldestTop_ and newestBottom_ are set only when that end of the list was
// reached, so an empty value means the end lies further off.
void MessageListView::placeRows()
{
    placed_.clear();
    oldestTop_.reset();
    newestBottom_.reset();
    const int n = rowCount();
    const int count = model_.size();
    if (count == 0)
        return;
    const double H = viewport()->height();
    int a = 0;
    // While following, row 0 is pinned to the lower padding line on each placement, so a new
    // message pushes the others up and a resize keeps the newest in view.
    if (followNewest_) {
        anchorBottom_ = H - kPadding;
    } else if (anchorId_) {
        // The id decides where the anchor is; when that message is gone, the row now standing at
        // the remembered index takes its place.
        a = model_.rowOf(*anchorId_);
        if (a < 0)
            a = std::clamp(anchorRowHint_, 0, count - 1);
    } else {
        a = std::clamp(anchorRowHint_, 0, count - 1);
    }
    anchorRowHint_ = a;
    // A shift at one end can bring in rows not yet measured or reach the other end, so placement
    // is repeated, three passes at most, until no shift is needed.
    for (int pass = 0; pass < 3; ++pass) {
        placed_.clear();
        oldestTop_.reset();
        newestBottom_.reset();
        // The anchor and everything newer, downwards.
        double bottom = anchorBottom_;
        double top = bottom - heightOf(a);
        placed_.append({a, top, int(bottom - top)});
        if (a == 0)
            newestBottom_ = bottom;
        if (a == n - 1)
            oldestTop_ = top;
        double y = bottom;
        for (int r = a - 1; r >= 0 && y < 2 * H; --r) {
            const int h = heightOf(r);
            placed_.append({r, y, h});
            y += h;
            if (r == 0)
                newestBottom_ = y;
        }
        // Older rows, upwards, with a margin above the viewport.
        y = top;
        for (int r = a + 1; r < n && y > -std::max<double>(kAboveMargin, H); ++r) {
            const int h = heightOf(r);
            y -= h;
            placed_.prepend({r, y, h});
            if (r == n - 1)
                oldestTop_ = y;
        }
        // Closes gaps at either end. If the newest row ends 30 pixels above the lower padding
        // line, everything moves down by 30. If the oldest row starts 50 below the upper padding
        // line, everything moves up by 50, but no further than the newest row's resting place. A
        // list shorter than the viewport thus sits at the bottom.
        double shift = 0;
        if (newestBottom_ && *newestBottom_ < H - kPadding) {
            shift = (H - kPadding) - *newestBottom_;
        } else if (oldestTop_ && *oldestTop_ > kPadding) {
            shift = -(*oldestTop_ - kPadding);
            if (newestBottom_)
                shift = std::max(shift, (H - kPadding) - *newestBottom_);
        }
        if (std::abs(shift) < 0.01)
            break;
        anchorBottom_ += shift;
    }
    // Reaching the newest end by any route turns following on again; half a pixel of tolerance
    // absorbs fractional positions.
    if (newestBottom_ && std::abs(*newestBottom_ - (H - kPadding)) < 0.5)
        followNewest_ = true;
    // The loops above leave the rows out of order. reanchor and the offset calculations expect the
    // newest placed row first and the oldest last.
    std::sort(placed_.begin(), placed_.end(), [](const Placed &x, const Placed &y) { return x.row < y.row; });
}

// Hands the anchor to the newest message whose top is above the lower padding line, without moving
// anything on screen. Later height changes and inserts elsewhere then leave that row still. It
// reads placed_, so it belongs after relayout; the spinner row is passed over because it has no
// id.
void MessageListView::reanchor()
{
    if (followNewest_ || placed_.isEmpty())
        return;
    const double edge = viewport()->height() - kPadding;
    const Placed *best = nullptr;
    for (const Placed &p : placed_) { // newest first
        if (p.row >= model_.size())
            continue;
        if (p.top < edge) {
            best = &p;
            break;
        }
    }
    if (!best)
        return;
    anchorId_ = model_.at(best->row).id();
    anchorRowHint_ = best->row;
    anchorBottom_ = best->top + best->height;
}

void MessageListView::syncScrollBar()
{
    // Changing the range can clamp the value and emit valueChanged as well as setValue does, so
    // the guard covers both.
    syncingBar_ = true;
    const double max = maxScrollOffset();
    const double off = scrollOffset();
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::lround(max)));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(40);
    bar->setValue(int(std::lround(max - off)));
    syncingBar_ = false;
}

// Gives how many pixels the newest row's bottom lies below its resting place; 0 means the newest
// end. It is exact when row 0 is placed and otherwise partly estimated.
double MessageListView::scrollOffset()
{
    if (model_.isEmpty())
        return 0;
    if (newestBottom_)
        return *newestBottom_ - (viewport()->height() - kPadding);
    if (placed_.isEmpty())
        return 0;
    // From the newest placed row down to row 0.
    const Placed &low = placed_.first();
    double bottom = low.top + low.height;
    int r = low.row - 1;
    // With row 600 the newest one placed, rows 599 to 200 are summed one by one and the remaining
    // 200 count as the average height each. The limit bounds the work per scroll step in a long
    // conversation.
    for (int walked = 0; r >= 0 && walked < kWalkLimit; --r, ++walked)
        bottom += estimatedHeightOf(r);
    if (r >= 0)
        bottom += (r + 1) * avgHeight_;
    return bottom - (viewport()->height() - kPadding);
}

// Gives the offset at which the oldest row would rest at the upper padding line, never below 0.
// Unplaced older rows count as the average height, so the value shifts as more of them are
// measured.
double MessageListView::maxScrollOffset()
{
    if (model_.isEmpty())
        return 0;
    double oldestTop;
    if (oldestTop_) {
        oldestTop = *oldestTop_;
    } else if (!placed_.isEmpty()) {
        const Placed &high = placed_.last();
        oldestTop = high.top - (rowCount() - 1 - high.row) * avgHeight_;
    } else {
        oldestTop = 0;
    }
    return std::max(0.0, scrollOffset() + kPadding - oldestTop);
}

// Tells whether fewer than px pixels are hidden above the upper padding line. An unplaced oldest
// row counts as not near, which is right for px up to kAboveMargin, since rows at least that far
// above the viewport are placed.
bool MessageListView::nearOldestEnd(int px)
{
    if (model_.isEmpty())
        return false;
    if (placed_.isEmpty())
        relayout();
    return oldestTop_ && kPadding - *oldestTop_ < px;
}

// Moves the content down by dy: positive goes towards older messages, negative towards newer.
// While following, a negative dy moves nothing, as the list is already at its end.
void MessageListView::scrollByPixels(double dy)
{
    if (model_.isEmpty() || dy == 0)
        return;
    if (!followNewest_ || dy > 0) {
        // Following must end before relayout, or placeRows would set anchorBottom_ back to the
        // resting line and lose dy. Row 0 becomes the anchor because that line is where it stands.
        if (followNewest_) {
            followNewest_ = false;
            anchorId_ = model_.at(0).id();
            anchorRowHint_ = 0;
        }
        anchorBottom_ += dy;
        relayout();
        reanchor();
    }
    syncScrollBar();
    viewport()->update();
    placeToolbar();
    emit scrolled();
}

void MessageListView::stopScrollAnimation()
{
    if (scrollAnim_)
        scrollAnim_->stop();
    // Stopping an animation early does not emit finished, so the hold set by scrollToRow has to be
    // released here too, or later rows would not start their loads.
    holdLoads_ = false;
}

bool MessageListView::animating() const
{
    return scrollAnim_ && scrollAnim_->state() == QAbstractAnimation::Running;
}

// Brings the row's centre to the fraction alignment of the viewport height. With a height of 800,
// alignment 0.5 and a row 100 high, its bottom comes to rest at 450, unless placeRows shifts it to
// close a gap at an end.
void MessageListView::scrollToRow(int row, double alignment, int ms)
{
    if (row < 0 || row >= model_.size())
        return;
    stopScrollAnimation();
    const double H = viewport()->height();
    const QString id = model_.at(row).id();
    const int h = heightOf(row);
    const double targetCentre = alignment * H;
    // Where the row's centre is now; far away rows start two viewports off.
    double current;
    if (auto r = rowRect(row)) {
        // QRect counts its last pixel as inside, so a row 101 high at top 0 has centre 50, and the
        // added half gives the true middle of 50.5.
        current = r->center().y() + 0.5;
    } else {
        // Older rows lie above, so an older target glides down into place and a newer one glides
        // up. Rows in between are not measured just to find the distance.
        const int a = placed_.isEmpty() ? 0 : placed_.first().row;
        current = row > a ? targetCentre - 2 * H : targetCentre + 2 * H;
    }
    const double from = current - targetCentre;
    // Captures the id rather than the row, since messages may arrive during the animation. The
    // height is the one measured at the start.
    auto apply = [this, id, h, targetCentre](double remaining) {
        anchorId_ = id;
        const int r = model_.rowOf(id);
        if (r >= 0)
            anchorRowHint_ = r;
        followNewest_ = false;
        anchorBottom_ = targetCentre + h / 2.0 + remaining;
        relayout();
        syncScrollBar();
        viewport()->update();
        placeToolbar();
        emit scrolled();
    };
    if (ms <= 0) {
        apply(0);
        reanchor();
        return;
    }
    holdLoads_ = true;
    animateScroll(scrollAnim_, this, ms, QEasingCurve::OutCubic, from, apply, [this] {
        holdLoads_ = false;
        relayout(); // now at rest: the rows around start loading
        reanchor();
        syncScrollBar();
        viewport()->update();
    });
}

void MessageListView::scrollToNewest(int ms)
{
    if (model_.isEmpty())
        return;
    stopScrollAnimation();
    const double H = viewport()->height();
    // A jump from far away starts three screens from the end: at a height of 800, an offset of
    // 10000 becomes 2400.
    const double from = std::min(scrollOffset(), 3 * H);
    const QString id = model_.at(0).id();
    auto apply = [this, id, H](double remaining) {
        // Following is off during the glide, or placeRows would pin row 0 to the end at the first
        // step.
        followNewest_ = false;
        anchorId_ = id;
        anchorRowHint_ = 0;
        anchorBottom_ = H - kPadding + remaining;
        relayout();
        if (remaining <= 0.0)
            followNewest_ = true;
        syncScrollBar();
        viewport()->update();
        placeToolbar();
        emit scrolled();
    };
    if (ms <= 0 || from <= 0) {
        apply(0);
        return;
    }
    animateScroll(scrollAnim_, this, ms, QEasingCurve::OutQuad, from, apply);
}

// Gives the row's rectangle in viewport coordinates, or nothing when the row is not placed, even
// if it is loaded.
std::optional<QRect> MessageListView::rowRect(int row)
{
    for (const Placed &p : placed_)
        if (p.row == row)
            return QRect(0, int(std::floor(p.top)), viewport()->width(), p.height);
    return std::nullopt;
}

std::optional<RowGeometry> MessageListView::rowGeometry(int row)
{
    if (row < 0 || row >= model_.size())
        return std::nullopt;
    return geometryOf(row);
}

// Includes a row's top edge and excludes its bottom, so the shared edge of two neighbours belongs
// to one of them. The spinner row gives -1, so callers may pass a non-negative result to the
// model.
int MessageListView::rowAt(const QPoint &pos)
{
    for (const Placed &p : placed_)
        if (pos.y() >= p.top && pos.y() < p.top + p.height)
            return p.row < model_.size() ? p.row : -1;
    return -1;
}

void MessageListView::onRowsInserted(int first, int last)
{
    // Keeps the fallback index on the same message: with the anchor at row 5, two new messages at
    // rows 0 and 1 make it 7. An older page goes in behind the anchor and leaves it alone.
    if (!followNewest_ && first <= anchorRowHint_)
        anchorRowHint_ += last - first + 1;
    relayout();
    if (!followNewest_)
        reanchor();
    trimCache();
    syncScrollBar();
    viewport()->update();
    placeToolbar();
}

void MessageListView::onRowsRemoved(int first, int last)
{
    // Only rows newer than the anchor shift it: removing rows 2 to 4 turns 10 into 7. If the
    // anchor itself goes, the index stays and the next older row moves up to it.
    if (!followNewest_ && anchorRowHint_ > last)
        anchorRowHint_ -= last - first + 1;
    if (hoveredId_ && !model_.contains(*hoveredId_))
        hoveredId_.reset();
    relayout();
    if (!followNewest_)
        reanchor();
    syncScrollBar();
    viewport()->update();
    placeToolbar();
}

// The range is not needed: the placed rows are compared with the model's revisions during
// relayout, and a changed one is rebuilt there.
void MessageListView::onDataChanged(int, int)
{
    relayout();
    if (!followNewest_)
        reanchor();
    syncScrollBar();
    viewport()->update();
    placeToolbar();
}

void MessageListView::onModelReset()
{
    // The running animation's handler would anchor the list to a message of the old contents
    // again, so it stops before the state is cleared.
    stopScrollAnimation();
    entries_.clear();
    anchorId_.reset();
    anchorRowHint_ = 0;
    followNewest_ = true;
    hoveredId_.reset();
    fades_.clear();
    highlightFades_.clear();
    shownHighlight_.reset();
    pressId_.reset();
    longPress_->stop();
    relayout();
    syncScrollBar();
    viewport()->update();
    placeToolbar();
}

// Erases entries of messages no longer loaded or too far from the anchor, leaving at most 3001. It
// runs after relayout, which brings anchorRowHint_ up to date; erased rows count as the average
// height again.
void MessageListView::trimCache()
{
    if (entries_.size() <= kCacheLimit)
        return;
    const int centre = anchorRowHint_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const int r = model_.rowOf(it->first);
        if (r < 0 || std::abs(r - centre) > kCacheKeepRows)
            it = entries_.erase(it);
        else
            ++it;
    }
}

// Fills out from the view's own table, then from the shared cache, and otherwise starts a load and
// leaves out untouched. The repaint after the load finds the image in the table.
void MessageListView::avatarFor(const QString &url, QImage &out)
{
    if (url.isEmpty())
        return;
    if (auto it = avatars_.constFind(url); it != avatars_.cend()) {
        out = *it;
        return;
    }
    ImageCache *cache = contentContext_.images;
    if (!cache)
        return;
    const QSize side(4 * MessageRow::kAvatarRadius, 4 * MessageRow::kAvatarRadius);
    if (auto hit = cache->peek(url, side)) {
        avatars_.insert(url, *hit);
        out = *hit;
        return;
    }
    // Each url is requested once and stays in the set afterwards, so repaints do not start the
    // same load again.
    if (avatarLoads_.contains(url))
        return;
    avatarLoads_.insert(url);
    QPointer<MessageListView> self(this);
    // The coroutine gets its values as parameters, not captures: the lambda is a temporary
    // destroyed at the end of this statement, while the coroutine goes on after its first
    // suspension.
    detach([](QPointer<MessageListView> self, ImageCache *cache, QString url, QSize side) -> QCoro::Task<> {
        QImage image;
        try {
            image = co_await cache->load(url, side);
        } catch (...) {
            // The initial stays.
        }
        // The view may have been destroyed while the image was loading, so nothing of it is
        // touched before this check.
        if (!self)
            co_return;
        if (!image.isNull())
            self->avatars_.insert(url, image);
        self->viewport()->update();
    }(self, cache, url, side), QStringLiteral("[chat avatar]"));
}

void MessageListView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), theme_.colors().background);
    // Painting places the rows itself, so a bare update() is enough after a change that did not
    // lay them out.
    relayout();
    paintedRows_.clear();
    const QRect clip = event->rect();
    for (const Placed &pl : placed_) {
        const QRect r(0, int(std::floor(pl.top)), viewport()->width(), pl.height);
        if (!r.intersects(clip))
            continue;
        if (pl.row >= model_.size()) {
            // The spinner of an older page.
            spinner_->paint(p, QRectF(r.center().x() - 10, r.top() + 12, 20, 20), theme_.colors().primary);
            continue;
        }
        paintedRows_.append(pl.row);
        const StoatMessage &m = model_.at(pl.row);
        const MessageItem item = itemAt(pl.row);
        const RowGeometry &g = geometryOf(pl.row);
        Entry &e = entryFor(pl.row);
        RowPeople people = context_.people ? context_.people(m, item.replyTo) : RowPeople{};
        RowLook look;
        look.hover = fadeOf(fades_, m.id());
        look.highlight = fadeOf(highlightFades_, m.id());
        look.spinner = spinner_;
        if (!g.avatar.isNull() && people.avatarId && context_.avatarUrl)
            avatarFor(context_.avatarUrl(people.avatarId), look.avatar);
        p.save();
        // Geometry and painting are relative to the row's top, so the painter moves there instead
        // of each rectangle being shifted.
        p.translate(0, r.top());
        MessageRow::paint(p, theme_, g, m, item, people, look, e.content.get());
        p.restore();
    }
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width makes cached geometries stale, but only the rows being placed are laid out
    // again; the others count as the average height until they come near.
    relayout();
    if (!followNewest_)
        reanchor();
    syncScrollBar();
    placeToolbar();
}

void MessageListView::scrollContentsBy(int, int)
{
    // The list paints itself from its anchor; nothing to move.
}

void MessageListView::wheelEvent(QWheelEvent *event)
{
    // An animation left running would overwrite the anchor at its next step and undo the wheel's
    // movement.
    stopScrollAnimation();
    // Pixel deltas are used as they come; otherwise one notch of 120 units scrolls 60 pixels, and
    // a finer step of 30 scrolls 15.
    double dy = 0;
    if (!event->pixelDelta().isNull())
        dy = event->pixelDelta().y();
    else
        dy = event->angleDelta().y() / 120.0 * 60.0;
    scrollByPixels(dy);
    // The rows moved under a pointer that may be standing still, so no move event would correct
    // the hover.
    updateHover(event->position().toPoint());
    event->accept();
}

void MessageListView::keyPressEvent(QKeyEvent *event)
{
    // A page is nine tenths of the viewport, so a strip of the previous page stays visible.
    const double page = viewport()->height() * 0.9;
    switch (event->key()) {
    case Qt::Key_PageUp:
        scrollByPixels(page);
        break;
    case Qt::Key_PageDown:
        scrollByPixels(-page);
        break;
    case Qt::Key_Up:
        scrollByPixels(40);
        break;
    case Qt::Key_Down:
        scrollByPixels(-40);
        break;
    case Qt::Key_End:
        scrollToNewest(0);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

double MessageListView::fadeOf(const QHash<QString, Fade> &fades, const QString &id)
{
    const auto it = fades.constFind(id);
    return it == fades.cend() ? 0.0 : it->value;
}

void MessageListView::startFade(QHash<QString, Fade> &fades, const QString &id, bool in, int ms)
{
    Fade &f = fades[id];
    // Starts from the current strength, so a reversed fade does not jump: one turned round at 0.4
    // runs from 0.4 to 0 over the full duration.
    f.from = f.value;
    f.to = in ? 1.0 : 0.0;
    f.startMs = fadeClock_.elapsed();
    f.durationMs = ms;
    if (fadeTicker_->state() != QAbstractAnimation::Running)
        fadeTicker_->start();
}

// Moves each fade by elapsed time, not by tick count: 60 ms into a 120 ms fade from 0 to 1 gives
// 0.5 however many ticks came.
void MessageListView::tickFades()
{
    const qint64 now = fadeClock_.elapsed();
    bool active = false;
    for (QHash<QString, Fade> *fades : {&fades_, &highlightFades_}) {
        for (auto it = fades->begin(); it != fades->end();) {
            Fade &f = *it;
            const double t = f.durationMs > 0 ? std::clamp(double(now - f.startMs) / f.durationMs, 0.0, 1.0) : 1.0;
            f.value = f.from + (f.to - f.from) * t;
            // A finished fade-out is erased, as fadeOf reads a missing entry as 0. A finished
            // fade-in stays, because its value of 1 keeps the row tinted.
            if (t >= 1.0 && f.to == 0.0) {
                it = fades->erase(it);
                continue;
            }
            active = active || t < 1.0;
            ++it;
        }
    }
    viewport()->update();
    if (!active)
        fadeTicker_->stop();
}

void MessageListView::updateHover(const QPoint &pos)
{
    std::optional<QString> id;
    const int row = viewport()->rect().contains(pos) ? rowAt(pos) : -1;
    if (row >= 0) {
        const StoatMessage &m = model_.at(row);
        const MessageItem item = itemAt(row);
        const RowGeometry &g = geometryOf(row);
        // rowAt found the row in placed_ and nothing since has changed that list, so the rectangle
        // exists.
        const QRect r = *rowRect(row);
        // Only the message's own area hovers; a system line or a blocked bar never does.
        if (!m.systemType() && !item.blocked && g.row.translated(0, r.top()).contains(pos))
            id = m.id();
    }
    if (id == hoveredId_)
        return;
    if (hoveredId_)
        startFade(fades_, *hoveredId_, false, kHoverFadeMs);
    if (id)
        startFade(fades_, *id, true, kHoverFadeMs);
    hoveredId_ = id;
    placeToolbar();
    viewport()->update();
}

// Puts the toolbar at the hovered row, or hides it when that row is not placed or its message is
// pending, failed or a system one. It needs fresh rows, so callers run it after relayout.
void MessageListView::placeToolbar()
{
    const StoatMessage *m = hoveredId_ ? model_.find(*hoveredId_) : nullptr;
    std::optional<QRect> r = m ? rowRect(model_.rowOf(m->id())) : std::nullopt;
    if (!m || !r || m->pending() || m->failed() || m->systemType()) {
        toolbar_->hide();
        return;
    }
    const RowGeometry &g = geometryOf(model_.rowOf(m->id()));
    const int top = r->top() + g.row.top();
    const QSize s = toolbar_->sizeHint();
    toolbar_->resize(s);
    // Half of the toolbar stands above the row's area: 32 high with the row at 100, it starts at
    // 84. The lower bound of 0 keeps it inside the viewport for a row cut off at the top.
    toolbar_->move(std::max(0, r->right() - 16 - s.width()), std::max(0, top - s.height() / 2));
    toolbar_->show();
    toolbar_->raise();
}

void MessageListView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    const QPoint local = viewport()->mapFromGlobal(QCursor::pos());
    // The toolbar's buttons act on hoveredId_, so the hover must survive the pointer moving onto
    // them.
    if (toolbar_->isVisible() && toolbar_->geometry().contains(local))
        return;
    // A point outside the viewport matches no row, which fades the current hover out and hides the
    // toolbar.
    updateHover(QPoint(-1, -1));
}

void MessageListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (row < 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const StoatMessage &m = model_.at(row);
    const MessageItem item = itemAt(row);
    // These rows take no long press or context actions. The press is still recorded so that a
    // release on a blocked bar can reveal it.
    if (m.systemType() || item.blocked) {
        if (event->button() == Qt::LeftButton) {
            pressId_ = m.id();
            pressPos_ = pos;
            longPressFired_ = false;
        }
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (callbacks_.onActions)
            callbacks_.onActions(m, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pressId_ = m.id();
        pressPos_ = pos;
        longPressFired_ = false;
        longPress_->start(std::chrono::milliseconds(kLongPressMs));
        event->accept();
    }
}

void MessageListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Small tremors are allowed, a drag is not: 5 pixels across and 4 down add up to 9, above the
    // limit of 8, and cancel both the long press and the click.
    if (pressId_ && (pos - pressPos_).manhattanLength() > kMoveSlop) {
        longPress_->stop();
        pressId_.reset();
    }
    updateHover(pos);
}

void MessageListView::mouseReleaseEvent(QMouseEvent *event)
{
    longPress_->stop();
    // Takes the pressed id and clears it in one step, so each early return below leaves no press
    // behind.
    const std::optional<QString> pressed = std::exchange(pressId_, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed || longPressFired_)
        return;
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    // Ids are compared, not rows, because the list may have moved or grown between press and
    // release.
    if (row < 0 || model_.at(row).id() != *pressed)
        return;
    // The message and its geometry are copied, since a callback may change the model while they
    // are still in use.
    const StoatMessage m = model_.at(row);
    const MessageItem item = itemAt(row);
    const RowGeometry g = geometryOf(row);
    const QPoint local = pos - QPoint(0, rowRect(row)->top());
    if (item.blocked) {
        if (g.blockedBar.contains(local) && callbacks_.onReveal)
            callbacks_.onReveal(m.id());
        return;
    }
    if (g.system)
        return;
    // The areas are tested in a fixed order and the first hit ends the handling, even when no
    // callback is set for it.
    if (g.avatar.contains(local)) {
        if (callbacks_.onProfile)
            callbacks_.onProfile(m.author());
        return;
    }
    if (g.quote.contains(local)) {
        if (callbacks_.onJumpTo && !m.replies().isEmpty())
            callbacks_.onJumpTo(m.replies().first());
        return;
    }
    for (int i = 0; i < g.chips.size(); ++i)
        if (g.chips[i].contains(local)) {
            if (callbacks_.onReact)
                callbacks_.onReact(m, g.chipEmoji[i]);
            return;
        }
    // The small mark gets 3 extra pixels on each side as a click area. A hit on it is consumed
    // even when the message has not failed.
    if (!g.mark.isNull() && g.mark.adjusted(-3, -3, 3, 3).contains(local)) {
        if (m.failed() && callbacks_.onRetry)
            callbacks_.onRetry(m);
        return;
    }
    if (g.body.contains(local)) {
        // The content's hit test works from the body's top-left corner and the body's width, the
        // space the content was given in the row.
        Entry &e = entryFor(row);
        if (e.content && callbacks_.onContent)
            callbacks_.onContent(e.content->hitTest(local - g.body.topLeft(), g.body.width()));
    }
}

// Reacts to a message when its text is double-clicked. Qt sends press, release, double click and
// release, so the first release has already been handled as a single click by now.
void MessageListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (row < 0)
        return;
    const StoatMessage m = model_.at(row);
    const MessageItem item = itemAt(row);
    if (m.systemType() || item.blocked || m.pending() || m.failed())
        return;
    const RowGeometry g = geometryOf(row);
    const QPoint local = pos - QPoint(0, rowRect(row)->top());
    if (!g.body.contains(local))
        return;
    Entry &e = entryFor(row);
    if (e.content && e.content->hitTest(local - g.body.topLeft(), g.body.width()).onText() && callbacks_.onReact)
        callbacks_.onReact(m, QStringLiteral("👍"));
    // The release that follows is not a click.
    pressId_.reset();
}

} // namespace zuno

#include "moc_message_list_view.cpp"
