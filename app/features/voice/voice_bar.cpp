/*
 * Shows the voice state as one row of status text and buttons. Changes of the controller's state
 * cell go to render(), which derives visibility, texts and icons from that state; a theme change
 * ends there too. The buttons alter nothing here themselves: they start tasks on the controller,
 * and the bar waits for the next state. A left click on the rest of the bar emits openRequested
 * while a call is active.
 */
#include "features/voice/voice_bar.h"

#include "core/async/task_util.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "state/voice_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

VoiceBar::VoiceBar(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      voice_(container.get(voiceProvider))
{
    setObjectName(QStringLiteral("voiceBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    spinner_ = new ProgressSpinner(18, theme_.colors().primary);
    row->addWidget(spinner_);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("voiceBarIcon"));
    icon_->setFixedSize(20, 20);
    row->addWidget(icon_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = plainLabel();
    title_->setObjectName(QStringLiteral("voiceBarTitle"));
    subtitle_ = plainLabel();
    subtitle_->setObjectName(QStringLiteral("voiceBarSubtitle"));
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // The stretch gives the texts all the spare width, which keeps the buttons at the right edge.
    row->addLayout(texts, 1);
    mic_ = new QToolButton;
    mic_->setObjectName(QStringLiteral("voiceBarMic"));
    mic_->setAutoRaise(true);
    mic_->setCursor(Qt::PointingHandCursor);
    mic_->setFixedSize(36, 36);
    mic_->setIconSize(QSize(22, 22));
    // The click does not wait for the task; the icon changes when render() next gets a state with
    // a different micEnabled.
    connect(mic_, &QToolButton::clicked, this, [this] { detach(voice_.toggleMic(), QStringLiteral("[voice] mic")); });
    row->addWidget(mic_);
    leave_ = new QPushButton(QStringLiteral("离开"));
    leave_->setObjectName(QStringLiteral("voiceBarLeave"));
    leave_->setCursor(Qt::PointingHandCursor);
    leave_->setFixedHeight(34);
    connect(leave_, &QPushButton::clicked, this, [this] { detach(voice_.leave(), QStringLiteral("[voice] leave")); });
    row->addWidget(leave_);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("voiceBarClose"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(36, 36);
    close_->setIconSize(QSize(20, 20));
    // Dismissing an error runs the same leave() as the leave button. The bar hides once a state
    // arrives that is not active, not connecting and has no error.
    connect(close_, &QToolButton::clicked, this, [this] { detach(voice_.leave(), QStringLiteral("[voice] leave")); });
    row->addWidget(close_);

    theme_.bind(this, [this] {
        title_->setFont(theme_.font(13, QFont::DemiBold));
        subtitle_->setFont(theme_.font(11));
        const ColorScheme &c = theme_.colors();
        icon_->setPixmap(iconPixmap(Icon::Mic, c.primary, 20, devicePixelRatioF()));
        close_->setIcon(makeIcon(Icon::Close, c.onSurfaceVariant, 20));
        // A tonal button: the primary colour on a light wash of it.
        leave_->setFont(theme_.font(14, QFont::DemiBold));
        // The radius of 17 is half the fixed height of 34, so the ends are fully round.
        leave_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 17px;"
                                             " padding: 0px 16px; }"
                                             "QPushButton:hover { background: %3; }")
                                  .arg(cssColor(withAlpha(c.primary, 0.18)), cssColor(c.primary),
                                       cssColor(withAlpha(c.primary, 0.28))));
        // The microphone icon and the subtitle colour are set in render(), so a new palette needs
        // it run again.
        render(voice_.state());
    });
    subs_ += voice_.stateCell().watch([this](const VoiceState &s) { render(s); });
}

QString VoiceBar::title() const
{
    return title_->text();
}

QString VoiceBar::subtitle() const
{
    return subtitle_->text();
}

void VoiceBar::render(const VoiceState &s)
{
    // Kept for mouseReleaseEvent, and set before the early return so that a hidden bar does not
    // hold on to an old call.
    active_ = s.isActive();
    const bool shown = active_ || s.connecting || s.error;
    setVisible(shown);
    // The labels keep their last text while the bar is hidden, and title() and subtitle() still
    // return it.
    if (!shown)
        return;
    const ColorScheme &c = theme_.colors();
    spinner_->setVisible(s.connecting);
    icon_->setVisible(!s.connecting);
    // An error outranks a join, and a join outranks a running call.
    if (s.connecting && !s.error)
        title_->setText(QStringLiteral("正在连接 ") + s.channelName + QStringLiteral("..."));
    else if (s.error)
        title_->setText(QStringLiteral("连接失败"));
    else
        title_->setText(QStringLiteral("正在通话：%1（%2人）").arg(s.channelName).arg(s.participants.size()));
    if (s.error) {
        subtitle_->setText(*s.error);
        setTextColor(subtitle_, c.error);
    } else {
        subtitle_->setText(active_ ? QStringLiteral("点击查看通话面板") : QString());
        setTextColor(subtitle_, c.onSurfaceVariant);
    }
    // The subtitle is empty during a join without an error; hiding it makes the layout drop its
    // row.
    subtitle_->setVisible(!subtitle_->text().isEmpty());
    mic_->setVisible(active_);
    mic_->setIcon(makeIcon(s.micEnabled ? Icon::Mic : Icon::MicOff,
                             s.micEnabled ? c.onSurface : c.error, 22));
    mic_->setToolTip(s.micEnabled ? QStringLiteral("静音") : QStringLiteral("取消静音"));
    leave_->setVisible(active_);
    // For an error without a call, such as a failed join. During a call the leave button is there
    // instead, so the two are not shown together.
    close_->setVisible(!active_ && s.error);
    setCursor(active_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void VoiceBar::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must still lie inside the bar, so a press dragged off it opens nothing. Clicks
    // on the buttons do not get here, because Qt's buttons accept their own mouse events.
    if (active_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit openRequested();
    QWidget::mouseReleaseEvent(event);
}

void VoiceBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme_.colors().surfaceContainerHigh);
}

} // namespace zuno

#include "moc_voice_bar.cpp"
