/*
 * Plays a voice room without a network: each operation notes itself in the log shared with the
 * plugin, then acts on the settings the test put there. Connecting can be delayed or made to fail,
 * and disconnecting can be held open. Changes to the microphone or the remote list emit
 * participantsChanged after the state is updated, so a listener reads the new state.
 */
#include "scripted_voice_room.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcorotimer.h>

namespace zuno::test {

QCoro::Task<> ScriptedVoiceRoom::connect(QString url, QString token)
{
    log_->calls << QStringLiteral("connect:") + url;
    if (log_->connectDelayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(log_->connectDelayMs);
        co_await timer;
    }
    if (log_->failConnect)
        throw std::runtime_error("could not establish signal connection");
    connected_ = true;
}

QCoro::Task<> ScriptedVoiceRoom::setMicrophoneEnabled(bool enabled)
{
    log_->calls << QStringLiteral("mic:%1").arg(enabled);
    log_->local.audioMuted = !enabled;
    emit participantsChanged();
    co_return;
}

QCoro::Task<> ScriptedVoiceRoom::publishData(QByteArray payload, QString topic, bool reliable)
{
    log_->calls << QStringLiteral("publish:%1:%2").arg(topic, QString::fromUtf8(payload));
    log_->published << payload;
    co_return;
}

QCoro::Task<> ScriptedVoiceRoom::disconnect()
{
    log_->calls << QStringLiteral("disconnect");
    // Cleared before the hold, so localParticipant() is already empty while a disconnect hangs.
    connected_ = false;
    if (log_->disconnectHold) {
        // The copy lives in the coroutine, so the wait does not depend on the log's optional
        // staying set.
        const Completion<Unit> hold = *log_->disconnectHold;
        co_await hold.wait();
    }
}

void ScriptedVoiceRoom::dispose()
{
    // Repeated calls are allowed and leave a single "dispose" in the log.
    if (disposed_)
        return;
    log_->calls << QStringLiteral("dispose");
    disposed_ = true;
}

void ScriptedVoiceRoom::addRemote(RoomParticipant p)
{
    remotes_.append(std::move(p));
    emit participantsChanged();
}

void ScriptedVoiceRoom::removeRemote(const QString &identity)
{
    remotes_.removeIf([&](const RoomParticipant &p) { return p.identity == identity; });
    emit participantsChanged();
}

std::shared_ptr<VoiceRoom> ScriptedRoomPlugin::createRoom(const TlsPolicy &)
{
    ++log->rooms;
    log->calls << QStringLiteral("create");
    auto room = std::make_shared<ScriptedVoiceRoom>(log);
    last = room;
    return room;
}

} // namespace zuno::test

#include "moc_scripted_voice_room.cpp"
