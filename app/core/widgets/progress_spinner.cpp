#include "core/widgets/progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zuno {

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent) : QWidget(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A visual effect only: it never decides anything, so it runs on Qt's own
    // animation timer rather than the client's clock.
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(900);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        angle_ = v.toDouble();
        update();
    });
}

void ProgressSpinner::setColor(const QColor &color)
{
    color_ = color;
    update();
}

bool ProgressSpinner::isSpinning() const
{
    return turn_->state() == QAbstractAnimation::Running;
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(2.0, diameter_ / 10.0);
    QPen pen(color_, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts arcs in sixteenths of a degree, anticlockwise.
    p.drawArc(r, int(-angle_ * 16), 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    turn_->start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    turn_->stop();
}

} // namespace zuno
