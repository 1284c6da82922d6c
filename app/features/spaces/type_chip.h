// The text/voice choice of the create-channel forms: a rounded tile with a
// glyph and a label, tinted in the primary colour while selected.
#pragma once

#include "app_export.h"

#include <QAbstractButton>

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT TypeChip : public QAbstractButton {
    Q_OBJECT
public:
    TypeChip(Theme &theme, QString icon, QString label, QWidget *parent = nullptr);

    bool selected() const { return isChecked(); }
    QSize sizeHint() const override { return QSize(120, 44); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &theme_;
    QString icon_;
};

} // namespace zuno
