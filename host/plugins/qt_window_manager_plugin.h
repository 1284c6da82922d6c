#pragma once

#include "core/platform/window_manager_plugin.h"

#include <QMargins>
#include <QPointer>

#include <optional>

class QWidget;
class QWindow;

// The window manager over the program's main window. The size, minimum and
// centring asked for are kept and fitted to the screen the window is on: a
// window larger than the screen's free area is cut to it and kept inside it.
// They are fitted again once the window system adds its frame, and the
// minimum again when the window goes to another screen.
class QtWindowManagerPlugin final : public zuno::WindowManagerPlugin {
    Q_OBJECT
public:
    explicit QtWindowManagerPlugin(QWidget *window);

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow(zuno::WindowOptions options) override;
    QCoro::Task<> setSize(QSize size) override;
    QCoro::Task<> setMinimumSize(QSize size) override;
    QCoro::Task<> setTitle(QString title) override;
    QCoro::Task<> center() override;
    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<> maximize() override;
    QCoro::Task<> unmaximize() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window();
    void fit();
    void fitMinimum();

    QPointer<QWidget> window_;
    bool wasMaximized_ = false;
    std::optional<QSize> size_;
    std::optional<QSize> minimum_;
    bool centred_ = false;
    // The frame the window was last fitted with; a new one means fitting again.
    QMargins fittedFrame_;
    QPointer<QWindow> watchedHandle_;
};
