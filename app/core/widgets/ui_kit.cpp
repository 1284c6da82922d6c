#include "core/widgets/ui_kit.h"

#include "core/widgets/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zuno {

QString cssColor(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

void setTextColor(QWidget *w, const QColor &c)
{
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

QPixmap blankPixmap(int side)
{
    const qreal dpr = 2.0;
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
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
    if (swallowsPresses_)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

} // namespace zuno
