/*
 * Keeps the main window at the size, minimum and place asked for, as far as its screen allows. The
 * methods for size, minimum and centring store the request and call fit(), which starts from the
 * stored values on every pass, so a request cut once is still whole for the next. The event filter
 * brings the later passes: fit() when the frame differs from the one last fitted, fitMinimum()
 * when the screen changes. It also turns changes of the maximised state into signals. Each task
 * runs to its end without suspending.
 */
#include "qt_window_manager_plugin.h"

#include "window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <stdexcept>

namespace {

// The screen the window is on, else the primary one.
const QScreen *screenOf(const QWidget &w)
{
    return w.screen() ? w.screen() : QGuiApplication::primaryScreen();
}

// Known once the window system has framed the window; none before.
QMargins frameOf(const QWidget &w)
{
    const QWindow *handle = w.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

} // namespace

QtWindowManagerPlugin::QtWindowManagerPlugin(QWidget *window) : window_(window)
{
    if (window_)
        window_->installEventFilter(this);
}

QWidget &QtWindowManagerPlugin::window()
{
    // The QPointer turns null when the widget is destroyed elsewhere. Inside a coroutine this
    // throw is kept in the task and reaches whoever awaits it.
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
        minimum_ = *options.minimumSize;
    if (options.size)
        size_ = *options.size;
    if (options.center)
        centred_ = true;
    if (options.title)
        w.setWindowTitle(*options.title);
    fit();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::setSize(QSize size)
{
    window();
    size_ = size;
    fit();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::setMinimumSize(QSize size)
{
    window();
    minimum_ = size;
    fit();
    co_return;
}

QCoro::Task<> QtWindowManagerPlugin::setTitle(QString title)
{
    window().setWindowTitle(title);
    co_return;
}

void QtWindowManagerPlugin::fit()
{
    QWidget &w = window();
    const QScreen *screen = screenOf(w);
    if (!screen) {
        if (minimum_)
            w.setMinimumSize(*minimum_);
        if (size_)
            w.resize(*size_);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(w);
    // Stored before the resize and move below: they send events back through eventFilter, which
    // would call fit() again if this still held the old frame.
    fittedFrame_ = frame;
    if (minimum_)
        w.setMinimumSize(windowfit::minimum(*minimum_, area, frame));
    // A maximised or full-screen window is the system's to place.
    if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    // In a free area of 1366x728 with a 30 pixel title bar, a request of 1280x800 becomes
    // 1280x698. Without a request the current size is fitted.
    w.resize(windowfit::size(size_.value_or(w.size()), w.minimumSize(), area, frame));
    // Until the window is framed, its position is the frame's top-left all the same.
    const QSize outer = w.size().grownBy(frame);
    w.move(centred_ ? windowfit::centred(outer, area) : windowfit::inside(QRect(w.pos(), outer), area));
}

void QtWindowManagerPlugin::fitMinimum()
{
    if (!window_ || !minimum_)
        return;
    // Starts from the minimum asked for, not the one in force, so a minimum cut on a small screen
    // grows back on a larger one.
    if (const QScreen *screen = screenOf(*window_))
        window_->setMinimumSize(windowfit::minimum(*minimum_, screen->availableGeometry(), frameOf(*window_)));
}

QCoro::Task<> QtWindowManagerPlugin::center()
{
    window();
    centred_ = true;
    fit();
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
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        // Minimising or going full screen sends this event too, so a signal goes out only when the
        // maximised flag differs from the last one seen.
        const bool now = window_->isMaximized();
        if (now != wasMaximized_) {
            wasMaximized_ = now;
            if (now)
                emit maximized();
            else
                emit unmaximized();
        }
        break;
    }
    case QEvent::Show:
        if (QWindow *handle = window_->windowHandle(); handle && handle != watchedHandle_) {
            // The native window may not exist when the plug-in is built, hence the wait for Show.
            // Remembering the handle keeps later shows from connecting twice.
            watchedHandle_ = handle;
            connect(handle, &QWindow::screenChanged, this, &QtWindowManagerPlugin::fitMinimum);
        }
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
        // The window system framed the window (or changed its frame): what
        // fitted without the frame may not fit with it.
        if (window_->isVisible() && frameOf(*window_) != fittedFrame_)
            fit();
        break;
    default:
        break;
    }
    return false;
}
