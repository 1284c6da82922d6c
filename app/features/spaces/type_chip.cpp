/*
 * Paints a checkable tile whose fill blends between a plain and a selected colour. A toggle on a
 * visible chip starts an animation, and tint() reads its current value while it runs; at rest
 * tint() follows the checked state. Animation steps and theme changes just ask for a repaint,
 * since paintEvent works out colours and positions afresh.
 */
#include "features/spaces/type_chip.h"

#include "core/widgets/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zuno {

namespace {

// Alpha is blended with the other channels because the selected fill is translucent while the
// plain one has its own alpha.
QColor mix(const QColor &a, const QColor &b, double t)
{
    const auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                            float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

} // namespace

TypeChip::TypeChip(Theme &theme, Icon icon, QString label, QWidget *parent)
    : QAbstractButton(parent), theme_(theme), icon_(icon)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A visual transition only: Qt's animation timer, not the client's clock.
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(kAnimationMs);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Only a chip on screen animates; one being built takes its state at once.
        if (!isVisible()) {
            update();
            return;
        }
        // From where the tint stands: mid-way when a change is still running.
        const double from = animating() ? anim_->currentValue().toDouble() : (on ? 0.0 : 1.0);
        // Stopped after `from` is read: once stopped, animating() is false and the value reached
        // so far would be ignored.
        anim_->stop();
        anim_->setStartValue(from);
        anim_->setEndValue(on ? 1.0 : 0.0);
        // Time shrinks with the distance left: a chip unchecked at 0.25 on its way up takes 0.25 *
        // 200 = 50 ms back to 0.
        anim_->setDuration(int(kAnimationMs * std::abs((on ? 1.0 : 0.0) - from)));
        anim_->start();
    });
    theme_.bind(this, [this] { update(); });
}

bool TypeChip::animating() const
{
    return anim_->state() == QAbstractAnimation::Running;
}

double TypeChip::tint() const
{
    if (animating())
        return anim_->currentValue().toDouble();
    return isChecked() ? 1.0 : 0.0;
}

QColor TypeChip::backgroundColor() const
{
    const ColorScheme &c = theme_.colors();
    return mix(c.surfaceContainerHighest, withAlpha(c.primary, 0.18), tint());
}

QColor TypeChip::foregroundColor() const
{
    const ColorScheme &c = theme_.colors();
    // Follows the checked state at once; the fill alone is animated.
    return isChecked() ? c.primary : c.onSurfaceVariant;
}

void TypeChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // Icon and label side by side, centred together.
    const QFont font = theme_.font(14, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    constexpr int kIcon = 18, kGap = 6;
    // With a 28 px label the group is 18 + 6 + 28 = 52 px wide, so in a 120 px chip it starts at
    // 34.
    const qreal left = (width() - (kIcon + kGap + textWidth)) / 2.0;
    const QColor fg = foregroundColor();
    paintIcon(p, icon_, QRectF(left, (height() - kIcon) / 2.0, kIcon, kIcon), fg);
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QRectF(left + kIcon + kGap, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace zuno

#include "moc_type_chip.cpp"
