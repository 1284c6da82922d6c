// The consent gate, its stored answer and refusal, the agreement links, the
// three disclosure pages and the permission-rationale dialog.
#include "core/compliance/compliance_gate.h"
#include "core/compliance/compliance_service.h"
#include "core/compliance/disclosure_pages.h"
#include "core/compliance/permission_rationale.h"
#include "core/storage/safe_storage.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "startup_fakes.h"
#include "config/instance_config_provider.h"
#include "test_env.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// Holds what a gate test needs: the environment, a fake link launcher, the window, the gate inside
// it and counters for the two ways out. The callbacks given to the gate capture this object, so it
// has to stay where it was built for as long as the window lives.
struct GateWindow {
    TestEnv env;
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::unique_ptr<OverlayHost> host;
    // A QPointer, because the window owns the gate and may delete it. Tests check the pointer
    // before asking isVisible(), so a removed gate fails the check instead of being read after its
    // end.
    QPointer<ComplianceGate> gate;
    int agreed = 0;
    int exits = 0;

    // Sets the default host and registers the launcher before open() builds the gate, so link
    // addresses start with default.zuno.test and end up in launcher->launched.
    GateWindow()
    {
        env.settings.defaultHost = QStringLiteral("default.zuno.test");
        env.plugins.add<UrlLauncherPlugin>(launcher);
    }
    // Destroys the window while the other members still live. gate, agreed and exits are declared
    // after host, so in plain reverse order they would end before the widgets whose callbacks use
    // them.
    ~GateWindow() { host.reset(); }

    // Kept apart from the constructor so that a test can first change the keychain, the data
    // directory, the service host or the plugins. host is null until this has run, so button(),
    // click() and refusalDialog() may be used only afterwards.
    void open()
    {
        host = std::make_unique<OverlayHost>(env.container());
        host->resize(1100, 720);
        gate = new ComplianceGate(env.container(), [this] { ++agreed; });
        // Counts the exit instead of leaving, so the test program lives on after a confirmed
        // refusal.
        gate->setExitHandler([this] { ++exits; });
        host->navigator().setRoot(gate);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    QPushButton *button(const char *name) const { return host->findChild<QPushButton *>(QLatin1String(name)); }
    // Looks the button up by object name and requires it to be visible, passing the name as the
    // failure text. A failed QVERIFY returns from this helper alone: the test is marked as failed,
    // but its next line still runs.
    void click(const char *name)
    {
        QPushButton *b = button(name);
        QVERIFY2(b && b->isVisible(), name);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Gives null while no such dialog hangs below the window, which lets tests poll it both for
    // the dialog's arrival and for its removal.
    ConfirmDialog *refusalDialog() const
    {
        return host->findChild<ConfirmDialog *>(QStringLiteral("complianceRefusalDialog"));
    }
    // A reference into the fake keychain itself, so tests see what was really written without
    // going through the code that wrote it.
    QHash<QString, QString> &stored() { return env.keychain->items; }
    // Lets queued work run before checking that something did not happen. waitUntil() cannot show
    // that, as it stops once its condition holds.
    static void settle() { drainEvents(5); }
};

// Collects the text of every label with this name, so a comparison with a one-item list also
// proves that there is exactly one such label.
QStringList texts(const QWidget *root, const QString &objectName)
{
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>(objectName))
        out << l->text();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies rows to the slot of
// the same name. The tests build their own environment and window, so an open dialog or a counter
// does not carry over into the next one.
class TestCompliance : public QObject {
    Q_OBJECT
private slots:
    // Only the exact text "1" means consent. The rows "1 " and "true" show that the value is
    // neither trimmed nor read as a boolean.
    void storedConsent_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<bool>("agreed");
        QTest::newRow("agreed") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("nothing stored") << QVariant() << false;
        QTest::newRow("1 and a blank") << QVariant(QStringLiteral("1 ")) << false;
        QTest::newRow("other value") << QVariant(QStringLiteral("true")) << false;
        // A QVariant made from a QString is valid even when the string is empty, so this row does
        // store the key, unlike "nothing stored".
        QTest::newRow("empty") << QVariant(QString()) << false;
    }
    // Puts the value straight into the fake keychain and reads it back through the storage
    // provider, so the test covers the reading side without the gate.
    void storedConsent()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, agreed);
        TestEnv env;
        if (stored.isValid())
            env.keychain->items.insert(ComplianceService::kAgreedKey, stored.toString());
        QCOMPARE(await(ComplianceService::isAgreed(env.container().get(safeStorageProvider))), agreed);
    }

    // Looks at the keychain once the action has run, when the answer must already be there: a
    // program that went on without it would ask again at the next start.
    void agreeingStoresThenRunsTheAction()
    {
        GateWindow w;
        w.open();
        w.click("complianceAgree");
        QVERIFY(waitUntil([&] { return w.agreed == 1; }));
        QCOMPARE(w.stored().value(ComplianceService::kAgreedKey), QStringLiteral("1"));
        // Reading back through isAgreed() ties the two sides together: the gate must write the
        // same key and value that the check accepts.
        QCOMPARE(await(ComplianceService::isAgreed(w.env.container().get(safeStorageProvider))), true);
    }

    // A double click stores once and runs the action once.
    void agreeingTwiceAtOnce()
    {
        GateWindow w;
        w.env.keychain->hang = true; // the write stays under way
        // The hanging keychain never answers by itself, so the gate gets past the write only when
        // this timeout ends the wait. 200 ms keeps the test short and still leaves time for the
        // second attempt below.
        w.env.container().get(safeStorageProvider).setKeychainTimeout(200ms);
        w.open();
        w.click("complianceAgree");
        // Checked straight after the click, without running the event loop: the button has to be
        // disabled before the write is awaited, or a second click could slip in.
        QVERIFY(!w.button("complianceAgree")->isEnabled());
        // Calls the gate directly, past the disabled button. The task is ready at once, so the
        // repeated call returned without waiting for a write of its own.
        QVERIFY(w.gate->agreeAndContinue().isReady());
        QVERIFY(waitUntil([&] { return w.agreed > 0; }));
        // A second run of the action would come after the first, so the exact count is compared
        // only after the queue has had time to deliver it.
        GateWindow::settle();
        QCOMPARE(w.agreed, 1);
    }

    // Neither the keychain nor the fallback file takes the answer: the gate
    // stays, the action does not run, and the user may try again.
    void failedWriteKeepsTheGate()
    {
        GateWindow w;
        w.env.keychain->failFromCall = 1;
        // /dev/null is a device and not a directory, so nothing can be created below it, whatever
        // rights the test runs with. Without this the fallback file would take the answer and the
        // gate would go on.
        w.env.settings.dataDir = QStringLiteral("/dev/null/zuno");
        w.open();
        // Has to be registered before the click that causes the warning. It is a check as well: Qt
        // Test fails the test when an announced message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[compliance\\] consent not stored:"));
        w.click("complianceAgree");
        // The click disables the button, so seeing it enabled again marks the end of the failed
        // attempt and shows that the user can retry.
        QVERIFY(waitUntil([&] { return w.button("complianceAgree")->isEnabled(); }));
        GateWindow::settle();
        QCOMPARE(w.agreed, 0);
        QVERIFY(w.gate && w.gate->isVisible());
        QVERIFY(!w.stored().contains(ComplianceService::kAgreedKey));
    }

    // Goes through the refusal twice: first the dialog withstands a click beside it and Escape and
    // is left with the back button, then a new dialog is confirmed and the exit handler runs.
    void refusal()
    {
        GateWindow w;
        w.open();
        w.click("complianceRefuse");
        QVERIFY(waitUntil([&] { return w.refusalDialog() != nullptr; }));
        ConfirmDialog *dialog = w.refusalDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmDialogTitle"))->text(),
                 QStringLiteral("退出 ZUNO云栖？"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmDialogMessage"))->text(),
                 QStringLiteral("不同意《用户协议》与《隐私政策》将无法使用本应用，确定退出吗？"));
        auto *quit = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        auto *back = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel"));
        QCOMPARE(quit->text(), QStringLiteral("退出"));
        QCOMPARE(back->text(), QStringLiteral("返回"));
        // The confirm button takes the theme's error colour, which sets leaving apart from going
        // back.
        QCOMPARE(quit->property("color").value<QColor>(), w.env.container().get(themeProvider).colors().error);

        // Only the buttons answer it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(dialog, Qt::Key_Escape);
        GateWindow::settle();
        // The order matters: had the dialog been deleted, the raw pointer would dangle, and &&
        // stops before isClosed() uses it.
        QVERIFY(w.refusalDialog() && !dialog->isClosed());

        QTest::mouseClick(back, Qt::LeftButton);
        GateWindow::settle();
        // The dialog must really be gone, not just hidden. refusalDialog() searches by name, so a
        // leftover would be found in place of the new one below.
        QVERIFY(!w.refusalDialog());
        QCOMPARE(w.exits, 0);
        QVERIFY(w.gate && w.gate->isVisible());

        // Refusing again opens a new dialog. The pointers dialog, quit and back belong to the
        // deleted one, which is why the confirm button is looked up afresh.
        w.click("complianceRefuse");
        QVERIFY(waitUntil([&] { return w.refusalDialog() != nullptr; }));
        QTest::mouseClick(w.refusalDialog()->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm")),
                          Qt::LeftButton);
        QVERIFY(waitUntil([&] { return w.exits == 1; }));
        QCOMPARE(w.agreed, 0);
        // A refusal leaves no consent under the key, and isAgreed() reads a missing key as not
        // agreed.
        QVERIFY(!w.stored().contains(ComplianceService::kAgreedKey));
    }

    // The agreement pages live on the build's default host even when another
    // service host was chosen.
    void agreementLinksUseTheDefaultHost()
    {
        GateWindow w;
        // Chosen before the gate is built, so a gate that followed the service host would launch
        // addresses on other.example and fail the comparison below.
        w.env.container().get(instanceConfigProvider).set(InstanceConfig(QStringLiteral("other.example")));
        w.open();
        w.click("complianceTermsLink");
        w.click("compliancePrivacyLink");
        QVERIFY(waitUntil([&] { return w.launcher->launched.size() == 2; }));
        QCOMPARE(w.launcher->launched,
                 (QList<QUrl>{QUrl("https://default.zuno.test/terms/"), QUrl("https://default.zuno.test/privacy/")}));
        // The snack bar reports failures, so an empty log means that both links counted as opened.
        QVERIFY(w.host->snackBars().log().empty());
    }

    // Three ways for a link to stay closed, with one outcome for the user. -1 is not an answer of
    // the fake launcher; it tells the test to remove the plugin altogether.
    void agreementLinkFailure_data()
    {
        QTest::addColumn<int>("answer"); // -1: no launcher at all
        QTest::newRow("refused") << int(FakeUrlLauncher::Answer::Refused);
        QTest::newRow("error") << int(FakeUrlLauncher::Answer::Throws);
        QTest::newRow("no launcher") << -1;
    }
    // Whatever the cause, the user gets the same message for four seconds, the log gets a warning
    // and the gate stays, since a link that fails to open must not count as an answer.
    void agreementLinkFailure()
    {
        QFETCH(int, answer);
        GateWindow w;
        if (answer < 0)
            w.env.plugins.remove<UrlLauncherPlugin>();
        else
            w.launcher->answer = FakeUrlLauncher::Answer(answer);
        w.open();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[compliance\\] link not opened:"));
        w.click("complianceTermsLink");
        QVERIFY(waitUntil([&] { return !w.host->snackBars().log().empty(); }));
        QCOMPARE(w.host->snackBars().log().front().text, QStringLiteral("无法打开链接"));
        QCOMPARE(w.host->snackBars().log().front().duration, std::chrono::milliseconds(4000));
        QVERIFY(w.gate && w.gate->isVisible());
    }

    void gateTexts()
    {
        GateWindow w;
        w.open();
        QCOMPARE(texts(w.gate, QStringLiteral("complianceTitle")), QStringList{"欢迎使用 ZUNO云栖"});
        QCOMPARE(w.host->findChild<QLabel *>(QStringLiteral("complianceTitle"))->font().weight(), QFont::ExtraBold);
        QVERIFY(!w.host->findChild<QLabel *>(QStringLiteral("complianceLogo"))->pixmap().isNull());
        // The window is 1100 wide, so this shows that the column is capped and does not simply fit
        // a narrow window.
        QVERIFY(w.host->findChild<QWidget *>(QStringLiteral("complianceColumn"))->width() <= 420);
        QCOMPARE(w.button("complianceAgree")->height(), 50);
        QCOMPARE(w.button("complianceAgree")->text(), QStringLiteral("同意并继续"));
        QCOMPARE(w.button("complianceRefuse")->text(), QStringLiteral("不同意"));
        QCOMPARE(w.button("complianceTermsLink")->text(), QStringLiteral("《用户协议》"));
        QCOMPARE(w.button("compliancePrivacyLink")->text(), QStringLiteral("《隐私政策》"));
        // The logo comes from the client's own resources.
        QVERIFY(!QImage(QStringLiteral(":/assets/images/zuno_logo.jpg")).isNull());
    }

    // The page number picks the class to build and also goes into the screenshot's file name. The
    // counts pin down the content: the first row expects six cards of four labels and two notes.
    void disclosurePages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("labelsPerCard");
        QTest::newRow("personal information") << 0 << "个人信息清单" << 6 << 2 << 4;
        QTest::newRow("third-party SDKs") << 1 << "第三方 SDK 清单" << 5 << 0 << 4;
        QTest::newRow("permissions") << 2 << "权限调用清单" << 7 << 0 << 3;
    }
    void disclosurePages()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(int, cards);
        QFETCH(int, notes);
        QFETCH(int, labelsPerCard);
        TestEnv env;
        OverlayHost host(env.container());
        host.resize(420, 900);
        // A plain widget below the page, so that the back button has something to return to.
        QWidget *root = new QWidget;
        host.navigator().setRoot(root);
        // The casts give the three branches one common type; the conditional operator cannot find
        // one for pointers to different page classes.
        QWidget *p = page == 0   ? static_cast<QWidget *>(new PersonalInfoListPage(env.container()))
                     : page == 1 ? static_cast<QWidget *>(new ThirdPartySdkListPage(env.container()))
                                 : static_cast<QWidget *>(new PermissionListPage(env.container()));
        // Turns null when the page is deleted, which the last check waits for.
        QPointer<QWidget> guard(p);
        (void)host.navigator().push(p);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(texts(p, QStringLiteral("disclosureTitle")), QStringList{title});
        int rows = 0;
        // Counts cards by name from 0 and stops at the first missing number. Cards have to be
        // numbered without gaps: with 0, 1 and 3 present the count would be 2.
        for (int i = 0; p->findChild<QWidget *>(QStringLiteral("disclosureCard%1").arg(i)); ++i) {
            QWidget *card = p->findChild<QWidget *>(QStringLiteral("disclosureCard%1").arg(i));
            QCOMPARE(card->findChildren<QLabel *>(QStringLiteral("disclosureLabel")).size(), labelsPerCard);
            // One fixed label width makes the values line up from card to card.
            for (QLabel *label : card->findChildren<QLabel *>(QStringLiteral("disclosureLabel")))
                QCOMPARE(label->width(), 68);
            ++rows;
        }
        QCOMPARE(rows, cards);
        QCOMPARE(p->findChildren<QWidget *>(QStringLiteral("disclosureNote")).size(), notes);

        const QString file = QStringLiteral("%1/disclosure_%2.png").arg(artifactsDir(QStringLiteral("startup"))).arg(page);
        QVERIFY(host.grab().save(file));

        // Back pops the page.
        QTest::mouseClick(p->findChild<QAbstractButton *>(QStringLiteral("backButton")), Qt::LeftButton);
        // The page leaves the top of the navigator at once, while its deletion may come later, so
        // that is waited for separately.
        QCOMPARE(host.navigator().top(), root);
        QVERIFY(waitUntil([&] { return guard.isNull(); }));
    }

    void sdkPolicyLinks()
    {
        TestEnv env;
        auto launcher = std::make_shared<FakeUrlLauncher>();
        env.plugins.add<UrlLauncherPlugin>(launcher);
        OverlayHost host(env.container());
        host.resize(420, 900);
        auto *page = new ThirdPartySdkListPage(env.container());
        host.navigator().setRoot(page);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Finds the link inside one card and gives null when the card has none. The card itself
        // must exist, as its pointer is used unchecked.
        auto linkOf = [&](int card) -> QPushButton * {
            return page->findChild<QWidget *>(QStringLiteral("disclosureCard%1").arg(card))
                ->findChild<QPushButton *>(QStringLiteral("disclosurePolicyLink"));
        };
        QVERIFY(linkOf(0) && linkOf(1) && linkOf(3) && linkOf(4));
        QVERIFY(!linkOf(2)); // GlitchTip: self-hosted, no policy page
        QCOMPARE(linkOf(0)->text(), QStringLiteral("查看第三方隐私政策"));
        QVERIFY(linkOf(0)->font().underline());
        for (int card : {0, 1, 3, 4})
            QTest::mouseClick(linkOf(card), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return launcher->launched.size() == 4; }));
        QCOMPARE(launcher->launched[0], ProviderPolicyUrls::agora());
        QCOMPARE(launcher->launched[1], ProviderPolicyUrls::jpush());
        QCOMPARE(launcher->launched[2], ProviderPolicyUrls::alibabaCloud());
        // Cards 3 and 4 name the same provider, so the third and fourth launches carry the same
        // address.
        QCOMPARE(launcher->launched[3], launcher->launched[2]);

        // A link the system cannot open says so.
        launcher->answer = FakeUrlLauncher::Answer::Throws;
        QTest::mouseClick(linkOf(0), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !host.snackBars().log().empty(); }));
        // The fake notes the address even when it throws, so a fifth entry proves that the
        // launcher was asked before the message appeared.
        QCOMPARE(launcher->launched.size(), 5);
        QCOMPARE(host.snackBars().log().front().text, QStringLiteral("无法打开链接"));
        // An entry can be in the log before its bar is on screen; shownAtMs is negative until
        // then. The picture below needs the bar itself.
        QVERIFY(waitUntil([&] { return host.snackBars().log().front().shownAtMs >= 0; }));
        QTest::qWait(400);
        QVERIFY(host.grab().save(artifactsDir(QStringLiteral("links")) + QStringLiteral("/policy_link.png")));
    }

    // Clicking outside and pressing Escape both count as "no" here, unlike in the refusal dialog,
    // which ignores them.
    void permissionRationale_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
        QTest::newRow("continue") << "allow" << true;
        QTest::newRow("not now") << "deny" << false;
        QTest::newRow("tap outside") << "outside" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void permissionRationale()
    {
        QFETCH(QString, action);
        QFETCH(bool, answer);
        TestEnv env;
        OverlayHost host(env.container());
        host.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Empty until the dialog is answered, so that "no answer yet" can be told from the answer
        // false.
        std::optional<bool> result;
        // Takes its inputs as parameters because these are copied into the coroutine's frame,
        // whereas captures would stay in the lambda object. The pointers' targets still have to
        // outlive the task.
        auto run = [](QWidget *ctx, std::optional<bool> *out) -> QCoro::Task<> {
            *out = co_await showPermissionRationale(ctx, QStringLiteral("需要定位权限"),
                                                    QStringLiteral("面对面加好友需要校验双方距离。\n<b>不会</b>上传轨迹。"),
                                                    QStringLiteral("可在系统设置中随时关闭"));
        };
        (void)run(&host, &result);
        // No waiting is needed: the task starts at once, and the dialog is already below the
        // window when run() returns at its first suspension.
        auto *dialog = host.findChild<PermissionRationaleDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("permissionRationaleTitle"))->text(),
                 QStringLiteral("需要定位权限"));
        auto *body = dialog->findChild<QLabel *>(QStringLiteral("permissionRationaleBody"));
        QVERIFY(body->text().contains(QStringLiteral("&lt;b&gt;不会&lt;/b&gt;"))); // shown as typed, never as markup
        auto *note = dialog->findChild<QLabel *>(QStringLiteral("permissionRationaleNote"));
        QCOMPARE(note->text(), QStringLiteral("可在系统设置中随时关闭"));
        QVERIFY(note->font().pixelSize() < body->font().pixelSize());
        if (action == QLatin1String("allow")) {
            QVERIFY(host.grab().save(artifactsDir(QStringLiteral("startup")) + QStringLiteral("/permission_rationale.png")));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("permissionRationaleAllow")), Qt::LeftButton);
        } else if (action == QLatin1String("deny")) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("permissionRationaleDeny")), Qt::LeftButton);
        } else if (action == QLatin1String("outside")) {
            // The dialog widget reaches beyond its visible card, so a click near its corner counts
            // as a click outside.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        QVERIFY(waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, answer);
    }

    // Without an overlay host around the widget there is nowhere to show the dialog. The answer is
    // then false, so the caller is not left waiting and the permission is not taken as granted.
    void rationaleWithoutAWindowAnswersNo()
    {
        QWidget lonely;
        QCOMPARE(await(showPermissionRationale(&lonely, QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("n"))),
                 false);
    }

    // Saves pictures of the gate and the refusal dialog for people to look at. Their content is
    // not compared; the test fails only if the dialog does not open or a file cannot be saved.
    void screenshots()
    {
        GateWindow w;
        w.open();
        const QString dir = artifactsDir(QStringLiteral("startup"));
        QVERIFY(w.host->grab().save(dir + QStringLiteral("/consent_gate.png")));
        w.click("complianceRefuse");
        QVERIFY(waitUntil([&] { return w.refusalDialog() != nullptr; }));
        GateWindow::settle();
        QVERIFY(w.host->grab().save(dir + QStringLiteral("/consent_refusal.png")));
    }
};

// The Q_OBJECT class is defined in this .cpp file, so its .moc file has to be included below,
// after the class.
ZUNO_TEST_MAIN(TestCompliance)
#include "tst_compliance.moc"
