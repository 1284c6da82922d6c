// The keychain plug-in the desktop runs (qtkeychain) against a real Secret
// Service: a D-Bus session bus and a gnome-keyring of this test's own, in the
// temporary home, never the machine's. Store, read, overwrite and delete; a
// key never stored is absent; a locked keyring is a failure, never "absent"
// nor "deleted", and SafeStorage then turns to its file.
#include "config/app_settings.h"
#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "core/storage/safe_storage.h"
#include "plugins/qt_keychain_plugin.h"
#include "private_session_bus.h"
#include "test_env.h"
#include "test_main.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>


using namespace zuno;
using namespace zuno::test;

// A Secret Service secret: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(ServiceSecret)

QDBusArgument &operator<<(QDBusArgument &arg, const ServiceSecret &s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, ServiceSecret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kConnection = QStringLiteral("zuno-test-secret-service");
const QByteArray kMasterPassword = "test-keyring-password";

// A session bus and gnome-keyring-daemon (secrets only, unlocked) in the temporary home.
class SecretService {
public:
    ~SecretService()
    {
        QDBusConnection::disconnectFromBus(kConnection);
        // The keyring before its bus.
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.terminate();
            if (!keyring_.waitForFinished(3000))
                keyring_.kill();
            keyring_.waitForFinished(1000);
        }
    }

    // Empty when it runs; else why not.
    QString start()
    {
        const QString gkd = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (gkd.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed (scripts/install-deps.sh)");
        if (const QString why = bus_.start(); !why.isEmpty())
            return why;
        address_ = bus_.address();

        // The daemon creates and unlocks the "login" keyring with the password it reads.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        keyring_.setProcessEnvironment(env);
        keyring_.setChildProcessModifier(endWithParent);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.start(gkd, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                             QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        keyring_.write(kMasterPassword);
        keyring_.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
        if (!bus.isConnected())
            return QStringLiteral("cannot connect to the test bus");
        const bool up = waitUntil(
            [&] { return bus.interface()->isServiceRegistered(kSecrets).value() || keyring_.state() == QProcess::NotRunning; },
            15000);
        if (!up || keyring_.state() == QProcess::NotRunning)
            return QStringLiteral("the Secret Service never came up");
        // Until the keyring exists, the default collection may not be there yet.
        if (!waitUntil([&] { return !defaultCollection().isEmpty(); }, 10000))
            return QStringLiteral("no default collection");
        return {};
    }

    QString address() const { return address_; }
    QDBusConnection bus() const { return QDBusConnection(kConnection); }

    QString defaultCollection() const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
        m << QStringLiteral("default");
        const QDBusReply<QDBusObjectPath> reply = bus().call(m);
        const QString path = reply.isValid() ? reply.value().path() : QString();
        return path == QLatin1String("/") ? QString() : path;
    }

    bool lock()
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("Lock"));
        m << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())});
        return bus().call(m).type() == QDBusMessage::ReplyMessage;
    }

    // gnome-keyring's own call for unlocking without a prompt, as its tests do.
    bool unlock()
    {
        QDBusMessage open =
            QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = bus().call(open);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
            return false;
        ServiceSecret secret;
        secret.session = opened.arguments().at(1).value<QDBusObjectPath>();
        secret.value = kMasterPassword;
        secret.contentType = QStringLiteral("text/plain");
        QDBusMessage m = QDBusMessage::createMethodCall(
            kSecrets, kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"));
        m << QVariant::fromValue(QDBusObjectPath(defaultCollection())) << QVariant::fromValue(secret);
        return bus().call(m).type() == QDBusMessage::ReplyMessage;
    }

private:
    PrivateSessionBus bus_;
    QProcess keyring_;
    QString address_;
};

using Status = KeychainPlugin::Status;

} // namespace

class TestKeychainSecretService : public QObject {
    Q_OBJECT

    std::unique_ptr<SecretService> service_;
    QtKeychainPlugin keychain_;
    const QString kService = QStringLiteral("ZUNO云栖-test");

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<ServiceSecret>();
        // Nothing of the desktop this runs on may steer qtkeychain to another store.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
            qunsetenv(name);
        QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        service_ = std::make_unique<SecretService>();
        const QString why = service_->start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // From here on every session-bus user of this process reaches the test's bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", service_->address().toUtf8());
    }

    void cleanupTestCase() { service_.reset(); }

    void storeReadOverwriteDelete()
    {
        const QString key = QStringLiteral("session");
        QCOMPARE(await(keychain_.writeItem(kService, key, QStringLiteral("{\"token\":\"t-1\"}"))), Status::Ok);
        auto read = await(keychain_.readItem(kService, key));
        QCOMPARE(read.status, Status::Ok);
        QCOMPARE(read.value, QStringLiteral("{\"token\":\"t-1\"}"));

        QCOMPARE(await(keychain_.writeItem(kService, key, QStringLiteral("值-2"))), Status::Ok);
        read = await(keychain_.readItem(kService, key));
        QCOMPARE(read.status, Status::Ok);
        QCOMPARE(read.value, QStringLiteral("值-2"));

        // One item per key and service.
        QCOMPARE(await(keychain_.writeItem(kService + QStringLiteral("-other"), key, QStringLiteral("other"))), Status::Ok);
        QCOMPARE(await(keychain_.readItem(kService, key)).value, QStringLiteral("值-2"));

        const Status deleted = await(keychain_.deleteItem(kService, key));
        QVERIFY(deleted == Status::Ok || deleted == Status::NotFound);
        QCOMPARE(await(keychain_.readItem(kService, key)).status, Status::NotFound);
        QCOMPARE(await(keychain_.readItem(kService + QStringLiteral("-other"), key)).value, QStringLiteral("other"));
        const Status again = await(keychain_.deleteItem(kService, key));
        QVERIFY(again == Status::Ok || again == Status::NotFound);
    }

    void keyNeverStoredIsAbsent()
    {
        const auto read = await(keychain_.readItem(kService, QStringLiteral("never-stored")));
        QCOMPARE(read.status, Status::NotFound);
        QVERIFY(read.value.isEmpty());
    }

    // SafeStorage on the real keychain stays with it: no fallback file.
    void safeStorageKeepsToTheKeychain()
    {
        PluginRegistry plugins;
        plugins.add<KeychainPlugin>(std::make_shared<QtKeychainPlugin>());
        AppSettings settings = AppSettings::defaults();
        settings.keychainService = kService;
        settings.dataDir = QDir::homePath() + QStringLiteral("/data");
        SystemClock clock;
        SafeStorage storage(plugins, settings, clock);
        await(storage.write(QStringLiteral("instance_host"), QStringLiteral("zuno.test")));
        QCOMPARE(await(storage.read(QStringLiteral("instance_host"))).value_or(QString()), QStringLiteral("zuno.test"));
        await(storage.remove(QStringLiteral("instance_host")));
        QVERIFY(!await(storage.read(QStringLiteral("instance_host"))));
        QVERIFY(!storage.fileMode());
        QVERIFY(!QFile::exists(storage.filePath()));
    }

    // Last: a locked keyring. An item there is neither absent nor deleted.
    void lockedKeyringFails()
    {
        const QString key = QStringLiteral("kept");
        QCOMPARE(await(keychain_.writeItem(kService, key, QStringLiteral("v"))), Status::Ok);
        QVERIFY(service_->lock());

        const auto read = await(keychain_.readItem(kService, key));
        QCOMPARE(read.status, Status::Failed);
        QVERIFY(read.value.isEmpty());
        QCOMPARE(await(keychain_.writeItem(kService, key, QStringLiteral("w"))), Status::Failed);
        QCOMPARE(await(keychain_.deleteItem(kService, key)), Status::Failed);
        // What was never stored is still just absent.
        QCOMPARE(await(keychain_.readItem(kService, QStringLiteral("never-stored"))).status, Status::NotFound);

        // SafeStorage takes the failure as one and turns to its file.
        {
            PluginRegistry plugins;
            plugins.add<KeychainPlugin>(std::make_shared<QtKeychainPlugin>());
            AppSettings settings = AppSettings::defaults();
            settings.keychainService = kService;
            settings.dataDir = QDir::homePath() + QStringLiteral("/data-locked");
            SystemClock clock;
            SafeStorage storage(plugins, settings, clock);
            QVERIFY(!await(storage.read(key)));
            QVERIFY(storage.fileMode());
        }

        // Unlocked again, the item is there as it was.
        QVERIFY(service_->unlock());
        const auto after = await(keychain_.readItem(kService, key));
        QCOMPARE(after.status, Status::Ok);
        QCOMPARE(after.value, QStringLiteral("v"));
        QCOMPARE(await(keychain_.deleteItem(kService, key)), Status::Ok);
    }
};

ZUNO_TEST_MAIN(TestKeychainSecretService)
#include "tst_keychain_secret_service.moc"
