// The media-server room of the desktop: a hidden Qt WebEngine page from our
// resources runs the service's JavaScript SDK; Qt WebChannel carries commands
// one way and room events the other (the module library "zuno_voice_room").
#pragma once

#include "core/voice/voice_room.h"
#include "core/base/completion.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class QWebChannel;

// The page: stays on our document, opens no windows, grants only audio capture
// to its own origin, and admits a certificate only by the service's pin rule.
class VoiceEnginePage final : public QWebEnginePage {
    Q_OBJECT
public:
    static QUrl address();

    VoiceEnginePage(zuno::TlsPolicy tls, QObject *parent);
    // Removes the token from text before it reaches a log or a screen.
    void setSecret(const QString &secret) { secret_ = secret; }
    QString redact(QString text) const;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;

private:
    void onPermission(const QUrl &origin, Feature feature);

    zuno::TlsPolicy tls_;
    QString secret_;
};

// The object the page talks to (registered as "voiceHost").
class VoiceRoomHost final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void ready(const QString &version, bool secure);
    void settle(int id, bool ok, const QString &error);
    void participants(const QString &json);
    void data(const QString &payloadBase64, const QString &topic, const QString &sender);
    void disconnected();

signals:
    void command(int id, const QString &name, const QJsonObject &args);

    void engineReady(const QString &version, bool secure);
    void settled(int id, bool ok, const QString &error);
    void participantsReported(const QString &json);
    void dataReceived(const QByteArray &payload, const QString &topic, const QString &sender);
    void roomDisconnected();
};

class WebVoiceRoom final : public zuno::VoiceRoom {
    Q_OBJECT
public:
    explicit WebVoiceRoom(const zuno::TlsPolicy &tls);
    ~WebVoiceRoom() override;

    QCoro::Task<> connect(QString url, QString token) override;
    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) override;
    std::optional<zuno::RoomParticipant> localParticipant() const override { return local_; }
    QList<zuno::RoomParticipant> remoteParticipants() const override { return remotes_; }
    QCoro::Task<> disconnect() override;
    void dispose() override;
    bool isDisposed() const override { return disposed_; }
    QString engineVersion() const override { return version_; }

private:
    struct Outcome {
        bool ok = false;
        QString error;
    };
    QCoro::Task<> waitReady();
    QCoro::Task<> run(QString name, QJsonObject args);
    void onReady(const QString &version, bool secure);
    void onParticipants(const QString &json);
    void failEverything(const QString &why);

    QPointer<VoiceEnginePage> page_;
    QPointer<VoiceRoomHost> host_;
    QWebChannel *channel_ = nullptr;
    zuno::Completion<Outcome> ready_;
    QHash<int, zuno::Completion<Outcome>> pending_;
    int nextCommand_ = 1;
    QString version_;
    QString token_;
    std::optional<zuno::RoomParticipant> local_;
    QList<zuno::RoomParticipant> remotes_;
    bool disposed_ = false;
};

class WebVoiceRoomPlugin final : public zuno::VoiceRoomPlugin {
public:
    std::shared_ptr<zuno::VoiceRoom> createRoom(const zuno::TlsPolicy &tls) override;
};
