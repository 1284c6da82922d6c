/*
 * Passes a message from a second start of the program to the one already running, over a local
 * socket. A start calls handOver() first and listen() only when that fails, since listen() removes
 * whatever socket is at the path. A message is one line of UTF-8 ended by a newline; the receiver
 * answers "ok" and emits messageReceived. With an empty path, which defaultSocketPath() gives when
 * it gets no private folder, both calls return false.
 */
#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::ensurePrivateDirectory(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
    // folder. The folder must be this user's before its mode is changed, say from 0755 to 0700.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

QString SingleInstance::defaultSocketPath()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir;
    if (!base.isEmpty() && QFileInfo(base).isDir())
        dir = base + QStringLiteral("/zuno-yunqi");
    else
        dir = QDir::tempPath() + QStringLiteral("/zuno-yunqi-") + QString::number(::getuid());
    if (!ensurePrivateDirectory(dir))
        return {};
    return dir + QStringLiteral("/instance");
}

bool SingleInstance::handOver(const QString &message, int timeoutMs)
{
    if (path_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray line = message.toUtf8();
    // A newline inside the message would end it early, as the receiver reads a single line.
    line.replace('\n', ' ');
    line.append('\n');
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running client answers once it has the message.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen()
{
    if (path_.isEmpty())
        return false;
    if (!ensurePrivateDirectory(QFileInfo(path_).absolutePath()))
        return false;
    // Nobody answered handOver: whatever is at the path is left over from a crash.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        qWarning().noquote() << "[instance] cannot listen:" << server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes)
                    socket->abort();
                return;
            }
            // The extra byte is for the newline: a message of 16384 bytes passes, while one byte
            // more comes back without its newline and is dropped.
            const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
            if (!line.endsWith('\n')) {
                socket->abort();
                return;
            }
            // Answered before the signal, so the other start can exit without waiting for what the
            // slots do.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(QString::fromUtf8(line).trimmed());
        });
    }
}
