// A LiveKit room the test drives: connect, participants joining and leaving,
// speaking, mute, data, disconnect and errors; every call lands in a shared log.
#pragma once

#include "core/platform/permissions_plugin.h"
#include "core/voice/voice_room.h"
#include "core/base/completion.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

namespace zuno::test {

struct ScriptedRoomLog {
    QStringList calls;                 // "connect:<url>", "mic:1", "publish:<topic>:<json>", "disconnect", "dispose"
    QList<QByteArray> published;
    bool failConnect = false;
    int connectDelayMs = 0;            // real time, so a newer join can overtake
    std::optional<Completion<Unit>> disconnectHold; // disconnect waits for it when set (a hung page)
    RoomParticipant local{QStringLiteral("me"), QStringLiteral("我"), false, false};
    int rooms = 0;
};

class ScriptedVoiceRoom final : public VoiceRoom {
    Q_OBJECT
public:
    explicit ScriptedVoiceRoom(std::shared_ptr<ScriptedRoomLog> log) : log_(std::move(log)) {}

    QCoro::Task<> connect(QString url, QString token) override;
    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) override;
    std::optional<RoomParticipant> localParticipant() const override
    {
        return connected_ ? std::optional<RoomParticipant>(log_->local) : std::nullopt;
    }
    QList<RoomParticipant> remoteParticipants() const override { return remotes_; }
    QCoro::Task<> disconnect() override;
    void dispose() override;
    bool isDisposed() const override { return disposed_; }

    // Driving the room.
    void addRemote(RoomParticipant p);
    void removeRemote(const QString &identity);
    void receive(const QByteArray &payload, const QString &topic, const QString &sender)
    {
        emit dataReceived(payload, topic, sender);
    }
    void dropConnection() { emit disconnected(); }

private:
    std::shared_ptr<ScriptedRoomLog> log_;
    QList<RoomParticipant> remotes_;
    bool connected_ = false;
    bool disposed_ = false;
};

class ScriptedRoomPlugin final : public VoiceRoomPlugin {
public:
    std::shared_ptr<VoiceRoom> createRoom(const TlsPolicy &tls) override;
    std::shared_ptr<ScriptedRoomLog> log = std::make_shared<ScriptedRoomLog>();
    std::weak_ptr<ScriptedVoiceRoom> last;
};

class ScriptedPermissions final : public PermissionsPlugin {
public:
    QCoro::Task<bool> requestMicrophone() override
    {
        ++asked;
        co_return granted;
    }
    bool granted = true;
    int asked = 0;
};

} // namespace zuno::test
