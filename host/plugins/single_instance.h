// One running client per user: a second start hands its link (or nothing, to
// bring the window forward) to the running client over a local socket and
// exits. The socket lives in a directory only this user can enter, and the
// socket itself admits only this user.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Longest message accepted; a longer one is dropped.
    static constexpr int kMaxMessageBytes = 16 * 1024;

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/zuno-yunqi/instance", else a per-user folder under the
    // system's temporary directory. Empty when no private folder can be made.
    static QString defaultSocketPath();
    // Makes `dir` (and checks it): owned by this user, mode 0700. False when it
    // cannot be made private.
    static bool ensurePrivateDirectory(const QString &dir);

    // True when a running client took the message; this process should then exit.
    // Blocks at most `timeoutMs` (called before the event loop runs).
    bool handOver(const QString &message, int timeoutMs = 3000);
    // Becomes the running client. False when the socket cannot be made.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return path_; }

signals:
    // A message from a later start: a link, or empty to bring the window forward.
    void messageReceived(const QString &message);

private:
    void onNewConnection();

    QString path_;
    QLocalServer *server_ = nullptr;
};
