// The pages an admin list shows while it loads and when its load failed.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace zuno {

struct ColorScheme;

QWidget *loadingPage(QWidget *parent, const ColorScheme &colors);

struct LoadErrorPage {
    QWidget *page = nullptr;
    QLabel *text = nullptr;
    QPushButton *retry = nullptr; // "重试"
};

// A centred text (with the error icon above it when `withIcon`) and a retry button.
LoadErrorPage loadErrorPage(QWidget *parent, const ColorScheme &colors, bool withIcon);

} // namespace zuno
