/*
 * Shows the connection state as a coloured strip with a text and either an icon or a spinner.
 * setMode drives it: it stores the mode, from which the text and the target colours are derived,
 * then shows or hides the bar. The colour animation and applyTheme both write background_, which
 * paintEvent fills in, so applyTheme leaves it alone while the animation runs. The owner gives the
 * bar its full width through place().
 */
#include "core/notifications/connection_bar.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

namespace zuno {

namespace {
const QColor kOfflineBackground(0x8B, 0x73, 0x55);
} // namespace

ConnectionBar::ConnectionBar(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("connectionBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    row->addStretch(1);
    icon_ = new QLabel;
    icon_->setFixedSize(14, 14);
    icon_->setObjectName(QStringLiteral("connectionBarIcon"));
    // A crossed-out network, white at 70 %.
    icon_->setPixmap(iconPixmap(Icon::WifiOff, QColor(255, 255, 255, 178), 14));
    row->addWidget(icon_);
    spinner_ = new ProgressSpinner(12, Qt::white);
    row->addWidget(spinner_);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("connectionBarText"));
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_);
    row->addStretch(1);

    colour_ = new QVariantAnimation(this);
    colour_->setDuration(200);
    connect(colour_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        background_ = v.value<QColor>();
        update();
    });
    // Bound after the labels, the spinner and the animation exist, because applyTheme uses all of
    // them.
    theme_.bind(this, [this] { applyTheme(); });
    hide();
}

QString ConnectionBar::text() const
{
    switch (mode_) {
    case Mode::Offline: return QStringLiteral("当前无网络连接，请检查网络设置");
    case Mode::Connecting: return QStringLiteral("连接中…");
    case Mode::Disconnected: return QStringLiteral("连接已断开，正在重连…");
    case Mode::None: break;
    }
    return {};
}

QColor ConnectionBar::targetBackground() const
{
    return mode_ == Mode::Offline ? kOfflineBackground : theme_.colors().errorContainer;
}

QColor ConnectionBar::targetForeground() const
{
    return mode_ == Mode::Offline ? QColor(255, 255, 255, 178) : theme_.colors().onErrorContainer;
}

void ConnectionBar::applyTheme()
{
    label_->setFont(theme_.font(12));
    // The name carries the alpha first, so the translucent white of the offline mode becomes
    // "#b2ffffff".
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(targetForeground().name(QColor::HexArgb)));
    spinner_->setColor(targetForeground());
    if (colour_->state() != QAbstractAnimation::Running)
        background_ = targetBackground();
    update();
}

void ConnectionBar::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    const bool wasShown = mode_ != Mode::None;
    mode_ = mode;
    if (mode == Mode::None) {
        hide();
        return;
    }
    label_->setText(text());
    icon_->setVisible(mode == Mode::Offline);
    spinner_->setVisible(mode != Mode::Offline);
    const QColor target = targetBackground();
    // Only a bar that was already shown fades, starting from the colour now on screen, even one
    // halfway through a fade. Connecting to Disconnected has the same target, so a settled bar
    // does not animate; a bar that was hidden takes its colour at once.
    if (wasShown && background_.isValid() && background_ != target) {
        colour_->stop();
        colour_->setStartValue(background_);
        colour_->setEndValue(target);
        colour_->start();
    } else {
        background_ = target;
    }
    applyTheme();
    // This fits the bar to its content, width included; it spans the parent again only after
    // place().
    adjustSize();
    show();
    raise();
}

void ConnectionBar::place(QSize parentSize)
{
    setGeometry(0, 0, parentSize.width(), sizeHint().height());
}

void ConnectionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
}

} // namespace zuno
