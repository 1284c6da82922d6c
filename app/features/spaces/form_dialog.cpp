/*
 * Builds a small dialog from a set of options and runs a caller's asynchronous action on what was
 * typed. The constructor creates the fields in the order of the options, and that index addresses
 * a field in all later calls. Confirming goes through submit(), which decides whether anything may
 * be sent, and then run(), which awaits the action and either closes the dialog or unlocks it for
 * another try. The saving_ flag links the two: it is raised before submit() returns and turns away
 * further submissions until the action has answered.
 */
#include "features/spaces/form_dialog.h"

#include "core/async/task_util.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace zuno {

namespace {

constexpr int kMinBoxWidth = 260;
constexpr int kBoxWidth = 360;
constexpr double kCornerRadius = 20;

} // namespace

// The options and submit parameters are already moved from when the body runs, so the code below
// has to read options_ instead.
FormDialog::FormDialog(OverlayHost &host, FormDialogOptions options, Submit submit)
    : DialogFrame(host, kMinBoxWidth, kBoxWidth, kCornerRadius), theme_(host.theme()), options_(std::move(options)),
      submit_(std::move(submit))
{
    setObjectName(QStringLiteral("formDialog"));
    QWidget *frame = box();
    layout_ = new QVBoxLayout(frame);
    layout_->setContentsMargins(24, 22, 16, 12);
    layout_->setSpacing(10);

    auto *title = plainLabel(options_.title, frame);
    title->setObjectName(QStringLiteral("formDialogTitle"));
    title->setWordWrap(true);
    layout_->addWidget(title);

    // Gathered for the theme callback, which keeps its own copy of the list; the class holds no
    // member for the counters.
    QList<QLabel *> counters;
    for (const FormField &f : options_.fields) {
        QWidget *field = nullptr;
        QLabel *counter = nullptr;
        if (f.counter) {
            counter = plainLabel({}, frame);
            counter->setAlignment(Qt::AlignRight);
            counter->setObjectName(f.name + QStringLiteral("Counter"));
        }
        if (f.multiline) {
            auto *edit = new QPlainTextEdit(frame);
            edit->setPlainText(f.text);
            limitLength(edit, f.maxLength);
            edit->setPlaceholderText(f.hint);
            // Three text lines plus 16 pixels: a line spacing of 20 gives a height of 76.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 16);
            const int max = f.maxLength;
            // Connected after the initial text was set, so this handler has not run for it; the
            // counter gets its first value further down.
            if (counter)
                connect(edit, &QPlainTextEdit::textChanged, counter, [edit, max, counter] {
                    counter->setText(QString::number(edit->toPlainText().size()) + QLatin1Char('/') +
                                     QString::number(max));
                });
            field = edit;
        } else {
            auto *edit = new QLineEdit(frame);
            edit->setText(f.text);
            edit->setPlaceholderText(f.hint);
            // The pattern also matches an empty text, so the field can be cleared, while a minus
            // sign or a letter cannot be typed.
            if (f.digitsOnly)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            limitLength(edit, f.maxLength);
            // Enter does not pass through the confirming button, so disabling that button would
            // not stop it; the saving_ check in submit() does.
            connect(edit, &QLineEdit::returnPressed, this, &FormDialog::submit);
            const int max = f.maxLength;
            if (counter) {
                auto update = [edit, counter, max] {
                    counter->setText(QString::number(edit->text().size()) + QLatin1Char('/') + QString::number(max));
                };
                connect(edit, &QLineEdit::textChanged, counter, update);
                update();
            }
            field = edit;
        }
        field->setObjectName(f.name);
        fields_ << field;
        layout_->addWidget(field);
        if (counter) {
            // Gives a multi-line field its first count, such as 0/32 when it starts empty;
            // one-line fields already got theirs from update().
            if (auto *text = qobject_cast<QPlainTextEdit *>(field))
                counter->setText(QString::number(text->toPlainText().size()) + QLatin1Char('/') +
                                 QString::number(f.maxLength));
            layout_->addWidget(counter);
            counters << counter;
        }
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    cancel_ = dialogTextButton(QStringLiteral("取消"), QStringLiteral("formDialogCancel"), frame);
    confirm_ = dialogTextButton(options_.confirmLabel, QStringLiteral("formDialogConfirm"), frame);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout_->addSpacing(4);
    layout_->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(false); });
    connect(confirm_, &QPushButton::clicked, this, &FormDialog::submit);

    // Both buttons must exist before this point because the callback styles them. It ends with
    // place() since new fonts can change the room the content needs.
    theme_.bind(this, [this, title, counters] {
        const ColorScheme &c = theme_.colors();
        title->setFont(theme_.font(18, QFont::DemiBold));
        setTextColor(title, c.onSurface);
        for (QLabel *l : counters) {
            l->setFont(theme_.font(11));
            setTextColor(l, c.onSurfaceVariant);
        }
        for (QPushButton *b : {cancel_, confirm_}) {
            b->setFont(theme_.font(15, QFont::DemiBold));
            b->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 14px; }"
                               "QPushButton:disabled { color: %2; }")
                    .arg(cssColor(c.primary), cssColor(c.onSurfaceVariant)));
        }
        place();
        update();
    });
}

// QList::value() yields null for an index out of range and the casts pass null through, so a bad
// index gives an empty string instead of a crash.
QString FormDialog::text(int field) const
{
    QWidget *w = fields_.value(field);
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *text = qobject_cast<QPlainTextEdit *>(w))
        return text->toPlainText();
    return {};
}

// Null when the index is out of range or the field is a multi-line one; textField() is the
// counterpart for those.
QLineEdit *FormDialog::lineField(int field) const
{
    return qobject_cast<QLineEdit *>(fields_.value(field));
}

QPlainTextEdit *FormDialog::textField(int field) const
{
    return qobject_cast<QPlainTextEdit *>(fields_.value(field));
}

// With a title and one field the layout holds four items, so the first row goes in at index 2,
// right after the field. The next call sees five items and inserts at 3, which keeps rows in the
// order they were added.
void FormDialog::addRow(QWidget *row)
{
    // Above the buttons: the last two items are the spacing and the button row.
    layout_->insertWidget(layout_->count() - 2, row);
    // A widget taken into a shown box stays hidden until a posted show; the
    // box is sized with it now.
    row->show();
    place();
}

void FormDialog::submit()
{
    if (saving_ || isClosed())
        return;
    QStringList texts;
    for (int i = 0; i < fields_.size(); ++i)
        texts << text(i);
    // Trimming serves this test only; the action still receives the text as typed. A form without
    // fields is also held back while requireFirst is set.
    if (options_.requireFirst && (texts.isEmpty() || texts.first().trimmed().isEmpty()))
        return;
    detach(run(std::move(texts)), QStringLiteral("[form dialog]"));
}

QCoro::Task<> FormDialog::run(QStringList texts)
{
    // The dialog can be destroyed while the action is awaited, so no member may be touched after
    // the co_await until this pointer has been checked.
    QPointer<FormDialog> self(this);
    setSaving(true);
    // The action outlives the dialog when it closes meanwhile.
    Submit action = submit_;
    // Stays false when the action throws, so a failure leaves the dialog open with the typed texts
    // intact.
    bool close = false;
    try {
        close = co_await action(std::move(texts));
    } catch (const std::exception &e) {
        qDebug() << "[form dialog]" << e.what();
    }
    if (!self)
        co_return;
    if (close)
        finish(true);
    else
        setSaving(false);
}

// Called with true and false around one action; the false call undoes exactly what the true call
// changed.
void FormDialog::setSaving(bool saving)
{
    saving_ = saving;
    confirm_->setEnabled(!saving);
    if (!options_.busyLabel.isEmpty())
        confirm_->setText(saving ? options_.busyLabel : options_.confirmLabel);
    if (options_.lockAllWhileSaving) {
        cancel_->setEnabled(!saving);
        for (QWidget *f : fields_)
            f->setEnabled(!saving);
    }
}

FormDialog *FormDialog::openOver(QWidget *context, FormDialogOptions options, Submit submit)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[ui] dialog without a window";
        return nullptr;
    }
    // Read before options is moved into the dialog.
    const int focus = options.focusField;
    auto *dialog = new FormDialog(*host, std::move(options), std::move(submit));
    dialog->open();
    // A focus index of -1 finds no field here, which is how a caller asks for no initial focus.
    if (QWidget *f = dialog->fields_.value(focus))
        f->setFocus(Qt::OtherFocusReason);
    return dialog;
}

} // namespace zuno

#include "moc_form_dialog.cpp"
