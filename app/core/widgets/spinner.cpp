#include "core/widgets/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace zuno {

namespace {
constexpr int kTurnMs = 900;
// Frames without a ring painted before the turning stops: an update may still
// be queued when the next frame comes.
constexpr int kIdleFrames = 3;
} // namespace

void paintSpinnerRing(QPainter &p, const QRectF &box, const QColor &color, qreal angle)
{
    const qreal side = std::min(box.width(), box.height());
    const qreal stroke = std::max(1.5, side / 10.0);
    const QRectF r(box.center() - QPointF(side, side) / 2 + QPointF(stroke, stroke) / 2,
                   QSizeF(side - stroke, side - stroke));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise.
    p.drawArc(r, int(-angle * 16), 270 * 16);
    p.restore();
}

SpinnerTicker::SpinnerTicker(QObject *parent) : QObject(parent)
{
    // A visual effect only: it never decides anything, so it runs on Qt's own
    // animation timer rather than the client's clock.
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(kTurnMs);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        angle_ = v.toDouble();
        frame();
    });
}

bool SpinnerTicker::isTurning() const
{
    return turn_->state() == QAbstractAnimation::Running;
}

void SpinnerTicker::paint(QPainter &p, const QRectF &box, const QColor &color)
{
    paintSpinnerRing(p, box, color, angle_);
    // Only a ring painted on a widget turns; one painted into a picture stays still.
    auto *widget = dynamic_cast<QWidget *>(p.device());
    if (!widget)
        return;
    if (widget != target_) {
        target_ = widget;
        dirty_ = {};
    }
    dirty_ += p.transform().mapRect(box).toAlignedRect().adjusted(-2, -2, 2, 2);
    idleFrames_ = 0;
    if (!isTurning())
        turn_->start();
}

void SpinnerTicker::frame()
{
    if (!target_ || !target_->isVisible() || (dirty_.isEmpty() && ++idleFrames_ >= kIdleFrames)) {
        turn_->stop();
        dirty_ = {};
        return;
    }
    if (dirty_.isEmpty())
        return;
    target_->update(dirty_);
    dirty_ = {};
}

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent) : ProgressSpinner(diameter, Qt::gray, parent) {}

ProgressSpinner::ProgressSpinner(int diameter, const QColor &color, QWidget *parent)
    : QWidget(parent), diameter_(diameter), color_(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticker_ = new SpinnerTicker(this);
}

void ProgressSpinner::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ticker_->paint(p, QRectF(rect()), color_);
}

} // namespace zuno
#include "moc_spinner.cpp"
