/*
 * Collects one optional number as the answer of a dialog and hands it to a waiting coroutine. The
 * opener creates the dialog with openSettingsDialog(), adds text, widgets and buttons, then awaits
 * ask(), or calls open() itself when it waits for no answer. Buttons and outside handlers all end
 * in answer(), which fills a shared slot before it finishes the dialog.
 */
#include "features/home/settings_dialog.h"

#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

// The base is initialised first and reads the widths from `options` before they are moved into
// options_.
SettingsDialog::SettingsDialog(OverlayHost &host, Options options)
    : DialogFrame(host, options.minWidth, options.maxWidth, 20), theme_(host.theme()), options_(std::move(options))
{
    setObjectName(QStringLiteral("formDialog"));
    const Column column = buildColumn(options_.title, QStringLiteral("formDialogTitle"), 18, 6);
    content_ = column.content;
    buttons_ = column.buttons;
}

QLabel *SettingsDialog::addText(const QString &text)
{
    auto *label = plainLabel(text, box());
    label->setObjectName(QStringLiteral("formDialogText"));
    label->setWordWrap(true);
    label->setFont(theme_.font(14));
    setTextColor(label, theme_.colors().onSurfaceVariant);
    content_->addWidget(label);
    return label;
}

QPushButton *SettingsDialog::addButton(const QString &label, std::optional<int> value, const QString &objectName,
                                   bool filled, bool destructive)
{
    const ColorScheme &c = theme_.colors();
    auto *b = new QPushButton(label, buttons_);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    b->setFont(theme_.font(15, QFont::DemiBold));
    const QColor accent = destructive ? c.error : c.primary;
    // The application style draws the filled (default) and the text (flat)
    // button; only the error colour's look is its own.
    if (!destructive && filled)
        b->setDefault(true);
    else if (!destructive)
        b->setFlat(true);
    else if (filled)
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 18px;"
                                        " padding: 8px 18px; }"
                                        "QPushButton:disabled { background: %3; }")
                             .arg(cssColor(destructive ? c.onError : c.onPrimary), cssColor(accent),
                                  cssColor(withAlpha(accent, 0.45))));
    else
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                        " padding: 8px 14px; }"
                                        "QPushButton:hover { background: %2; border-radius: 8px; }")
                             .arg(cssColor(accent), cssColor(withAlpha(accent, 0.08))));
    // The accent is also kept as a property, so it can be read from the button whichever of the
    // four looks was chosen.
    b->setProperty("color", accent);
    if (value)
        connect(b, &QPushButton::clicked, this, [this, value] { answer(value); });
    buttons_->layout()->addWidget(b);
    return b;
}

// The first answer stands; later calls find the dialog closed and do nothing. The slot is filled
// before finish(), since ask() reads it once the result arrives. An answer of 0 still counts as a
// value, unlike none.
void SettingsDialog::answer(std::optional<int> value)
{
    if (isClosed())
        return;
    *answer_ = value;
    finish(value.has_value());
}

QCoro::Task<std::optional<int>> SettingsDialog::ask()
{
    // The dialog deletes itself once answered; the answer outlives it.
    auto slot = answer_;
    // A caller may have opened the dialog already, for instance to set the focus. The box is
    // placed in either case, as content was added after construction.
    if (!isVisible())
        open();
    place();
    auto wait = result();
    co_await std::move(wait);
    co_return *slot;
}

void SettingsDialog::mousePressEvent(QMouseEvent *event)
{
    if (options_.barrierDismissible) {
        DialogFrame::mousePressEvent(event);
        return;
    }
    // Accepting the press keeps it from passing on to the widgets behind the dialog.
    event->accept();
}

void SettingsDialog::keyPressEvent(QKeyEvent *event)
{
    // Only Escape is held back; other keys still reach the base class.
    if (event->key() == Qt::Key_Escape && !options_.escapeDismissible) {
        event->accept();
        return;
    }
    DialogFrame::keyPressEvent(event);
}

SettingsDialog *openSettingsDialog(QWidget *context, SettingsDialog::Options options)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[ui] dialog without a window";
        return nullptr;
    }
    return new SettingsDialog(*host, std::move(options));
}

} // namespace zuno

#include "moc_settings_dialog.cpp"
