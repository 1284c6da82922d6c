// One voice room on the Agora RTC service, for one join: token, engine, join,
// the table of who is in the room, renewals and the "zuno-mod" control stream.
// The owner disposes it; after dispose no callback fires and nothing is sent.
#pragma once

#include "core/util/ordered_map.h"
#include "core/voice/rtc_engine.h"
#include "core/voice/voice_participant.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zuno {

class Clock;
class ClockTimer;
class Latch;

// A state error of the adapter ("声网配置不匹配", "身份已变化", the join time-out).
class VoiceStateError : public std::runtime_error {
public:
    explicit VoiceStateError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class AgoraVoice : public std::enable_shared_from_this<AgoraVoice>, private RtcEventHandler {
public:
    struct Callbacks {
        std::function<QCoro::Task<QJsonObject>()> tokenProvider;
        std::function<void(const QList<VoiceParticipant> &)> onParticipants;
        std::function<void(const QString &sender, const QJsonObject &message)> onControl;
        std::function<void()> onFailure;
        std::function<QCoro::Task<std::optional<QString>>(qint64 uid)> resolvePeer;
    };
    using EngineFactory = std::function<std::unique_ptr<RtcEngine>()>;

    static constexpr int kMaxMessageBytes = 1024;
    static constexpr auto kJoinWait = std::chrono::seconds(20);

    AgoraVoice(Callbacks callbacks, EngineFactory makeEngine, QString appId, Clock &clock);
    ~AgoraVoice() override;

    // Runs the connect steps once; every caller awaits the same run.
    QCoro::Task<> connect();
    QCoro::Task<> send(QJsonObject message);
    QCoro::Task<> setMic(bool enabled);
    QCoro::Task<> setSpeaker(bool on);
    QCoro::Task<> setPlayback(bool on);
    QCoro::Task<> setLocalMute(QString userId, bool muted);
    QCoro::Task<> dispose();

    const QString &account() const { return account_; }
    const QString &hostId() const { return hostId_; }
    const QString &channel() const { return channel_; }
    qint64 uid() const { return uid_; }
    bool numericUid() const { return numericUid_; }
    bool disposed() const { return disposed_; }
    bool renewing() const { return renewing_; }
    const QSet<QString> &locallyMutedUsers() const { return locallyMutedUsers_; }
    std::optional<int> streamId() const { return streamId_; }
    bool renewScheduled() const;

private:
    struct Run; // the shared connect

    QCoro::Task<> _connectSteps();
    QCoro::Task<> _runConnect(std::shared_ptr<Run> run);
    void _schedule(const QJsonObject &map);
    QCoro::Task<> _renew();
    QCoro::Task<> _resolvePeer(qint64 uid);
    void _emit();
    void _raiseJoined();

    void onJoinChannelSuccess(std::optional<qint64> localUid) override;
    void onUserJoined(qint64 uid) override;
    void onUserOffline(qint64 uid) override;
    void onUserInfoUpdated(qint64 uid, const QString &userAccount) override;
    void onUserMuteAudio(qint64 uid, bool muted) override;
    void onAudioVolumeIndication(const QList<RtcSpeaker> &speakers) override;
    void onStreamMessage(qint64 uid, int streamId, const QByteArray &data) override;
    void onRequestToken() override;
    void onTokenPrivilegeWillExpire() override;
    void onConnectionStateChanged(RtcConnectionState state) override;

    Callbacks cb_;
    EngineFactory makeEngine_;
    QString appId_;
    Clock &clock_;

    std::unique_ptr<RtcEngine> engine_;
    bool disposed_ = false;
    bool renewing_ = false;
    bool micOn_ = true;
    qint64 uid_ = 0;
    bool numericUid_ = false;
    QString account_, hostId_, channel_;
    OrderedMap<qint64, QString> accounts_;
    QSet<qint64> departed_, remoteMuted_, speakingUids_;
    QSet<QString> locallyMutedUsers_;
    std::unique_ptr<Latch> joinedSignal_;
    bool joinedRaised_ = false;
    bool joinTimedOut_ = false;
    std::optional<int> streamId_;
    std::unique_ptr<ClockTimer> renewTimer_;
    std::unique_ptr<ClockTimer> joinTimer_;
    std::shared_ptr<Run> connectTask_;
    // Renewed tokens in a row that again expire within 61 s.
    int shortRenewals_ = 0;
};

} // namespace zuno
