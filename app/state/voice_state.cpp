#include "state/voice_state.h"

#include "config/app_settings.h"
#include "core/api/http_error.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/permissions_plugin.h"
#include "core/platform/plugin_registry.h"
#include "state/signed_in_account.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace zuno {

namespace {

const QString kTopic = QStringLiteral("zuno-mod");

// A join that a newer join or a leave overtook: it stops without an error.
struct Overtaken : std::exception {
    const char *what() const noexcept override { return "overtaken"; }
};

QCoro::Task<QJsonObject> fetchToken(std::shared_ptr<StoatClient> client, QString channelId)
{
    co_return co_await client->agoraVoiceToken(channelId);
}

QCoro::Task<std::optional<QString>> fetchPeer(std::shared_ptr<StoatClient> client, QString channelId, qint64 uid)
{
    co_return co_await client->agoraPeerIdentity(channelId, uid);
}

// A key that is present must be text; absent gives an empty text.
std::optional<QString> textField(const QJsonObject &message, const char *key, bool &bad)
{
    const QJsonValue v = message.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString()) {
        bad = true;
        return std::nullopt;
    }
    return v.toString();
}

QJsonObject handMessage(const QString &identity, bool raised)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("hand")},
                       {QStringLiteral("identity"), identity},
                       {QStringLiteral("raised"), raised}};
}

// Disconnects (failures only logged) and disposes a room nobody keeps.
QCoro::Task<> releaseRoom(std::shared_ptr<VoiceRoom> room)
{
    try {
        co_await room->disconnect();
    } catch (const std::exception &e) {
        qDebug() << "[voice] disconnect failed:" << e.what();
    }
    room->dispose();
}

QString joinErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        qDebug().noquote() << "[voice] join failed:" << e.message();
        const QJsonDocument body = QJsonDocument::fromJson(e.body());
        if (body.isObject() && body.object().value(QLatin1String("type")).toString() == QLatin1String("AlreadyConnected"))
            return QStringLiteral("您似乎已在其他语音频道中，请稍等几秒后重试");
        if (e.hasResponse())
            return QStringLiteral("加入语音失败（%1），请重试").arg(e.status());
        return QStringLiteral("网络连接失败，请检查网络后重试");
    } catch (const std::exception &e) {
        return QStringLiteral("加入语音失败：") + QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("加入语音失败：未知错误");
    }
}

} // namespace

// ---- VoiceState ----------------------------------------------------------------

VoiceState VoiceState::failed(const QString &error)
{
    VoiceState s;
    s.error = error;
    return s;
}

VoiceState VoiceState::connectingTo(const QString &channelId, const QString &channelName)
{
    VoiceState s;
    s.channelId = channelId;
    s.channelName = channelName;
    s.connecting = true;
    return s;
}

VoiceState VoiceState::copyWith(const Changes &c) const
{
    VoiceState s = *this;
    s.agoraConnected = c.agoraConnected.value_or(agoraConnected);
    s.connecting = c.connecting.value_or(connecting);
    s.micEnabled = c.micEnabled.value_or(micEnabled);
    s.speakerOn = c.speakerOn.value_or(speakerOn);
    if (c.participants)
        s.participants = *c.participants;
    s.isHost = c.isHost.value_or(isHost);
    s.handRaised = c.handRaised.value_or(handRaised);
    if (c.raisedHands)
        s.raisedHands = *c.raisedHands;
    if (c.locallyMuted)
        s.locallyMuted = *c.locallyMuted;
    s.error.reset();
    return s;
}

// ---- VoiceController -----------------------------------------------------------

std::unique_ptr<VoiceController> makeVoiceController(ProviderContainer &c)
{
    return std::make_unique<VoiceController>(VoiceController::Inputs{
        c.get(authProvider).stateCell(),
        c.get(stoatClientProvider),
        c.get(voiceChannelUsersProvider),
        c.plugins(),
        c.clock(),
        c.settings(),
    });
}

VoiceController::VoiceController(Inputs inputs) : in_(inputs)
{
    self_ = signedInUserId(in_.auth.peek());
    subs_ += in_.auth.watch([this](const AuthState &auth) { _onAuth(auth); });
}

VoiceController::~VoiceController()
{
    ++generation_;
    _cancelRoomEvents();
    if (auto old = std::exchange(agora_, nullptr))
        detach(old->dispose(), QStringLiteral("[voice] dispose"));
}

bool VoiceController::agoraAdmitted() const
{
    const QString p = in_.settings.platform.toLower();
    return p == QLatin1String("android") || p == QLatin1String("ios") || p == QLatin1String("windows");
}

void VoiceController::_onAuth(const AuthState &auth)
{
    const std::optional<QString> now = signedInUserId(auth);
    if (now == self_)
        return;
    // The call belongs to the user who was signed in: it goes with him.
    if (state().channelId)
        detach(leave(), QStringLiteral("[voice] leave"));
    self_ = now;
}

QCoro::Task<bool> VoiceController::_requestMicrophone()
{
    co_return co_await in_.plugins.require<PermissionsPlugin>().requestMicrophone();
}

QCoro::Task<> VoiceController::join(StoatChannel channel)
{
    if (agoraJoining_)
        co_return;
    if (channel.server())
        co_await _joinAgora(std::move(channel));
    else
        co_await _joinLiveKit(std::move(channel));
}

QCoro::Task<> VoiceController::_joinLiveKit(StoatChannel channel)
{
    if (state().isActive())
        co_await leave();
    const std::optional<QString> previous = state().channelId;
    // A join overtaken by a newer join or a leave drops its result.
    const int g = ++generation_;
    const QString id = channel.id();
    setState(VoiceState::connectingTo(id, channel.name()));

    const std::shared_ptr<StoatClient> client = in_.client.peek();
    std::shared_ptr<VoiceRoom> room;
    std::exception_ptr failure;
    bool admitted = false; // the server has us in the call
    try {
        if (!co_await _requestMicrophone()) {
            if (generation_ == g)
                setState(VoiceState::failed(QStringLiteral("需要麦克风权限才能加入语音")));
            co_return;
        }
        if (previous && *previous != id)
            co_await client->leaveCall(*previous);
        std::optional<CallJoinInfo> info;
        bool retry = false;
        try {
            info = co_await client->joinCall(id);
        } catch (const HttpError &e) {
            if (e.status() != 400)
                throw;
            retry = true;
        }
        if (retry) {
            co_await client->leaveCall(id);
            co_await in_.clock.sleep(std::chrono::milliseconds(500));
            info = co_await client->joinCall(id);
        }
        admitted = true;
        if (generation_ != g)
            throw Overtaken();
        room = in_.plugins.require<VoiceRoomPlugin>().createRoom(client->http().options().tls);
        _subscribe(room);
        co_await room->connect(info->url, info->token);
        if (generation_ == g)
            co_await room->setMicrophoneEnabled(true);
        if (generation_ == g) {
            VoiceState s;
            s.channelId = id;
            s.channelName = channel.name();
            s.room = room;
            s.participants = _snapshot(*room);
            setState(std::move(s));
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (room) {
        // Whatever the outcome, a room nobody keeps goes: disconnected and disposed.
        if (generation_ == g)
            _cancelRoomEvents();
        try {
            co_await room->disconnect();
        } catch (const std::exception &e) {
            qDebug() << "[voice] disconnect failed:" << e.what();
        }
        room->dispose();
    }
    // The server has us in the call: it must hear that we left, also when a
    // newer join or a leave overtook this one (else the next join answers
    // "AlreadyConnected"), unless a newer join holds this same channel.
    if (admitted && (generation_ == g ? failure != nullptr : state().channelId != id)) {
        try {
            co_await client->leaveCall(id);
        } catch (const std::exception &e) {
            qDebug() << "[voice] leaving the call failed:" << e.what();
        }
    }
    if (failure && generation_ == g)
        setState(VoiceState::failed(joinErrorText(failure)));
}

QCoro::Task<> VoiceController::_joinAgora(StoatChannel channel)
{
    if (!agoraAdmitted()) {
        co_await leave();
        setState(VoiceState::failed(QStringLiteral("当前平台尚未启用声网语音")));
        co_return;
    }
    agoraJoining_ = true;
    co_await leave();
    const int g = ++generation_;
    const QString id = channel.id();
    setState(VoiceState::connectingTo(id, channel.name()));

    std::shared_ptr<AgoraVoice> adapter;
    std::exception_ptr failure;
    try {
        if (!co_await _requestMicrophone())
            throw VoiceStateError(QStringLiteral("需要麦克风权限"));
        if (generation_ != g) {
            agoraJoining_ = false;
            co_return;
        }
        const std::shared_ptr<StoatClient> client = in_.client.peek();
        AgoraVoice::Callbacks cb;
        cb.tokenProvider = [client, id] { return fetchToken(client, id); };
        cb.resolvePeer = [client, id](qint64 uid) { return fetchPeer(client, id, uid); };
        cb.onParticipants = [this, g, id](const QList<VoiceParticipant> &list) {
            if (generation_ != g)
                return;
            QSet<QString> present;
            for (const VoiceParticipant &p : list)
                present.insert(p.identity);
            setState(state().copyWith({.participants = list, .raisedHands = state().raisedHands & present}));
            _setChannelUsers(id, list);
        };
        cb.onControl = [this, g](const QString &sender, const QJsonObject &message) {
            if (generation_ != g || !agora_)
                return;
            const bool hand = message.value(QLatin1String("type")) == QJsonValue(QStringLiteral("hand"));
            const bool heard = hand ? message.value(QLatin1String("identity")) == QJsonValue(sender)
                                    : sender == agora_->hostId();
            if (heard)
                _handleControl(message);
        };
        cb.onFailure = [this, g] {
            if (generation_ != g)
                return;
            detach([](VoiceController *self, int g) -> QCoro::Task<> {
                co_await self->leave();
                if (self->generation_ == g + 1)
                    self->setState(VoiceState::failed(QStringLiteral("语音连接或鉴权已失效，请重新加入")));
            }(this, g),
                   QStringLiteral("[voice] failure"));
        };
        PluginRegistry *plugins = &in_.plugins;
        adapter = std::make_shared<AgoraVoice>(
            std::move(cb), [plugins] { return plugins->require<RtcEnginePlugin>().createEngine(); },
            in_.settings.agoraAppId, in_.clock);
        agora_ = adapter;

        co_await adapter->connect();
        if (generation_ != g) {
            std::exception_ptr disposeError;
            try {
                co_await adapter->dispose();
            } catch (...) {
                disposeError = std::current_exception();
            }
            agoraJoining_ = false;
            if (disposeError)
                std::rethrow_exception(disposeError);
            co_return;
        }
        co_await adapter->setSpeaker(true);
        if (generation_ != g) {
            agoraJoining_ = false;
            co_return;
        }
        setState(state().copyWith(
            {.agoraConnected = true, .connecting = false, .isHost = adapter->account() == adapter->hostId()}));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            qDebug() << "[voice] Agora join failed:" << e.what();
        } catch (...) {
        }
        if (adapter) {
            std::exception_ptr disposeError;
            try {
                co_await adapter->dispose();
            } catch (...) {
                disposeError = std::current_exception();
            }
            if (disposeError) {
                agoraJoining_ = false;
                std::rethrow_exception(disposeError);
            }
        }
        if (generation_ == g) {
            agora_.reset();
            _dropChannelUsers(id);
            setState(VoiceState::failed(QStringLiteral("声网语音连接失败，请检查麦克风权限、网络和服务端配置")));
        }
    }
    agoraJoining_ = false;
}

QCoro::Task<> VoiceController::leave()
{
    ++generation_;
    const VoiceState before = state();
    std::shared_ptr<AgoraVoice> old = agora_;
    if (before.handRaised) {
        // Told while the transport still exists.
        co_await _broadcastData(handMessage(_selfId(), false));
    }
    if (agora_ == old)
        agora_.reset();
    setState(VoiceState{});
    _cancelRoomEvents();
    if (before.channelId)
        _dropChannelUsers(*before.channelId);

    // The microphone goes before the server hears of it (a slow answer must not
    // keep it live after leaving), but the server is told without waiting for
    // the room: a hung disconnect must not keep us in the call there.
    std::optional<QCoro::Task<>> releasing;
    if (before.room)
        releasing.emplace(releaseRoom(before.room));
    if (before.channelId && !old) {
        const std::shared_ptr<StoatClient> client = in_.client.peek();
        co_await client->leaveCall(*before.channelId);
    }
    if (releasing)
        co_await std::move(*releasing);
    if (old) {
        try {
            co_await old->dispose();
        } catch (const std::exception &e) {
            qDebug() << "[voice] engine release failed:" << e.what();
        }
    }
}

QCoro::Task<> VoiceController::toggleMic()
{
    const bool next = !state().micEnabled;
    if (auto a = agora_) {
        co_await a->setMic(next);
        if (agora_ == a)
            setState(state().copyWith({.micEnabled = next}));
    } else if (auto room = state().room) {
        co_await room->setMicrophoneEnabled(next);
        if (state().room == room)
            setState(state().copyWith({.micEnabled = next}));
    }
}

QCoro::Task<> VoiceController::toggleSpeaker()
{
    const bool next = !state().speakerOn;
    if (auto a = agora_) {
        co_await a->setSpeaker(next);
        if (agora_ == a)
            setState(state().copyWith({.speakerOn = next}));
    } else if (state().room) {
        // The speaker preference only means something on phones.
        setState(state().copyWith({.speakerOn = next}));
    }
}

void VoiceController::toggleHand()
{
    const bool raised = !state().handRaised;
    QSet<QString> hands = state().raisedHands;
    if (raised)
        hands.insert(_selfId());
    else
        hands.remove(_selfId());
    setState(state().copyWith({.handRaised = raised, .raisedHands = hands}));
    detach(_broadcastData(handMessage(_selfId(), raised)), QStringLiteral("[voice] send"));
}

void VoiceController::requestMute(const QString &userId)
{
    if (!state().isHost)
        return;
    detach(_broadcastData({{QStringLiteral("type"), QStringLiteral("mute")}, {QStringLiteral("target"), userId}}),
           QStringLiteral("[voice] send"));
}

void VoiceController::requestLeave(const QString &userId)
{
    if (!state().isHost)
        return;
    detach(_broadcastData({{QStringLiteral("type"), QStringLiteral("leave")}, {QStringLiteral("target"), userId}}),
           QStringLiteral("[voice] send"));
}

void VoiceController::clearHand(const QString &userId)
{
    if (!state().isHost)
        return;
    QSet<QString> hands = state().raisedHands;
    hands.remove(userId);
    setState(state().copyWith({.raisedHands = hands}));
}

QCoro::Task<> VoiceController::toggleLocalMute(QString userId)
{
    QSet<QString> muted = state().locallyMuted;
    const bool on = !muted.contains(userId);
    if (on)
        muted.insert(userId);
    else
        muted.remove(userId);
    if (auto a = agora_)
        co_await a->setLocalMute(userId, on);
    setState(state().copyWith({.locallyMuted = muted}));
}

void VoiceController::forceMute(const QString &userId, bool muted)
{
    detach(_broadcastData({{QStringLiteral("type"), QStringLiteral("force_mute")},
                           {QStringLiteral("target"), userId},
                           {QStringLiteral("muted"), muted}}),
           QStringLiteral("[voice] send"));
}

void VoiceController::forceDeafen(const QString &userId, bool deafened)
{
    detach(_broadcastData({{QStringLiteral("type"), QStringLiteral("force_deafen")},
                           {QStringLiteral("target"), userId},
                           {QStringLiteral("deafened"), deafened}}),
           QStringLiteral("[voice] send"));
}

// ---- rooms and messages ------------------------------------------------------

QList<VoiceParticipant> VoiceController::_snapshot(const VoiceRoom &room) const
{
    QList<VoiceParticipant> list;
    auto add = [&](const RoomParticipant &p, bool local) {
        list.append(VoiceParticipant{p.identity, p.name, p.speaking, p.audioMuted.value_or(true), local});
    };
    if (const auto local = room.localParticipant())
        add(*local, true);
    for (const RoomParticipant &p : room.remoteParticipants())
        add(p, false);
    return list;
}

void VoiceController::_subscribe(const std::shared_ptr<VoiceRoom> &room)
{
    _cancelRoomEvents();
    std::weak_ptr<VoiceRoom> weak = room;
    roomEvents_ << QObject::connect(room.get(), &VoiceRoom::dataReceived, this,
                                    [this](const QByteArray &payload, const QString &topic, const QString &sender) {
                                        _handleData(payload, topic, sender);
                                    });
    roomEvents_ << QObject::connect(room.get(), &VoiceRoom::disconnected, this, [this, weak] {
        if (auto r = weak.lock())
            _onRoomDisconnected(r);
    });
    roomEvents_ << QObject::connect(room.get(), &VoiceRoom::participantsChanged, this, [this, weak] {
        if (auto r = weak.lock())
            _refreshParticipants(r);
    });
}

void VoiceController::_cancelRoomEvents()
{
    for (const auto &c : std::exchange(roomEvents_, {}))
        QObject::disconnect(c);
}

void VoiceController::_refreshParticipants(const std::shared_ptr<VoiceRoom> &room)
{
    if (state().room != room || room->isDisposed())
        return;
    const QList<VoiceParticipant> list = _snapshot(*room);
    setState(state().copyWith({.participants = list}));
    if (state().channelId)
        _setChannelUsers(*state().channelId, list);
}

void VoiceController::_onRoomDisconnected(const std::shared_ptr<VoiceRoom> &room)
{
    if (state().room != room)
        return;
    const std::optional<QString> channel = state().channelId;
    setState(VoiceState::failed(QStringLiteral("语音连接已断开，请重新加入")));
    _cancelRoomEvents();
    if (channel)
        _dropChannelUsers(*channel);
    room->dispose();
}

void VoiceController::_handleData(const QByteArray &payload, const QString &topic, const QString &sender)
{
    if (topic != kTopic || payload.isEmpty())
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(payload);
    if (utf8.hasError())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject message = doc.object();
    // LiveKit rooms have no host: only a member's own hand is heard.
    if (message.value(QLatin1String("type")) != QJsonValue(QStringLiteral("hand"))
        || message.value(QLatin1String("identity")) != QJsonValue(sender) || sender.isEmpty())
        return;
    _handleControl(message);
}

void VoiceController::_handleControl(const QJsonObject &message)
{
    bool bad = false;
    const std::optional<QString> type = textField(message, "type", bad);
    const std::optional<QString> identity = textField(message, "identity", bad);
    const std::optional<QString> target = textField(message, "target", bad);
    if (bad || !type)
        return;
    const VoiceState s = state();
    const bool forMe = target && self_ && *target == *self_;

    if (*type == QLatin1String("hand")) {
        if (!identity)
            return;
        QSet<QString> hands = s.raisedHands;
        if (message.value(QLatin1String("raised")).toBool())
            hands.insert(*identity);
        else
            hands.remove(*identity);
        setState(s.copyWith({.raisedHands = hands}));
    } else if (*type == QLatin1String("mute")) {
        if (forMe && !s.isHost && s.micEnabled)
            detach(toggleMic(), QStringLiteral("[voice] mute"));
    } else if (*type == QLatin1String("leave")) {
        if (forMe && !s.isHost)
            detach(leave(), QStringLiteral("[voice] leave"));
    } else if (*type == QLatin1String("force_mute")) {
        if (forMe && !s.isHost && message.value(QLatin1String("muted")).toBool() && s.micEnabled)
            detach(toggleMic(), QStringLiteral("[voice] mute"));
    } else if (*type == QLatin1String("force_deafen")) {
        if (forMe && !s.isHost)
            detach(_setPlayback(!message.value(QLatin1String("deafened")).toBool()), QStringLiteral("[voice] playback"));
    }
}

QCoro::Task<> VoiceController::_broadcastData(QJsonObject message)
{
    if (auto a = agora_) {
        try {
            co_await a->send(message);
        } catch (const std::exception &e) {
            qDebug() << "[voice] control message not sent:" << e.what();
        }
    } else if (auto room = state().room) {
        message.remove(QStringLiteral("topic"));
        detach(room->publishData(QJsonDocument(message).toJson(QJsonDocument::Compact), kTopic, false),
               QStringLiteral("[voice] publish"));
    }
}

QCoro::Task<> VoiceController::_setPlayback(bool on)
{
    if (auto a = agora_) {
        co_await a->setPlayback(on);
        if (agora_ != a)
            co_return;
    }
    setState(state().copyWith({.speakerOn = on}));
}

void VoiceController::_setChannelUsers(const QString &channelId, const QList<VoiceParticipant> &list)
{
    QStringList ids;
    for (const VoiceParticipant &p : list)
        ids << p.identity;
    in_.channelUsers.update([&](VoiceChannelUsers &m) {
        m.clear(); // only the current call's channel has an entry
        m.insert(channelId, ids);
    });
}

void VoiceController::_dropChannelUsers(const QString &channelId)
{
    if (in_.channelUsers.peek().contains(channelId))
        in_.channelUsers.update([&](VoiceChannelUsers &m) { m.remove(channelId); });
}

QCoro::Task<> joinVoiceWithRationale(QWidget *, ProviderContainer &ref, StoatChannel channel)
{
    co_await ref.get(voiceProvider).join(std::move(channel));
}

} // namespace zuno
