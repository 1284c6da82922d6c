// The text/voice choice of the create-channel forms: a rounded tile with an
// icon and a label, tinted in the primary colour while selected. The tint
// follows a change of selection over 200 ms.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT TypeChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    TypeChip(Theme &theme, Icon icon, QString label, QWidget *parent = nullptr);

    Icon icon() const { return icon_; }

    bool selected() const { return isChecked(); }
    QSize sizeHint() const override { return QSize(120, 44); }

    // 0 plain .. 1 selected, as drawn now.
    double tint() const;
    bool animating() const;
    QColor backgroundColor() const;
    QColor foregroundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &theme_;
    Icon icon_;
    QVariantAnimation *anim_;
};

} // namespace zuno
