// The page shown while the root restores: a centred progress spinner.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace zuno {

class Theme;

class StartupSpinner : public QWidget {
    Q_OBJECT
public:
    StartupSpinner(Theme &theme, int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Theme &theme_;
    QVariantAnimation *spin_ = nullptr;
    double angle_ = 0;
};

class SpinnerPage : public QWidget {
    Q_OBJECT
public:
    SpinnerPage(Theme &theme, QWidget *parent = nullptr);
};

} // namespace zuno
