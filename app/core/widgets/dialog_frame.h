// The frame of the centred yes/no dialogs (confirmations, permission
// rationales): a barrier that dims the window, one rounded box in the middle,
// and an answer whoever opened it awaits. Escape or a tap beside the box answer
// no. Opened and awaited; no nested event loop.
#pragma once

#include "app_export.h"
#include "core/base/completion.h"

#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zuno {

class OverlayHost;

class ZUNO_APP_EXPORT DialogFrame : public QWidget {
    Q_OBJECT
public:
    ~DialogFrame() override;

    // Shows the dialog in its host's dialog layer.
    void open();
    // Closes with `answer`; only the first answer counts.
    void finish(bool answer);
    bool isClosed() const { return result_.isDone(); }
    QCoro::Task<bool> result() const { return result_.wait(); }
    QWidget *box() const { return box_; }

protected:
    // The box is as wide as the window less 48 pixels, within minWidth..maxWidth.
    DialogFrame(OverlayHost &host, int minWidth, int maxWidth, double cornerRadius);

    // Sizes the box to its content and centres it; call again after the content changes.
    void place();

    // The usual inside of the box: a title (none when `title` is empty), a
    // content column and a right-aligned row of buttons.
    struct Column {
        QLabel *title = nullptr;
        QVBoxLayout *content = nullptr;
        QWidget *buttons = nullptr;
    };
    Column buildColumn(const QString &title, const QString &titleName, int titlePx, int buttonSpacing);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    OverlayHost &host_;

private:
    QWidget *box_ = nullptr;
    int minWidth_;
    int maxWidth_;
    Completion<bool> result_;
};

// A flat text button for a dialog's button row (never the default button).
ZUNO_APP_EXPORT QPushButton *dialogTextButton(const QString &text, const QString &name, QWidget *parent);

} // namespace zuno
