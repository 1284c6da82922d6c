// An RTC engine the test drives: it records every call, answers with the codes
// the test sets, and raises the engine's events on request.
#pragma once

#include "core/voice/rtc_engine.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

namespace zuno::test {

// The plugin makes one log and hands it to each engine it creates, so records and settings carry
// over from one engine to the next and can be read after an engine is gone. The test sets
// failWith, autoJoin and joinedUid; the plugin and its engines fill in the rest.
struct ScriptedRtcLog {
    QStringList calls;                         // "joinChannel:ch:42", "muteRemoteAudioStream:7:1", ...
    QList<QByteArray> sent;                    // stream messages
    QStringList renewedTokens;
    // The key is the bare name without arguments: an entry for "joinChannel" applies to
    // "joinChannel:ch:42" and to each later join until it is removed. A name with no entry answers
    // 0.
    QHash<QString, int> failWith;              // call name -> negative code
    bool autoJoin = true;                      // confirm a join on the next turn
    // When unset, the confirmation carries the uid given to joinChannel, or 1000 for a join by
    // account.
    std::optional<qint64> joinedUid;           // the uid the confirmation carries
    int engines = 0;                           // made so far
    int released = 0;
    // Not owned; null before a registration and again after a release.
    RtcEventHandler *handler = nullptr;        // the last engine's handler
};

class ScriptedRtcEngine final : public RtcEngine {
public:
    explicit ScriptedRtcEngine(std::shared_ptr<ScriptedRtcLog> log) : log_(std::move(log)) {}

    QCoro::Task<int> initialize(QString appId) override { co_return answer(QStringLiteral("initialize:") + appId); }
    void registerEventHandler(RtcEventHandler *handler) override
    {
        log_->calls << QStringLiteral("registerEventHandler");
        log_->handler = handler;
    }
    QCoro::Task<int> enableAudio() override { co_return answer(QStringLiteral("enableAudio")); }
    QCoro::Task<int> enableAudioVolumeIndication(int intervalMs, int smooth, bool vad) override
    {
        co_return answer(QStringLiteral("enableAudioVolumeIndication:%1:%2:%3").arg(intervalMs).arg(smooth).arg(vad));
    }
    QCoro::Task<int> joinChannel(QString token, QString channel, qint64 uid, RtcMediaOptions) override
    {
        const int code = answer(QStringLiteral("joinChannel:%1:%2").arg(channel).arg(uid));
        if (code >= 0)
            confirmLater(uid);
        co_return code;
    }
    QCoro::Task<int> joinChannelWithUserAccount(QString token, QString channel, QString account,
                                                RtcMediaOptions) override
    {
        const int code = answer(QStringLiteral("joinChannelWithUserAccount:%1:%2").arg(channel, account));
        // An account join passes no numeric uid, so 1000 is confirmed unless joinedUid is set.
        if (code >= 0)
            confirmLater(1000);
        co_return code;
    }
    QCoro::Task<int> createDataStream(bool sync, bool ordered) override
    {
        const int code = answer(QStringLiteral("createDataStream:%1:%2").arg(sync).arg(ordered));
        // Success yields the stream id 7 in place of 0; a negative code passes through unchanged.
        co_return code < 0 ? code : 7;
    }
    QCoro::Task<int> sendStreamMessage(int streamId, QByteArray data) override
    {
        const int code = answer(QStringLiteral("sendStreamMessage:%1").arg(streamId));
        if (code >= 0)
            log_->sent << data;
        co_return code;
    }
    QCoro::Task<int> renewToken(QString token) override
    {
        // Recorded before the code is looked up, so a renewal set to fail still shows here; the
        // calls list gets the name without the token.
        log_->renewedTokens << token;
        co_return answer(QStringLiteral("renewToken"));
    }
    QCoro::Task<int> muteLocalAudioStream(bool muted) override
    {
        co_return answer(QStringLiteral("muteLocalAudioStream:%1").arg(muted));
    }
    QCoro::Task<int> muteRemoteAudioStream(qint64 uid, bool muted) override
    {
        co_return answer(QStringLiteral("muteRemoteAudioStream:%1:%2").arg(uid).arg(muted));
    }
    QCoro::Task<int> setEnableSpeakerphone(bool on) override
    {
        co_return answer(QStringLiteral("setEnableSpeakerphone:%1").arg(on));
    }
    QCoro::Task<int> adjustPlaybackSignalVolume(int volume) override
    {
        co_return answer(QStringLiteral("adjustPlaybackSignalVolume:%1").arg(volume));
    }
    QCoro::Task<int> leaveChannel() override { co_return answer(QStringLiteral("leaveChannel")); }
    QCoro::Task<> release() override
    {
        log_->calls << QStringLiteral("release");
        ++log_->released;
        // A join confirmation still in the queue then finds no handler and does nothing.
        log_->handler = nullptr;
        co_return;
    }

private:
    int answer(const QString &call)
    {
        // Logged before the lookup, so calls that are set to fail are listed too.
        log_->calls << call;
        return log_->failWith.value(call.section(QLatin1Char(':'), 0, 0), 0);
    }
    // Settles autoJoin and the uid now, but reads the handler when the queued call runs. The join
    // therefore returns its code before onJoinChannelSuccess arrives, and the event needs a turn
    // of the event loop.
    void confirmLater(qint64 uid)
    {
        if (!log_->autoJoin)
            return;
        // Held weakly, so a confirmation left in the queue neither keeps the log alive nor touches
        // it once its owners are gone.
        std::weak_ptr<ScriptedRtcLog> weak = log_;
        const std::optional<qint64> local = log_->joinedUid ? log_->joinedUid : std::optional<qint64>(uid);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, local] {
                if (auto log = weak.lock(); log && log->handler)
                    log->handler->onJoinChannelSuccess(local);
            },
            Qt::QueuedConnection);
    }
    std::shared_ptr<ScriptedRtcLog> log_;
};

class ScriptedRtcPlugin final : public RtcEnginePlugin {
public:
    std::unique_ptr<RtcEngine> createEngine() override
    {
        ++log->engines;
        return std::make_unique<ScriptedRtcEngine>(log);
    }
    std::shared_ptr<ScriptedRtcLog> log = std::make_shared<ScriptedRtcLog>();
};

} // namespace zuno::test
