// An on/off switch: a rounded track with a round thumb, in the theme's colours.
// A check box underneath, so it is toggled, read and found like one.
#pragma once

#include "app_export.h"

#include <QCheckBox>

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT SwitchButton : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int kWidth = 52;
    static constexpr int kHeight = 32;

    explicit SwitchButton(Theme &theme, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    Theme &theme_;
};

} // namespace zuno
