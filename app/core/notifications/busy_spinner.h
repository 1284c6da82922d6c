// A small indeterminate progress ring (the connection bar, the sign-in button,
// the QR box while its ticket loads).
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace zuno {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int side, QColor color, QWidget *parent = nullptr);
    void setColor(QColor color);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int side_;
    QColor color_;
    double angle_ = 0;
    QVariantAnimation *spin_ = nullptr;
};

} // namespace zuno
