// The dialog that explains a system permission before it is requested.
#pragma once

#include "app_export.h"
#include "core/widgets/completion.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace zuno {

class OverlayHost;

class ZUNO_APP_EXPORT PermissionRationaleDialog : public QWidget {
    Q_OBJECT
public:
    PermissionRationaleDialog(OverlayHost &host, QString title, QString body, QString note);
    ~PermissionRationaleDialog() override;

    void open();
    // "继续授权" answers true; "暂不授权", Escape and a tap beside the box false.
    void finish(bool allowed);
    QCoro::Task<bool> result() const { return result_.wait(); }
    QWidget *box() const { return box_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    OverlayHost &host_;
    QWidget *box_ = nullptr;
    Completion<bool> result_;
};

// True only when the user chose "继续授权"; false without a window.
ZUNO_APP_EXPORT QCoro::Task<bool> showPermissionRationale(QWidget *context, QString title, QString body, QString note);

} // namespace zuno
