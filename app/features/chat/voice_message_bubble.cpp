#include "features/chat/voice_message_bubble.h"

#include "core/widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace zuno {

VoiceMessageBubble::VoiceMessageBubble(ProviderContainer &container, QString url, QString fileName, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), url_(std::move(url)), fileName_(std::move(fileName))
{
    setObjectName(QStringLiteral("VoiceMessageBubble"));
    setFixedSize(preferredSize());
    theme_.bind(this, [this] { update(); });
}

void VoiceMessageBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, c.surfaceContainerHigh);
    p.setPen(c.primary);
    p.setBrush(c.primary);
    p.drawEllipse(QRectF(10, height() / 2.0 - 10, 20, 20));
    p.setPen(c.onSurface);
    p.setFont(theme_.font(13));
    const QRect text = rect().adjusted(40, 0, -10, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(fileName_, Qt::ElideMiddle, text.width()));
}

} // namespace zuno

#include "moc_voice_message_bubble.cpp"
