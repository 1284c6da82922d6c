// The sign-in page against the fake service, on the test clock: the QR ticket
// with its countdown, polling, expiry and late answers; the SMS code and the
// two forms with their error texts.
#include "core/notifications/notification_shell.h"
#include "features/auth/sign_in_page.h"
#include "features/home/home_page.h"
#include "signin_fixture.h"
#include "test_main.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/theme.h"
#include "config/instance_config_provider.h"
#include "state/session_providers.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Drives a SignInPage in a window and compares what it displays, what the auth state holds and
// which requests the fake server received. Two kinds of time matter: f.advance() moves the test
// clock behind countdowns, polling and client time-outs, while waitUntil() and QTest::qWait() let
// the event loop run so that network answers can arrive. A typical case therefore prepares the
// server, opens the page, advances the clock, waits for the effect and only then compares. Server
// scripts for the first ticket must be in place before the page opens, because opening it sends
// that request.
const QString kStatusRoute = QStringLiteral("/zuno/auth/qr/status");
const QString kCreateRoute = QStringLiteral("/zuno/auth/qr/create");

// Looks a widget up by object name and type. A miss gives null after a warning, and the tests use
// the result without a check, so the warning is what tells which name was wrong when a test then
// crashes.
template<class W>
W *child(QWidget *page, const char *name)
{
    auto *w = page->findChild<W *>(QLatin1String(name));
    if (!w)
        qWarning() << "no child" << name;
    return w;
}

// Tries a label first and then a button, so one call serves both kinds. A miss returns a marker
// string instead of null, which makes the comparison fail with the missing name in its output.
// Hidden widgets are found too: a matching text does not prove that the user can see it.
QString text(QWidget *page, const char *name)
{
    if (auto *l = page->findChild<QLabel *>(QLatin1String(name)))
        return l->text();
    if (auto *b = page->findChild<QPushButton *>(QLatin1String(name)))
        return b->text();
    return QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Counts the status polls the server has received, not the ones the page has had answered. Without
// a ticket all polls count; with one, only those whose "ticket" query value equals it, which keeps
// polls for an older and a newer ticket apart.
int statusRequests(fake::FakeServer &server, const QString &ticket = {})
{
    int n = 0;
    for (const auto &r : server.requestsTo("GET", kStatusRoute))
        if (ticket.isEmpty() || r.queryValue(QStringLiteral("ticket")) == ticket)
            ++n;
    return n;
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Each test builds its own SigninFixture, so requests,
// snacks and clock position do not carry over from one test or row to the next.
class TestSignInPage : public QObject {
    Q_OBJECT

    // A page shown in a window, waited for until its first ticket is pending.
    SignInPage *openPage(SigninFixture &f)
    {
        // Waits for any state other than "loading", so it also returns when the ticket request has
        // failed and the page is in "error"; ticketRequestFailures() depends on that. A time-out
        // only warns, since QVERIFY's plain return does not fit a method with a result. The
        // caller's own comparison of the state then has to fail the test.
        auto *page = new SignInPage(f.c());
        f.show(page);
        if (!waitUntil([&] { return page->qrStatus() != QLatin1String("loading"); }))
            qWarning() << "the ticket never came";
        return page;
    }

private slots:
    void ticketIsShownAndCountedDown()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        QCOMPARE(page->qrStatus(), QStringLiteral("pending"));
        // value_or() turns an absent ticket into an empty string, so the comparison fails with a
        // message. QCOMPARE leaves the slot on failure, which keeps the dereference below from
        // being reached with a ticket that differs from the server's.
        QCOMPARE(page->qrTicket().value_or(QString()), f.signin().latestTicket());
        QCOMPARE(SignInPage::qrPayload(*page->qrTicket()),
                 QStringLiteral("zuno://qr-login?ticket=") + f.signin().latestTicket());
        QVERIFY(!page->qrImage().isNull());
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（5:00 后过期）"));
        QCOMPARE(text(page, "hostLine"), QStringLiteral("登录到 ") + f.server.namedHost());

        // 300 s less 55 s leaves 245 s, shown as 4:05. The next step of 244 s brings the total to
        // 299 s, leaving 0:01 with the ticket still pending, so the expiry is pinned to the last
        // second and not to somewhere near it.
        f.advance(55'000);
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（4:05 后过期）"));
        f.advance(244'000);
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（0:01 后过期）"));
        QCOMPARE(page->qrStatus(), QStringLiteral("pending"));

        // 300 s after it was shown the code expires, and polling stops.
        f.advance(1000);
        QCOMPARE(page->qrStatus(), QStringLiteral("expired"));
        // A poll may still be under way when the ticket expires. It has to finish before the count
        // is taken, or it could be mistaken for polling that went on after the expiry.
        QVERIFY(waitUntil([&] { return !page->statusRequestInFlight(); }));
        QTest::qWait(20);
        const int asked = statusRequests(f.server);
        QCOMPARE(text(page, "qrCoverTitle"), QStringLiteral("二维码已过期"));
        QCOMPARE(text(page, "qrCoverLine"), QStringLiteral("点击下方按钮刷新"));
        QCOMPARE(text(page, "qrRefreshButton"), QStringLiteral("刷新二维码"));
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录"));
        // Ten seconds are room for several polls, as 2 s are enough for one in the other tests.
        // The real wait afterwards gives a wrongly sent request time to reach the server and be
        // counted.
        f.advance(10'000);
        QTest::qWait(50);
        QCOMPARE(statusRequests(f.server), asked);

        // Refreshing asks for a new ticket with a new lifetime.
        child<QPushButton>(page, "qrRefreshButton")->click();
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }));
        // Exactly two tickets: the one from opening the page and the one from the click. The
        // expiry by itself did not fetch a third.
        QCOMPARE(f.signin().issuedTickets().size(), 2);
        QCOMPARE(*page->qrTicket(), f.signin().issuedTickets().at(1));
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（5:00 后过期）"));
    }

    void lifetimeOfTheAnswer_data()
    {
        // An empty optional stands for an answer without a lifetime, for which the page falls back
        // to 300 s. The hints also fix the format: minutes without padding, seconds with two
        // digits, so 90 s gives 1:30 and 7 s gives 0:07.
        QTest::addColumn<std::optional<int>>("lifetime");
        QTest::addColumn<QString>("hint");
        QTest::newRow("absent: 300 s") << std::optional<int>() << QStringLiteral("5:00");
        QTest::newRow("90 s") << std::optional<int>(90) << QStringLiteral("1:30");
        QTest::newRow("7 s") << std::optional<int>(7) << QStringLiteral("0:07");
    }
    void lifetimeOfTheAnswer()
    {
        QFETCH(std::optional<int>, lifetime);
        QFETCH(QString, hint);
        SigninFixture f;
        // Has to be set before openPage(), which already requests the ticket that carries this
        // lifetime.
        f.signin().qrLifetime = lifetime;
        SignInPage *page = openPage(f);
        QCOMPARE(page->qrStatus(), QStringLiteral("pending"));
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（%1 后过期）").arg(hint));
        // Goes to the exact end of the lifetime in milliseconds, for example 90 * 1000 = 90 000,
        // with the same fallback of 300 s as the page. No extra tick is allowed: the ticket must
        // be expired at that moment.
        f.advance(qint64(lifetime.value_or(300)) * 1000);
        QCOMPARE(page->qrStatus(), QStringLiteral("expired"));
    }

    void ticketRequestFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("message");
        // Shared by the rows where the server answers 200 but the content cannot be used. A
        // missing lifetime is acceptable, as lifetimeOfTheAnswer() shows, whereas one of zero or
        // below is an error and does not fall back to 300 s.
        const QString malformed = QStringLiteral("登录响应异常，请稍后重试");
        QTest::newRow("500") << 500 << QByteArray("{\"detail\":\"boom\"}") << false
                             << QStringLiteral("登录服务暂不可用（HTTP 500）");
        QTest::newRow("429") << 429 << QByteArray("{}") << false << QStringLiteral("登录服务暂不可用（HTTP 429）");
        // 404 and 501 get a general text without the status number, unlike 500 and 429, whose
        // number is part of the message.
        QTest::newRow("404: not open") << 404 << QByteArray("{}") << false << QStringLiteral("二维码加载失败，请稍后重试");
        QTest::newRow("501: not open") << 501 << QByteArray("{}") << false << QStringLiteral("二维码加载失败，请稍后重试");
        QTest::newRow("empty ticket") << 200 << QByteArray("{\"ticket\":\"\",\"expires_in\":300}") << false << malformed;
        QTest::newRow("lifetime 0") << 200 << QByteArray("{\"ticket\":\"abc\",\"expires_in\":0}") << false << malformed;
        QTest::newRow("negative lifetime") << 200 << QByteArray("{\"ticket\":\"abc\",\"expires_in\":-5}") << false
                                           << malformed;
        QTest::newRow("ticket of the wrong type") << 200 << QByteArray("{\"ticket\":7}") << false << malformed;
        QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << false << malformed;
        // Status and body are placeholders in this row: with refuse set, the test makes the host
        // refuse and never scripts an answer.
        QTest::newRow("no server") << 0 << QByteArray() << true << QStringLiteral("无法连接登录服务，请检查网络后重试");
    }
    void ticketRequestFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refuse);
        QFETCH(QString, message);
        SigninFixture f;
        // The host mode is set by the bare name, so section() keeps what stands before the first
        // colon of "name:port". The other rows script one single answer, which leaves the ticket
        // request after it to the server's normal handling. Both must happen before the page
        // opens.
        if (refuse)
            f.server.setHostMode(f.server.namedHost().section(QLatin1Char(':'), 0, 0), fake::FakeServer::HostMode::Refuse);
        else
            f.server.script("POST", kCreateRoute, cannedAnswer(status, body, 1));
        SignInPage *page = openPage(f);
        QCOMPARE(page->qrStatus(), QStringLiteral("error"));
        QCOMPARE(page->qrMessage().value_or(QString()), message);
        QCOMPARE(text(page, "qrCoverTitle"), QStringLiteral("无法加载二维码"));
        QCOMPARE(text(page, "qrCoverLine"), message);
        QCOMPARE(text(page, "qrRefreshButton"), QStringLiteral("重试"));
        // The message shows on the cover only, not again under the box.
        QVERIFY(!child<QLabel>(page, "qrMessage")->isVisible());
        // Without a ticket there is nothing to poll for, so no status request may have been sent.
        QCOMPARE(statusRequests(f.server), 0);

        // "重试" asks again.
        f.server.setHostMode(f.server.namedHost().section(QLatin1Char(':'), 0, 0), fake::FakeServer::HostMode::Normal);
        // By now the obstacle is gone in all rows: a refusing host has been set back to normal,
        // and a scripted answer was good for one request and is used up. The click must therefore
        // lead to a pending ticket.
        child<QPushButton>(page, "qrRefreshButton")->click();
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }));
        // Success must also clear the stored message, or the old error would remain next to a
        // working code.
        QVERIFY(!page->qrMessage());
    }

    void scannedThenConfirmedSignsIn()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        // Kept in a local because the phone's two steps, scan and confirmation, must name the same
        // ticket.
        const QString ticket = *page->qrTicket();

        QVERIFY(f.signin().scanQr(ticket));
        // The scan changes only the server's side. The page learns of it by polling, so the clock
        // has to move on by 2 s before "scanned" can appear.
        f.advance(2000);
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("scanned"); }));
        QCOMPARE(text(page, "qrCoverTitle"), QStringLiteral("扫码成功"));
        QCOMPARE(text(page, "qrCoverLine"), QStringLiteral("请在手机上确认登录"));
        // Visibility is checked on the widget itself, since text() would also find a hidden
        // button. Once scanned, the page offers no refresh, and the hint loses its countdown.
        QVERIFY(!child<QPushButton>(page, "qrRefreshButton")->isVisible());
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录"));

        QVERIFY(f.signin().confirmQr(ticket, f.alice));
        f.advance(2000);
        // The confirmation arrives with a later poll and the sign-in follows from it, so the
        // session in the auth state is the end to wait for, not a status of the page.
        QVERIFY(waitUntil([&] { return f.auth().state().session.has_value(); }));
        QCOMPARE(f.auth().state().session->userId, f.alice);
        QCOMPARE(f.auth().state().user->username(), QStringLiteral("alice"));
        // Signing in by QR code must also leave the instance configuration pointing at the server
        // that issued the ticket.
        QCOMPARE(f.c().get(instanceConfigProvider).peek().host(), f.server.namedHost());
        // Polling stopped with the confirmation.
        const int asked = statusRequests(f.server);
        f.advance(10'000);
        QTest::qWait(50);
        QCOMPARE(statusRequests(f.server), asked);
    }

    // As the root does it: a session replaces the page by the shell around the home.
    void qrSignInLeadsToTheShell()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        QPointer<SignInPage> pageGuard(page);
        // The watch has to exist before the clock triggers the poll that signs in. Its check for
        // an existing shell matters because the auth state can change again while the session is
        // set; without it, a further change would build another shell and replace the first.
        Subscription swap = f.auth().stateCell().watch([&f](const AuthState &s) {
            if (s.session && !f.window->findChild<NotificationShell *>())
                f.window->navigator().setRoot(new NotificationShell(f.c()));
        });
        // Scan and confirmation both happen before the next poll, so the page goes from pending to
        // confirmed without ever being told "scanned". That order has to work as well.
        QVERIFY(f.signin().scanQr(*page->qrTicket()));
        QVERIFY(f.signin().confirmQr(*page->qrTicket(), f.alice));
        f.advance(2000);
        QVERIFY(waitUntil([&] { return f.window->findChild<NotificationShell *>() != nullptr; }));
        // A QPointer becomes null when its object is destroyed, so this shows that the replaced
        // page is really deleted and not merely hidden behind the shell.
        QVERIFY(waitUntil([&] { return !pageGuard; }));
        auto *shell = f.window->findChild<NotificationShell *>();
        QVERIFY(shell->home());
        // Connecting comes after the sign-in and gets a wait limit of its own. Only when the
        // connection stands and the home has stopped waiting does an empty connection bar mean
        // that there is nothing to report.
        QVERIFY(waitUntil([&] { return f.c().get(connectionStateProvider).peek() == WsStatus::connected; }, 10000));
        QVERIFY(waitUntil([&] { return !shell->home()->waiting(); }));
        QCOMPARE(shell->connectionBarText(), QString());
    }

    void statusAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        // An answer with no status, or one the page does not know, counts as pending: it neither
        // ends the ticket nor shows a message.
        QTest::newRow("no status: pending") << QByteArray("{}") << QStringLiteral("pending") << QString();
        QTest::newRow("unknown status") << QByteArray("{\"status\":\"thinking\"}") << QStringLiteral("pending")
                                        << QString();
        QTest::newRow("expired by the server") << QByteArray("{\"status\":\"expired\"}") << QStringLiteral("expired")
                                               << QString();
        QTest::newRow("confirmed without a session")
            << QByteArray("{\"status\":\"confirmed\"}") << QStringLiteral("error")
            << QStringLiteral("登录响应异常，请重新扫码");
        QTest::newRow("confirmed with a session that is not an object")
            << QByteArray("{\"status\":\"confirmed\",\"session\":\"tok\"}") << QStringLiteral("error")
            << QStringLiteral("登录响应异常，请重新扫码");
        // This session has the right shape, so it passes the check that stops the two rows above
        // and fails only when the server refuses its token. Hence the different text: the sign-in
        // was not completed, as opposed to an answer that made no sense.
        QTest::newRow("confirmed with a session the server refuses")
            << QByteArray("{\"status\":\"confirmed\",\"session\":{\"_id\":\"S1\",\"user_id\":\"U1\",\"token\":\"forged\","
                          "\"name\":\"x\"}}")
            << QStringLiteral("error") << QStringLiteral("登录未完成，请重新扫码");
    }
    void statusAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, message);
        SigninFixture f;
        SignInPage *page = openPage(f);
        // Scripted for one request and placed before the clock moves, so the first poll at 2 s is
        // the one that gets this body.
        f.server.script("GET", kStatusRoute, cannedAnswer(200, body, 1));
        f.advance(2000);
        // One answer seen is not enough. A confirmed session is first tried against the server,
        // and the auth state is busy meanwhile; comparing before that ends would catch the page
        // halfway.
        QVERIFY(waitUntil([&] { return page->statusAnswersSeen() == 1 && !f.auth().state().busy; }));
        QTest::qWait(20);
        QCOMPARE(page->qrStatus(), status);
        QCOMPARE(page->qrMessage().value_or(QString()), message);
        QVERIFY(!f.auth().state().session);
        if (status == QLatin1String("error")) {
            QCOMPARE(text(page, "qrCoverTitle"), QStringLiteral("无法加载二维码"));
            QCOMPARE(text(page, "qrCoverLine"), message);
            QCOMPARE(text(page, "qrRefreshButton"), QStringLiteral("重试"));
        }
        if (status == QLatin1String("expired"))
            QCOMPARE(text(page, "qrCoverTitle"), QStringLiteral("二维码已过期"));
    }

    // A slow status request is never joined by a second one for the same ticket;
    // a failed one shows a notice and polling goes on.
    void oneStatusRequestAtATime()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        fake::RouteScript silent;
        // A negative delay makes the server keep the request open without answering, and times = 1
        // limits this to the first poll. The one after the time-out is answered normally.
        silent.delayMs = -1;
        silent.times = 1;
        f.server.script("GET", kStatusRoute, silent);
        f.advance(2000);
        // The request must have reached the server before the clock runs on
        // (its connect time-out is on the same clock).
        QVERIFY(waitUntil([&] { return statusRequests(f.server) == 1; }));
        // Eight steps of 2 s put the clock 16 s past the request, still short of the 20 s
        // time-out. Each step would be due for a poll, and the short real wait lets a wrongly
        // started second request reach the server.
        for (int i = 0; i < 8; ++i) {
            f.advance(2000);
            QTest::qWait(5);
        }
        QTest::qWait(50);
        QCOMPARE(statusRequests(f.server), 1);
        QVERIFY(page->statusRequestInFlight());
        QVERIFY(!page->qrMessage());

        // The client gives up after its receive time-out (20 s on the clock).
        f.advance(5000);
        QVERIFY(waitUntil([&] { return page->qrMessage().has_value(); }));
        QCOMPARE(*page->qrMessage(), QStringLiteral("连接暂时中断，正在重试"));
        QCOMPARE(text(page, "qrMessage"), QStringLiteral("连接暂时中断，正在重试"));
        QVERIFY(child<QLabel>(page, "qrMessage")->isVisible());
        // A failed poll says nothing about the ticket, so the status stays pending and the notice
        // appears under the box instead of on the cover.
        QCOMPARE(page->qrStatus(), QStringLiteral("pending"));

        // The next answer removes the notice.
        f.advance(2000);
        // Both conditions are needed: the count shows that polling resumed with one new request,
        // the missing message that its answer was taken in.
        QVERIFY(waitUntil([&] { return statusRequests(f.server) == 2 && !page->qrMessage(); }));
        QCOMPARE(page->qrStatus(), QStringLiteral("pending"));
    }

    // An answer for a ticket that expired meanwhile, or that a newer ticket
    // replaced, changes nothing, even when it says "confirmed".
    void lateAnswersAreDropped_data()
    {
        QTest::addColumn<bool>("refreshFirst");
        QTest::newRow("after the countdown expired it") << false;
        QTest::newRow("after a new ticket") << true;
    }
    void lateAnswersAreDropped()
    {
        QFETCH(bool, refreshFirst);
        SigninFixture f;
        // A short lifetime lets the ticket run out while a single slow answer is under way,
        // without coming near the client's 20 s receive time-out.
        f.signin().qrLifetime = 10;
        SignInPage *page = openPage(f);
        const QString first = *page->qrTicket();
        f.advance(6000);
        // The clock moves 6 s in one step, so the number of polls is not fixed; at least one must
        // be answered and none open. The count kept here is the base for recognising the late
        // answer further down.
        QVERIFY(waitUntil([&] { return page->statusAnswersSeen() >= 1 && !page->statusRequestInFlight(); }));
        const int seen = page->statusAnswersSeen();

        // The phone confirms; the answer saying so is slow to come back.
        QVERIFY(f.signin().confirmQr(first, f.alice));
        fake::RouteScript slow;
        // The delay keeps the answer under way while the test moves the clock past the expiry and,
        // in the second row, fetches a new ticket. The confirmation was made before this request,
        // so the answer would sign in if it were still accepted.
        slow.delayMs = 600;
        slow.times = 1;
        f.server.script("GET", kStatusRoute, slow);
        f.advance(2000); // t = 8 s: the request goes out
        // Filtered by the first ticket. One more request than answers seen means that the slow one
        // has reached the server and is the only one open.
        QVERIFY(waitUntil([&] { return statusRequests(f.server, first) == seen + 1; }));
        f.advance(2000); // t = 10 s: the countdown ends the ticket
        QCOMPARE(page->qrStatus(), QStringLiteral("expired"));
        if (refreshFirst) {
            child<QPushButton>(page, "qrRefreshButton")->click();
            QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }));
        }
        // Dropped answers are counted too, and that is how the test knows the late one has
        // arrived. The clock stands still after the refresh, so no poll for the new ticket can
        // raise the count in its place.
        QVERIFY(waitUntil([&] { return page->statusAnswersSeen() == seen + 1; }));
        QTest::qWait(50);

        QVERIFY(!f.auth().state().session);
        // Not busy means that the late confirmation did not even start a sign-in, beyond the
        // missing session.
        QVERIFY(!f.auth().state().busy);
        if (refreshFirst) {
            QCOMPARE(page->qrStatus(), QStringLiteral("pending"));
            QCOMPARE(*page->qrTicket(), f.signin().latestTicket());
            QVERIFY(*page->qrTicket() != first);
        } else {
            QCOMPARE(page->qrStatus(), QStringLiteral("expired"));
            QCOMPARE(text(page, "qrCoverTitle"), QStringLiteral("二维码已过期"));
        }
    }

    void formSectionKeepsTheTicket()
    {
        SigninFixture f;
        f.signin().qrLifetime = 60;
        SignInPage *page = openPage(f);
        const QString ticket = *page->qrTicket();
        child<QPushButton>(page, "toSmsButton")->click();
        QVERIFY(page->smsMode());
        // 60 s less the 20 s spent on the form leaves 0:40, so switching sections neither pauses
        // nor restarts the countdown.
        f.advance(20'000);
        child<QPushButton>(page, "toQrButton")->click();
        QVERIFY(!page->smsMode());
        QCOMPARE(*page->qrTicket(), ticket);
        QCOMPARE(text(page, "qrHint"), QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（0:40 后过期）"));

        // The code keeps running behind the form: a confirmation there signs in.
        child<QPushButton>(page, "toSmsButton")->click();
        // Together with the first 20 s this uses up the 60 s. The ticket expires behind the form
        // and is not renewed there; going back to the code fetches a new one without a click on
        // refresh.
        f.advance(40'000);
        QCOMPARE(page->qrStatus(), QStringLiteral("expired"));
        child<QPushButton>(page, "toQrButton")->click();
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }));
        QVERIFY(*page->qrTicket() != ticket);

        child<QPushButton>(page, "toSmsButton")->click();
        // Confirmed while the form is in front: the poll must still run there and lead to the
        // session.
        QVERIFY(f.signin().confirmQr(*page->qrTicket(), f.alice));
        f.advance(2000);
        QVERIFY(waitUntil([&] { return f.auth().state().session.has_value(); }));
    }

    void phoneValidity_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        // Blanks around the number are ignored. What remains must be 11 digits starting with 1,
        // and the second digit counts too: 13 and 19 pass, 12 does not.
        QTest::newRow("13 with blanks around") << QStringLiteral("  13812345678 ") << true;
        QTest::newRow("19") << QStringLiteral("19912345678") << true;
        QTest::newRow("12") << QStringLiteral("12812345678") << false;
        QTest::newRow("10 digits") << QStringLiteral("1381234567") << false;
        QTest::newRow("letters") << QStringLiteral("1381234567a") << false;
        // Full-width digits are digits to Unicode-aware checks such as QChar::isDigit(), so this
        // row fails if the rule is loosened from plain 0 to 9.
        QTest::newRow("full-width digits") << QStringLiteral("１３８１２３４５６７８") << false;
    }
    void phoneValidity()
    {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        SigninFixture f;
        SignInPage *page = openPage(f);
        child<QPushButton>(page, "toSmsButton")->click();
        auto *input = child<QLineEdit>(page, "phoneInput");
        // The first row has 14 characters with its blanks and would be cut to 11 by the field's
        // own limit, losing digits at the end.
        limitLength(input, 32); // the field stops at 11; the rule must hold without it
        input->setText(phone);
        // The page, the button and the static check must agree, as a difference would leave a
        // button enabled for a number that the form then refuses.
        QCOMPARE(page->phoneValid(), valid);
        QCOMPARE(child<QPushButton>(page, "sendCodeButton")->isEnabled(), valid);
        QCOMPARE(SignInPage::isValidPhone(phone), valid);
    }

    void smsCodeAndSignIn()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        child<QPushButton>(page, "toSmsButton")->click();
        child<QLineEdit>(page, "phoneInput")->setText(QStringLiteral("13900002222"));
        auto *send = child<QPushButton>(page, "sendCodeButton");
        QCOMPARE(send->text(), QStringLiteral("获取验证码"));

        // A double click sends one code and starts one countdown.
        send->click();
        send->click();
        // The clock has not moved since the clicks, so the countdown stands at its full 60. The
        // wait after it gives a second request time to show up before the count is compared.
        QVERIFY(waitUntil([&] { return page->resendCountdown() == 60; }));
        QTest::qWait(50);
        QCOMPARE(f.server.count("POST", QStringLiteral("/zuno/auth/phone/send-code")), 1);
        QCOMPARE(f.server.requestsTo("POST", QStringLiteral("/zuno/auth/phone/send-code"))
                     .first()
                     .json()
                     .toObject()
                     .value(QStringLiteral("phone"))
                     .toString(),
                 QStringLiteral("13900002222"));
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("验证码已发送")});
        QCOMPARE(send->text(), QStringLiteral("60s 后重发"));
        QVERIFY(!send->isEnabled());
        // Clicking a disabled button does nothing in Qt; the request count at the end of the
        // countdown confirms that no second code was asked for.
        send->click();
        f.advance(1000);
        QCOMPARE(send->text(), QStringLiteral("59s 后重发"));
        // The steps add up to the full minute: 1 s leaves 59, 9 s more leave 50, 49 s more leave
        // 1, and the last second frees the button.
        f.advance(9000);
        QCOMPARE(page->resendCountdown(), 50);
        f.advance(49'000);
        QCOMPARE(send->text(), QStringLiteral("1s 后重发"));
        f.advance(1000);
        QCOMPARE(send->text(), QStringLiteral("获取验证码"));
        QVERIFY(send->isEnabled());
        // Runs on past the end to show that the countdown stops at 0 instead of going negative or
        // starting over.
        f.advance(5000);
        QCOMPARE(page->resendCountdown(), 0);
        QCOMPARE(f.server.count("POST", QStringLiteral("/zuno/auth/phone/send-code")), 1);

        child<QLineEdit>(page, "codeInput")->setText(QStringLiteral("123456"));
        child<QPushButton>(page, "signInButton")->click();
        QVERIFY(waitUntil([&] { return f.auth().state().session.has_value(); }));
        // The auth state records that this session came from the phone form.
        QVERIFY(f.auth().state().justLoggedInByPhone);
        const auto login = f.server.requestsTo("POST", QStringLiteral("/zuno/auth/phone/login"));
        QCOMPARE(login.size(), 1);
        QCOMPARE(login.first().json().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
    }

    void smsCodeRefused()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        child<QPushButton>(page, "toSmsButton")->click();
        child<QLineEdit>(page, "phoneInput")->setText(QStringLiteral("13900002222"));
        // One refused answer whose "detail" is a readable sentence. Here the server's own words
        // are shown to the user, in contrast to the password form, where signInFailureTexts()
        // demands that they never appear.
        f.server.script("POST", QStringLiteral("/zuno/auth/phone/send-code"),
                        cannedAnswer(429, QJsonDocument(QJsonObject{{QStringLiteral("detail"),
                                                                              QStringLiteral("发送太频繁，请稍后再试")}})
                                                       .toJson(),
                                              1));
        auto *send = child<QPushButton>(page, "sendCodeButton");
        send->click();
        QVERIFY(waitUntil([&] { return !f.snacks().isEmpty(); }));
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("发送太频繁，请稍后再试")});
        // The countdown belongs to a code that was sent. After a refusal it must not start, so the
        // user can try again at once.
        QCOMPARE(page->resendCountdown(), 0);
        QCOMPARE(send->text(), QStringLiteral("获取验证码"));
        QVERIFY(send->isEnabled());
    }

    void formInputErrors_data()
    {
        QTest::addColumn<bool>("passwordMode");
        QTest::addColumn<QString>("first");  // phone or account
        QTest::addColumn<QString>("second"); // code or password
        QTest::addColumn<QString>("snack");
        QTest::newRow("five-digit code") << false << QStringLiteral("13800001111") << QStringLiteral("12345")
                                         << QStringLiteral("请输入 6 位短信验证码");
        QTest::newRow("code with a letter") << false << QStringLiteral("13800001111") << QStringLiteral("12345a")
                                            << QStringLiteral("请输入 6 位短信验证码");
        // The code is valid in this row, so the message can only come from the phone number.
        QTest::newRow("bad phone") << false << QStringLiteral("12800001111") << QStringLiteral("123456")
                                   << QStringLiteral("请输入正确的手机号");
        // An account of blanks counts as empty, because it is trimmed before the check.
        QTest::newRow("account of blanks") << true << QStringLiteral("   ") << QStringLiteral("secret")
                                           << QStringLiteral("请输入账号和密码");
        QTest::newRow("no password") << true << QStringLiteral("alice@zuno.test") << QString()
                                     << QStringLiteral("请输入账号和密码");
    }
    void formInputErrors()
    {
        QFETCH(bool, passwordMode);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, snack);
        SigninFixture f;
        SignInPage *page = openPage(f);
        child<QPushButton>(page, "toSmsButton")->click();
        if (passwordMode) {
            child<QPushButton>(page, "switchModeButton")->click();
            QVERIFY(page->passwordMode());
            child<QLineEdit>(page, "accountInput")->setText(first);
            child<QLineEdit>(page, "passwordInput")->setText(second);
        } else {
            child<QLineEdit>(page, "phoneInput")->setText(first);
            child<QLineEdit>(page, "codeInput")->setText(second);
        }
        child<QPushButton>(page, "signInButton")->click();
        // These errors are found before anything is sent. The wait gives a request that slipped
        // out time to reach the server, so that the two zero counts mean something.
        QTest::qWait(50);
        QCOMPARE(f.snacks(), QStringList{snack});
        QCOMPARE(f.server.count("POST", QStringLiteral("/zuno/auth/phone/login")), 0);
        QCOMPARE(f.server.count("POST", QStringLiteral("/api/auth/session/login")), 0);
        QVERIFY(!f.auth().state().busy);
    }

    void passwordSignIn()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        child<QPushButton>(page, "toSmsButton")->click();
        auto *mode = child<QPushButton>(page, "switchModeButton");
        QCOMPARE(mode->text(), QStringLiteral("使用账号密码登录"));
        mode->click();
        QCOMPARE(mode->text(), QStringLiteral("使用短信验证码登录"));

        // A trailing blank belongs to the password: it is sent and refused.
        child<QLineEdit>(page, "accountInput")->setText(QStringLiteral("  alice@zuno.test "));
        // The account is trimmed for sending and the password is not, as blanks may be part of a
        // password. The server therefore sees a wrong one, which also provides the failed attempt
        // for the error label.
        child<QLineEdit>(page, "passwordInput")->setText(SigninFixture::kPassword + QLatin1Char(' '));
        child<QPushButton>(page, "signInButton")->click();
        QVERIFY(waitUntil([&] { return f.server.count("POST", QStringLiteral("/api/auth/session/login")) == 1; }));
        QVERIFY(waitUntil([&] { return f.auth().state().error.has_value(); }));
        const QJsonObject sent =
            f.server.requestsTo("POST", QStringLiteral("/api/auth/session/login")).first().json().toObject();
        QCOMPARE(sent.value(QStringLiteral("email")).toString(), QStringLiteral("alice@zuno.test"));
        QCOMPARE(sent.value(QStringLiteral("password")).toString(), SigninFixture::kPassword + QLatin1Char(' '));
        auto *error = child<QLabel>(page, "authError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), *f.auth().state().error);
        QVERIFY(!error->text().isEmpty());

        // The inputs keep their texts across a mode switch.
        mode->click();
        mode->click();
        // The blanks are still in the field although the address was sent without them: trimming
        // applies to the value sent, not to what the user typed.
        QCOMPARE(child<QLineEdit>(page, "accountInput")->text(), QStringLiteral("  alice@zuno.test "));

        child<QLineEdit>(page, "passwordInput")->setText(SigninFixture::kPassword);
        auto *button = child<QPushButton>(page, "signInButton");
        button->click();
        // Checked right after the click with no event loop in between, so busy must be set during
        // the click itself. The disabled button is what keeps a second click from starting another
        // sign-in.
        QVERIFY(f.auth().state().busy);
        QVERIFY(!button->isEnabled());
        QVERIFY(button->text().isEmpty());
        QVERIFY(waitUntil([&] { return f.auth().state().session.has_value(); }));
        QCOMPARE(f.auth().state().session->userId, f.alice);
    }

    // What the page says when a sign-in fails: the controller's text, built from
    // the status or the client's own words, never the server's answer.
    void signInFailureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        // Planted in each answer, so that any piece of it reaching the screen can be recognised.
        const QByteArray marker = "SERVER-SAID-93b0";
        QTest::newRow("200 without a token") << 200 << QByteArray(R"({"_id":"s","user_id":"u","name":")" + marker + R"("})")
                                             << QStringLiteral("登录失败：登录响应缺少 token");
        QTest::newRow("500 with a long answer") << 500 << QByteArray(R"({"type":"InternalError","trace":")" + marker +
                                                                     QByteArray(400, 'x') + R"("})")
                                                << QStringLiteral("登录失败：HTTP 500");
        QTest::newRow("400 naming an error") << 400 << QByteArray(R"({"type":"FailedValidation","error":")" + marker + R"("})")
                                             << QStringLiteral("登录失败：HTTP 400");
    }
    void signInFailureTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        SigninFixture f;
        SignInPage *page = openPage(f);
        f.server.script("POST", QStringLiteral("/api/auth/session/login"), cannedAnswer(status, answer));
        child<QPushButton>(page, "toSmsButton")->click();
        child<QPushButton>(page, "switchModeButton")->click();
        child<QLineEdit>(page, "accountInput")->setText(SigninFixture::kEmail);
        child<QLineEdit>(page, "passwordInput")->setText(SigninFixture::kPassword);
        child<QPushButton>(page, "signInButton")->click();
        QVERIFY(waitUntil([&] { return f.auth().state().error.has_value(); }));
        // Leaves the page a moment to take over the error after the auth state has it.
        QTest::qWait(10);
        auto *error = child<QLabel>(page, "authError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), shown);
        // Goes through all labels of the page, hidden ones included, and searches for the start of
        // the marker only, so a text cut off behind it is still caught.
        for (const QLabel *label : page->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(QLatin1String("SERVER-SAID")), qPrintable(label->text()));
        for (const QString &snack : f.snacks())
            QVERIFY2(!snack.contains(QLatin1String("SERVER-SAID")), qPrintable(snack));
    }

    void instanceSection()
    {
        SigninFixture f;
        SignInPage *page = openPage(f);
        child<QPushButton>(page, "toSmsButton")->click();
        auto *toggle = child<QPushButton>(page, "instanceToggle");
        QVERIFY(toggle->text().startsWith(QStringLiteral("自定义实例")));
        // The arrow is an icon beside the label, pointing down while closed and up while open.
        const QColor muted = f.c().get(themeProvider).colors().onSurfaceVariant;
        // Icons cannot be compared by name, so both are drawn and compared as images. The same
        // size, a fixed ratio of 1.0 and the same colour are needed for equal pixels; reading the
        // icon anew on each call shows the change after a click.
        const auto arrow = [&] { return toggle->icon().pixmap(QSize(18, 18), 1.0).toImage(); };
        const auto icon = [&](Icon i) { return makeIcon(i, muted, 18).pixmap(QSize(18, 18), 1.0).toImage(); };
        QCOMPARE(arrow(), icon(Icon::ChevronDown));
        QVERIFY(!child<QWidget>(page, "hostField")->isVisible());
        toggle->click();
        auto *host = child<QLineEdit>(page, "hostInput");
        QVERIFY(host->isVisible());
        // The section shows which host is in use but does not let the user edit it.
        QVERIFY(host->isReadOnly());
        QCOMPARE(host->text(), f.server.namedHost());
        QCOMPARE(arrow(), icon(Icon::ChevronUp));
        toggle->click();
        QVERIFY(!host->isVisible());
        QCOMPARE(arrow(), icon(Icon::ChevronDown));
    }

    // The fields' icons are line drawings in the muted colour of the theme in
    // use, in both themes.
    void fieldIconsInTheMutedColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void fieldIconsInTheMutedColour()
    {
        QFETCH(bool, dark);
        SigninFixture f;
        auto &theme = f.c().get(themeProvider);
        // The mode is set before the page is built, so the icons are drawn with the colours of
        // this theme from the start, and the expected colour is read after the change.
        theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        SignInPage *page = openPage(f);
        const QColor muted = theme.colors().onSurfaceVariant;
        // Hides, inside this method, the Icon that instanceSection() uses for the arrows. The host
        // field is listed twice below because it carries two icons.
        struct Icon {
            const char *field;
            int index;
        };
        for (const Icon &i : {Icon{"accountInput", 0}, Icon{"passwordInput", 0}, Icon{"phoneInput", 0},
                              Icon{"codeInput", 0}, Icon{"hostInput", 0}, Icon{"hostInput", 1}}) {
            // An empty result means that the icon is as expected; otherwise the text says what is
            // wrong and goes into the failure message with field and index. The fields need not be
            // visible, as they are found by name.
            const QString wrong = iconDrawnIn(fieldIcon(child<QLineEdit>(page, i.field), i.index), muted);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 #%2: %3").arg(QLatin1String(i.field)).arg(i.index).arg(wrong)));
        }
    }

    // The page going away while its requests run leaves nothing behind.
    void closingWhileRequestsRun()
    {
        SigninFixture f;
        fake::RouteScript slow;
        slow.delayMs = 300;
        f.server.script("POST", kCreateRoute, slow);
        // Built by hand, since openPage() would wait for the ticket and the page has to go while
        // that request is still open.
        auto *page = new SignInPage(f.c());
        f.show(page);
        QPointer<SignInPage> guard(page);
        f.window->navigator().setRoot(new QWidget);
        QVERIFY(waitUntil([&] { return !guard; }));
        // Longer than the 300 ms delay, so the ticket's answer comes after the page is gone. The
        // clock then runs 10 s further, in which a leftover poll timer would show as a status
        // request.
        QTest::qWait(500);
        f.advance(10'000);
        QCOMPARE(f.server.count("GET", kStatusRoute), 0);
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class; without it the program does not link.
ZUNO_TEST_MAIN(TestSignInPage)
#include "tst_sign_in_page.moc"
