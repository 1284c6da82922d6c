// The mini-apps' local asset server: plain HTTP on the loopback addresses,
// serving the files compiled in under "assets/miniapps" to the web view. One
// per state container, shared by every open mini-app page and counted: the
// first page that holds it starts it, the last one to let go stops it.
#pragma once

#include "app_export.h"
#include "features/miniapp/miniapp_settings.h"
#include "core/base/provider_container.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace zuno {

class ZUNO_APP_EXPORT MiniappAssetServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRoot = ":/assets/miniapps";

    enum class State { Stopped, Listening, PortInUse, Failed };

    // A holder's claim on the server; dropping the last one stops it.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        friend class MiniappAssetServer;
        explicit Hold(MiniappAssetServer *server) : server_(server) {}
        QPointer<MiniappAssetServer> server_;
    };

    explicit MiniappAssetServer(quint16 port, QObject *parent = nullptr);
    ~MiniappAssetServer() override;

    // Counts one more holder and starts the server when it is not running.
    std::unique_ptr<Hold> hold();
    int holders() const { return holders_; }
    // Tries again to start a held server that could not start (the port was taken).
    void ensureStarted();

    State state() const { return state_; }
    bool isListening() const { return state_ == State::Listening; }
    quint16 port() const { return port_; }
    // The addresses bound ("127.0.0.1", "::1"); a family the machine lacks is left out.
    QStringList boundAddresses() const;
    // "http://localhost:<port>": the only origin its pages are served from.
    QUrl origin() const;
    // A start page (relative to the root) on that origin.
    QUrl urlFor(const QString &path) const;

    // A decoded request path as a resource below the root; empty when it holds
    // a ".." segment, a backslash or NUL.
    static QString resourceFor(const QString &decodedPath);
    static QByteArray contentTypeFor(const QString &fileName);

signals:
    void stateChanged(zuno::MiniappAssetServer::State state);

private:
    class Http;
    void release();
    void start();
    void stop();
    void setState(State state);

    quint16 port_;
    int holders_ = 0;
    State state_ = State::Stopped;
    std::unique_ptr<Http> http_;
};

inline const Provider<MiniappAssetServer> miniappAssetServerProvider{
    "miniappAssetServerProvider",
    [](ProviderContainer &c) { return std::make_unique<MiniappAssetServer>(c.get(miniappSettingsProvider).port); },
};

} // namespace zuno
