/*
 * Styles shared buttons, labels and popups from the theme's colours. The two button makers set
 * size and cursor once, then give `Theme::bind` a callback that runs immediately and again on each
 * theme change to rebuild the icon and style sheet; the button is the owner, so the callback ends
 * with it. RoundedBox makes no such connection: it keeps a reference to the theme and reads its
 * colour at every paint, so the theme must outlive its painting.
 */
#include "core/widgets/ui_kit.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace zuno {

QString cssColor(const QColor &c)
{
    // Alpha comes first, as Qt style sheets read it: 0xFFECA600 becomes "#ffeca600".
    return c.name(QColor::HexArgb);
}

void setTextColor(QWidget *w, const QColor &c)
{
    // Starts from the widget's own palette so its other roles survive. No colour group is named,
    // so disabled text takes this colour too.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QRegion roundedMask(QSize size, int radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    // A region holds whole pixels only, so the curve is rounded to integer points and the corners
    // are stepped, not smoothed.
    return QRegion(path.toFillPolygon().toPolygon());
}

int widthBesideScrollBar(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(p);
        // Skips an area that holds `w` outside its viewport, where its scrolling does not set the
        // width.
        if (!area || !area->viewport()->isAncestorOf(w))
            continue;
        if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            return w->width();
        // What the bar takes from the viewport now; an always-on bar counts in both sizes and
        // gives 0. With a bar 12 wide, a widget filling the viewport is 400 without it (400 + 0 -
        // 12) and 388 with it (388 + 12 - 12): 388 both times.
        const int unscrolled = area->maximumViewportSize().width() - area->viewport()->width();
        const int bar =
            area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? 0 : area->verticalScrollBar()->sizeHint().width();
        return w->width() + unscrolled - bar;
    }
    return w->width();
}

QPixmap blankPixmap(int side)
{
    const qreal dpr = 2.0;
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's pixels are uninitialised until filled.
    pm.fill(Qt::transparent);
    return pm;
}

namespace {

QString raisedButtonSheet(const ColorScheme &c, int radius, const QString &padding)
{
    return QStringLiteral("QPushButton, QToolButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " padding: %4; }"
                          "QPushButton:hover, QToolButton:hover { background: %5; }"
                          "QPushButton:pressed, QToolButton:pressed { background: %6; }")
        .arg(cssColor(c.surfaceContainerHigh), cssColor(c.onSurface), QString::number(radius), padding,
             cssColor(c.surfaceContainerHighest), cssColor(c.surfaceContainer));
}

} // namespace

void makePillButton(QAbstractButton *button, Theme &theme, Icon icon, int height)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(height);
    button->setIconSize(QSize(16, 16));
    theme.bind(button, [button, &theme, icon, height] {
        const ColorScheme &c = theme.colors();
        button->setIcon(makeIcon(icon, c.onSurface, 16));
        button->setFont(theme.font(14, QFont::Medium));
        // Half the height makes the ends semicircles: 34 gives a radius of 17.
        button->setStyleSheet(raisedButtonSheet(c, height / 2, QStringLiteral("0px 14px")));
    });
}

void makeRoundIconButton(QAbstractButton *button, Theme &theme, Icon icon, int side)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(side, side);
    // Multiplied before the integer division, or 5 / 9 would be 0; a side of 36 gives a glyph of
    // 20.
    const int glyph = side * 5 / 9;
    button->setIconSize(QSize(glyph, glyph));
    theme.bind(button, [button, &theme, icon, side, glyph] {
        const ColorScheme &c = theme.colors();
        button->setIcon(makeIcon(icon, c.onSurface, glyph));
        button->setStyleSheet(raisedButtonSheet(c, side / 2, QStringLiteral("0px")));
    });
}

RoundedBox::RoundedBox(Theme &theme, double radius, QColor ColorScheme::*fill, QWidget *parent)
    : QWidget(parent), theme_(theme), radius_(radius), fill_(fill)
{
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, theme_.colors().*fill_);
}

void RoundedBox::mousePressEvent(QMouseEvent *event)
{
    // The base handler ignores the press, which lets Qt pass it on to the parent.
    if (swallowsPresses_)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

} // namespace zuno
