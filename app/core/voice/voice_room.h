// A room on the LiveKit media server, as an interface of our own: what the voice
// controller needs of a room client. The product's client runs the service's own
// SDK; tests drive a scripted room through the same interface.
#pragma once

#include "core/api/tls_policy.h"
#include "core/platform/plugin_registry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zuno {

struct RoomParticipant {
    QString identity;
    QString name;
    bool speaking = false;
    // The muted flag of the first audio track publication; none without one.
    std::optional<bool> audioMuted;
    bool operator==(const RoomParticipant &) const = default;
};

class VoiceRoom : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<> connect(QString url, QString token) = 0;
    virtual QCoro::Task<> setMicrophoneEnabled(bool enabled) = 0;
    virtual QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) = 0;
    virtual std::optional<RoomParticipant> localParticipant() const = 0;
    virtual QList<RoomParticipant> remoteParticipants() const = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual void dispose() = 0;
    virtual bool isDisposed() const = 0;
    // The room client's own version once it is loaded; "" before, or when it has none.
    virtual QString engineVersion() const { return {}; }

signals:
    // The room client is loaded and can connect (rooms that need no loading never say so).
    void engineReady();
    // The sender's identity is empty when the server does not name one.
    void dataReceived(const QByteArray &payload, const QString &topic, const QString &senderIdentity);
    void disconnected();
    // Participants, tracks or speaking flags changed.
    void participantsChanged();
};

class VoiceRoomPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "voice_room";
    // `tls` admits the media server's certificate where it fails ordinary
    // validation, by the service's pin rule.
    virtual std::shared_ptr<VoiceRoom> createRoom(const TlsPolicy &tls) = 0;
};

} // namespace zuno
