/*
 * Shows an explanation with two buttons and turns the user's choice into a bool. The coroutine
 * finds the overlay host, creates and opens the dialog on it, then suspends until there is an
 * answer. Both buttons report through finish, which the dialog inherits along with its frame.
 */
#include "core/compliance/permission_rationale.h"

#include "core/compliance/page_style.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

constexpr int kMinBoxWidth = 220;
constexpr int kBoxWidth = 360;
constexpr double kCornerRadius = 24;

// The body with a line height of 1.6: plain text, escaped, in a rich-text paragraph.
QString bodyHtml(const QString &body)
{
    // Escaping must come before the line breaks are inserted, or the <br> tags would be escaped
    // too. "a<b\nc" becomes "a&lt;b<br>c".
    QString escaped = body.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"line-height:160%; margin:0\">") + escaped + QStringLiteral("</p>");
}

} // namespace

PermissionRationaleDialog::PermissionRationaleDialog(OverlayHost &host, QString title, QString body, QString note)
    : DialogFrame(host, kMinBoxWidth, kBoxWidth, kCornerRadius)
{
    setObjectName(QStringLiteral("permissionRationale"));
    Theme &theme = host.theme();
    QWidget *frame = box();
    frame->setObjectName(QStringLiteral("permissionRationaleBox"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 16);
    // With no automatic spacing, the gaps are exactly the 16, 12 and 20 px added between the
    // parts.
    layout->setSpacing(0);

    layout->addWidget(styledLabel(theme, title, {20, QFont::DemiBold}, frame, QStringLiteral("permissionRationaleTitle")));
    layout->addSpacing(16);
    // Built by hand because styledLabel forces plain text, which would display the paragraph tag
    // that sets the line height.
    auto *bodyLabel = new QLabel(frame);
    bodyLabel->setObjectName(QStringLiteral("permissionRationaleBody"));
    bodyLabel->setTextFormat(Qt::RichText);
    bodyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    bodyLabel->setOpenExternalLinks(false);
    bodyLabel->setWordWrap(true);
    bodyLabel->setText(bodyHtml(body));
    // text() on this label returns HTML, so the original body is kept here for reading back.
    bodyLabel->setProperty("plainText", body);
    applyLabelStyle(theme, bodyLabel, {14});
    layout->addWidget(bodyLabel);
    layout->addSpacing(12);
    layout->addWidget(styledLabel(theme, note, {12.5, QFont::Normal, TextRole::Variant}, frame,
                                  QStringLiteral("permissionRationaleNote")));
    layout->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Pushes both buttons to the right edge.
    buttons->addStretch(1);
    auto *later = styledTextButton(theme, QStringLiteral("暂不授权"), {14, QFont::DemiBold, TextRole::Primary}, frame,
                                   QStringLiteral("permissionRationaleDeny"));
    auto *allow = filledButton(theme, QStringLiteral("继续授权"), frame, QStringLiteral("permissionRationaleAllow"), 40);
    buttons->addWidget(later);
    buttons->addWidget(allow);
    layout->addLayout(buttons);
    connect(later, &QPushButton::clicked, this, [this] { finish(false); });
    connect(allow, &QPushButton::clicked, this, [this] { finish(true); });
    // Places the box again as well as repainting it, since a change of font can change its size.
    theme.bind(this, [this] {
        place();
        update();
    });
}

// The texts are taken by value, so the coroutine owns them. The context widget is used only before
// the first suspension and is not touched once the dialog is open.
QCoro::Task<bool> showPermissionRationale(QWidget *context, QString title, QString body, QString note)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return false;
    auto *dialog = new PermissionRationaleDialog(*host, std::move(title), std::move(body), std::move(note));
    dialog->open();
    auto answer = dialog->result();
    co_return co_await std::move(answer);
}

} // namespace zuno
