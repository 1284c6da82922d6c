/*
 * Drives the face-to-face friend page against a fake server, a fake position service and a clock
 * moved by hand. The fixture registers the position service before the page exists, then pushes
 * the page over a root widget. A test changes the server's session list or scripts an answer and
 * steps the clock with seconds(); the page's own polling brings the change in, and the checks read
 * its state, labels and request counts. Signing in comes first, then open(), and faults in the
 * position service are set before a session appears, because the page acts on it at the next poll.
 */
#include "home_fixture.h"

#include "core/async/task_util.h"
#include "core/api/api_not_open_exception.h"
#include "core/platform/geolocation_plugin.h"
#include "features/friends/f2f_add_page.h"
#include "route_scripts.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Used both to script answers and to count requests, so a script and its count cannot name
// different routes.
const QString kCreate = QStringLiteral("/zuno/friend/qrcode/create");
const QString kReport = QStringLiteral("/zuno/friend/position/report");
const QString kConfirm = QStringLiteral("/zuno/friend/confirm");

// A position service whose answers the test sets; the fix can wait on the clock.
class FakeGeolocation final : public GeolocationPlugin {
public:
    // Only a reference to the clock is kept, so the clock must outlive this object.
    explicit FakeGeolocation(Clock &clock) : clock_(clock) {}
    QCoro::Task<bool> isLocationServiceEnabled() override { co_return serviceOn; }
    QCoro::Task<LocationPermission> checkPermission() override
    {
        ++checks;
        co_return permission;
    }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        ++requests;
        co_return afterRequest;
    }
    // The count goes up before the wait, so a fix still under way is counted too. The delay sleeps
    // on the test clock and ends only when a test advances it; the time limit passed in is
    // ignored.
    QCoro::Task<GeoPosition> getCurrentPosition(std::chrono::milliseconds) override
    {
        ++fixes;
        if (delayMs > 0)
            co_await clock_.sleep(std::chrono::milliseconds(delayMs));
        if (failFix)
            throw LocationError("no fix");
        co_return GeoPosition{31.2304, 121.4737, 12, clock_.now()};
    }

    LocationPermission permission = LocationPermission::WhileInUse;
    // What requestPermission() answers. It does not change permission, so a later
    // checkPermission() still gives the old value.
    LocationPermission afterRequest = LocationPermission::WhileInUse;
    bool serviceOn = true;
    bool failFix = false;
    int delayMs = 0;
    int checks = 0, requests = 0, fixes = 0;

private:
    Clock &clock_;
};

struct F2fFixture : HomeFixture {
    F2fFixture()
    {
        // The fixture keeps its own pointer, so a test can change the answers and read the
        // counters while the page uses the same object.
        geo = std::make_shared<FakeGeolocation>(clock());
        env.plugins.add<GeolocationPlugin>(geo);
    }

    // The page pushed over a root page, so that it can pop itself.
    F2fAddPage *open()
    {
        root = new QWidget;
        show(root);
        page = new F2fAddPage(c());
        detach(window->navigator().push(page), QStringLiteral("[test]"));
        // One turn of the event loop, so that work posted by the push can run before the test
        // looks at the page.
        QTest::qWait(0);
        return page;
    }
    // Bob has scanned alice's code: a session waiting for alice's position.
    fake::F2fSession &scanned(const QString &status = QStringLiteral("wait_shower_loc"))
    {
        fake::F2fSession s;
        s.id = QStringLiteral("sess-1");
        s.shower = alice;
        s.scanner = bob;
        s.status = status;
        // About 0.0001 degrees from the fake fix on each axis, some 11 m north and 10 m east, so
        // the two stand roughly 15 m apart, well under the 100 m limit named in the "too far"
        // text.
        s.scannerLat = 31.2305;
        s.scannerLng = 121.4738;
        s.scannerAt = clock().nowMs();
        // The reference returned below points into this list, so use it before the list is
        // appended to or cleared.
        state().f2fSessions.append(s);
        return state().f2fSessions.last();
    }
    // Moves the clock a second at a time, letting the answers of each step come:
    // a poll still running at the next tick would make the page skip that tick.
    void seconds(int n)
    {
        // Null when there is no client; the wait for running requests is then left out.
        auto client = c().get(stoatClientProvider).peek();
        for (int i = 0; i < n; ++i) {
            advance(1000);
            // Real time, not clock time: it lets the requests started by this tick go out before
            // the count of running ones is read. The last qWait(0) lets their answers reach the
            // page.
            QTest::qWait(30);
            if (client)
                (void)waitUntil([&] { return client->http().inFlight() == 0; });
            QTest::qWait(0);
        }
    }
    int count(const QString &path) const { return server.count("POST", path); }
    QString label(const char *name) const
    {
        // Gives an empty string when the page is gone or has no such label, so a comparison fails
        // instead of crashing.
        auto *l = page ? page->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return l ? l->text() : QString();
    }
    QPushButton *button(const char *name) const
    {
        // May be null, and the tests click the result directly, so call it only when the page is
        // known to show that button.
        return page ? page->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }
    bool sessionShown(const QString &status)
    {
        // Waits for the status held by the page, not the one on the server. The page is checked
        // first because it can pop itself during the wait.
        return waitUntil([&] { return page && page->session() && page->session()->value("status").toString() == status; });
    }

    std::shared_ptr<FakeGeolocation> geo;
    QWidget *root = nullptr;
    // Turns null when the page is destroyed, which is how the tests see that it has closed.
    QPointer<F2fAddPage> page;
};

} // namespace

class TestF2fAddPage : public QObject {
    Q_OBJECT
private slots:
    // The page opens on tab 1, where no code is requested; the first visit to tab 0 creates one.
    // Its age then counts clock seconds, and a new code is fetched 2 s before the refresh interval
    // ends, well ahead of its expiry.
    void codeMadeOnFirstVisitAndRefreshedBeforeItExpires()
    {
        F2fFixture f;
        QVERIFY(f.signIn());
        f.open();
        QCOMPARE(f.page->currentTab(), 1);
        f.seconds(5);
        QCOMPARE(f.count(kCreate), 0);

        f.page->setCurrentTab(0);
        QVERIFY(waitUntil([&] { return f.page->tokenId().has_value(); }));
        const QString first = *f.page->tokenId();
        // The first request has no earlier code to replace, so the field is empty; the refresh
        // below must name the code it replaces.
        QCOMPARE(f.server.requestsTo("POST", kCreate).first().json()["prev_token_id"].toString(), QString());
        f.seconds(3);
        // Expires in 30 s, age 3: 30 - 3 = 27.
        QCOMPARE(f.label("f2fQrCountdown"), QStringLiteral("27 秒后自动刷新（一次性码，防截图转发）"));
        // 3 + 14 = 17, one second short of the refresh at 18.
        f.seconds(14);
        QCOMPARE(f.count(kCreate), 1);
        f.seconds(1); // age 18 = refresh interval 20 - 2
        QVERIFY(waitUntil([&] { return f.page->tokenId() != first; }));
        QCOMPARE(f.count(kCreate), 2);
        QCOMPARE(f.server.requestsTo("POST", kCreate).last().json()["prev_token_id"].toString(), first);
        QCOMPARE(f.page->codeAge(), 0);
        QCOMPARE(f.page->secondsLeft(), 30);

        // A short refresh interval replaces the code every 3 s.
        f.server.script("POST", kCreate,
                        cannedAnswer(200, R"({"qr_content":"x","token_id":"t5","expires_in":30,"refresh_interval":5})"));
        // The current code still has its old interval of 20, so the scripted answer is fetched
        // only when its age reaches 18; 20 steps leave room for that.
        for (int i = 0; i < 20 && f.page->tokenId() != QStringLiteral("t5"); ++i)
            f.seconds(1);
        QVERIFY(waitUntil([&] { return f.page->tokenId() == QStringLiteral("t5") && f.page->codeAge() == 0; }));
        // The scripted answer repeats the token "t5", so a new code can't be told by its token;
        // the request count and the age going back to 0 show it.
        for (int round = 1; round <= 3; ++round) {
            const int before = f.count(kCreate);
            f.seconds(2);
            QCOMPARE(f.count(kCreate), before);
            f.seconds(1); // age 3 = 5 - 2
            QVERIFY(waitUntil([&] { return f.count(kCreate) == before + 1 && f.page->codeAge() == 0; }));
        }
    }

    // A first code that fails is not retried by the clock. Leaving tab 0 and coming back asks
    // again, and success clears the error.
    void failedFirstCodeWaitsForTheTabAgain()
    {
        F2fFixture f;
        QVERIFY(f.signIn());
        // Only the first request fails; the one after the tab change gets a normal answer.
        f.server.script("POST", kCreate, cannedAnswer(503, R"({"detail":"服务繁忙，稍后再试"})", 1));
        f.open();
        f.page->setCurrentTab(0);
        QVERIFY(waitUntil([&] { return f.page->qrError().has_value(); }));
        QCOMPARE(f.label("f2fQrWaitingText"), QStringLiteral("服务繁忙，稍后再试"));
        f.seconds(4);
        QCOMPARE(f.count(kCreate), 1);
        f.page->setCurrentTab(1);
        f.page->setCurrentTab(0);
        QVERIFY(waitUntil([&] { return f.page->qrContent().has_value(); }));
        QCOMPARE(f.count(kCreate), 2);
        QVERIFY(!f.page->qrError());

        // A failure without a detail shows the page's own text.
        QCOMPARE(F2fAddPage::errorDetail(std::make_exception_ptr(ApiNotOpenException()), QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
    }

    // The page takes up a session even on the scan tab, with no code made, and sends its position
    // once however many polls see the same status.
    void sessionAdoptedOnTheScanTabAndPositionReportedOnce()
    {
        F2fFixture f;
        QVERIFY(f.signIn());
        f.geo->delayMs = 5000; // several polls see "wait_shower_loc" before the fix
        f.open();
        f.scanned();
        f.seconds(2);
        QVERIFY(waitUntil([&] { return f.page->shownView() == QStringLiteral("session"); }));
        QCOMPARE(f.page->currentTab(), 1);
        QCOMPARE(f.label("f2fWaitText"), QStringLiteral("已发现扫码方，正在校验双方位置…"));
        QVERIFY(waitUntil([&] { return f.page->peer() && f.page->peer()->username() == QStringLiteral("bob"); }));
        // Covers the 5 s the fix takes, plus the report and the poll after it.
        f.seconds(8);
        QVERIFY(f.sessionShown(QStringLiteral("awaiting_confirm")));
        // Further polls must start neither a second fix nor a second report.
        f.seconds(6);
        QCOMPARE(f.count(kReport), 1);
        QCOMPARE(f.geo->fixes, 1);
        const QJsonObject body = f.server.requestsTo("POST", kReport).first().json().toObject();
        QCOMPARE(body["session_id"].toString(), QStringLiteral("sess-1"));
        // The accuracy of the fake fix, passed on unchanged.
        QCOMPARE(body["accuracy"].toDouble(), 12.0);
        QCOMPARE(f.label("f2fConfirmFlags"), QStringLiteral("我已确认：否　对方已确认：否"));
    }

    // allowInDialog matters only in the rows with Denied, since the test answers the dialog only
    // there. The requests column counts how often the system was asked.
    void locationProblemsEndTheFlow_data()
    {
        QTest::addColumn<int>("permission");
        QTest::addColumn<bool>("allowInDialog");
        QTest::addColumn<bool>("serviceOn");
        QTest::addColumn<bool>("failFix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        const QString denied = QStringLiteral("未授予定位权限，请在系统设置中开启后重试");
        // Declining the page's own explanation ends the flow before the system is asked, hence 0
        // requests.
        QTest::newRow("rationale declined") << int(LocationPermission::Denied) << false << true << false << denied << 0;
        QTest::newRow("still denied") << int(LocationPermission::Denied) << true << true << false << denied << 1;
        QTest::newRow("services off") << int(LocationPermission::WhileInUse) << true << false << false
                                      << QStringLiteral("定位服务未开启，请在系统设置中打开") << 0;
        // This state brings no dialog and no request. The page still goes on to try for a fix, and
        // the text shown is that of the failed fix, not of the missing permission.
        QTest::newRow("denied for good") << int(LocationPermission::DeniedForever) << true << true << true
                                         << QStringLiteral("定位失败，请移至开阔区域后重试") << 0;
    }
    void locationProblemsEndTheFlow()
    {
        QFETCH(int, permission);
        QFETCH(bool, allowInDialog);
        QFETCH(bool, serviceOn);
        QFETCH(bool, failFix);
        QFETCH(QString, text);
        QFETCH(int, requests);
        F2fFixture f;
        QVERIFY(f.signIn());
        f.geo->permission = LocationPermission(permission);
        // Even when the dialog is allowed, the system's answer stays a refusal, which gives the
        // "still denied" row its text.
        f.geo->afterRequest = LocationPermission::Denied;
        f.geo->serviceOn = serviceOn;
        f.geo->failFix = failFix;
        f.open();
        f.scanned();
        f.seconds(2);
        // The flow waits for this choice, so without a click no fail text would come. The dialog
        // is searched for from the window, not from the page.
        if (f.geo->permission == LocationPermission::Denied) {
            QPushButton *choice = nullptr;
            QVERIFY(waitUntil([&] {
                choice = f.window->findChild<QPushButton *>(allowInDialog ? "permissionRationaleAllow"
                                                                          : "permissionRationaleDeny");
                return choice && choice->isVisible();
            }));
            choice->click();
        }
        QVERIFY(waitUntil([&] { return f.page->failText() == text; }));
        QCOMPARE(f.page->shownView(), QStringLiteral("fail"));
        QCOMPARE(f.label("f2fFailText"), text);
        QCOMPARE(f.geo->requests, requests);
        QCOMPARE(f.count(kReport), 0);
        QVERIFY(f.page->session()); // the session stays held; polling goes on
    }

    // A 200 answer with status "failed" is explained by its code, or by a general text when the
    // code is unknown or absent. An error answer shows its detail, or the page's own text when the
    // body holds none, as with "oops".
    void positionResultTexts_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("too far") << QByteArray(R"({"status":"failed","fail_code":40004})") << 200
                                 << QStringLiteral("双方距离超过 100 米，请面对面靠近后重试");
        QTest::newRow("unknown code") << QByteArray(R"({"status":"failed","fail_code":49999})") << 200
                                      << QStringLiteral("校验未通过，请重试");
        QTest::newRow("no code") << QByteArray(R"({"status":"failed"})") << 200 << QStringLiteral("校验未通过，请重试");
        QTest::newRow("detail") << QByteArray(R"({"detail":"位置参数错误"})") << 400 << QStringLiteral("位置参数错误");
        QTest::newRow("bare error") << QByteArray("oops") << 500 << QStringLiteral("位置上报失败，请重试");
    }
    void positionResultTexts()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, text);
        F2fFixture f;
        QVERIFY(f.signIn());
        f.server.script("POST", kReport, cannedAnswer(status, answer));
        f.open();
        f.scanned();
        f.seconds(2);
        QVERIFY(waitUntil([&] { return f.page->failText() == text; }));
        // A 200 answer replaces the session held by the page, so its status can be read there; for
        // the error rows only the text is checked.
        if (status == 200)
            QCOMPARE(f.page->session()->value("status").toString(), QStringLiteral("failed"));
    }

    // Follows alice's confirmation first, then bob's, which only a poll can bring. The success
    // message, the friend request and the closing of the page must each happen once.
    void confirmingAndAcceptedOnce()
    {
        F2fFixture f;
        QVERIFY(f.signIn());
        f.open();
        f.scanned();
        f.seconds(2);
        QVERIFY(f.sessionShown(QStringLiteral("awaiting_confirm")));
        // Holds the answer back so that the state in between can be checked.
        f.server.script("POST", kConfirm, slowAnswer(300));
        f.button("f2fAccept")->click();
        // No event loop turn lies between the click and this check, so the flag must be set within
        // the click itself.
        QVERIFY(f.page->confirming());
        QCOMPARE(f.button("f2fAccept")->text(), QStringLiteral("提交中…"));
        QVERIFY(!f.button("f2fAccept")->isEnabled());
        QVERIFY(!f.button("f2fReject")->isEnabled());
        f.button("f2fAccept")->click(); // no second request while one runs
        QVERIFY(waitUntil([&] { return !f.page->confirming(); }));
        QCOMPARE(f.count(kConfirm), 1);
        QCOMPARE(f.label("f2fConfirmFlags"), QStringLiteral("我已确认：是　对方已确认：否"));
        QVERIFY(!f.button("f2fAccept")->isEnabled());
        QCOMPARE(f.button("f2fAccept")->text(), QStringLiteral("确认添加"));
        // Having confirmed, alice can't confirm again but can still reject while bob has not
        // answered.
        QVERIFY(f.button("f2fReject")->isEnabled());

        // Bob confirms on his phone: the next poll brings "accepted".
        fake::F2fSession *s = f.state().f2fSession(QStringLiteral("sess-1"));
        // Changes the server's record only; the page learns of it at its next poll.
        s->scannerConfirmed = true;
        s->status = QStringLiteral("accepted");
        f.state().setRelation(f.alice, f.bob, QStringLiteral("Friend"));
        f.seconds(2);
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("已互加好友")); }));
        // On "accepted" the page itself sends the friend request for bob.
        QCOMPARE(f.server.count("PUT", QStringLiteral("/api/users/%1/friend").arg(f.bob)), 1);
        // The page stays open for a moment after the message; about 1.3 s more on the clock closes
        // it.
        QVERIFY(f.page);
        f.seconds(1);
        f.advance(300);
        QVERIFY(waitUntil([&] { return !f.page; }));
        QCOMPARE(f.snacks().count(QStringLiteral("已互加好友")), 1);
        QCOMPARE(f.server.count("PUT", QStringLiteral("/api/users/%1/friend").arg(f.bob)), 1);
    }

    // Bob has confirmed already, so alice's click completes the session and the answer to it can
    // bring "accepted" without waiting for a poll. Both ways must lead to one message and one
    // friend request.
    void acceptedByTheConfirmationItself()
    {
        F2fFixture f;
        QVERIFY(f.signIn());
        f.open();
        // The reference is used at once, before the list can change.
        fake::F2fSession &s = f.scanned(QStringLiteral("awaiting_confirm"));
        s.scannerConfirmed = true;
        f.seconds(2);
        QVERIFY(f.sessionShown(QStringLiteral("awaiting_confirm")));
        QCOMPARE(f.count(kReport), 0); // nothing to report past "wait_shower_loc"
        f.button("f2fAccept")->click();
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("已互加好友")); }));
        f.seconds(4); // polls that see "accepted" again add nothing
        QVERIFY(waitUntil([&] { return !f.page; }));
        QCOMPARE(f.snacks().count(QStringLiteral("已互加好友")), 1);
        QCOMPARE(f.server.count("PUT", QStringLiteral("/api/users/%1/friend").arg(f.bob)), 1);
    }

    // A 200 answer can still end the flow through its status; an error answer shows its detail or
    // a general text. The missing code reads differently here than after a position report, where
    // the text is that of a failed check.
    void confirmationOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("rejected") << 200 << QByteArray(R"({"session_id":"sess-1","status":"rejected"})")
                                  << QStringLiteral("对方拒绝了本次添加");
        QTest::newRow("failed, no code") << 200 << QByteArray(R"({"session_id":"sess-1","status":"failed"})")
                                         << QStringLiteral("流程已结束");
        // The code's own text is shown rather than the general one for an ended flow.
        QTest::newRow("expired 40007") << 200
                                       << QByteArray(R"({"session_id":"sess-1","status":"expired","fail_code":40007})")
                                       << QStringLiteral("确认超时，请重新发起");
        QTest::newRow("detail") << 409 << QByteArray(R"({"detail":"会话状态已变化"})") << QStringLiteral("会话状态已变化");
        QTest::newRow("no detail") << 500 << QByteArray("{}") << QStringLiteral("确认失败，请重试");
    }
    // Each row clicks reject, but the scripted answer decides the text. Confirming must be over in
    // each case, after an error too.
    void confirmationOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        F2fFixture f;
        QVERIFY(f.signIn());
        f.open();
        f.scanned(QStringLiteral("awaiting_confirm"));
        f.seconds(2);
        QVERIFY(f.sessionShown(QStringLiteral("awaiting_confirm")));
        f.server.script("POST", kConfirm, cannedAnswer(status, answer));
        f.button("f2fReject")->click();
        QVERIFY(waitUntil([&] { return f.page->failText() == text; }));
        QVERIFY(!f.page->confirming());
    }

    // Covers the two ways out of the fail view: restart goes back to the tabs with the code still
    // there, close pops the page.
    void unknownSessionThenStartAgain()
    {
        F2fFixture f;
        QVERIFY(f.signIn());
        f.open();
        f.page->setCurrentTab(0);
        QVERIFY(waitUntil([&] { return f.page->qrContent().has_value(); }));
        const QString code = *f.page->qrContent();
        f.scanned(QStringLiteral("awaiting_confirm"));
        f.seconds(2);
        QVERIFY(f.sessionShown(QStringLiteral("awaiting_confirm")));
        const int age = f.page->codeAge();
        // Had the countdown run on, 30 s would have passed the refresh at age 18 and replaced the
        // code compared after the restart.
        f.seconds(30); // the countdown stands still while a session is held
        QCOMPARE(f.page->codeAge(), age);

        f.state().f2fSessions.clear(); // the service forgot it: 404
        f.seconds(2);
        QVERIFY(waitUntil([&] { return f.page->failText() == QStringLiteral("会话已失效，请重新发起"); }));
        f.button("f2fRestart")->click();
        QCOMPARE(f.page->shownView(), QStringLiteral("tabs"));
        QCOMPARE(*f.page->qrContent(), code);
        QVERIFY(!f.page->peer());

        // "关闭" pops the page.
        f.scanned(QStringLiteral("rejected"));
        // The same id as the session just lost: after a restart the page must take it up again
        // rather than remember it as ended.
        f.state().f2fSessions.last().status = QStringLiteral("awaiting_confirm");
        f.seconds(2);
        QVERIFY(f.sessionShown(QStringLiteral("awaiting_confirm")));
        f.server.script("POST", kConfirm, cannedAnswer(200, R"({"session_id":"sess-1","status":"rejected"})"));
        f.button("f2fReject")->click();
        QVERIFY(waitUntil([&] { return f.page->shownView() == QStringLiteral("fail"); }));
        f.button("f2fClose")->click();
        QVERIFY(waitUntil([&] { return !f.page; }));
    }

    // The second argument makes no difference for a listed code; it picks the general text when
    // there is none to look up. Codes 40004 and 40007 are covered by the report and confirmation
    // rows above.
    void failCodeTable()
    {
        const QList<std::pair<qint64, const char *>> rows{
            {40001, "二维码已过期，请重新扫码"},        {40002, "二维码已被使用，请对方刷新后重扫"},
            {40003, "定位精度不足，请到开阔区域开启定位后重试"}, {40005, "双方位置时间差过大，请同时重试"},
            {40006, "操作被风控拦截，请稍后再试"}};
        for (const auto &[code, text] : rows) {
            QCOMPARE(F2fAddPage::failCodeText(code, false), QString::fromUtf8(text));
            QCOMPARE(F2fAddPage::failCodeText(code, true), QString::fromUtf8(text));
        }
        // No code with true gives the text for an ended flow; an unlisted code with false gives
        // the one for a failed check.
        QCOMPARE(F2fAddPage::failCodeText(std::nullopt, true), QStringLiteral("流程已结束"));
        QCOMPARE(F2fAddPage::failCodeText(1, false), QStringLiteral("校验未通过，请重试"));
    }
};

ZUNO_TEST_MAIN(TestF2fAddPage)
#include "tst_f2f_add_page.moc"
