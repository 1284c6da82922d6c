// Press feedback around one child: while a pointer is down the child shrinks to
// 0.97 and fades to 0.85 (120 ms, ease-out), and springs back when it is lifted
// or the press is cancelled. The tap itself is never delayed by the animation.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zuno {

class ScaleFadeEffect;

class IosPressable : public QWidget {
    Q_OBJECT
public:
    IosPressable(QWidget *child, std::function<void()> onTap, double borderRadius = 0, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    double borderRadius() const { return borderRadius_; }

    // Where the animation stands (0 at rest, 1 fully pressed) and what it draws.
    double progress() const { return progress_; }
    double currentScale() const;
    double currentOpacity() const;
    bool isDown() const { return down_; }

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ensureController();
    void runTo(bool pressed);
    void apply(double t);
    void tap();

    QPointer<QWidget> child_;
    std::function<void()> onTap_;
    double borderRadius_;
    QVariantAnimation *ctrl_ = nullptr; // made on first press, lives with the widget
    ScaleFadeEffect *effect_ = nullptr;
    double progress_ = 0;
    bool down_ = false;
};

} // namespace zuno
