/*
 * Answers both voice entry points without starting a call: opening the page only logs, and joining
 * logs the channel and shows a snack bar.
 */
#include "features/voice/voice_state.h"

#include "core/widgets/snack_bar.h"

#include <QDebug>
#include <QWidget>

namespace zuno {

void VoicePage::open(QWidget *)
{
    qDebug() << "[voice] room page not available yet";
}

QCoro::Task<> joinVoiceWithRationale(QWidget *context, ProviderContainer &, StoatChannel channel)
{
    qDebug() << "[voice] join requested" << channel.id();
    showSnackBar(context, QStringLiteral("语音功能即将开放"));
    co_return;
}

} // namespace zuno
