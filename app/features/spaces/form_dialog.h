// The small editing dialogs of space management: a title, one to three text
// fields, optional extra rows, "取消" and a confirming button. The dialog keeps
// a saving flag while its action runs; the action answers whether the dialog
// may close. Opened over the window and not awaited by whoever opened it.
#pragma once

#include "app_export.h"
#include "core/widgets/dialog_frame.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace zuno {

class Theme;

struct FormField {
    QString name;          // object name of the field
    QString text;          // initial text
    QString hint;
    int maxLength = 32;    // in UTF-16 units
    bool counter = false;  // "n/max" under the field
    bool multiline = false; // three lines high
    bool digitsOnly = false;
};

struct FormDialogOptions {
    QString title;
    QList<FormField> fields;
    QString confirmLabel = QStringLiteral("保存");
    QString busyLabel;           // the confirming label while saving; empty keeps it
    bool lockAllWhileSaving = false; // fields and both buttons, else the confirming button only
    int focusField = 0;          // -1: none
    bool requireFirst = true;    // an empty trimmed first field sends nothing
};

class ZUNO_APP_EXPORT FormDialog : public DialogFrame {
    Q_OBJECT
public:
    // Gets the fields' texts (untrimmed); answers true when the dialog may close.
    using Submit = std::function<QCoro::Task<bool>(QStringList texts)>;

    FormDialog(OverlayHost &host, FormDialogOptions options, Submit submit);

    QString text(int field) const;
    QLineEdit *lineField(int field) const;
    QPlainTextEdit *textField(int field) const;
    QPushButton *confirmButton() const { return confirm_; }
    QPushButton *cancelButton() const { return cancel_; }
    bool isSaving() const { return saving_; }
    // Rows below the fields (type chips); the dialog re-fits around them.
    void addRow(QWidget *row);

    // The confirming button or Enter in a one-line field.
    void submit();

    // Opens a dialog over the window of `context`; null without a window.
    static FormDialog *openOver(QWidget *context, FormDialogOptions options, Submit submit);

private:
    QCoro::Task<> run(QStringList texts);
    void setSaving(bool saving);

    Theme &theme_;
    FormDialogOptions options_;
    Submit submit_;
    QVBoxLayout *layout_ = nullptr;
    QList<QWidget *> fields_;
    QPushButton *cancel_ = nullptr;
    QPushButton *confirm_ = nullptr;
    bool saving_ = false;
};

} // namespace zuno
