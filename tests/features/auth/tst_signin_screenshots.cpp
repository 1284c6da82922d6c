// Pictures of the sign-in page, the shell's banner and bar, and the real-name
// page, in light and dark, for people to look at (test-artifacts/signin/, and
// signin/xcb/ when run under Xvfb). The checks are on state; the one check on
// pixels is that the QR code on screen decodes to the ticket's payload.
#include "core/notifications/connection_bar.h"
#include "core/notifications/notification_shell.h"
#include "core/platform/connectivity_plugin.h"
#include "core/widgets/theme.h"
#include "features/auth/realname_page.h"
#include "features/auth/sign_in_page.h"
#include "screenshots.h"
#include "signin_fixture.h"
#include "test_main.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

using namespace zuno;
using namespace zuno::test;

namespace {

// Answers a connectivity check with Wifi at once, so as far as the platform is concerned the
// device is online. In shell() the connection bar therefore comes from the dropped socket and not
// from this monitor.
class OfflineMonitor final : public ConnectivityPlugin {
public:
    QCoro::Task<QList<ConnectivityType>> checkConnectivity() override
    {
        co_return QList<ConnectivityType>{ConnectivityType::Wifi};
    }
};

// Pictures from different platforms go to different folders, so runs do not overwrite each other:
// offscreen gives signin, while xcb gives signin/xcb.
QString folder()
{
    const QString platform = QGuiApplication::platformName();
    return artifactsDir(platform == QLatin1String("offscreen") ? QStringLiteral("signin")
                                                               : QStringLiteral("signin/") + platform);
}

// The theme is part of the name because the same test body runs once per theme. Without it the
// second row would overwrite the first one's picture.
QString picture(const QString &name, bool dark)
{
    return folder() + QLatin1Char('/') + name + QLatin1Char('-') + themeName(dark) + QStringLiteral(".png");
}

// Sets the mode in the fixture's own container. The tests build a new fixture per row and call
// this before creating the page, so the page starts in the wanted theme.
void setDark(SigninFixture &f, bool dark)
{
    f.c().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
}

// Lets animations (the banner's entrance, spinners) reach a resting frame.
void settle()
{
    // This is real time with the event loop running. A grab straight after a state change could
    // catch a half-finished animation.
    QTest::qWait(350);
}

} // namespace

// The tests that take pictures have a data function that goes through modes(), which supplies the
// dark column they fetch. qrCodeDecodes() has none and runs once.
class TestSigninScreenshots : public QObject {
    Q_OBJECT

    static void modes() { addThemeRows(); }

private slots:
    void signInPage_data() { modes(); }
    void signInPage()
    {
        QFETCH(bool, dark);
        SigninFixture f;
        setDark(f, dark);
        auto *page = new SignInPage(f.c());
        auto &window = f.show(page, {1100, 820});
        // The later steps dereference qrTicket(), so the page must have reached the pending state
        // first.
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }));
        settle();
        QVERIFY(window.grab().save(picture(QStringLiteral("qr-pending"), dark)));

        QVERIFY(f.signin().scanQr(*page->qrTicket()));
        // The scan is made on the service side. Time is moved by 2000 ms and the loop is run until
        // the page itself reports the new status.
        f.advance(2000);
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("scanned"); }));
        QVERIFY(window.grab().save(picture(QStringLiteral("qr-scanned"), dark)));

        // Expires the ticket that was just scanned, so this also covers the step from scanned to
        // expired.
        f.signin().expireQr(*page->qrTicket());
        f.advance(2000);
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("expired"); }));
        QVERIFY(window.grab().save(picture(QStringLiteral("qr-expired"), dark)));

        // The SMS form after a code was sent.
        page->findChild<QPushButton *>(QStringLiteral("toSmsButton"))->click();
        page->findChild<QLineEdit *>(QStringLiteral("phoneInput"))->setText(QStringLiteral("13900002222"));
        page->findChild<QPushButton *>(QStringLiteral("sendCodeButton"))->click();
        // A countdown of 60 is the sign that the code was sent. Typing the code earlier would
        // picture a form still waiting for the answer.
        QVERIFY(waitUntil([&] { return page->resendCountdown() == 60; }));
        // Moves 18 seconds on from 60, so the picture shows a countdown under way, at about 42,
        // instead of its first value.
        f.advance(18'000);
        page->findChild<QLineEdit *>(QStringLiteral("codeInput"))->setText(QStringLiteral("1234"));
        QVERIFY(window.grab().save(picture(QStringLiteral("sms-form"), dark)));

        // The password form with the instance section open and a failed sign-in.
        page->findChild<QPushButton *>(QStringLiteral("switchModeButton"))->click();
        page->findChild<QPushButton *>(QStringLiteral("instanceToggle"))->click();
        page->findChild<QLineEdit *>(QStringLiteral("accountInput"))->setText(SigninFixture::kEmail);
        page->findChild<QLineEdit *>(QStringLiteral("passwordInput"))->setText(QStringLiteral("wrong"));
        page->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
        // The failure reaches the auth state asynchronously, so the label is looked at only after
        // the error is there.
        QVERIFY(waitUntil([&] { return f.auth().state().error.has_value(); }));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("authError"))->isVisible());
        QVERIFY(window.grab().save(picture(QStringLiteral("password-form"), dark)));

        // A narrow, low window: the compact header.
        window.resize(480, 700);
        // The new size needs the event loop to lay the page out again before it is grabbed.
        settle();
        QVERIFY(window.grab().save(picture(QStringLiteral("password-form-compact"), dark)));
    }

    // The code on screen, read back by a barcode reader, is the sign-in payload.
    void qrCodeDecodes()
    {
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps.sh installs zbar-tools); the QR code was not decoded");
        SigninFixture f;
        // The code is read back in the dark theme only. The light one is pictured by signInPage()
        // but not decoded.
        setDark(f, true);
        auto *page = new SignInPage(f.c());
        auto &window = f.show(page, {1100, 820});
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }));
        settle();
        const QString file = folder() + QStringLiteral("/qr-decode.png");
        QVERIFY(window.grab().save(file));

        QProcess reader;
        // The order of the -S options matters: the first turns every symbology off and the second
        // turns QR codes back on. With --raw the reader prints the data without a type prefix, and
        // -q drops its summary.
        reader.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                            QStringLiteral("-Sqrcode.enable"), file});
        QVERIFY(reader.waitForFinished(20'000));
        // The reader ends its output with a line break, which would make the comparison fail.
        const QString decoded = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
        // The expected ticket is taken from the service and not from the page, so a page drawing
        // an outdated ticket would be noticed.
        QCOMPARE(decoded, QStringLiteral("zuno://qr-login?ticket=") + f.signin().latestTicket());
    }

    void shell_data() { modes(); }
    void shell()
    {
        QFETCH(bool, dark);
        SigninFixture f;
        // Registered before signing in and before the shell exists, so that code asking for the
        // plugin from then on gets this one.
        f.env.plugins.add<ConnectivityPlugin>(std::make_shared<OfflineMonitor>());
        setDark(f, dark);
        QVERIFY(f.signInByPassword());
        auto *shell = new NotificationShell(f.c());
        auto &window = f.show(shell, {1100, 720});
        // The active state is handed to the shell directly, so the test does not depend on the
        // window system activating the window.
        shell->handleLifecycleChange(Qt::ApplicationActive);
        // The text is long on purpose of the picture: it shows how the banner copes with more than
        // a few words.
        f.signin().postMessage(f.general, f.bob,
                               QStringLiteral("周六晚上八点语音大厅见，记得带上上次说的那份资料，我们把方案过一遍，顺便聊聊下个月的活动安排。"));
        QVERIFY(waitUntil([&] { return shell->banner().shown; }));
        settle();
        QVERIFY(window.grab().save(picture(QStringLiteral("banner"), dark)));

        // Must come before the drop. Otherwise the new connection could become ready at once and
        // the bar would be gone before it is pictured.
        f.ws().setWithholdReady(true);
        f.ws().drop(f.ws().latest());
        QVERIFY(waitUntil([&] { return !shell->connectionBarText().isEmpty(); }));
        // The bar first shows some text after the drop. One more second is advanced before the
        // connecting text is expected.
        f.advance(1000);
        QVERIFY(waitUntil([&] { return shell->connectionBarText() == QStringLiteral("连接中…"); }));
        settle();
        QVERIFY(window.grab().save(picture(QStringLiteral("bar-connecting"), dark)));
    }

    void realname_data() { modes(); }
    void realname()
    {
        QFETCH(bool, dark);
        SigninFixture f;
        setDark(f, dark);
        QVERIFY(f.signInByPassword());
        // An empty page lies at the bottom of the navigator, so the real-name page can close
        // itself and a second one can be pushed later.
        auto &window = f.show(new QWidget, {900, 700});
        auto *page = new RealnamePage(f.c());
        (void)window.navigator().push(page);
        QVERIFY(waitUntil([&] { return page->startRead(); }));
        page->findChild<QLineEdit *>(QStringLiteral("nameInput"))->setText(QStringLiteral("张三"));
        // The first 17 digits are those of the valid number used below; only the check character
        // differs. Their weighted sum is 167, and 167 mod 11 is 2, which calls for X, so the final
        // 1 is refused.
        page->findChild<QLineEdit *>(QStringLiteral("idInput"))->setText(QStringLiteral("110105194912310021"));
        page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
        // Compared without waiting, so the format must be refused within the click itself.
        QCOMPARE(page->errorText().value_or(QString()), QStringLiteral("身份证号格式不正确"));
        settle();
        QVERIFY(window.grab().save(picture(QStringLiteral("realname-form"), dark)));

        // The page is deleted once the submission succeeds. The guard turning null is what shows
        // it, and page must not be used after that.
        QPointer<RealnamePage> guard(page);
        page->findChild<QLineEdit *>(QStringLiteral("idInput"))->setText(QStringLiteral("11010519491231002X"));
        page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
        QVERIFY(waitUntil([&] { return !guard; }));
        // A new page has nothing left over from the form, so the masked name it shows has to come
        // from the stored verification.
        auto *again = new RealnamePage(f.c());
        (void)window.navigator().push(again);
        QVERIFY(waitUntil([&] { return again->verifiedMaskedName().has_value(); }));
        settle();
        QVERIFY(window.grab().save(picture(QStringLiteral("realname-verified"), dark)));
    }
};

ZUNO_TEST_MAIN(TestSigninScreenshots)
#include "tst_signin_screenshots.moc"
