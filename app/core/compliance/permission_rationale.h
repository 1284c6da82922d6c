// The dialog that explains a system permission before it is requested.
#pragma once

#include "app_export.h"
#include "core/widgets/dialog_frame.h"

#include <QString>

#include <QCoroTask>

namespace zuno {

class OverlayHost;

class ZUNO_APP_EXPORT PermissionRationaleDialog : public DialogFrame {
    Q_OBJECT
public:
    // "继续授权" answers true; "暂不授权", Escape and a tap beside the box false.
    PermissionRationaleDialog(OverlayHost &host, QString title, QString body, QString note);
};

// True only when the user chose "继续授权"; false without a window.
ZUNO_APP_EXPORT QCoro::Task<bool> showPermissionRationale(QWidget *context, QString title, QString body, QString note);

} // namespace zuno
