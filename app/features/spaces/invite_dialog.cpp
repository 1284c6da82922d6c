/*
 * Shows a dialog that requests one invite for a channel and then offers its link. The constructor
 * builds the widgets of every state at once, and redraw() picks the visible ones from link_ and
 * error_: neither set means waiting, otherwise one of them holds the outcome. create() is started
 * once by the constructor and sets that outcome when the request ends. Sharing and copying both
 * need the link and close the dialog before they give feedback over the widget it was opened from.
 */
#include "features/spaces/invite_dialog.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/spaces/space_common.h"
#include "core/base/provider_container.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

// The context widget is held weakly because it may disappear while the dialog is open; it is
// needed again after closing, for the share view or the message.
InviteDialog::InviteDialog(OverlayHost &host, ProviderContainer &c, QWidget *context, QString spaceName,
                           QString channelId, bool withLead)
    : DialogFrame(host, 260, 380, 20), c_(c), theme_(host.theme()), context_(context),
      spaceName_(std::move(spaceName)), withLead_(withLead)
{
    setObjectName(QStringLiteral("inviteDialog"));
    QWidget *frame = box();
    auto *col = new QVBoxLayout(frame);
    col->setContentsMargins(24, 22, 16, 12);
    col->setSpacing(10);
    auto *title = plainLabel(QStringLiteral("邀请加入 ") + spaceName_, frame);
    title->setObjectName(QStringLiteral("inviteDialogTitle"));
    title->setWordWrap(true);
    col->addWidget(title);

    spinner_ = new ProgressSpinner(24, frame);
    auto *spinArea = new QWidget(frame);
    spinArea->setObjectName(QStringLiteral("inviteSpinner"));
    spinArea->setFixedHeight(48);
    auto *spinRow = new QHBoxLayout(spinArea);
    spinRow->addWidget(spinner_, 0, Qt::AlignCenter);
    col->addWidget(spinArea);
    // The surrounding area is stored as well as the spinner, so that redraw() can hide the whole
    // 48 pixel strip and leave no gap.
    spinArea_ = spinArea;

    errorLabel_ = plainLabel({}, frame);
    errorLabel_->setObjectName(QStringLiteral("inviteError"));
    col->addWidget(errorLabel_);

    lead_ = plainLabel(QStringLiteral("把链接分享给好友，即可加入本空间："), frame);
    lead_->setWordWrap(true);
    col->addWidget(lead_);
    // From here on the name box means the rounded link panel and hides the inherited box(); the
    // dialog's own content widget is still reachable as frame.
    auto *box = new RoundedBox(theme_, 10, &ColorScheme::surfaceContainerHighest, frame);
    linkBox_ = box;
    auto *boxRow = new QVBoxLayout(box);
    boxRow->setContentsMargins(12, 10, 12, 10);
    linkLabel_ = plainLabel({}, box);
    linkLabel_->setObjectName(QStringLiteral("inviteLink"));
    linkLabel_->setWordWrap(true);
    linkLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    boxRow->addWidget(linkLabel_);
    col->addWidget(box);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Kept as a local because redraw() never changes it: closing stays possible while waiting,
    // after an error and with a link.
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), frame);
    closeButton->setObjectName(QStringLiteral("inviteClose"));
    share_ = new QPushButton(QStringLiteral("分享邀请"), frame);
    share_->setObjectName(QStringLiteral("inviteShare"));
    copy_ = new QPushButton(QStringLiteral("复制链接"), frame);
    copy_->setObjectName(QStringLiteral("inviteCopy"));
    for (QPushButton *b : {closeButton, share_, copy_}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);

    connect(closeButton, &QPushButton::clicked, this, [this] { finish(false); });
    // The link is copied and the dialog finished first, so the share view opens over the original
    // context and not over this dialog. If that context is gone, the dialog just closes.
    connect(share_, &QPushButton::clicked, this, [this] {
        if (!link_)
            return;
        const QString link = *link_;
        QPointer<QWidget> context = context_;
        finish(true);
        if (context)
            detach(ZunoShare::show(context, ZunoShareData::invitation(spaceName_, link)), QStringLiteral("[share]"));
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (!link_)
            return;
        // The clipboard is filled before the dialog closes; the confirmation then appears over the
        // context.
        QGuiApplication::clipboard()->setText(*link_);
        QPointer<QWidget> context = context_;
        finish(true);
        spaces::snack(context, kCopied);
    });

    // The title is captured because it has no member, unlike the other labels styled here.
    theme_.bind(this, [this, title] {
        const ColorScheme &c = theme_.colors();
        title->setFont(theme_.font(18, QFont::DemiBold));
        setTextColor(title, c.onSurface);
        setTextColor(lead_, c.onSurfaceVariant);
        setTextColor(errorLabel_, c.error);
        setTextColor(linkLabel_, c.onSurface);
        spinner_->setColor(c.primary);
        place();
    });
    // Puts the dialog into its waiting state. The widgets must all exist by now, since create()
    // starts running inside the call below and may reach its own redraw() without ever suspending.
    redraw();
    // One invite per opening, whatever redraws the dialog later.
    detach(create(std::move(channelId)), QStringLiteral("[invite]"));
}

// Takes the channel id by value so that the coroutine owns it across the suspension.
QCoro::Task<> InviteDialog::create(QString channelId)
{
    QPointer<InviteDialog> self(this);
    ProviderContainer &c = c_;
    // Remains empty when getting the client or making the request throws; that emptiness is what
    // selects the error below.
    std::optional<QString> code;
    try {
        auto client = spaces::client(c);
        code = co_await client->createInvite(channelId);
    } catch (const std::exception &e) {
        qDebug() << "[invite] create failed:" << e.what();
    }
    // Closing the dialog does not cancel the request, so its answer can arrive after the dialog
    // was destroyed and is then dropped.
    if (!self)
        co_return;
    // Sets exactly one of the two. The constructor holds the sole call to create(), so trying
    // again after a failure means opening a new dialog.
    if (code)
        link_ = spaces::inviteLink(c, *code);
    else
        error_ = kFailed;
    redraw();
}

void InviteDialog::redraw()
{
    // For example, a link with withLead_ false shows the link panel and both action buttons but no
    // lead line; an error shows only its text.
    const bool waiting = !link_ && !error_;
    spinArea_->setVisible(waiting);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    lead_->setVisible(link_ && withLead_);
    linkBox_->setVisible(link_.has_value());
    linkLabel_->setText(link_.value_or(QString()));
    share_->setVisible(link_.has_value());
    copy_->setVisible(link_.has_value());
    // Showing and hiding widgets changes the height of the content, so the dialog is fitted again.
    place();
}

// Returns null in two cases: the space has no channel to invite to, which the user is told about,
// or the context has no overlay host, which passes silently. The channel is looked up first, so
// that message does not depend on a host.
InviteDialog *InviteDialog::openFor(QWidget *context, ProviderContainer &c, const QString &spaceId,
                                    const QString &spaceName, bool withLead)
{
    const std::optional<QString> channel = spaces::inviteChannel(c, spaceId);
    if (!channel) {
        spaces::snack(context, kNoTextChannel);
        return nullptr;
    }
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return nullptr;
    auto *dialog = new InviteDialog(*host, c, context, spaceName, *channel, withLead);
    dialog->open();
    return dialog;
}

} // namespace zuno

#include "moc_invite_dialog.cpp"
