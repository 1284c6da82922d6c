// Small building blocks the screens share, so that each look and each painting
// chore is written once.
#pragma once

#include "app_export.h"

#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace zuno {

class Theme;
struct ColorScheme;
enum class Icon;

// A colour as a style-sheet value, alpha included.
QString cssColor(const QColor &c);

// The text colour of a label or button (window and button text roles).
void setTextColor(QWidget *w, const QColor &c);

// A label that shows its text as typed, never as markup.
QLabel *plainLabel(const QString &text = {}, QWidget *parent = nullptr);

// The region of a rounded rectangle filling `size`: a mask that cuts a popup
// window to its rounded box.
ZUNO_APP_EXPORT QRegion roundedMask(QSize size, int radius);

// The width `w` has while the scroll area around it shows its vertical bar,
// whether or not the bar shows now; its own width outside a scroll area. A
// layout chosen by this width does not flip each time the bar comes or goes
// (which, when the choice changes the content's height, would never settle).
ZUNO_APP_EXPORT int widthBesideScrollBar(const QWidget *w);

// A transparent side x side pixmap at twice the resolution, to paint an icon on.
QPixmap blankPixmap(int side);

// A pill on the raised surface colour: an icon and a short text. Follows the theme.
ZUNO_APP_EXPORT void makePillButton(QAbstractButton *button, Theme &theme, Icon icon, int height = 34);
// A round button that shows only an icon, `side` pixels across. Follows the theme.
ZUNO_APP_EXPORT void makeRoundIconButton(QAbstractButton *button, Theme &theme, Icon icon, int side = 36);

// A box painted as a rounded rectangle in one of the theme's colours: the cards,
// dialog boxes and notices of the client. Whoever holds it repaints it when the
// theme changes.
class ZUNO_APP_EXPORT RoundedBox : public QWidget {
public:
    RoundedBox(Theme &theme, double radius, QColor ColorScheme::*fill, QWidget *parent = nullptr);

    // A press on the box stops at the box instead of reaching what lies behind it
    // (a dialog's barrier takes such a press as "outside").
    void setSwallowsPresses(bool swallow) { swallowsPresses_ = swallow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

    Theme &theme_;

private:
    double radius_;
    QColor ColorScheme::*fill_;
    bool swallowsPresses_ = false;
};

} // namespace zuno
