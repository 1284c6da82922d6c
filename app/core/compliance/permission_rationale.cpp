#include "core/compliance/permission_rationale.h"

#include "core/compliance/page_style.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

constexpr int kBoxWidth = 360;

class RationaleBox : public QWidget {
public:
    RationaleBox(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 24, 24);
        p.fillPath(path, theme_.colors().surface);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }

private:
    Theme &theme_;
};

// The body with a line height of 1.6: plain text, escaped, in a rich-text paragraph.
QString bodyHtml(const QString &body)
{
    QString escaped = body.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"line-height:160%; margin:0\">") + escaped + QStringLiteral("</p>");
}

} // namespace

PermissionRationaleDialog::PermissionRationaleDialog(OverlayHost &host, QString title, QString body, QString note)
    : QWidget(&host), host_(host)
{
    setObjectName(QStringLiteral("permissionRationale"));
    setFocusPolicy(Qt::StrongFocus);
    Theme &theme = host.theme();
    box_ = new RationaleBox(theme, this);
    box_->setObjectName(QStringLiteral("permissionRationaleBox"));
    auto *layout = new QVBoxLayout(box_);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(0);

    layout->addWidget(styledLabel(theme, title, {20, QFont::DemiBold}, box_, QStringLiteral("permissionRationaleTitle")));
    layout->addSpacing(16);
    auto *bodyLabel = new QLabel(box_);
    bodyLabel->setObjectName(QStringLiteral("permissionRationaleBody"));
    bodyLabel->setTextFormat(Qt::RichText);
    bodyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    bodyLabel->setOpenExternalLinks(false);
    bodyLabel->setWordWrap(true);
    bodyLabel->setText(bodyHtml(body));
    bodyLabel->setProperty("plainText", body);
    applyLabelStyle(theme, bodyLabel, {14});
    layout->addWidget(bodyLabel);
    layout->addSpacing(12);
    layout->addWidget(styledLabel(theme, note, {12.5, QFont::Normal, TextRole::Variant}, box_,
                                  QStringLiteral("permissionRationaleNote")));
    layout->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *later = styledTextButton(theme, QStringLiteral("暂不授权"), {14, QFont::DemiBold, TextRole::Primary}, box_,
                                   QStringLiteral("permissionRationaleDeny"));
    auto *allow = filledButton(theme, QStringLiteral("继续授权"), box_, QStringLiteral("permissionRationaleAllow"), 40);
    buttons->addWidget(later);
    buttons->addWidget(allow);
    layout->addLayout(buttons);
    connect(later, &QPushButton::clicked, this, [this] { finish(false); });
    connect(allow, &QPushButton::clicked, this, [this] { finish(true); });
    theme.bind(this, [this] {
        place();
        update();
    });
}

PermissionRationaleDialog::~PermissionRationaleDialog()
{
    result_.complete(false);
}

void PermissionRationaleDialog::open()
{
    setGeometry(host_.rect());
    place();
    host_.addOverlay(this, OverlayLayer::Dialog, true);
    setFocus(Qt::OtherFocusReason);
}

void PermissionRationaleDialog::finish(bool allowed)
{
    if (result_.isDone())
        return;
    result_.complete(allowed);
    hide();
    deleteLater();
}

void PermissionRationaleDialog::place()
{
    const int w = std::min(kBoxWidth, std::max(220, width() - 48));
    box_->setFixedWidth(w);
    const int h = box_->layout()->hasHeightForWidth() ? box_->layout()->totalHeightForWidth(w)
                                                       : box_->sizeHint().height();
    box_->setFixedHeight(h);
    box_->move((width() - w) / 2, std::max(0, (height() - h) / 2));
}

void PermissionRationaleDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PermissionRationaleDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void PermissionRationaleDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    finish(false);
}

void PermissionRationaleDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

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
