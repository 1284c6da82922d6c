// The fake chat service as a program, for hand runs and the local demo.
#include "fake_server.h"
#include "fake_state.h"
#include "ws_control.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

// The demo: the seeded data set, a "Ready" built from it for the signed-in user,
// and every write of the REST routes pushed to the sockets of the users it concerns.
void serveDemo(fake::FakeServer &server)
{
    // The callbacks below keep references to this state and to the socket control, so both must
    // stay alive as long as sockets can call them.
    auto &state = server.ext<fake::FakeState>();
    fake::seedDemo(state);
    auto &ws = fake::wsControl(server);
    ws.setTokenCheck([&state](const QString &token) { return state.sessionByToken(token).has_value(); });
    // The session is looked up again here, so a token whose session has gone since the check gets
    // an empty object.
    ws.setReadyFor([&state](const QString &token) {
        const auto session = state.sessionByToken(token);
        return session ? state.readyFor(session->userId) : QJsonObject();
    });
    ws.setTrackPresence(true);
    // Hooked up after seeding, so events published while the data set is built reach no socket.
    state.onEvent = [&ws](const QJsonObject &event, const QStringList &audience) { ws.pushToUsers(event, audience); };
    QTextStream(stdout) << "demo: sign in as demo@zuno.test or 13800000000 with the password \"password\","
                        << " or by SMS code " << state.fixedSmsCode << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake chat service on 127.0.0.1"));
    parser.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                               QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption infoOpt(QStringLiteral("info"), QStringLiteral("Write host, port and certificate digest here."),
                               QStringLiteral("file"));
    QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Serve the seeded demo data set."));
    parser.addOption(demoOpt);
    parser.addOption(portOpt);
    parser.addOption(infoOpt);
    // Exits the process itself on --help or an unknown option, so no server is started then.
    parser.process(app);

    fake::FakeServer server;
    if (!server.listen(quint16(parser.value(portOpt).toUInt()))) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    if (parser.isSet(demoOpt))
        serveDemo(server);
    // Host and port come from the server after listen(), not from the options: with the default
    // port 0 the number isn't known earlier.
    const QString info = QStringLiteral("host=%1\nport=%2\nsha256=%3\n")
                             .arg(server.host())
                             .arg(server.port())
                             .arg(QString::fromLatin1(server.certSha256Hex()));
    // The temporary stream flushes when the statement ends, so a waiting parent process can read
    // this before exec() blocks.
    QTextStream(stdout) << info;
    // A file that can't be opened is skipped without stopping the server; stdout already has the
    // same text.
    if (parser.isSet(infoOpt)) {
        QFile f(parser.value(infoOpt));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(info.toUtf8());
    }
    return app.exec();
}
