// The fake chat service as a program, for hand runs and the local demo.
#include "fake_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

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
    parser.process(app);

    fake::FakeServer server;
    if (!server.listen(quint16(parser.value(portOpt).toUInt()))) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    const QString info = QStringLiteral("host=%1\nport=%2\nsha256=%3\n")
                             .arg(server.host())
                             .arg(server.port())
                             .arg(QString::fromLatin1(server.certSha256Hex()));
    QTextStream(stdout) << info;
    if (parser.isSet(infoOpt)) {
        QFile f(parser.value(infoOpt));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(info.toUtf8());
    }
    return app.exec();
}
