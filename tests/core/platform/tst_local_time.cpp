/*
 * Tests that pinLocalTimeZone() sets TZ to an existing zone file when TZ is unset, leaves an
 * existing choice alone and does not change local times. Because the tests alter the process
 * environment, TZ is saved before and restored after each one.
 */
#include "core/platform/clock.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>


using namespace zuno;

class TestLocalTime : public QObject {
    Q_OBJECT

private slots:
    // The flag is needed because qgetenv() gives an empty array both for an unset and for an empty
    // TZ.
    void init() { saved_ = qgetenv("TZ"), hadTz_ = qEnvironmentVariableIsSet("TZ"); }
    void cleanup()
    {
        if (hadTz_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
    }

    void pinsTheZoneFileOnlyWhenTzIsUnset()
    {
#ifndef Q_OS_LINUX
        QSKIP("the zone file is read per conversion only by the GNU C library");
#endif
        QTemporaryDir dir;
        const QByteArray zone = dir.filePath(QStringLiteral("localtime")).toLocal8Bit();
        qunsetenv("TZ");
        QVERIFY(!pinLocalTimeZone(zone.constData())); // no such file: nothing set
        QVERIFY(!qEnvironmentVariableIsSet("TZ"));

        QFile file(QString::fromLocal8Bit(zone));
        // An empty file is enough: its existence decides, not its contents.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(pinLocalTimeZone(zone.constData()));
        // A leading colon makes the GNU C library read the rest as a zone file name.
        QCOMPARE(qgetenv("TZ"), QByteArray(":") + zone);

        qputenv("TZ", "Asia/Shanghai"); // the user's own choice stays
        QVERIFY(!pinLocalTimeZone(zone.constData()));
        QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Shanghai"));
    }

    // The same instant and the same local clock reading as without TZ.
    void localTimesAreUnchanged()
    {
        qunsetenv("TZ");
        const QDateTime before = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::LocalTime);
        const QString shown = before.toString(Qt::ISODate);
        if (!pinLocalTimeZone())
            QSKIP("no /etc/localtime here");
        const QDateTime after = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::LocalTime);
        QCOMPARE(after, before);
        QCOMPARE(after.toString(Qt::ISODate), shown);
    }

private:
    QByteArray saved_;
    bool hadTz_ = false;
};

ZUNO_TEST_MAIN(TestLocalTime)
#include "tst_local_time.moc"
