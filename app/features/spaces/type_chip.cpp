#include "features/spaces/type_chip.h"

#include "core/widgets/theme.h"

#include <QPainter>

namespace zuno {

TypeChip::TypeChip(Theme &theme, QString icon, QString label, QWidget *parent)
    : QAbstractButton(parent), theme_(theme), icon_(std::move(icon))
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    theme_.bind(this, [this] { update(); });
}

void TypeChip::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? withAlpha(c.primary, 0.18) : c.surfaceContainerHighest);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QColor fg = isChecked() ? c.primary : c.onSurfaceVariant;
    const QFont font = theme_.font(14, QFont::DemiBold);
    p.setFont(font);
    p.setPen(fg);
    const QString shown = icon_ + QStringLiteral("  ") + text();
    p.drawText(rect(), Qt::AlignCenter, shown);
}

} // namespace zuno

#include "moc_type_chip.cpp"
