/*
 * Draws three quarters of a ring that turns once every 900 ms. The looping animation writes angle_
 * and asks for a repaint, and paintEvent draws from that angle. Showing and hiding the widget
 * start and stop the animation, so a hidden ring causes no repaints.
 */
#include "core/notifications/busy_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zuno {

BusySpinner::BusySpinner(int side, QColor color, QWidget *parent) : QWidget(parent), side_(side), color_(color)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A visual effect only: it runs on the toolkit's animation clock, not on
    // the client's clock, and never decides anything.
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        angle_ = v.toDouble();
        update();
    });
}

void BusySpinner::setColor(QColor color)
{
    color_ = color;
    update();
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    spin_->start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    spin_->stop();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.5, side_ / 8.0);
    QPen arc(color_, pen);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // The stroke is centred on the arc, so half the pen is taken off each side: a side of 16 gives
    // a pen of 2 and an inset of 1.
    const QRectF r = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    // Angles are in sixteenths of a degree, counted anticlockwise; the minus sign makes the ring
    // turn clockwise.
    p.drawArc(r, int(-angle_ * 16), 270 * 16);
}

} // namespace zuno
