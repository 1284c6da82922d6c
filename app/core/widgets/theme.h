// The one theme of the client: light, dark or following the system, the colour
// roles the screens paint with, and the text scale every font is derived from.
// The persisted mode and scale belong to the settings store; this object only
// follows what it is told (setMode, setTextScale) and tells widgets to restyle.
#pragma once

#include "core/base/provider_container.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QRect;
class QWidget;

namespace zuno {

class SystemColorScheme;

enum class ThemeMode { System, Light, Dark };

// The colour roles of one brightness.
struct ColorScheme {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor secondary;
    QColor background;             // behind pages
    QColor surface;                // cards, sheets, menus
    QColor onSurface;              // normal text
    QColor onSurfaceVariant;       // secondary text, icons
    QColor surfaceContainerLowest; // code blocks and other sunken areas
    QColor surfaceContainerLow;
    QColor surfaceContainer;       // drawers
    QColor surfaceContainerHigh;   // raised chips, bubbles, previews
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;         // dividers
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor inverseSurface;         // snack bars
    QColor onInverseSurface;
    QColor fieldFill;              // the grey of search fields
    QColor sheetBackground;        // opaque; sheets and menus paint it translucent
    QColor scrollbarThumb;

    static ColorScheme light();
    static ColorScheme darkScheme();
};

class Theme : public QObject {
    Q_OBJECT
public:
    explicit Theme(QObject *parent = nullptr);
    ~Theme() override;

    ThemeMode mode() const { return mode_; }
    void setMode(ThemeMode mode);
    // The user's factor, kept as given; rendering bounds it (see effectiveTextScale).
    double textScale() const { return textScale_; }
    void setTextScale(double scale);
    // The factor fonts are built with: a stored value that is not a usable number
    // (zero, negative, NaN, absurdly large) must not break every font of the client.
    double effectiveTextScale() const;

    bool isDark() const;
    const ColorScheme &colors() const { return isDark() ? dark_ : light_; }

    // A font of `logicalPx` logical pixels before scaling, in the client's families
    // (Chinese text and colour emoji included).
    QFont font(double logicalPx, int weight = QFont::Normal) const;
    static QStringList fontFamilies();
    // The colour emoji faces among them, in the order they are preferred.
    static QStringList emojiFontFamilies();

    // Palette and base font of the whole application, so plain widgets follow too.
    void applyToApplication() const;

    // Runs fn now and after every change for as long as owner lives.
    void bind(QObject *owner, std::function<void()> fn);

    // What "system" follows (system_color_scheme.h); a change while in that mode
    // restyles. Without a source, or while it cannot tell, the system is light.
    void setSystemSource(std::unique_ptr<SystemColorScheme> source);
    bool systemPrefersDark() const;

signals:
    void changed();

private:
    void notify();

    ThemeMode mode_ = ThemeMode::Dark; // the settings store starts dark too
    double textScale_ = 1.0;
    ColorScheme light_ = ColorScheme::light();
    ColorScheme dark_ = ColorScheme::darkScheme();
    std::unique_ptr<SystemColorScheme> system_;
};

// Follows the desktop's preference (the portal, else the platform's palette).
std::unique_ptr<Theme> makeTheme();

inline const Provider<Theme> themeProvider{"theme", [](ProviderContainer &) { return makeTheme(); }};

// Text from outside as a tooltip: escaped and forced into rich-text mode, so the
// escaped characters show as typed and markup inside never renders.
QString plainToolTip(const QString &text);

// A tooltip for a part of a painted widget (a row, a button drawn in a row):
// centred under `box` (in the widget's coordinates), hidden when the pointer
// leaves it.
void showToolTipUnder(QWidget *widget, const QRect &box, const QString &text);
// A control that times its own tooltip and shows it with `showToolTipUnder`:
// Qt's tooltip event (after Qt's own delay) is left to the control.
void timesOwnToolTip(QWidget *control);

// The same colour at another opacity (0..1).
QColor withAlpha(QColor c, double opacity);

} // namespace zuno
