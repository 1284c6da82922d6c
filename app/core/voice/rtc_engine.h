// The RTC engine the Agora voice adapter drives: the calls and events it relies
// on, as an interface of our own. The platform's engine sits behind it where one
// exists; tests script one. Every call answers like the SDK: a negative code is a
// failure.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace zuno {

struct RtcSpeaker {
    std::optional<qint64> uid; // 0 is the local user
    std::optional<int> volume;
};

enum class RtcConnectionState { Disconnected, Connecting, Connected, Reconnecting, Failed };

struct RtcMediaOptions {
    bool publishCameraTrack = false;
    bool publishMicrophoneTrack = true;
    bool autoSubscribeAudio = true;
    bool autoSubscribeVideo = false;
    bool broadcaster = true;
};

// The engine's events; they arrive on the UI thread.
class RtcEventHandler {
public:
    virtual ~RtcEventHandler() = default;
    virtual void onJoinChannelSuccess(std::optional<qint64> localUid) = 0;
    virtual void onUserJoined(qint64 uid) = 0;
    virtual void onUserOffline(qint64 uid) = 0;
    virtual void onUserInfoUpdated(qint64 uid, const QString &userAccount) = 0;
    virtual void onUserMuteAudio(qint64 uid, bool muted) = 0;
    virtual void onAudioVolumeIndication(const QList<RtcSpeaker> &speakers) = 0;
    virtual void onStreamMessage(qint64 uid, int streamId, const QByteArray &data) = 0;
    virtual void onRequestToken() = 0;
    virtual void onTokenPrivilegeWillExpire() = 0;
    virtual void onConnectionStateChanged(RtcConnectionState state) = 0;
};

// A failed engine call, with the engine's code.
class RtcEngineError : public std::runtime_error {
public:
    RtcEngineError(const char *call, int code)
        : std::runtime_error(std::string(call) + " failed: " + std::to_string(code)), code_(code)
    {
    }
    int code() const { return code_; }

private:
    int code_;
};

class RtcEngine {
public:
    virtual ~RtcEngine() = default;
    // Live broadcasting profile with the build's App ID.
    virtual QCoro::Task<int> initialize(QString appId) = 0;
    // The handler stays owned by the caller and must outlive the engine's use of it.
    virtual void registerEventHandler(RtcEventHandler *handler) = 0;
    virtual QCoro::Task<int> enableAudio() = 0;
    virtual QCoro::Task<int> enableAudioVolumeIndication(int intervalMs, int smooth, bool reportVad) = 0;
    virtual QCoro::Task<int> joinChannel(QString token, QString channel, qint64 uid, RtcMediaOptions options) = 0;
    virtual QCoro::Task<int> joinChannelWithUserAccount(QString token, QString channel, QString account,
                                                        RtcMediaOptions options) = 0;
    // The stream id, or a negative code.
    virtual QCoro::Task<int> createDataStream(bool syncWithAudio, bool ordered) = 0;
    virtual QCoro::Task<int> sendStreamMessage(int streamId, QByteArray data) = 0;
    virtual QCoro::Task<int> renewToken(QString token) = 0;
    virtual QCoro::Task<int> muteLocalAudioStream(bool muted) = 0;
    virtual QCoro::Task<int> muteRemoteAudioStream(qint64 uid, bool muted) = 0;
    virtual QCoro::Task<int> setEnableSpeakerphone(bool on) = 0;
    virtual QCoro::Task<int> adjustPlaybackSignalVolume(int volume) = 0;
    virtual QCoro::Task<int> leaveChannel() = 0;
    virtual QCoro::Task<> release() = 0;
};

// Makes engines. No build for this desktop carries one: the voice controller
// refuses the Agora path here before it asks (see VoiceController).
class RtcEnginePlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "agora_rtc";
    virtual std::unique_ptr<RtcEngine> createEngine() = 0;
};

} // namespace zuno
