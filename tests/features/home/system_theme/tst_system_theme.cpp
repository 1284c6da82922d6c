// "跟随系统": the theme follows the desktop's preference. A fake source drives
// the theme and the home's profile tab; the palette fallback reads window
// against text; the portal reader runs against a fake settings portal on a
// D-Bus session bus of this test's own (in the temporary home).
#include "core/widgets/system_color_scheme.h"
#include "core/widgets/theme.h"
#include "private_session_bus.h"
#include "test_env.h"
#include "test_main.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

using namespace zuno;
using namespace zuno::test;

namespace {

class FakeColorScheme : public SystemColorScheme {
public:
    explicit FakeColorScheme(std::optional<bool> dark) : dark_(dark) {}
    std::optional<bool> prefersDark() const override { return dark_; }
    void set(std::optional<bool> dark)
    {
        dark_ = dark;
        emit changed();
    }

private:
    std::optional<bool> dark_;
};

QPalette palette(QColor window, QColor text)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    return p;
}

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The settings portal of version 2 ("ReadOne"), or an older one that knows
// only "Read" and wraps its answer in one more variant.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
    bool old = false;
    int reads = 0;

public slots:
    QDBusVariant ReadOne(const QString &ns, const QString &key, const QDBusMessage &msg)
    {
        ++reads;
        if (old) {
            msg.setDelayedReply(true);
            QDBusConnection(kPortalConnection)
                .send(msg.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne")));
            return {};
        }
        return answer(ns, key, msg);
    }
    QDBusVariant Read(const QString &ns, const QString &key, const QDBusMessage &msg)
    {
        ++reads;
        const QDBusVariant v = answer(ns, key, msg);
        return old ? QDBusVariant(QVariant::fromValue(v)) : v;
    }

public:
    static inline const QString kPortalConnection = QStringLiteral("zuno-test-portal");

private:
    QDBusVariant answer(const QString &ns, const QString &key, const QDBusMessage &msg)
    {
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            msg.setDelayedReply(true);
            QDBusConnection(kPortalConnection)
                .send(msg.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), ns));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(scheme));
    }
};

// A session bus in the temporary home, nothing of the machine's.
class TestBus {
public:
    ~TestBus()
    {
        QDBusConnection::disconnectFromBus(kClient);
        QDBusConnection::disconnectFromBus(FakePortal::kPortalConnection);
    }
    // Empty when it runs; else why not.
    QString start()
    {
        if (const QString why = bus_.start(QStringLiteral("portal-bus.conf")); !why.isEmpty())
            return why;
        address_ = bus_.address();
        if (!client().isConnected())
            return QStringLiteral("cannot connect to the test bus");
        return {};
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(address_, kClient); }
    QDBusConnection portalSide() { return QDBusConnection::connectToBus(address_, FakePortal::kPortalConnection); }

    bool serve(FakePortal *portal)
    {
        QDBusConnection bus = portalSide();
        return bus.registerObject(kPath, portal, QDBusConnection::ExportAllSlots) && bus.registerService(kService);
    }
    void announce(uint scheme, const QString &key = QStringLiteral("color-scheme"))
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        portalSide().send(signal);
    }

private:
    static inline const QString kClient = QStringLiteral("zuno-test-portal-client");
    PrivateSessionBus bus_;
    QString address_;
};

} // namespace

class TestSystemTheme : public QObject {
    Q_OBJECT
private slots:
    void themeFollowsTheSource()
    {
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        auto source = std::make_unique<FakeColorScheme>(true);
        FakeColorScheme *desktop = source.get();
        theme.setSystemSource(std::move(source));
        theme.setMode(ThemeMode::Light);
        QSignalSpy changed(&theme, &Theme::changed);

        // A dark desktop, "跟随系统" chosen: dark, and the application's palette with it.
        theme.setMode(ThemeMode::System);
        QVERIFY(theme.isDark());
        QCOMPARE(QApplication::palette().color(QPalette::Window), ColorScheme::darkScheme().background);
        QCOMPARE(changed.count(), 1);

        // Switched while running: followed at once, once.
        desktop->set(false);
        QVERIFY(!theme.isDark());
        QCOMPARE(QApplication::palette().color(QPalette::Window), ColorScheme::light().background);
        QCOMPARE(changed.count(), 2);
        // A source that cannot tell means light.
        desktop->set(std::nullopt);
        QVERIFY(!theme.isDark());

        // Outside "system" the desktop changes nothing and tells nobody.
        theme.setMode(ThemeMode::Light);
        const int before = changed.count();
        desktop->set(true);
        QVERIFY(!theme.isDark());
        QCOMPARE(changed.count(), before);
    }

    void paletteFallback_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark desktop") << QColor(0x2b, 0x2b, 0x2b) << QColor(Qt::white) << true;
        QTest::newRow("light desktop") << QColor(0xef, 0xef, 0xef) << QColor(Qt::black) << false;
        QTest::newRow("equal") << QColor(Qt::gray) << QColor(Qt::gray) << false;
    }
    void paletteFallback()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, dark);
        QCOMPARE(paletteColorScheme(palette(window, text))->prefersDark(), std::optional<bool>(dark));
    }

    // Without any bus (as in every test), the platform palette decides.
    void noBusMeansPalette()
    {
        auto scheme = desktopColorScheme(palette(Qt::black, Qt::white));
        QCOMPARE(scheme->prefersDark(), std::optional<bool>(true));
    }

    void portal_data()
    {
        QTest::addColumn<bool>("old");
        QTest::newRow("ReadOne") << false;
        QTest::newRow("only Read") << true;
    }
    void portal()
    {
        QFETCH(bool, old);
        TestBus bus;
        const QString why = bus.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        FakePortal portal;
        portal.old = old;
        portal.scheme = 1;
        QVERIFY(bus.serve(&portal));

        // The fallback says light, so every dark answer is the portal's.
        auto scheme = portalColorScheme(bus.client(), paletteColorScheme(palette(Qt::white, Qt::black)));
        QSignalSpy changed(scheme.get(), &SystemColorScheme::changed);
        QCOMPARE(scheme->prefersDark(), std::optional<bool>(false)); // asked, not waited for
        QVERIFY(waitUntil([&] { return scheme->prefersDark() == std::optional<bool>(true); }));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(portal.reads, old ? 2 : 1);

        // Followed while running: light, then "no preference" (the fallback), then dark.
        bus.announce(2);
        QVERIFY(waitUntil([&] { return scheme->prefersDark() == std::optional<bool>(false); }));
        QCOMPARE(changed.count(), 2);
        bus.announce(1);
        QVERIFY(waitUntil([&] { return scheme->prefersDark() == std::optional<bool>(true); }));
        QCOMPARE(changed.count(), 3);
        // Another key changes nothing, the same value tells nobody, and an unknown
        // value is "no preference": the light fallback. Signals arrive in order.
        bus.announce(2, QStringLiteral("contrast"));
        bus.announce(1);
        bus.announce(7);
        QVERIFY(waitUntil([&] { return changed.count() > 3; }));
        QCOMPARE(scheme->prefersDark(), std::optional<bool>(false));
        QTest::qWait(50);
        QCOMPARE(changed.count(), 4);
    }

    void noPortalOnTheBus()
    {
        TestBus bus;
        const QString why = bus.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        auto scheme = portalColorScheme(bus.client(), paletteColorScheme(palette(Qt::black, Qt::white)));
        QSignalSpy changed(scheme.get(), &SystemColorScheme::changed);
        QTest::qWait(300);
        QCOMPARE(scheme->prefersDark(), std::optional<bool>(true));
        QCOMPARE(changed.count(), 0);
    }
};

ZUNO_TEST_MAIN(TestSystemTheme)
#include "tst_system_theme.moc"
