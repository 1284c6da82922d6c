// A centred dialog of the settings: a title, whatever content its opener puts in,
// and a row of buttons each answering one value. Whether a tap beside the box or
// Escape closes it (answering none) is the opener's choice.
#pragma once

#include "app_export.h"
#include "core/widgets/dialog_frame.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT SettingsDialog : public DialogFrame {
    Q_OBJECT
public:
    struct Options {
        QString title;
        bool barrierDismissible = true; // a tap beside the box answers none
        bool escapeDismissible = true;
        int minWidth = 260;
        int maxWidth = 380;
    };

    SettingsDialog(OverlayHost &host, Options options);

    QVBoxLayout *content() const { return content_; }
    QLabel *addText(const QString &text);
    // A button of the bottom row answering `value`; with none, the caller handles the click.
    QPushButton *addButton(const QString &label, std::optional<int> value, const QString &objectName,
                           bool filled = false, bool destructive = false);
    // Sizes the box again after the content changed.
    void relayout() { place(); }

    void answer(std::optional<int> value);
    std::optional<int> answered() const { return *answer_; }
    // Opens the dialog and waits for its answer.
    QCoro::Task<std::optional<int>> ask();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Theme &theme_;
    Options options_;
    QVBoxLayout *content_ = nullptr;
    QWidget *buttons_ = nullptr;
    std::shared_ptr<std::optional<int>> answer_ = std::make_shared<std::optional<int>>();
};

// Opens a dialog for `context`'s window; null when there is no window.
SettingsDialog *openSettingsDialog(QWidget *context, SettingsDialog::Options options);

} // namespace zuno
