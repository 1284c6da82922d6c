// The page shown while the root restores: a centred progress spinner.
#pragma once

#include <QWidget>

namespace zuno {

class Theme;

class SpinnerPage : public QWidget {
    Q_OBJECT
public:
    SpinnerPage(Theme &theme, QWidget *parent = nullptr);
};

} // namespace zuno
