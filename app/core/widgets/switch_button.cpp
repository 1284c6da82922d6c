/*
 * Paints a check box as a switch, choosing the colours, the thumb's size and place and the hover
 * halo from the checked, enabled, hovered and pressed state. The base class keeps that state; here
 * it is only read.
 */
#include "core/widgets/switch_button.h"

#include "core/widgets/theme.h"

#include <QPainter>

namespace zuno {

SwitchButton::SwitchButton(Theme &theme, QWidget *parent) : QCheckBox(parent), theme_(theme)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWidth, kHeight);
    // Makes Qt repaint when the pointer enters or leaves, which the halo needs.
    setAttribute(Qt::WA_Hover);
    theme.bind(this, [this] { update(); });
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    const bool on = isChecked();
    const bool enabled = isEnabled();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, kWidth, kHeight).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor trackFill = on ? c.primary : c.surfaceContainerHighest;
    QColor thumb = on ? c.onPrimary : c.outline;
    if (!enabled) {
        trackFill = on ? withAlpha(c.onSurface, 0.12) : withAlpha(c.surfaceContainerHighest, 0.12);
        thumb = on ? c.surface : withAlpha(c.onSurface, 0.38);
    }
    p.setBrush(trackFill);
    if (on)
        p.setPen(Qt::NoPen);
    else
        p.setPen(QPen(enabled ? c.outline : withAlpha(c.onSurface, 0.12), 2));
    // The 2-wide outline straddles its path, so the off track is inset by 1; its outer edge then
    // matches the filled track.
    p.drawRoundedRect(track.adjusted(on ? 0 : 1, on ? 0 : 1, on ? 0 : -1, on ? 0 : -1), radius, radius);
    // The thumb grows when on, as the design language's switch does.
    const qreal d = on ? 24 : 16;
    // The track is 50 by 30 from (1, 1), so the radius is 15 and the centre's x is 36 when on, 16
    // when off.
    const qreal cx = on ? track.right() - radius : track.left() + radius;
    const QPointF centre(cx, track.center().y());
    if (enabled && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(on ? c.primary : c.onSurface, isDown() ? 0.12 : 0.08));
        p.drawEllipse(centre, radius + 4, radius + 4);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(thumb);
    p.drawEllipse(centre, d / 2, d / 2);
}

} // namespace zuno

#include "moc_switch_button.cpp"
