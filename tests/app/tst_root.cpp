// The root: which single screen it shows and in which order (spinner, forced
// update, consent gate, sign-in, shell), the version gate with its time-out, and
// the push bridges started once consent is known.
#include "core/compliance/compliance_service.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "fake_state.h"
#include "root/force_update_page.h"
#include "root/version_gate.h"
#include "root/zuno_app.h"
#include "startup_fakes.h"
#include "state/auth_controller.h"
#include "test_env.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;
using Screen = ZunoApp::Screen;

namespace {

const QString kPassword = QStringLiteral("pw-Root-1");
const QString kEmail = QStringLiteral("alice@zuno.test");

struct RootFixture {
    fake::FakeServer server;
    TestEnv env;
    std::shared_ptr<FakePushChannel> push = std::make_shared<FakePushChannel>();
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::unique_ptr<ZunoApp> root;
    QList<Screen> screens;

    // With fakeClock set, time-outs measured on the environment's clock move only when a test
    // advances it. The fake service's own delays still run in real time.
    explicit RootFixture(bool fakeClock = false) : env(fakeClock)
    {
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server);
        // By default the client is new enough, 1.4.2 against a minimum of 1.0.0. Tests that want
        // the forced update raise minVersion before start().
        env.settings.appVersion = QStringLiteral("1.4.2");
        state().minVersion = QStringLiteral("1.0.0");
        state().addUser(QStringLiteral("alice"), kPassword, kEmail, QStringLiteral("13800001111"));
        env.plugins.add<JPushChannel>(push);
        env.plugins.add<UrlLauncherPlugin>(launcher);
    }
    // The screens list is declared after root and would be destroyed before it, while the slot
    // that appends to the list is still connected. Resetting root here ends the connection first.
    ~RootFixture() { root.reset(); }

    fake::FakeState &state() { return server.ext<fake::FakeState>(); }
    // Writes the consent flag straight into the fake keychain, as if an earlier run had stored it.
    // Call it before start(), since the root reads consent while it restores.
    void storeConsent() { env.keychain->items.insert(ComplianceService::kAgreedKey, QStringLiteral("1")); }
    // A session stored by an earlier run of the client.
    void storeSession()
    {
        // QVERIFY returns only from this helper. On a failed login the test is marked as failed,
        // but its body still runs on.
        QVERIFY(await(env.container().get(authProvider).login(server.namedHost(), kEmail, kPassword)));
        // Dropping the container discards the signed-in state held in memory, so the root has to
        // restore the session from storage.
        env.resetContainer();
    }
    void start()
    {
        root = std::make_unique<ZunoApp>(env.container());
        // The first screen is already set when the constructor returns, before anything can be
        // connected to screenChanged, so it is recorded by hand. Later screens arrive through the
        // signal, which makes the list a full history that starts with the spinner.
        screens << root->screen();
        QObject::connect(root.get(), &ZunoApp::screenChanged, [this](Screen s) { screens << s; });
        root->resize(1100, 720);
        root->show();
    }
    bool waitRestored() { return waitUntil([this] { return root->isRestored(); }, 10000); }
    // Finds a button by object name and returns null if the root has no such child, so wait for
    // the right screen before clicking.
    QPushButton *button(const char *name) const
    {
        return root->findChild<QPushButton *>(QLatin1String(name));
    }
};

} // namespace

class TestRoot : public QObject {
    Q_OBJECT
private slots:
    void versionComparison_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("lower");
        // As text "2" sorts after "10"; as numbers 2 is below 10, so 1.4.2 is the older version.
        QTest::newRow("numbers, not text") << "1.4.2" << "1.4.10" << true;
        QTest::newRow("missing part counts 0") << "1.4" << "1.4.0" << false;
        // Only three parts are compared. Both sides come down to 1.4.2, so neither is lower.
        QTest::newRow("fourth part ignored") << "1.4.2.1" << "1.4.2.9" << false;
        // The last part "0-rc" is not a plain number and counts 0, which leaves 2.0.0. The major
        // part, 1 against 2, decides.
        QTest::newRow("pre-release suffix counts 0") << "1.9.9" << "2.0.0-rc" << true;
        // "3+7" counts 0 as a whole instead of being cut to 3, so 1.2.0 is compared with 1.2.1 and
        // comes out lower.
        QTest::newRow("build suffix counts 0") << "1.2.3+7" << "1.2.1" << true;
        QTest::newRow("equal") << "1.4.2" << "1.4.2" << false;
        QTest::newRow("newer major") << "2.0.0" << "1.99.99" << false;
        QTest::newRow("older minor") << "1.3.9" << "1.4.0" << true;
        // An empty text compares as 0.0.0. An empty minimum therefore blocks no one, while an
        // empty current version is below any minimum above zero.
        QTest::newRow("empty minimum") << "1.0.0" << "" << false;
        QTest::newRow("empty current") << "" << "0.0.1" << true;
        QTest::newRow("garbage current") << "abc" << "1" << true;
        // "-1" counts 0, which makes both sides equal. Read as a negative number it would be lower
        // and the row would expect true.
        QTest::newRow("signs are not plain") << "-1.0.0" << "0.0.0" << false;
        // A part too large for the number type also counts 0, so this version reads as 0.0.0 and
        // is below 1.0.0.
        QTest::newRow("huge part") << "99999999999999999999999.0.0" << "1.0.0" << true;
    }
    void versionComparison()
    {
        QFETCH(QString, current);
        QFETCH(QString, minimum);
        QFETCH(bool, lower);
        QCOMPARE(ZunoApp::_versionLowerThan(current, minimum), lower);
    }

    // No consent, no session: spinner, then the gate; agreeing leads to sign-in
    // and starts the push bridges.
    void firstStart()
    {
        RootFixture f;
        f.start();
        // No event has been processed since start(), so the spinner is still the current screen
        // whatever the service answers.
        QCOMPARE(f.root->screen(), Screen::Spinner);
        QCOMPARE(f.root->currentScreen()->objectName(), QStringLiteral("startupSpinner"));
        QVERIFY(f.waitRestored());
        QCOMPARE(f.root->screen(), Screen::Consent);
        QVERIFY(f.push->calls.isEmpty()); // nothing before consent
        QTest::mouseClick(f.button("complianceAgree"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.root->screen() == Screen::SignIn; }));
        QCOMPARE(f.root->currentScreen()->objectName(), QStringLiteral("SignInPage"));
        // Comparing the whole list also proves that the channel was initialised once and received
        // no other call.
        QVERIFY(waitUntil([&] { return f.push->calls == QStringList{"init"}; }));
        QCOMPARE(f.screens, (QList<Screen>{Screen::Spinner, Screen::Consent, Screen::SignIn}));
        // Moving from the gate to sign-in must not repeat the version check.
        QCOMPARE(f.server.count("GET", "/zuno/version/check"), 1);
    }

    void consentStoredWithoutSession()
    {
        RootFixture f;
        f.storeConsent();
        f.start();
        QVERIFY(f.waitRestored());
        QCOMPARE(f.screens, (QList<Screen>{Screen::Spinner, Screen::SignIn}));
        // Nothing is clicked here: stored consent alone has to start the push bridges.
        QVERIFY(waitUntil([&] { return f.push->calls == QStringList{"init"}; }));
    }

    // A restored session without consent: the gate first, then straight to the shell.
    void sessionStoredWithoutConsent()
    {
        RootFixture f;
        f.storeSession();
        f.start();
        QVERIFY(f.waitRestored());
        QCOMPARE(f.root->screen(), Screen::Consent);
        // The session is already restored behind the gate, which is why agreeing leads to the
        // shell without a sign-in page in between.
        QVERIFY(f.env.container().get(authProvider).state().session);
        QTest::mouseClick(f.button("complianceAgree"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.root->screen() == Screen::Shell; }));
        QCOMPARE(f.root->currentScreen()->objectName(), QStringLiteral("NotificationShell"));
        QCOMPARE(f.screens, (QList<Screen>{Screen::Spinner, Screen::Consent, Screen::Shell}));
    }

    // Signing in swaps the sign-in page for the shell; signing out swaps back,
    // and the gate never returns.
    void signInAndOutFollowTheSession()
    {
        RootFixture f;
        f.storeConsent();
        f.start();
        QVERIFY(f.waitRestored());
        QCOMPARE(f.root->screen(), Screen::SignIn);
        auto &auth = f.env.container().get(authProvider);
        QVERIFY(await(auth.login(f.server.namedHost(), kEmail, kPassword)));
        // There is no polling here: the screen has to follow the session by the time login()
        // completes, and the same holds for logout() below.
        QCOMPARE(f.root->screen(), Screen::Shell);
        await(auth.logout());
        QCOMPARE(f.root->screen(), Screen::SignIn);
        QCOMPARE(f.screens, (QList<Screen>{Screen::Spinner, Screen::SignIn, Screen::Shell, Screen::SignIn}));
    }

    // Swapping screens clears the pages pushed above the old one.
    void swappingScreensClearsPushedPages()
    {
        RootFixture f;
        f.storeConsent();
        f.start();
        QVERIFY(f.waitRestored());
        // The QPointer turns null once the widget is deleted, so the test can tell deletion from
        // mere removal from the stack.
        QPointer<QWidget> pushed = new QWidget;
        (void)f.root->overlayHost().navigator().push(pushed);
        // The depth counts the screen itself: 1 for the current screen plus 1 for the pushed page.
        QCOMPARE(f.root->overlayHost().navigator().depth(), 2);
        QVERIFY(await(f.env.container().get(authProvider).login(f.server.namedHost(), kEmail, kPassword)));
        QCOMPARE(f.root->overlayHost().navigator().depth(), 1);
        // Polled, because the page may be deleted later than it is removed from the navigator.
        QVERIFY(waitUntil([&] { return pushed.isNull(); }));
    }

    // Storage that fails everywhere never skips the gate.
    void unreadableConsentShowsTheGate()
    {
        RootFixture f;
        f.env.keychain->failFromCall = 1;
        // /dev/null is not a directory, so no file can be created or read below it. Together with
        // the failing keychain this leaves no place from which consent could be read.
        f.env.settings.dataDir = QStringLiteral("/dev/null/zuno");
        f.start();
        QVERIFY(f.waitRestored());
        // A failed read has to count as not agreed; treating it as agreed would start the push
        // bridges without consent.
        QVERIFY(!f.root->consentAgreed());
        QCOMPARE(f.root->screen(), Screen::Consent);
    }

    // Too old and without consent: only the forced-update page, for good.
    void tooOldWithoutConsent()
    {
        RootFixture f;
        // The client is 1.4.2, so this minimum forces the update only if the parts are compared as
        // numbers.
        f.state().minVersion = QStringLiteral("1.4.10");
        f.start();
        QVERIFY(f.waitRestored());
        QCOMPARE(f.root->screen(), Screen::ForceUpdate);
        QCOMPARE(f.root->requiredVersion(), std::optional<QString>(QStringLiteral("1.4.10")));
        auto *text = f.root->findChild<QLabel *>(QStringLiteral("forceUpdateText"));
        QCOMPARE(text->text(), QStringLiteral("当前版本过低，请升级到 1.4.10 及以上版本后继续使用"));
        QCOMPARE(f.root->findChild<QLabel *>(QStringLiteral("forceUpdateHeading"))->text(), QStringLiteral("发现新版本"));
        // The whole text shows: the label is as tall as its lines at its width.
        QVERIFY(waitUntil([&] { return text->isVisible(); }));
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1x%2, needs %3").arg(text->width()).arg(text->height()).arg(
                     text->heightForWidth(text->width()))));
        const auto request = f.server.requestsTo("GET", "/zuno/version/check");
        QCOMPARE(request.size(), 1);
        QCOMPARE(request.first().queryValue(QStringLiteral("platform")), QStringLiteral("macos"));
        // The forced-update page must not open a way around consent: without it no push call is
        // made.
        QVERIFY(f.push->calls.isEmpty());

        QVERIFY(f.root->grab().save(artifactsDir(QStringLiteral("startup")) + QStringLiteral("/force_update.png")));
        QTest::mouseClick(f.button("forceUpdateButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.launcher->launched.size() == 1; }));
        // The download address is built from the host in use, not from a fixed one.
        QCOMPARE(f.launcher->launched.first(), QUrl(QStringLiteral("https://") + f.server.namedHost() +
                                                    QStringLiteral("/download/")));

        // Nothing moves it on: not a sign-in, not anything else.
        QVERIFY(await(f.env.container().get(authProvider).login(f.server.namedHost(), kEmail, kPassword)));
        QCOMPARE(f.root->screen(), Screen::ForceUpdate);
        // The full history shows that the sign-in above did not even briefly bring up another
        // screen.
        QCOMPARE(f.screens, (QList<Screen>{Screen::Spinner, Screen::ForceUpdate}));
    }

    // With consent stored, the push bridges start even when the client is too old.
    void tooOldWithConsentStillStartsPush()
    {
        RootFixture f;
        f.storeConsent();
        f.state().minVersion = QStringLiteral("2.0.0");
        f.start();
        QVERIFY(f.waitRestored());
        QCOMPARE(f.root->screen(), Screen::ForceUpdate);
        // Push start-up depends on consent alone, so it has to happen although the user never gets
        // past the update page.
        QVERIFY(waitUntil([&] { return f.push->calls == QStringList{"init"}; }));
    }

    void downloadFailureSaysSo()
    {
        RootFixture f;
        // The launcher still records the address it refuses, so the test can check that one
        // attempt was made and was then reported to the user.
        f.launcher->answer = FakeUrlLauncher::Answer::Refused;
        f.state().minVersion = QStringLiteral("9.0.0");
        f.start();
        QVERIFY(f.waitRestored());
        QTest::mouseClick(f.button("forceUpdateButton"), Qt::LeftButton);
        const auto &log = f.root->overlayHost().snackBars().log();
        QVERIFY(waitUntil([&] { return !log.empty(); }));
        QCOMPARE(f.launcher->launched.size(), 1);
        QCOMPARE(log.front().text, QStringLiteral("无法打开链接"));
        QCOMPARE(f.root->screen(), Screen::ForceUpdate);
        // shownAtMs stays negative until the bar is on screen. Being in the log is not enough for
        // the picture below, so the test waits for the bar and then a little longer.
        QVERIFY(waitUntil([&] { return log.front().shownAtMs >= 0; }));
        QTest::qWait(400);
        QVERIFY(f.root->overlayHost().grab().save(artifactsDir(QStringLiteral("links")) +
                                                  QStringLiteral("/force_update.png")));
    }

    void versionCheckFailureLetsTheUserIn_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray("{\"detail\":\"x\"}");
        QTest::newRow("not open (404)") << 404 << QByteArray("{\"detail\":\"Not Found\"}");
        QTest::newRow("not open (501)") << 501 << QByteArray("{}");
        QTest::newRow("not an object") << 200 << QByteArray("[\"9.9.9\"]");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        // A well-formed answer whose minimum is null sets no minimum, which has the same outcome
        // as a failed check.
        QTest::newRow("no minimum") << 200 << QByteArray("{\"min_version\": null}");
        QTest::newRow("dropped") << 0 << QByteArray();
    }
    void versionCheckFailureLetsTheUserIn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RootFixture f;
        fake::RouteScript s;
        // Status 0 is this table's own mark for a dropped connection and is not sent as an HTTP
        // status.
        if (status == 0) {
            s.drop = true;
        } else {
            s.status = status;
            s.body = body;
        }
        f.server.script("GET", QStringLiteral("/zuno/version/check"), s);
        f.start();
        QVERIFY(f.waitRestored());
        // Each failure has to end as no required version. Otherwise a broken check would lock
        // users out of a working client.
        QCOMPARE(f.root->requiredVersion(), std::nullopt);
        QCOMPARE(f.root->screen(), Screen::Consent);
    }

    // The check gives up after 5 seconds on the clock and lets the user in.
    void versionCheckTimesOut()
    {
        RootFixture f(true);
        fake::RouteScript never;
        // A delay of -1 means that the service never answers, so only the time-out can end the
        // check.
        never.delayMs = -1;
        f.server.script("GET", QStringLiteral("/zuno/version/check"), never);
        f.start();
        // The clock is advanced only after the request has arrived. Moving it earlier could use up
        // the time before the check is under way.
        QVERIFY(waitUntil([&] { return f.server.count("GET", "/zuno/version/check") == 1; }));
        f.env.fakeClock->advance(4999ms);
        // Real time for the event loop to run, so that a time-out firing too early would show in
        // the checks below.
        QTest::qWait(50);
        QVERIFY(!f.root->isRestored());
        QCOMPARE(f.root->screen(), Screen::Spinner);
        // 4999 ms + 1 ms reaches exactly 5000 ms, which pins the limit from both sides.
        f.env.fakeClock->advance(1ms);
        QVERIFY(waitUntil([&] { return f.root->isRestored(); }));
        QCOMPARE(f.root->screen(), Screen::Consent);
        QCOMPARE(f.root->requiredVersion(), std::nullopt);
    }

    // A minimum that arrives after the time-out changes nothing.
    void lateMinimumIsDropped()
    {
        // Calls checkMinVersion() directly instead of going through the root, so that its result
        // can be read without any screen logic in between.
        fake::FakeServer server;
        QVERIFY(server.listen());
        TestEnv env(true);
        env.useServer(server);
        server.ext<fake::FakeState>().minVersion = QStringLiteral("9.0.0");
        fake::RouteScript slow;
        slow.delayMs = 300;
        server.script("GET", QStringLiteral("/zuno/version/check"), slow);
        // The outer optional tells whether the check has finished, the inner one holds the
        // required version. A finished check without a minimum is therefore a set value that
        // contains nullopt.
        std::optional<std::optional<QString>> result;
        // The client is passed by value, so the coroutine's frame shares ownership of it while the
        // request is under way.
        auto run = [](std::shared_ptr<StoatClient> client, Clock *clock,
                      std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            *out = co_await checkMinVersion(client, *clock, QStringLiteral("1.0.0"), 5000ms);
        };
        auto client = env.container().get(stoatClientProvider).peek();
        (void)run(client, &env.clock(), &result);
        // The service answers after 300 ms of real time, but the fake clock jumps the full 5000 ms
        // at once, so the time-out comes first.
        env.fakeClock->advance(5000ms);
        QVERIFY(waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, std::nullopt);
        QTest::qWait(500); // the answer comes and goes unnoticed
        // Proves that the request reached the service. Without it the test would also pass if no
        // late answer had ever been on its way.
        QVERIFY(waitUntil([&] { return server.count("GET", "/zuno/version/check") == 1; }));
    }

    void themeAndTextScaleAreRestored()
    {
        RootFixture f;
        // Both settings are stored as text, so they are put in place before start() and have to be
        // parsed while the root restores.
        f.env.keychain->items.insert(QStringLiteral("theme_mode"), QStringLiteral("light"));
        f.env.keychain->items.insert(QStringLiteral("font_scale"), QStringLiteral("1.15"));
        f.start();
        QVERIFY(f.waitRestored());
        Theme &theme = f.env.container().get(themeProvider);
        QVERIFY(!theme.isDark());
        QCOMPARE(theme.textScale(), 1.15);
    }
};

ZUNO_TEST_MAIN(TestRoot)
#include "tst_root.moc"
