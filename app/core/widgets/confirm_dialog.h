// The two-button dialog that guards destructive actions. The confirm button is
// drawn in the theme's error colour. Opened and awaited; no nested event loop.
#pragma once

#include "core/widgets/completion.h"

#include <QString>
#include <QWidget>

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

class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    ConfirmDialog(OverlayHost &host, ConfirmDialogOptions options);
    ~ConfirmDialog() override;

    void open();
    // true for the confirm button; false for cancel, Escape and a tap beside the box.
    void finish(bool confirmed);
    bool isClosed() const { return result_.isDone(); }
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
    Theme &theme_;
    ConfirmDialogOptions options_;
    QWidget *box_ = nullptr;
    Completion<bool> result_;
};

// Asks over the window holding `context`; false when there is no window.
QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmDialogOptions options);

} // namespace zuno
