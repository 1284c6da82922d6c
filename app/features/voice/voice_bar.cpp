#include "features/voice/voice_bar.h"

namespace zuno {

VoiceBar::VoiceBar(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceBar"));
    setVisible(false);
}

} // namespace zuno

#include "moc_voice_bar.cpp"
