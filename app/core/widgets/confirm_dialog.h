// The two-button dialog that guards destructive actions. The confirm button is
// drawn in the theme's error colour. Opened and awaited; no nested event loop.
#pragma once

#include "core/widgets/dialog_frame.h"

#include <QString>

#include <QCoroTask>

namespace zuno {

class OverlayHost;
class Theme;

struct ConfirmDialogOptions {
    QString title;
    QString message;
    QString confirmLabel = QStringLiteral("确定");
    QString cancelLabel = QStringLiteral("取消");
    bool destructive = true;
};

class ConfirmDialog : public DialogFrame {
    Q_OBJECT
public:
    // finish(true) for the confirm button; false for cancel, Escape and a tap beside the box.
    ConfirmDialog(OverlayHost &host, ConfirmDialogOptions options);

private:
    Theme &theme_;
    ConfirmDialogOptions options_;
};

// Asks over the window holding `context`; false when there is no window.
QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmDialogOptions options);

} // namespace zuno
