// A small turning arc: the progress indicator of the shared sheets.
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace zuno {

class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return color_; }
    // Turning while shown.
    bool isSpinning() const;

    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    QColor color_ = Qt::gray;
    double angle_ = 0;
    QVariantAnimation *turn_ = nullptr;
};

} // namespace zuno
