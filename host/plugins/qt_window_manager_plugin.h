#pragma once

#include "core/platform/window_manager_plugin.h"

#include <QPointer>

class QWidget;

// The window manager over the program's main window.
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
    void centerNow();

    QPointer<QWidget> window_;
    bool wasMaximized_ = false;
};
