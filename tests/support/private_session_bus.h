// A D-Bus session bus of a test's own: a dbus-daemon listening in the temporary
// home's runtime folder, never the machine's bus, ended with the test (even
// when the test dies).
#pragma once

#include <QProcess>
#include <QString>

namespace zuno::test {

// Makes a process started with it end when the test process ends.
void endWithParent();

class PrivateSessionBus {
public:
    ~PrivateSessionBus();

    // Empty when it runs; else why not. The configuration is written to
    // `configName` in the runtime folder.
    QString start(const QString &configName = QStringLiteral("bus.conf"));
    // The address to connect to, once started.
    const QString &address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

} // namespace zuno::test
