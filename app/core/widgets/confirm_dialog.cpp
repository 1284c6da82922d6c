#include "core/widgets/confirm_dialog.h"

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

constexpr int kBoxWidth = 320;
constexpr double kCornerRadius = 20;

class DialogBox : public QWidget {
public:
    DialogBox(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        p.fillPath(path, theme_.colors().surface);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }

private:
    Theme &theme_;
};

// A flat text button in one colour.
QPushButton *textButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

void styleButton(QPushButton *b, Theme &theme, const QColor &color)
{
    b->setFont(theme.font(15, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 14px; }"
                                    "QPushButton:hover { background: %2; border-radius: 8px; }")
                         .arg(color.name(QColor::HexArgb), withAlpha(color, 0.08).name(QColor::HexArgb)));
}

} // namespace

ConfirmDialog::ConfirmDialog(OverlayHost &host, ConfirmDialogOptions options)
    : QWidget(&host), host_(host), theme_(host.theme()), options_(std::move(options))
{
    setObjectName(QStringLiteral("confirmDialog"));
    setFocusPolicy(Qt::StrongFocus);
    box_ = new DialogBox(theme_, this);
    box_->setObjectName(QStringLiteral("confirmDialogBox"));
    auto *layout = new QVBoxLayout(box_);
    layout->setContentsMargins(24, 22, 16, 12);
    layout->setSpacing(12);

    auto *title = new QLabel(box_);
    title->setObjectName(QStringLiteral("confirmDialogTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setText(options_.title);
    title->setVisible(!options_.title.isEmpty());
    layout->addWidget(title);

    auto *message = new QLabel(box_);
    message->setObjectName(QStringLiteral("confirmDialogMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(options_.message);
    message->setVisible(!options_.message.isEmpty());
    layout->addWidget(message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    auto *cancel = textButton(options_.cancelLabel, QStringLiteral("confirmDialogCancel"), box_);
    auto *confirm = textButton(options_.confirmLabel, QStringLiteral("confirmDialogConfirm"), box_);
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
        QPalette tp = title->palette();
        tp.setColor(QPalette::WindowText, c.onSurface);
        title->setPalette(tp);
        QPalette mp = message->palette();
        mp.setColor(QPalette::WindowText, c.onSurfaceVariant);
        message->setPalette(mp);
        styleButton(cancel, theme_, c.primary);
        styleButton(confirm, theme_, options_.destructive ? c.error : c.primary);
        confirm->setProperty("color", options_.destructive ? c.error : c.primary);
        place();
        update();
    });
}

ConfirmDialog::~ConfirmDialog()
{
    result_.complete(false);
}

void ConfirmDialog::open()
{
    setGeometry(host_.rect());
    place();
    host_.addOverlay(this, OverlayLayer::Dialog, true);
    setFocus(Qt::OtherFocusReason);
}

void ConfirmDialog::finish(bool confirmed)
{
    if (result_.isDone())
        return;
    result_.complete(confirmed);
    hide();
    deleteLater();
}

void ConfirmDialog::place()
{
    const int w = std::min(kBoxWidth, std::max(200, width() - 48));
    box_->setFixedWidth(w);
    const int h = box_->layout()->hasHeightForWidth() ? box_->layout()->totalHeightForWidth(w)
                                                       : box_->sizeHint().height();
    box_->setFixedHeight(h);
    box_->move((width() - w) / 2, std::max(0, (height() - h) / 2));
}

void ConfirmDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ConfirmDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138)); // black at 54 %
}

void ConfirmDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    finish(false);
}

void ConfirmDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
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
    co_return co_await std::move(result);
}

} // namespace zuno
