/*
 * Paints the recording panel by hand and keeps it centred in its parent. `appear` starts an
 * animation that drives `scale_`, from which `paintEvent` derives both size and opacity. The
 * elapsed seconds come from outside through `setElapsed`; no time is counted here.
 */
#include "features/chat/voice_record_overlay.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace zuno {

namespace {
constexpr int kPanelWidth = 180;
constexpr int kPanelHeight = 170;
// Margin left on each side for the shadow, which makes the widget 204 by 194 around a 180 by 170
// panel.
constexpr int kShadow = 12;
} // namespace

VoiceRecordOverlay::VoiceRecordOverlay(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("VoiceRecordOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kPanelWidth + 2 * kShadow, kPanelHeight + 2 * kShadow);
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(kAppearMs);
    anim_->setStartValue(0.8);
    anim_->setEndValue(1.0);
    // OutBack runs past the end value before settling, so `scale_` is briefly above 1.
    anim_->setEasingCurve(QEasingCurve::OutBack);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        scale_ = v.toDouble();
        update();
    });
    // The parent's resizes are watched because a child widget is not moved along with them.
    if (parent)
        parent->installEventFilter(this);
}

QString VoiceRecordOverlay::_fmt(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void VoiceRecordOverlay::setElapsed(int seconds)
{
    // `VoiceRecording` calls this on each `changed`, also when only its recording or upload state
    // differs, so an equal value skips the repaint.
    if (elapsed_ == seconds)
        return;
    elapsed_ = seconds;
    update();
}

void VoiceRecordOverlay::appear()
{
    place();
    show();
    raise();
    // Reset so that the first frame is drawn small and fully transparent instead of at the scale
    // left by the last showing. The stop makes a running animation begin again.
    scale_ = 0.8;
    anim_->stop();
    anim_->start();
}

void VoiceRecordOverlay::place()
{
    if (auto *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

bool VoiceRecordOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when this event arrives. The event is only observed and
    // goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void VoiceRecordOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity follows the scale: 0.8 gives 0, 0.9 gives 0.5, and the clamp holds the overshoot at
    // 1.
    p.setOpacity(std::clamp((scale_ - 0.8) / 0.2, 0.0, 1.0));
    const QPointF centre = QRectF(rect()).center();
    // Moving the centre to the origin and back makes the panel grow from its middle, not from the
    // top left corner.
    p.translate(centre);
    p.scale(scale_, scale_);
    p.translate(-centre);
    const ColorScheme &c = theme_.colors();
    const QRectF panel(kShadow, kShadow, kPanelWidth, kPanelHeight);
    // A soft shadow: a few widening rings of faint black.
    for (int i = kShadow; i > 0; i -= 3) {
        QPainterPath ring;
        ring.addRoundedRect(panel.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
        // Four rings (12, 9, 6 and 3) of alpha 13 overlap, so the shadow darkens towards the
        // panel.
        p.fillPath(ring, QColor(0, 0, 0, int(0.26 * 255 / (kShadow / 3 + 1))));
    }
    QPainterPath box;
    box.addRoundedRect(panel, 16, 16);
    QColor fill = c.surfaceContainerHigh;
    fill.setAlphaF(0.95);
    p.fillPath(box, fill);
    // Everything below hangs from this circle: it spans 32 to 96 down the widget, the time 106 to
    // 132 and the hint 136 to 156, inside a panel ending at 182.
    const QRectF circle(panel.center().x() - 32, panel.top() + 20, 64, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawEllipse(circle);
    paintIcon(p, Icon::Mic, QRectF(circle.center().x() - 16, circle.center().y() - 16, 32, 32), c.onPrimary);
    p.setPen(c.onSurface);
    p.setFont(theme_.font(18, QFont::DemiBold));
    p.drawText(QRectF(panel.left(), circle.bottom() + 10, panel.width(), 26), Qt::AlignCenter, shownTime());
    p.setPen(c.onSurfaceVariant);
    p.setFont(theme_.font(12));
    p.drawText(QRectF(panel.left(), circle.bottom() + 40, panel.width(), 20), Qt::AlignCenter, kHint);
}

} // namespace zuno

#include "moc_voice_record_overlay.cpp"
