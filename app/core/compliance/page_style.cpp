/*
 * Creates labels and buttons whose fonts and colours are computed inside callbacks bound to the
 * Theme. Colours are named by role and looked up in the current scheme on each run, so no widget
 * keeps a stale colour. The callbacks hold the Theme by reference, so it must outlive the widgets,
 * while the style is captured by value and may be a temporary of the caller.
 */
#include "core/compliance/page_style.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QLabel>
#include <QPushButton>

namespace zuno {

QColor roleColor(const ColorScheme &c, TextRole role)
{
    switch (role) {
    case TextRole::OnSurface: return c.onSurface;
    case TextRole::Variant: return c.onSurfaceVariant;
    case TextRole::Primary: return c.primary;
    case TextRole::Error: return c.error;
    }
    // Reached only for a value outside the enum. With no default case above, compilers can warn
    // when a new role is left out.
    return c.onSurface;
}

// Kept apart from styledLabel so that a rich-text label, such as the body of the permission
// dialog, can share the styling.
void applyLabelStyle(Theme &theme, QLabel *label, TextStyle style)
{
    theme.bind(label, [&theme, label, style] {
        QFont f = theme.font(style.px, style.weight);
        f.setUnderline(style.underline);
        label->setFont(f);
        setTextColor(label, roleColor(theme.colors(), style.role));
    });
}

QLabel *styledLabel(Theme &theme, const QString &text, TextStyle style, QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    // Shows characters such as "<" literally instead of letting QLabel guess that the text is
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    applyLabelStyle(theme, label, style);
    return label;
}

QPushButton *styledTextButton(Theme &theme, const QString &text, TextStyle style, QWidget *parent,
                              const QString &objectName)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setFlat(true);
    // In a QDialog, push buttons are auto-default, and Enter could then press this one.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    theme.bind(b, [&theme, b, style] {
        QFont f = theme.font(style.px, style.weight);
        f.setUnderline(style.underline);
        b->setFont(f);
        const QColor color = roleColor(theme.colors(), style.role);
        // HexArgb writes #AARRGGBB, which keeps the alpha that the faint hover tint depends on.
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 10px; }"
                                        "QPushButton:hover { background: %2; border-radius: 8px; }")
                             .arg(color.name(QColor::HexArgb), withAlpha(color, 0.08).name(QColor::HexArgb)));
    });
    return b;
}

QPushButton *filledButton(Theme &theme, const QString &text, QWidget *parent, const QString &objectName, int height,
                          bool pill)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(height);
    theme.bind(b, [&theme, b, height, pill] {
        const ColorScheme &c = theme.colors();
        b->setFont(theme.font(16, QFont::Bold));
        // Half the fixed height rounds the ends fully: 44 gives 22. Other buttons get 12 px
        // corners.
        const int radius = pill ? height / 2 : 12;
        // The arg calls fill the lowest markers left, so their order matters: two colours for %1
        // and %2, the radius for %3, then three colours for %4 to %6.
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px; padding: 0 18px; }"
                                        "QPushButton:hover { background: %4; }"
                                        "QPushButton:disabled { background: %5; color: %6; }")
                             .arg(c.onPrimary.name(QColor::HexArgb), c.primary.name(QColor::HexArgb))
                             .arg(radius)
                             .arg(c.primary.lighter(108).name(QColor::HexArgb),
                                  withAlpha(c.onSurface, 0.12).name(QColor::HexArgb),
                                  withAlpha(c.onSurface, 0.38).name(QColor::HexArgb)));
    });
    return b;
}

} // namespace zuno
