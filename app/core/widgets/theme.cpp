#include "core/widgets/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>

#include <cmath>

namespace zuno {

ColorScheme ColorScheme::light()
{
    ColorScheme c;
    c.dark = false;
    c.primary = QColor(0x2F, 0x6F, 0xE4);
    c.onPrimary = QColor(Qt::white);
    c.primaryContainer = QColor(0xD8, 0xE4, 0xFF);
    c.secondary = QColor(0x5B, 0x5F, 0x71);
    c.background = QColor(0xF2, 0xF2, 0xF7);
    c.surface = QColor(0xFF, 0xFF, 0xFF);
    c.onSurface = QColor(0x1B, 0x1B, 0x1F);
    c.onSurfaceVariant = QColor(0x5E, 0x5E, 0x66);
    c.surfaceContainerLowest = QColor(0xF4, 0xF4, 0xF7);
    c.surfaceContainerHigh = QColor(0xE8, 0xE8, 0xEE);
    c.outline = QColor(0x8E, 0x8E, 0x93);
    c.outlineVariant = QColor(0xC6, 0xC6, 0xCC);
    c.error = QColor(0xD7, 0x26, 0x1E);
    c.onError = QColor(Qt::white);
    c.inverseSurface = QColor(0x2F, 0x30, 0x36);
    c.onInverseSurface = QColor(0xF2, 0xF2, 0xF5);
    c.fieldFill = QColor(0x76, 0x76, 0x80, 0x1F);
    c.sheetBackground = QColor(0xF9, 0xF9, 0xFB);
    return c;
}

ColorScheme ColorScheme::darkScheme()
{
    ColorScheme c;
    c.dark = true;
    c.primary = QColor(0x6A, 0xA1, 0xFF);
    c.onPrimary = QColor(0x00, 0x2A, 0x66);
    c.primaryContainer = QColor(0x1D, 0x3B, 0x6E);
    c.secondary = QColor(0xC1, 0xC4, 0xD6);
    c.background = QColor(0x0E, 0x0E, 0x11);
    c.surface = QColor(0x1C, 0x1C, 0x1E);
    c.onSurface = QColor(0xE8, 0xE8, 0xED);
    c.onSurfaceVariant = QColor(0xA1, 0xA1, 0xAA);
    c.surfaceContainerLowest = QColor(0x0B, 0x0B, 0x0D);
    c.surfaceContainerHigh = QColor(0x2C, 0x2C, 0x30);
    c.outline = QColor(0x8A, 0x8A, 0x92);
    c.outlineVariant = QColor(0x48, 0x48, 0x4E);
    c.error = QColor(0xFF, 0x6B, 0x61);
    c.onError = QColor(0x4A, 0x07, 0x04);
    c.inverseSurface = QColor(0xE8, 0xE8, 0xED);
    c.onInverseSurface = QColor(0x1C, 0x1C, 0x1E);
    c.fieldFill = QColor(0x76, 0x76, 0x80, 0x3D);
    c.sheetBackground = QColor(0x1C, 0x1C, 0x1E);
    return c;
}

Theme::Theme(QObject *parent) : QObject(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (auto *hints = QGuiApplication::styleHints())
        connect(hints, &QStyleHints::colorSchemeChanged, this, [this] {
            if (mode_ == ThemeMode::System)
                notify();
        });
#endif
}

void Theme::setMode(ThemeMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    notify();
}

void Theme::setTextScale(double scale)
{
    if (scale == textScale_ || (std::isnan(scale) && std::isnan(textScale_)))
        return;
    textScale_ = scale;
    notify();
}

double Theme::effectiveTextScale() const
{
    if (!std::isfinite(textScale_) || textScale_ <= 0)
        return 1.0;
    return std::clamp(textScale_, 0.5, 3.0);
}

bool Theme::systemPrefersDark()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (auto *hints = QGuiApplication::styleHints())
        return hints->colorScheme() == Qt::ColorScheme::Dark;
#endif
    return false;
}

bool Theme::isDark() const
{
    switch (mode_) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        return systemPrefersDark();
    }
    return false;
}

QStringList Theme::fontFamilies()
{
    // The system's own Chinese face where it exists, else Noto (Latin included);
    // then the colour emoji fonts. No other face may come before them: DejaVu,
    // for one, has black-and-white emoji that would win.
    return {QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Apple Color Emoji"),
            QStringLiteral("Noto Color Emoji")};
}

QFont Theme::font(double logicalPx, int weight) const
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(std::max(1, int(std::lround(logicalPx * effectiveTextScale()))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

void Theme::applyToApplication() const
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const ColorScheme &c = colors();
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerHigh);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::Button, c.surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::Highlight, c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::ToolTipBase, c.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, c.onInverseSurface);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Light, c.surfaceContainerHigh);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Window, c.background);
    p.setColor(QPalette::Disabled, QPalette::Base, c.surface);
    QApplication::setPalette(p);
    QApplication::setFont(font(14));
}

void Theme::bind(QObject *owner, std::function<void()> fn)
{
    fn();
    connect(this, &Theme::changed, owner, [fn = std::move(fn)] { fn(); });
}

void Theme::notify()
{
    applyToApplication();
    emit changed();
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

} // namespace zuno
