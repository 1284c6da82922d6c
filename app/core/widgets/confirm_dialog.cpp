/*
 * Builds a two-button question on top of DialogFrame and lets a coroutine wait for the answer. The
 * constructor fills the frame's box with labels and buttons, whose clicks end in finish().
 * showConfirmDialog() finds the overlay host, opens the dialog and awaits its result, so a caller
 * gets a plain bool. Styling sits in one theme callback, which also sizes the box again because
 * new fonts change its height.
 */
#include "core/widgets/confirm_dialog.h"

#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

constexpr int kMinBoxWidth = 200;
constexpr int kBoxWidth = 320;
constexpr double kCornerRadius = 20;

void styleButton(QPushButton *b, Theme &theme, const QColor &color)
{
    b->setFont(theme.font(15, QFont::DemiBold));
    // Colours are baked into the style sheet text, so it has to be built again when the theme
    // changes. The hover fill is the text colour at 8 % opacity.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 14px; }"
                                    "QPushButton:hover { background: %2; border-radius: 8px; }")
                         .arg(cssColor(color), cssColor(withAlpha(color, 0.08))));
}

} // namespace

// `options` is moved into options_ here, so the body has to read options_ and not the emptied
// parameter.
ConfirmDialog::ConfirmDialog(OverlayHost &host, ConfirmDialogOptions options)
    : DialogFrame(host, kMinBoxWidth, kBoxWidth, kCornerRadius), theme_(host.theme()), options_(std::move(options))
{
    setObjectName(QStringLiteral("confirmDialog"));
    QWidget *frame = box();
    frame->setObjectName(QStringLiteral("confirmDialogBox"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 22, 16, 12);
    layout->setSpacing(12);

    auto *title = plainLabel({}, frame);
    title->setObjectName(QStringLiteral("confirmDialogTitle"));
    title->setWordWrap(true);
    title->setText(options_.title);
    // A hidden label takes no room in the layout, so a dialog with only a message leaves no gap
    // above it.
    title->setVisible(!options_.title.isEmpty());
    layout->addWidget(title);

    auto *message = plainLabel({}, frame);
    message->setObjectName(QStringLiteral("confirmDialogMessage"));
    message->setWordWrap(true);
    message->setText(options_.message);
    message->setVisible(!options_.message.isEmpty());
    layout->addWidget(message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    auto *cancel = dialogTextButton(options_.cancelLabel, QStringLiteral("confirmDialogCancel"), frame);
    auto *confirm = dialogTextButton(options_.confirmLabel, QStringLiteral("confirmDialogConfirm"), frame);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { finish(true); });

    theme_.bind(this, [this, title, message, cancel, confirm] {
        const ColorScheme &c = theme_.colors();
        title->setFont(theme_.font(18, QFont::DemiBold));
        message->setFont(theme_.font(14));
        setTextColor(title, c.onSurface);
        setTextColor(message, c.onSurfaceVariant);
        styleButton(cancel, theme_, c.primary);
        styleButton(confirm, theme_, options_.destructive ? c.error : c.primary);
        confirm->setProperty("color", options_.destructive ? c.error : c.primary);
        // Comes after the fonts are set, since the box height is measured from them.
        place();
        update();
    });
}

QCoro::Task<bool> showConfirmDialog(QWidget *context, ConfirmDialogOptions options)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[ui] dialog without a window";
        co_return false;
    }
    auto *dialog = new ConfirmDialog(*host, std::move(options));
    dialog->open();
    auto result = dialog->result();
    // The dialog deletes itself after finish(), so `dialog` must not be touched once this wait is
    // over.
    co_return co_await std::move(result);
}

} // namespace zuno
