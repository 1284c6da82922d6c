// The one voice call of the client: which engine, joining and leaving, the
// room's state in one immutable VoiceState, the "zuno-mod" control messages both
// ways, and who is in the room for the channel lists.
#pragma once

#include "core/models/stoat_channel.h"
#include "core/voice/agora_voice.h"
#include "core/voice/voice_participant.h"
#include "core/voice/voice_room.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

class QWidget;

namespace zuno {

struct AppSettings;
class Clock;
class PluginRegistry;

struct VoiceState {
    std::optional<QString> channelId;
    QString channelName;
    std::shared_ptr<VoiceRoom> room;
    bool agoraConnected = false;
    bool connecting = false;
    bool micEnabled = true;
    bool speakerOn = true;
    std::optional<QString> error;
    QList<VoiceParticipant> participants;
    bool isHost = false;
    bool handRaised = false;
    QSet<QString> raisedHands;
    QSet<QString> locallyMuted;

    static VoiceState failed(const QString &error);
    static VoiceState connectingTo(const QString &channelId, const QString &channelName);

    // A call is active with a channel and either a room or a joined Agora call.
    bool isActive() const { return channelId && (room || agoraConnected); }

    struct Changes {
        std::optional<bool> agoraConnected, connecting, micEnabled, speakerOn;
        std::optional<QList<VoiceParticipant>> participants;
        std::optional<bool> isHost, handRaised;
        std::optional<QSet<QString>> raisedHands, locallyMuted;
    };
    // Keeps the channel and room; always clears the error.
    VoiceState copyWith(const Changes &c) const;

    bool operator==(const VoiceState &) const = default;
};

// Voice channel id -> user ids in its room, in participant order. Only the
// current call's channel ever has an entry.
using VoiceChannelUsers = QMap<QString, QStringList>;
inline const Provider<Cell<VoiceChannelUsers>> voiceChannelUsersProvider{
    "voiceChannelUsersProvider", [](ProviderContainer &) { return std::make_unique<Cell<VoiceChannelUsers>>(); }};

class VoiceController : public StateController<VoiceState> {
public:
    struct Inputs {
        Cell<AuthState> &auth;
        StoatClientCell &client;
        Cell<VoiceChannelUsers> &channelUsers;
        PluginRegistry &plugins;
        Clock &clock;
        const AppSettings &settings;
    };
    explicit VoiceController(Inputs inputs);
    ~VoiceController() override;

    QCoro::Task<> join(StoatChannel channel);
    QCoro::Task<> leave();
    QCoro::Task<> toggleMic();
    QCoro::Task<> toggleSpeaker();
    void toggleHand();
    void requestMute(const QString &userId);
    void requestLeave(const QString &userId);
    void clearHand(const QString &userId);
    QCoro::Task<> toggleLocalMute(QString userId);
    void forceMute(const QString &userId, bool muted);
    void forceDeafen(const QString &userId, bool deafened);

    int generation() const { return generation_; }
    bool agoraJoining() const { return agoraJoining_; }
    std::shared_ptr<AgoraVoice> agora() const { return agora_; }
    // Whether this build may run voice channels of a space (Agora).
    bool agoraAdmitted() const;

private:
    QCoro::Task<> _joinLiveKit(StoatChannel channel);
    QCoro::Task<> _joinAgora(StoatChannel channel);
    QCoro::Task<bool> _requestMicrophone();
    QList<VoiceParticipant> _snapshot(const VoiceRoom &room) const;
    void _refreshParticipants(const std::shared_ptr<VoiceRoom> &room);
    void _onRoomDisconnected(const std::shared_ptr<VoiceRoom> &room);
    void _handleData(const QByteArray &payload, const QString &topic, const QString &sender);
    void _handleControl(const QJsonObject &message);
    QCoro::Task<> _broadcastData(QJsonObject message);
    QCoro::Task<> _setPlayback(bool on);
    void _subscribe(const std::shared_ptr<VoiceRoom> &room);
    void _cancelRoomEvents();
    void _setChannelUsers(const QString &channelId, const QList<VoiceParticipant> &list);
    void _dropChannelUsers(const QString &channelId);
    void _onAuth(const AuthState &auth);
    QString _selfId() const { return self_.value_or(QString()); }

    Inputs in_;
    std::shared_ptr<AgoraVoice> agora_;
    QList<QMetaObject::Connection> roomEvents_;
    int generation_ = 0;
    bool agoraJoining_ = false;
    std::optional<QString> self_; // the signed-in user the call belongs to
    SubscriptionBag subs_;
};

std::unique_ptr<VoiceController> makeVoiceController(ProviderContainer &c);

inline const Provider<VoiceController> voiceProvider{"voiceProvider", &makeVoiceController};

// Joins the channel through the voice controller; shows no dialog of its own.
QCoro::Task<> joinVoiceWithRationale(QWidget *context, ProviderContainer &ref, StoatChannel channel);

} // namespace zuno
