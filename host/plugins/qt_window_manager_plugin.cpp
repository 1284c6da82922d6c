#include "qt_window_manager_plugin.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <stdexcept>

QtWindowManagerPlugin::QtWindowManagerPlugin(QWidget *window) : window_(window)
{
    if (window_)
        window_->installEventFilter(this);
}

QWidget &QtWindowManagerPlugin::window()
{
    if (!window_)
        throw std::runtime_error("the main window is gone");
    return *window_;
}

QCoro::Task<> QtWindowManagerPlugin::ensureInitialized()
{
    window();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::waitUntilReadyToShow(zuno::WindowOptions options)
{
    QWidget &w = window();
    if (options.minimumSize)
        w.setMinimumSize(*options.minimumSize);
    if (options.size)
        w.resize(*options.size);
    if (options.title)
        w.setWindowTitle(*options.title);
    if (options.center)
        centerNow();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::setSize(QSize size)
{
    window().resize(size);
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::setMinimumSize(QSize size)
{
    window().setMinimumSize(size);
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::setTitle(QString title)
{
    window().setWindowTitle(title);
    co_return;
}

void QtWindowManagerPlugin::centerNow()
{
    QWidget &w = window();
    QScreen *screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = w.frameGeometry().size().expandedTo(w.size());
    w.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QCoro::Task<> QtWindowManagerPlugin::center()
{
    centerNow();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::show()
{
    window().show();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::focus()
{
    QWidget &w = window();
    w.raise();
    w.activateWindow();
    co_return;
}

QCoro::Task<bool> QtWindowManagerPlugin::isMaximized()
{
    co_return window().isMaximized();
}

QCoro::Task<> QtWindowManagerPlugin::maximize()
{
    window().showMaximized();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::unmaximize()
{
    window().showNormal();
    co_return;
}

bool QtWindowManagerPlugin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        const bool now = window_->isMaximized();
        if (now != wasMaximized_) {
            wasMaximized_ = now;
            if (now)
                emit maximized();
            else
                emit unmaximized();
        }
    }
    return false;
}
