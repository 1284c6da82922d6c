// Small drawing helpers shared by the sign-in and real-name pages.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace zuno {

class Theme;

// The product's logo, side x side with rounded corners: the build's image
// ":/assets/images/zuno_logo.jpg" when it ships one, else a painted mark.
QPixmap zunoLogo(int side);

// A label above a field, as the client's forms show them: the box is named
// `name`, its label `name` + "Label".
QWidget *labelled(const QString &label, QLineEdit *field, const QString &name);

// The client's text field look: filled, rounded, no border line.
void styleField(QLineEdit *field, const Theme &theme);
// A borderless text button in the given colour.
void styleTextButton(QPushButton *button, QColor color, int px = 14);
// A full-width pill button in the primary colour.
void stylePillButton(QPushButton *button, const Theme &theme, int height = 52);

} // namespace zuno
