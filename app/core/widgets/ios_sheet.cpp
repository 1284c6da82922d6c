/*
 * Builds, places and tears down one sheet that fills its host, with a panel inside that holds the
 * caller's widget and hands mouse drags back to the sheet. openIosSheet() creates the sheet,
 * open() sizes it, captures the blurred picture beneath, adds it to the host and starts the slide,
 * and the coroutine then waits on the result. closeWith() and dismiss() both end in finish(),
 * which completes that result, hides the sheet and schedules its deletion. Placement and dragging
 * work from restingGeometry(), which reads the sheet's own size, so that size has to be set first.
 */
#include "core/widgets/ios_sheet.h"

#include "core/widgets/frosted.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace zuno {

namespace {
constexpr double kBarrierOpacity = 0.35;
constexpr double kBackgroundOpacity = 0.92;
constexpr double kCornerRadius = 20;
constexpr double kBlurSigma = 30;
constexpr int kHandleTop = 8;
constexpr int kHandleHeight = 5;
constexpr int kHandleWidth = 36;
constexpr int kHandleBelow = 4;
constexpr int kSlideMs = 250;

// The scroll area that `w` is, whose viewport it is, or whose viewport holds it.
QAbstractScrollArea *scrollAreaAround(QWidget *w)
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
        return area;
    // Two candidates are tried as the viewport: `w` itself, then its parent. A scroll bar matches
    // neither, so it yields null.
    for (QWidget *viewport : {w, w->parentWidget()}) {
        QWidget *outer = viewport ? viewport->parentWidget() : nullptr;
        auto *area = qobject_cast<QAbstractScrollArea *>(outer);
        if (area && area->viewport() == viewport)
            return area;
    }
    return nullptr;
}

// A scroll area fills its viewport, and QScrollArea::setWidget the widget it
// is given, with the window colour: an opaque block over the translucent
// panel. Lists take the panel's background too; a text field keeps its own.
void clearScrollFill(QAbstractScrollArea *area)
{
    if (auto *scroll = qobject_cast<QScrollArea *>(area)) {
        scroll->viewport()->setAutoFillBackground(false);
        if (scroll->widget())
            scroll->widget()->setAutoFillBackground(false);
    } else if (qobject_cast<QAbstractItemView *>(area)) {
        area->viewport()->setAutoFillBackground(false);
    }
}
} // namespace

// Draws the frosted background and handle, and forwards left-button drags in global coordinates,
// because the panel moves under the pointer and local ones would shift with it.
class IosSheetPanel : public QWidget {
public:
    explicit IosSheetPanel(IosSheet *sheet) : QWidget(sheet), sheet_(sheet)
    {
        setObjectName(QStringLiteral("iosSheetPanel"));
        auto *layout = new QVBoxLayout(this);
        // The top margin keeps the child clear of the handle: 8 + 5 + 4 = 17 pixels.
        // restingGeometry() reads it back when fitting the content.
        layout->setContentsMargins(0, kHandleTop + kHandleHeight + kHandleBelow, 0, 0);
        layout->setSpacing(0);
    }

    // The panel is the sheet's one background: every widget inside is watched
    // so that a scroll area's fill is cleared as it shows, also one added or
    // handed a new widget after the sheet opened.
    void watch(QWidget *w)
    {
        // Watching a widget again is harmless: Qt keeps one entry per filter object and only moves
        // it to the front.
        w->installEventFilter(this);
        for (QWidget *inner : w->findChildren<QWidget *>())
            inner->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ChildAdded can arrive while the child is still being constructed, so only its widget
        // flag is tested here. Whether it is a scroll area is decided at its Show.
        if (event->type() == QEvent::ChildAdded) {
            QObject *added = static_cast<QChildEvent *>(event)->child();
            if (added->isWidgetType())
                watch(static_cast<QWidget *>(added));
        } else if (event->type() == QEvent::Show) {
            auto *w = static_cast<QWidget *>(watched);
            // A widget moved out of the panel keeps this filter, so its fill is left alone once it
            // lives elsewhere.
            if (isAncestorOf(w))
                if (QAbstractScrollArea *area = scrollAreaAround(w))
                    clearScrollFill(area);
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // Rounded top corners, square bottom corners.
        QPainterPath shape;
        shape.moveTo(r.left(), r.bottom() + 1);
        shape.lineTo(r.left(), r.top() + kCornerRadius);
        shape.arcTo(QRectF(r.left(), r.top(), 2 * kCornerRadius, 2 * kCornerRadius), 180, -90);
        shape.lineTo(r.right() + 1 - kCornerRadius, r.top());
        shape.arcTo(QRectF(r.right() + 1 - 2 * kCornerRadius, r.top(), 2 * kCornerRadius, 2 * kCornerRadius), 90, -90);
        shape.lineTo(r.right() + 1, r.bottom() + 1);
        shape.closeSubpath();
        p.setClipPath(shape);
        if (!sheet_->backdrop_.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The image is captured once, in open(), so after a resize it is stretched to the new
            // resting size.
            p.drawImage(QRectF(0, 0, width(), sheet_->restingGeometry().height()), sheet_->backdrop_);
        }
        const ColorScheme &c = sheet_->theme_.colors();
        p.fillPath(shape, withAlpha(c.sheetBackground, kBackgroundOpacity));
        QPainterPath handle;
        handle.addRoundedRect(QRectF((width() - kHandleWidth) / 2.0, kHandleTop, kHandleWidth, kHandleHeight), 2.5, 2.5);
        p.fillPath(handle, withAlpha(c.onSurfaceVariant, 0.35));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            sheet_->panelPressed(e->globalPosition().toPoint());
        // An ignored press would travel on to the sheet, whose own handler dismisses it.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        sheet_->panelDragged(e->globalPosition().toPoint());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            sheet_->panelReleased(e->globalPosition().toPoint());
        e->accept();
    }

private:
    IosSheet *sheet_;
};

IosSheet::IosSheet(OverlayHost &host, QWidget *child, std::optional<int> height)
    : IosSheet(host, child, IosSheetOptions{height})
{
}

IosSheet::IosSheet(OverlayHost &host, QWidget *child, IosSheetOptions options)
    : QWidget(&host), host_(host), theme_(host.theme()), child_(child), options_(options)
{
    setObjectName(QStringLiteral("iosSheet"));
    setFocusPolicy(Qt::StrongFocus);
    panel_ = new IosSheetPanel(this);
    if (child) {
        // Reparenting gives the panel ownership, so the child is deleted along with the sheet.
        child->setParent(panel_);
        static_cast<IosSheetPanel *>(panel_)->watch(child);
        static_cast<QVBoxLayout *>(panel_->layout())->addWidget(child, 1);
    }
    slide_ = new QPropertyAnimation(panel_, "pos", this);
    slide_->setDuration(kSlideMs);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(&theme_, &Theme::changed, this, [this] { update(); });
}

IosSheet::~IosSheet()
{
    // A sheet destroyed without being closed, for instance together with its host, still completes
    // with none for whoever awaits it.
    result_.complete(std::nullopt);
}

IosSheet *IosSheet::of(const QWidget *widget)
{
    // The search starts at `widget` itself, so passing a sheet returns that sheet, and with nested
    // ones the nearest wins.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *s = qobject_cast<IosSheet *>(const_cast<QWidget *>(w)))
            return s;
    return nullptr;
}

bool IosSheet::close(const QWidget *inside, QVariant value)
{
    IosSheet *sheet = of(inside);
    // A closed sheet exists until its deferred deletion, so a second call in that gap returns
    // false and its value is dropped.
    if (!sheet || sheet->isClosed())
        return false;
    sheet->closeWith(std::move(value));
    return true;
}

void IosSheet::closeWith(QVariant value)
{
    // Only an invalid QVariant becomes none; QVariant(false) is valid and is delivered as a value.
    finish(value.isValid() ? std::optional<QVariant>(std::move(value)) : std::nullopt);
}

void IosSheet::dismiss()
{
    finish(std::nullopt);
}

void IosSheet::finish(std::optional<QVariant> value)
{
    // The first close decides the result; later ones change nothing.
    if (result_.isDone())
        return;
    result_.complete(std::move(value));
    slide_->stop();
    hide();
    // Often closed from a click inside it: delete once that handler has returned.
    deleteLater();
}

// In a 1000 by 800 host with default options the height is 800 * 0.62 = 496 and the width 640,
// giving x = 180 and y = 304.
QRect IosSheet::restingGeometry() const
{
    const int hostW = width();
    const int hostH = height();
    const int maxH = std::max(0, hostH - kTopMargin);
    const int w = std::min(hostW, options_.maxWidth);
    int h = 0;
    // child_ turns null if the child is deleted early; the fixed or default height then applies.
    if (options_.fitContent && child_) {
        const int top = panel_->layout() ? panel_->layout()->contentsMargins().top() : 0;
        h = top + (child_->hasHeightForWidth() ? child_->heightForWidth(w) : child_->sizeHint().height());
        // A child asking for 300 gives 17 + 300 = 317, but a height option of 400 raises that to
        // 400.
        h = std::max(h, options_.height.value_or(0));
    } else if (options_.height) {
        h = *options_.height;
    } else {
        h = int(std::lround(hostH * kDefaultHeightShare));
    }
    // The top margin wins over a requested height: 900 in an 800 pixel host becomes 788.
    h = std::clamp(h, 0, maxH);
    return QRect((hostW - w) / 2, hostH - h, w, h);
}

void IosSheet::captureBackdrop()
{
    // What lies under the panel right now, before the sheet itself is shown.
    const bool wasVisible = isVisible();
    if (wasVisible)
        hide();
    backdrop_ = frostedBackdrop(&host_, restingGeometry(), kBlurSigma);
    if (wasVisible)
        show();
}

void IosSheet::open()
{
    hide();
    // The size must be set before the capture, which asks restingGeometry() for the area to blur.
    setGeometry(host_.rect());
    captureBackdrop();
    host_.addOverlay(this, OverlayLayer::Sheet, true);
    // Runs after the sheet is added, so the slide starts from below the edge whatever a resize on
    // showing did to the panel.
    layoutPanel(true);
    // Keys go to the sheet (Escape) unless its child already took the focus.
    QWidget *focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
}

void IosSheet::layoutPanel(bool animate)
{
    const QRect target = restingGeometry();
    panel_->resize(target.size());
    if (animate) {
        slide_->stop();
        // The slide begins with the panel just below the bottom edge, for example from y = 800 to
        // y = 304.
        slide_->setStartValue(QPoint(target.x(), height()));
        slide_->setEndValue(target.topLeft());
        panel_->move(target.x(), height());
        slide_->start();
    } else if (slide_->state() != QAbstractAnimation::Running) {
        // A resize in the middle of a drag keeps the panel at its dragged distance from the new
        // resting place.
        panel_->move(target.topLeft() + QPoint(0, dragOffset_));
    } else {
        // The running slide aims at the old resting place, so it is dropped and the panel jumps to
        // the new one.
        slide_->stop();
        panel_->move(target.topLeft());
    }
}

void IosSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel(false);
}

void IosSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * kBarrierOpacity))));
}

void IosSheet::mousePressEvent(QMouseEvent *event)
{
    // Presses inside the panel never reach here; this is the barrier.
    event->accept();
    dismiss();
}

void IosSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IosSheet::panelPressed(QPoint globalPos)
{
    // A press alone leaves a running slide going; the first move stops it.
    dragging_ = true;
    dragStartY_ = globalPos.y();
    dragOffset_ = 0;
}

void IosSheet::panelDragged(QPoint globalPos)
{
    if (!dragging_)
        return;
    // Upward movement counts as zero, so the panel cannot be pulled above its resting place.
    dragOffset_ = std::max(0, globalPos.y() - dragStartY_);
    if (slide_->state() == QAbstractAnimation::Running)
        slide_->stop();
    // The offset counts from the resting place, even when the drag interrupted a slide.
    panel_->move(restingGeometry().topLeft() + QPoint(0, dragOffset_));
}

void IosSheet::panelReleased(QPoint globalPos)
{
    if (!dragging_)
        return;
    dragging_ = false;
    const int moved = std::max(0, globalPos.y() - dragStartY_);
    dragOffset_ = 0;
    const QRect target = restingGeometry();
    // A drag of a quarter of the sheet (or 120 pixels, whichever is less) closes it.
    if (moved > 0 && moved >= std::min(120, std::max(1, target.height() / 4))) {
        dismiss();
        return;
    }
    slide_->stop();
    // The return starts from where the panel is now, which also resumes an opening slide
    // interrupted by a click.
    slide_->setStartValue(panel_->pos());
    slide_->setEndValue(target.topLeft());
    slide_->start();
}

namespace detail {

QCoro::Task<std::optional<QVariant>> openIosSheet(QWidget *context, QWidget *child, IosSheetOptions options)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[ui] sheet without a window";
        // Ownership of the child was taken with the call, so it is deleted here too and callers
        // need not clean up.
        delete child;
        co_return std::nullopt;
    }
    auto *sheet = new IosSheet(*host, child, options);
    sheet->open();
    auto result = sheet->result();
    // The sheet must not be used after this wait, since finish() has it scheduled for deletion.
    co_return co_await std::move(result);
}

} // namespace detail

} // namespace zuno
