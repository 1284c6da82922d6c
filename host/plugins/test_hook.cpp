/*
 * Lets a test drive the main window through a local socket. listen() opens the socket and takes
 * each complete line as a command, run() carries it out on the live widgets, and the resulting
 * object goes back on the same connection. A click is answered after the button's directly
 * connected slots have returned. A command that is unknown or finds no usable widget gets ok
 * false, as does any command once the window is gone.
 */
#include "test_hook.h"

#include "root/zuno_app.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

TestHook::TestHook(QString socketPath, QWidget *window, QObject *parent)
    : QObject(parent), path_(std::move(socketPath)), window_(window)
{
}

bool TestHook::listen()
{
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One readyRead can bring several commands or half of one: whole lines are
                // answered in order, and the rest waits for more data.
                while (socket->canReadLine()) {
                    const QString command = QString::fromUtf8(socket->readLine()).trimmed();
                    // Compact JSON has no line breaks of its own, so the newline marks the end of
                    // the answer.
                    socket->write(QJsonDocument(run(command)).toJson(QJsonDocument::Compact) + '\n');
                }
            });
        }
    });
    return true;
}

QJsonObject TestHook::state() const
{
    QJsonObject o;
    if (!window_)
        return o;
    o.insert(QStringLiteral("title"), window_->windowTitle());
    o.insert(QStringLiteral("x"), window_->x());
    o.insert(QStringLiteral("y"), window_->y());
    o.insert(QStringLiteral("width"), window_->width());
    o.insert(QStringLiteral("height"), window_->height());
    o.insert(QStringLiteral("minWidth"), window_->minimumWidth());
    o.insert(QStringLiteral("minHeight"), window_->minimumHeight());
    o.insert(QStringLiteral("visible"), window_->isVisible());
    QString screen;
    if (auto *root = window_->findChild<zuno::ZunoApp *>())
        if (QWidget *current = root->currentScreen())
            screen = current->objectName();
    o.insert(QStringLiteral("screen"), screen);
    return o;
}

QJsonObject TestHook::run(const QString &command)
{
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || !window_)
        return {{QStringLiteral("ok"), false}};
    const QString verb = words.first();
    if (verb == QLatin1String("state"))
        return state();
    if (verb == QLatin1String("click") && words.size() == 2) {
        // Several buttons may bear the same name, so the first that is both visible and enabled is
        // taken.
        for (QAbstractButton *b : window_->findChildren<QAbstractButton *>(words[1]))
            if (b->isVisible() && b->isEnabled()) {
                b->click();
                return {{QStringLiteral("ok"), true}};
            }
        return {{QStringLiteral("ok"), false}};
    }
    if (verb == QLatin1String("type") && words.size() >= 2) {
        // Cut from the whole command, since the split into words loses repeated spaces: "type name
        // a  b" puts in "a  b". Without a text the field is cleared.
        const QString text = command.section(QLatin1Char(' '), 2);
        for (QLineEdit *e : window_->findChildren<QLineEdit *>(words[1]))
            if (e->isVisible() && e->isEnabled()) {
                e->setText(text);
                return {{QStringLiteral("ok"), true}};
            }
        return {{QStringLiteral("ok"), false}};
    }
    if (verb == QLatin1String("grab") && words.size() == 2)
        return {{QStringLiteral("ok"), window_->grab().save(words[1], "PNG")}};
    if (verb == QLatin1String("resize") && words.size() == 3) {
        // A word that is not a number counts as 0, and the window's minimum size then decides. The
        // answer shows the size that came out.
        window_->resize(words[1].toInt(), words[2].toInt());
        return state();
    }
    return {{QStringLiteral("ok"), false}};
}
