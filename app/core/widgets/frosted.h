// The frosted look: a blurred picture of what lies behind a sheet or menu, and a
// graphics effect that scales and fades a widget (with its children) for the
// press feedback and the menu's entrance.
#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>

class QWidget;

namespace zuno {

// A blur of about `sigma` pixels. The result is smaller than the source (blurring
// a reduced copy is far cheaper and looks the same); draw it stretched over the
// source's rectangle with smooth scaling.
QImage blurredImage(const QImage &source, double sigma);

// What `host` shows inside `area` (its own coordinates) right now, blurred.
QImage frostedBackdrop(QWidget *host, const QRect &area, double sigma);

// A soft shadow of a rounded rectangle of `size`, spread by `blur`, in `color`;
// the image is the rectangle grown by 2 x blur on each side.
QImage roundedShadow(QSize size, double radius, double blur, const QColor &color);

class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // origin: the fixed point, relative to the widget (0,0 top-left, 0.5,0.5 centre).
    explicit ScaleFadeEffect(QPointF origin = {0.5, 0.5}, QObject *parent = nullptr);

    void setScale(double s);
    void setOpacity(double o);
    void setOrigin(QPointF origin);
    double scale() const { return scale_; }
    double opacity() const { return opacity_; }

protected:
    void draw(QPainter *painter) override;

private:
    QPointF origin_;
    double scale_ = 1.0;
    double opacity_ = 1.0;
};

} // namespace zuno
