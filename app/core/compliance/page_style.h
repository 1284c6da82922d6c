// Small styling helpers of the start-up screens (consent gate, disclosure pages,
// forced update): labels and buttons that follow the theme and the text scale.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace zuno {

class Theme;
struct ColorScheme;

enum class TextRole { OnSurface, Variant, Primary, Error };

struct TextStyle {
    double px = 14;
    int weight = QFont::Normal;
    TextRole role = TextRole::OnSurface;
    bool underline = false;
};

QColor roleColor(const ColorScheme &c, TextRole role);

// A plain-text label styled now and after every theme change.
QLabel *styledLabel(Theme &theme, const QString &text, TextStyle style, QWidget *parent,
                    const QString &objectName = {});
void applyLabelStyle(Theme &theme, QLabel *label, TextStyle style);

// A flat button showing only its text.
QPushButton *styledTextButton(Theme &theme, const QString &text, TextStyle style, QWidget *parent,
                              const QString &objectName);
// A button filled with the primary colour; `height` fixed, ends fully rounded when `pill`.
QPushButton *filledButton(Theme &theme, const QString &text, QWidget *parent, const QString &objectName,
                          int height = 44, bool pill = true);

} // namespace zuno
