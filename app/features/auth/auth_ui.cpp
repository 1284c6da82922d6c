/*
 * Paints the logo pixmap and gives plain Qt inputs and buttons the look of the sign-in forms. The
 * three style functions write the theme's current colours into style sheet strings as fixed
 * values, so a page has to call them again after each theme change. RealnamePage does this from
 * applyTheme, and it also relies on the object names that labelled() hands out.
 */
#include "features/auth/auth_ui.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

QPixmap zunoLogo(int side)
{
    QPixmap out = blankPixmap(side);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The corner scales with the side, 16 px at 96, so a 48 px logo gets a radius of 8.
    const double radius = 16.0 * side / 96.0;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    // Set before either branch draws, so the image and the painted mark get the same rounded
    // corners.
    p.setClipPath(clip);

    QImage shipped(QStringLiteral(":/assets/images/zuno_logo.jpg"));
    if (!shipped.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, side, side), shipped);
        return out;
    }
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(0xFF, 0xCC, 0x00));
    g.setColorAt(1, QColor(0xEC, 0xA6, 0x00));
    p.fillRect(QRectF(0, 0, side, side), g);
    QFont f;
    f.setFamilies(Theme::fontFamilies());
    f.setPixelSize(int(side * 0.34));
    f.setWeight(QFont::Black);
    p.setFont(f);
    p.setPen(QColor(0x1A, 0x1C, 0x21));
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("云栖"));
    return out;
}

// The box comes back without a parent and takes over `field` through its layout, so the caller
// must put the box into a layout of its own.
QWidget *labelled(const QString &label, QLineEdit *field, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *l = plainLabel(label);
    l->setObjectName(name + QStringLiteral("Label"));
    col->addWidget(l);
    col->addWidget(field);
    return box;
}

void styleField(QLineEdit *field, const Theme &theme)
{
    const auto &c = theme.colors();
    field->setFont(theme.font(15));
    field->setMinimumHeight(50);
    // HexArgb keeps the alpha channel, without which the 40 % selection colour would turn opaque.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 12px;"
                                        " padding: 14px 16px; selection-background-color: %3; }"
                                        "QLineEdit:read-only { color: %4; }")
                             .arg(c.surfaceContainerHighest.name(QColor::HexArgb), c.onSurface.name(QColor::HexArgb),
                                  withAlpha(c.primary, 0.4).name(QColor::HexArgb),
                                  c.onSurfaceVariant.name(QColor::HexArgb)));
}

void styleTextButton(QPushButton *button, QColor color, int px)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 6px 10px; font-size: %2px; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(color.name(QColor::HexArgb))
                              .arg(px)
                              .arg(withAlpha(color, 0.4).name(QColor::HexArgb)));
}

void stylePillButton(QPushButton *button, const Theme &theme, int height)
{
    const auto &c = theme.colors();
    button->setMinimumHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme.font(16, QFont::DemiBold));
    // Half the height makes the ends round: 48 gives a 24 px radius, and an odd height rounds
    // down. The arg calls fill the markers in ascending order, so their sequence must follow the
    // numbering.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px; }"
                                         "QPushButton:disabled { background: %4; color: %5; }")
                              .arg(c.primary.name(QColor::HexArgb), c.onPrimary.name(QColor::HexArgb))
                              .arg(height / 2)
                              .arg(withAlpha(c.primary, 0.5).name(QColor::HexArgb),
                                   withAlpha(c.onPrimary, 0.6).name(QColor::HexArgb)));
}

} // namespace zuno
