#include "core/widgets/ios_pressable.h"

#include "core/widgets/frosted.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <exception>

namespace zuno {

namespace {
constexpr double kPressedScale = 0.97;
constexpr double kPressedOpacity = 0.85;
constexpr int kDurationMs = 120;
} // namespace

IosPressable::IosPressable(QWidget *child, std::function<void()> onTap, double borderRadius, QWidget *parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)), borderRadius_(borderRadius)
{
    // The whole area takes the press, also where the child paints nothing.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

double IosPressable::currentScale() const
{
    const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress_);
    return 1.0 + (kPressedScale - 1.0) * e;
}

double IosPressable::currentOpacity() const
{
    const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress_);
    return 1.0 + (kPressedOpacity - 1.0) * e;
}

void IosPressable::ensureController()
{
    if (ctrl_)
        return;
    ctrl_ = new QVariantAnimation(this);
    ctrl_->setStartValue(0.0);
    ctrl_->setEndValue(1.0);
    ctrl_->setDuration(kDurationMs);
    connect(ctrl_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { apply(v.toDouble()); });
    effect_ = new ScaleFadeEffect(QPointF(0.5, 0.5), this);
    setGraphicsEffect(effect_);
}

void IosPressable::runTo(bool pressed)
{
    ensureController();
    const auto dir = pressed ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
    ctrl_->setDirection(dir);
    if (ctrl_->state() == QAbstractAnimation::Running)
        return; // turns round from wherever it stands
    if ((pressed && progress_ >= 1.0) || (!pressed && progress_ <= 0.0))
        return;
    ctrl_->start();
}

void IosPressable::apply(double t)
{
    progress_ = t;
    effect_->setScale(currentScale());
    effect_->setOpacity(currentOpacity());
}

void IosPressable::tap()
{
    emit tapped();
    if (!onTap_)
        return;
    // A callback must never throw into the event loop.
    try {
        auto fn = onTap_; // the callback may replace or delete us
        fn();
    } catch (const std::exception &e) {
        qWarning() << "[ui] tap action failed:" << e.what();
    } catch (...) {
        qWarning() << "[ui] tap action failed";
    }
}

void IosPressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    down_ = true;
    runTo(true);
    event->accept();
}

void IosPressable::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the area cancels the press, coming back resumes it.
    if (event->buttons() & Qt::LeftButton) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside != down_) {
            down_ = inside;
            runTo(inside);
        }
    }
    event->accept();
}

void IosPressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool wasDown = down_;
    down_ = false;
    runTo(false);
    event->accept();
    if (wasDown && rect().contains(event->position().toPoint()))
        tap();
}

void IosPressable::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IosPressable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (borderRadius_ > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), borderRadius_, borderRadius_);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
}

bool IosPressable::event(QEvent *event)
{
    // A press taken away (a popup, the window losing the mouse) counts as cancelled.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) {
        if (down_) {
            down_ = false;
            runTo(false);
        }
    }
    return QWidget::event(event);
}

} // namespace zuno
