#include "main_window.h"

#include "window_fit.h"

#include <QGuiApplication>
#include <QScreen>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    resize(kInitialSize);
}

void MainWindow::showAtInitialFrame()
{
    const QScreen *on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (on) {
        // Not framed yet: the window manager plug-in fits it again once it is.
        const QRect area = on->availableGeometry();
        resize(windowfit::size(size(), minimumSize(), area, QMargins()));
        move(windowfit::centred(size(), area));
    }
    show();
}
