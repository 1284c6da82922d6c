/*
 * Serves compiled-in files over HTTP for as long as someone holds the server. hold() counts up and
 * starts it, and the destructor of a Hold counts down through release(), which stops it at zero.
 * start() builds a fresh Http, binds it to the loopback addresses and keeps it only if that
 * worked; the outcome goes through setState, which signals changes. Each request passes checks of
 * method, host and path before resourceFor's result is opened.
 */
#include "features/miniapp/miniapp_asset_server.h"

#include <QAbstractHttpServer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

namespace zuno {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Both families, since "localhost" may resolve to either one and the web view picks.
const QHostAddress kAddresses[] = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};

} // namespace

// The listening half of the server. It lives only while the state is Listening, so dropping it
// closes the sockets.
class MiniappAssetServer::Http final : public QAbstractHttpServer {
public:
    explicit Http(quint16 port) : port_(port) {}
    QStringList bound;

protected:
    // Answers on each path and returns true, which tells the base class that the request is taken.
    // The order matters: nothing is looked up until method and host have passed.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        const auto method = request.method();
        if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
            responder.write(QByteArray(), {{"Allow", "GET, HEAD"}, {"Content-Type", "text/plain"}},
                            Status::MethodNotAllowed);
            return true;
        }
        // Only pages asking for this very origin: another name that resolves to
        // loopback (a rebound DNS name) must not read the files.
        const QByteArray expectedHost = "localhost:" + QByteArray::number(port_);
        if (request.value("Host").compare(expectedHost, Qt::CaseInsensitive) != 0) {
            responder.write(QByteArray(), {{"Content-Type", "text/plain"}}, Status::Forbidden);
            return true;
        }
        // The path is decoded before it is checked, so an encoded ".." is seen as ".." and gives a
        // 400.
        QString resource = MiniappAssetServer::resourceFor(request.url().path(QUrl::FullyDecoded));
        if (resource.isEmpty()) {
            responder.write(QByteArray(), {{"Content-Type", "text/plain"}}, Status::BadRequest);
            return true;
        }
        // The request "/" gives the root itself, which is a directory, and so ends at its
        // index.html.
        if (QFileInfo(resource).isDir())
            resource += QStringLiteral("/index.html");
        QFile file(resource);
        // The second directory test covers a directory that is itself named index.html.
        if (QFileInfo(resource).isDir() || !file.open(QIODevice::ReadOnly)) {
            responder.write(QByteArray(), {{"Content-Type", "text/plain"}}, Status::NotFound);
            return true;
        }
        const QByteArray body = file.readAll();
        const QByteArray type = MiniappAssetServer::contentTypeFor(resource);
        // HEAD gets the headers of a GET, with the length of the body that is left out; that is
        // why the file is read first.
        if (method == QHttpServerRequest::Method::Head) {
            responder.writeStatusLine(Status::Ok);
            responder.writeHeader("Content-Type", type);
            responder.writeHeader("Content-Length", QByteArray::number(body.size()));
            responder.writeHeader("Cache-Control", "no-store");
            responder.writeHeader("X-Content-Type-Options", "nosniff");
            responder.writeBody(QByteArray());
            return true;
        }
        responder.write(body, {{"Content-Type", type}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
                        Status::Ok);
        return true;
    }

    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        makeResponder(request, socket).write(Status::NotFound);
    }

private:
    quint16 port_;
};

// The server may be gone before its holder; the QPointer is then null and nothing is counted.
MiniappAssetServer::Hold::~Hold()
{
    if (server_)
        server_->release();
}

MiniappAssetServer::MiniappAssetServer(quint16 port, QObject *parent) : QObject(parent), port_(port) {}

// Defined here, where Http is a complete type, as its unique_ptr needs.
MiniappAssetServer::~MiniappAssetServer() = default;

std::unique_ptr<MiniappAssetServer::Hold> MiniappAssetServer::hold()
{
    // Counted before the start, so listeners of stateChanged already see the new holder. The count
    // goes up even if the start fails; ensureStarted() or the next hold() then tries again.
    ++holders_;
    if (!isListening())
        start();
    return std::unique_ptr<Hold>(new Hold(this));
}

void MiniappAssetServer::ensureStarted()
{
    if (holders_ > 0 && !isListening())
        start();
}

void MiniappAssetServer::release()
{
    // Stopping also clears a PortInUse or Failed state back to Stopped.
    if (holders_ > 0 && --holders_ == 0)
        stop();
}

QStringList MiniappAssetServer::boundAddresses() const
{
    return http_ ? http_->bound : QStringList();
}

QUrl MiniappAssetServer::origin() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("localhost"));
    url.setPort(port_);
    return url;
}

QUrl MiniappAssetServer::urlFor(const QString &path) const
{
    QUrl url = origin();
    // The path is taken as decoded text, so a "?" in it is encoded and does not start a query.
    url.setPath(QLatin1Char('/') + path);
    return url;
}

// Tries both addresses and reports the result through the state; it does not throw. Sockets
// already bound go with the local `http` unless it is kept at the end.
void MiniappAssetServer::start()
{
    auto http = std::make_unique<Http>(port_);
    bool inUse = false;
    for (const QHostAddress &address : kAddresses) {
        auto *tcp = new QTcpServer;
        if (tcp->listen(address, port_)) {
            http->bind(tcp); // the HTTP server owns it from here
            http->bound << address.toString();
            continue;
        }
        const auto error = tcp->serverError();
        qDebug().noquote() << "[miniapp] cannot listen on" << address.toString() << "port" << port_ << tcp->errorString();
        delete tcp;
        // A port taken on one family gives up both: "localhost" could otherwise lead the web view
        // to the other program.
        if (error == QAbstractSocket::AddressInUseError) {
            inUse = true;
            break;
        }
        // Anything else means this address family is not there; the other one serves.
    }
    if (inUse || http->bound.isEmpty()) {
        http.reset();
        setState(inUse ? State::PortInUse : State::Failed);
        return;
    }
    // Stored before the signal, so a listener that asks for boundAddresses() gets the new ones.
    http_ = std::move(http);
    setState(State::Listening);
}

void MiniappAssetServer::stop()
{
    http_.reset();
    setState(State::Stopped);
}

void MiniappAssetServer::setState(State state)
{
    // A retry that fails in the same way sends no second signal.
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

QString MiniappAssetServer::resourceFor(const QString &decodedPath)
{
    if (decodedPath.contains(QLatin1Char('\\')) || decodedPath.contains(QChar(0)))
        return {};
    // Empty parts are dropped, so "/a//b" becomes a/b below the root. Only a whole segment ".." is
    // refused; a name such as "a..b" passes.
    const QStringList segments = decodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.contains(QStringLiteral("..")))
        return {};
    QString resource = QString::fromLatin1(kRoot);
    for (const QString &segment : segments)
        resource += QLatin1Char('/') + segment;
    return resource;
}

QByteArray MiniappAssetServer::contentTypeFor(const QString &fileName)
{
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("map"), "application/json"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("wasm"), "application/wasm"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
    };
    // Only the last suffix counts, in any case: "app.min.JS" is looked up as "js". Answers carry
    // nosniff, so a script or stylesheet of a kind missing from the table would be refused by the
    // browser.
    return types.value(QFileInfo(fileName).suffix().toLower(), "application/octet-stream");
}

} // namespace zuno

#include "moc_miniapp_asset_server.cpp"
