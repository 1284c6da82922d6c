#pragma once

#include <QMainWindow>
#include <QSize>

// The program's one window; the client sets its size, title and content
// through the window-manager plug-in.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The frame the host gives the window before the client changes it.
    static constexpr QSize kInitialSize{1100, 720};

    explicit MainWindow(QWidget *parent = nullptr);

    // Shows the window at the host's frame, centred on its screen (the primary
    // one at first) and cut to the screen's free area where it does not fit.
    // The host does this itself, so the window shows whether or not the
    // client's window set-up runs or succeeds.
    void showAtInitialFrame();
};
