// The client's one indeterminate progress ring: a widget, and the same ring
// painted by views that draw their own rows (a sending message, the older-page
// loader, a picture still loading, a list's footer).
#pragma once

#include "app_export.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace zuno {

// The ring in `box` with its gap turned by `angle` degrees.
ZUNO_APP_EXPORT void paintSpinnerRing(QPainter &p, const QRectF &box, const QColor &color, qreal angle);

// Keeps painted rings turning. `paint` draws one at the current angle and notes
// where it landed on the widget being painted; each frame repaints those places,
// and the turning stops by itself once a few frames paint no ring (the row went
// away, the view was hidden), to start again with the next ring painted.
class ZUNO_APP_EXPORT SpinnerTicker : public QObject {
    Q_OBJECT
public:
    explicit SpinnerTicker(QObject *parent = nullptr);

    void paint(QPainter &p, const QRectF &box, const QColor &color);
    qreal angle() const { return angle_; }
    bool isTurning() const;

private:
    void frame();

    QVariantAnimation *turn_ = nullptr;
    QPointer<QWidget> target_;
    QRegion dirty_;
    qreal angle_ = 0;
    int idleFrames_ = 0;
};

// The ring as a widget of its own, turning while it is shown.
class ZUNO_APP_EXPORT ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter, QWidget *parent = nullptr);
    ProgressSpinner(int diameter, const QColor &color, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return color_; }
    bool isSpinning() const { return ticker_->isTurning(); }

    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int diameter_;
    QColor color_ = Qt::gray;
    SpinnerTicker *ticker_ = nullptr;
};

} // namespace zuno
