#pragma once

#include <QMainWindow>

// The program's one window; the client sets its size, title and content.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
