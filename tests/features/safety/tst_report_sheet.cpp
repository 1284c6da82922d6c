// The report sheet against the fake service: choosing a reason, the preview,
// what is sent, one report per double click, and every way a report can fail.
#include "core/widgets/ios_sheet.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "route_scripts.h"
#include "core/widgets/elided_text.h"
#include "features/safety/report_sheet.h"
#include "state/session_providers.h"
#include "overlay_window.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Opens the report sheet on a real overlay host, works it by mouse or through its own methods, and
// checks the outcome from both ends: the requests the fake server saw and the snack bars the user
// saw. Opening returns a task that finishes when the sheet closes, so each test holds that task,
// ends with a successful report or a dismissal, and awaits it before the host is destroyed. Every
// test builds its own server and container, so counts start at zero.
const QString kReportPath = QStringLiteral("/zuno/safety/report");

// A double click as a user makes it: press, release, the double-click press, release.
void doubleClick(QWidget *w)
{
    QTest::mousePress(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
    QTest::mouseDClick(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
}

// A window on a fresh container whose REST client is signed in as alice.
struct Fixture {
    // Members are destroyed in reverse order: the host goes before the environment it was built
    // on, and the environment before the server it talks to.
    fake::FakeServer server;
    TestEnv env;
    std::unique_ptr<OverlayHost> host;
    QString alice;

    Fixture()
    {
        // A constructor cannot report a test failure, so a server that cannot listen ends the
        // process.
        if (!server.listen())
            qFatal("fake server cannot listen");
        env.useServer(server);
        auto &s = server.ext<fake::FakeState>();
        alice = s.addUser(QStringLiteral("alice"));
        const QString token = s.addSession(alice);
        // The token is set straight on the client, with no login request, so the server's log
        // holds only what the test causes.
        env.container().get(stoatClientProvider).peek()->sessionToken = token;
        // The height of 700 is what the first test computes the sheet's resting height from.
        host = shownOverlayHost(env.container(), QSize(900, 700));
    }
    ~Fixture() { host.reset(); }

    // The sheet already exists when this returns, so sheet() can be called right away. The task
    // stays pending until the sheet is closed.
    QCoro::Task<> open(const QString &preview = QStringLiteral("一条消息"),
                       const QString &targetId = QStringLiteral("01HMSG"),
                       const QString &type = QStringLiteral("message"))
    {
        return showReportSheet(host.get(), preview, targetId, type);
    }
    // Looks the sheet up anew on each call and gives null when the host has none.
    ReportSheet *sheet() const { return host->findChild<ReportSheet *>(); }
    // The log keeps earlier messages too, so tests can check the whole sequence and not just the
    // bar now on screen.
    const std::vector<SnackRecord> &snacks() const { return host->snackBars().log(); }
    QStringList snackTexts() const
    {
        QStringList out;
        for (const SnackRecord &r : snacks())
            out << r.text;
        return out;
    }
    QList<fake::FakeRequest> reports() const { return server.requestsTo("POST", kReportPath); }
    // Counts requests that reached the server, including those met with a scripted failure.
    // FakeState::reports holds only the ones the service accepted, so the two can differ.
    int reportCount() const { return server.count("POST", kReportPath); }
    // Runs the event loop for a fixed time. Checks that something did not happen need it, since a
    // stray request or message would otherwise show up only after the check.
    void settle(int ms = 50) { QTest::qWait(ms); }
};

// Goes through the button, so a disabled one swallows the click. Tests that also call submit()
// directly get past the button and reach the sheet's own guard.
void clickSubmit(ReportSheet *sheet)
{
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
}

} // namespace

class TestReportSheet : public QObject {
    Q_OBJECT
private slots:
    void submitWaitsForAReasonThatCannotBeCleared()
    {
        Fixture f;
        auto done = f.open();
        ReportSheet *sheet = f.sheet();
        QVERIFY(sheet);
        // 700 is the height of the host window made by Fixture.
        QCOMPARE(IosSheet::of(sheet)->restingGeometry().height(), qRound(700 * IosSheet::kDefaultHeightShare));

        QVERIFY(!sheet->submitButton()->isEnabled());
        QCOMPARE(sheet->submitText(), QStringLiteral("提交举报"));
        // Both ways in are tried without a reason: the click on the disabled button and the direct
        // call. Neither may send anything.
        clickSubmit(sheet);
        sheet->submit();
        f.settle();
        QCOMPARE(f.reportCount(), 0);

        // Nine chips in order; a tap selects, a second tap keeps it, another one moves it.
        QStringList labels;
        // Walks the reasons in their declared order and looks each chip up by key, so the
        // comparison covers both order and wording.
        for (const ReportReason &r : reportReasons())
            labels << sheet->chip(r.key)->text();
        QCOMPARE(labels, (QStringList{QStringLiteral("政治敏感"), QStringLiteral("色情低俗"), QStringLiteral("赌博"),
                                      QStringLiteral("诈骗"), QStringLiteral("暴力血腥"), QStringLiteral("辱骂骚扰"),
                                      QStringLiteral("垃圾广告"), QStringLiteral("涉未成年人"), QStringLiteral("其他")}));
        QTest::mouseClick(sheet->chip(QStringLiteral("spam")), Qt::LeftButton);
        QCOMPARE(sheet->selectedReason(), std::optional<QString>(QStringLiteral("spam")));
        QVERIFY(sheet->chip(QStringLiteral("spam"))->property("selected").toBool());
        QVERIFY(sheet->chip(QStringLiteral("spam"))->font().bold());
        QTest::mouseClick(sheet->chip(QStringLiteral("spam")), Qt::LeftButton);
        QCOMPARE(sheet->selectedReason(), std::optional<QString>(QStringLiteral("spam")));
        QTest::mouseClick(sheet->chip(QStringLiteral("fraud")), Qt::LeftButton);
        QCOMPARE(sheet->selectedReason(), std::optional<QString>(QStringLiteral("fraud")));
        QVERIFY(!sheet->chip(QStringLiteral("spam"))->property("selected").toBool());
        QVERIFY(sheet->submitButton()->isEnabled());

        // Closing without submitting also finishes the task, and nothing is sent.
        IosSheet::of(sheet)->dismiss();
        await(std::move(done));
        QCOMPARE(f.reportCount(), 0);
    }

    void preview_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown"); // empty: no box
        // Exactly at the limit. The character takes a single UTF-16 unit, so 80 characters are
        // also a string size of 80.
        const QString eighty = QString(80, QChar(u'字'));
        QTest::newRow("short") << QStringLiteral("你好") << QStringLiteral("你好");
        QTest::newRow("trimmed") << QStringLiteral("  \n你好 \t") << QStringLiteral("你好");
        QTest::newRow("exactly 80 is whole") << eighty << eighty;
        // The ellipsis comes on top of the limit: 81 characters in, 80 plus the ellipsis out.
        QTest::newRow("81 is cut to 80") << eighty + QStringLiteral("多") << eighty + QStringLiteral("…");
        QTest::newRow("blanks only") << QStringLiteral("   \n ") << QString();
        QTest::newRow("empty") << QString() << QString();
        // The tags must appear as typed and not be rendered as rich text.
        QTest::newRow("markup stays text") << QStringLiteral("<b>粗</b>") << QStringLiteral("<b>粗</b>");
    }
    void preview()
    {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        Fixture f;
        auto done = f.open(given);
        ReportSheet *sheet = f.sheet();
        QCOMPARE(sheet->previewShown(), shown);
        // isHidden() reads the box's own flag, so the result does not depend on whether its
        // parents are on screen yet.
        QCOMPARE(sheet->previewBox()->isHidden(), shown.isEmpty());
        if (!shown.isEmpty()) {
            // At most two lines, however long the text.
            auto *text = sheet->previewBox()->findChild<ElidedText *>();
            QVERIFY(text->shownLines().size() <= 2);
        }
        IosSheet::of(sheet)->dismiss();
        await(std::move(done));
    }

    void sendsTheReport_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("targetId");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("detail");
        // A missing key and an explicit null are different in JSON; Undefined stands for the
        // missing key.
        QTest::addColumn<QJsonValue>("sentDetail"); // undefined: left out
        QTest::newRow("user, no detail") << QStringLiteral("user") << QStringLiteral("01HBOB") << QStringLiteral("abuse")
                                         << QString() << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("message, detail trimmed")
            << QStringLiteral("message") << QStringLiteral("01HMSG") << QStringLiteral("spam")
            << QStringLiteral("  反复发广告\n") << QJsonValue(QStringLiteral("反复发广告"));
        QTest::newRow("blank detail left out") << QStringLiteral("message") << QStringLiteral("01HMSG")
                                               << QStringLiteral("other") << QStringLiteral(" \n ")
                                               << QJsonValue(QJsonValue::Undefined);
    }
    void sendsTheReport()
    {
        QFETCH(QString, type);
        QFETCH(QString, targetId);
        QFETCH(QString, reason);
        QFETCH(QString, detail);
        QFETCH(QJsonValue, sentDetail);
        Fixture f;
        auto done = f.open(QStringLiteral("预览"), targetId, type);
        // A QPointer, because the sheet deletes itself after sending; it turns null then instead
        // of dangling.
        QPointer<ReportSheet> sheet = f.sheet();
        sheet->selectReason(reason);
        sheet->detailField()->setPlainText(detail);
        clickSubmit(sheet);
        await(std::move(done)); // the sheet closes itself

        QCOMPARE(f.reportCount(), 1);
        const QJsonObject body = f.reports().first().json().toObject();
        QCOMPARE(body.value(QStringLiteral("target_type")).toString(), type);
        QCOMPARE(body.value(QStringLiteral("target_id")).toString(), targetId);
        QCOMPARE(body.value(QStringLiteral("reason")).toString(), reason);
        // value() gives Undefined for a key that is absent, so this one comparison covers both the
        // sent and the left-out detail. An empty string or a null would fail it.
        QCOMPARE(body.value(QStringLiteral("detail")), sentDetail);
        QCOMPARE(f.server.ext<fake::FakeState>().reports.size(), 1);
        QCOMPARE(f.snackTexts(), QStringList{ReportSheet::kSubmitted});
        QCOMPARE(f.snacks().front().duration, snack::normal);
        // The sheet object may outlive the task for a moment; running the event loop lets its
        // deletion happen before the check.
        f.settle();
        QVERIFY(!sheet); // gone, while the snack bar stays
        QCOMPARE(f.host->snackBars().currentText(), ReportSheet::kSubmitted);
    }

    void doubleClickSendsOneReport()
    {
        Fixture f;
        // A slow answer, so the second click comes while the first one runs.
        f.server.script("POST", kReportPath, slowAnswer(300));
        auto done = f.open();
        QPointer<ReportSheet> sheet = f.sheet();
        sheet->selectReason(QStringLiteral("porn"));
        // The first click starts the request and disables the button, so the second one must have
        // no effect.
        doubleClick(sheet->submitButton());
        QVERIFY(sheet->isSubmitting());
        QVERIFY(!sheet->submitButton()->isEnabled());
        QCOMPARE(sheet->submitText(), QStringLiteral("提交中…"));
        // Two more tries during the 300 ms wait, one by mouse and one past the button. The request
        // count below must still be one.
        clickSubmit(sheet);
        sheet->submit();
        await(std::move(done));
        // Leaves time for a surplus request to arrive before counting.
        f.settle(100);
        QCOMPARE(f.reportCount(), 1);
        QCOMPARE(f.snackTexts(), QStringList{ReportSheet::kSubmitted});
    }

    void failureKeepsTheSheet_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("told");
        // Only a JSON body with a detail text is shown to the user as it is; the other rows fall
        // back to the general message.
        QTest::newRow("the service's detail") << 400 << QByteArray("{\"detail\":\"举报过于频繁\"}")
                                              << QStringLiteral("举报过于频繁");
        QTest::newRow("no detail") << 500 << QByteArray("{\"error\":1}") << ReportSheet::kFailed;
        QTest::newRow("not JSON") << 502 << QByteArray("<html>bad gateway</html>") << ReportSheet::kFailed;
    }
    void failureKeepsTheSheet()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, told);
        Fixture f;
        // Only the first request gets the scripted failure; the retry below reaches the normal
        // route.
        f.server.script("POST", kReportPath, cannedAnswer(status, body, 1));
        auto done = f.open();
        QPointer<ReportSheet> sheet = f.sheet();
        sheet->selectReason(QStringLiteral("violence"));
        sheet->detailField()->setPlainText(QStringLiteral("细节"));
        clickSubmit(sheet);
        // Waits for the snack bar and not for the task, which stays pending because a failure
        // leaves the sheet open.
        QVERIFY(waitUntil([&] { return !f.snacks().empty(); }));
        QCOMPARE(f.snackTexts(), QStringList{told});
        QVERIFY(sheet);
        QVERIFY(!IosSheet::of(sheet)->isClosed());
        QVERIFY(!sheet->isSubmitting());
        QVERIFY(sheet->submitButton()->isEnabled());
        QCOMPARE(sheet->submitText(), QStringLiteral("提交举报"));
        // The reason and the detail survive the failure, so the user can send again without
        // filling in anything.
        QCOMPARE(sheet->selectedReason(), std::optional<QString>(QStringLiteral("violence")));
        QCOMPARE(sheet->detailField()->toPlainText(), QStringLiteral("细节"));

        // Again, and this time it goes through.
        clickSubmit(sheet);
        await(std::move(done));
        // Two requests arrived but one report was stored, since the scripted answer took the place
        // of the service's own handling the first time.
        QCOMPARE(f.reportCount(), 2);
        QCOMPARE(f.server.ext<fake::FakeState>().reports.size(), 1);
        // The failure message is still first in the log, so only the last entry is compared.
        QCOMPARE(f.snackTexts().last(), ReportSheet::kSubmitted);
    }

    void networkFailureKeepsTheSheet()
    {
        Fixture f;
        f.server.script("POST", kReportPath, droppedAnswer(-1));
        auto done = f.open();
        ReportSheet *sheet = f.sheet();
        sheet->selectReason(QStringLiteral("gamble"));
        clickSubmit(sheet);
        // Allows more time than the other waits, since the message appears only once the client
        // has given up on the request.
        QVERIFY(waitUntil([&] { return !f.snacks().empty(); }, 15000));
        QCOMPARE(f.snackTexts(), QStringList{ReportSheet::kFailed});
        QVERIFY(!sheet->isSubmitting());
        QVERIFY(sheet->submitButton()->isEnabled());
        // No report succeeds here, so the sheet has to be dismissed for the task to finish.
        IosSheet::of(sheet)->dismiss();
        await(std::move(done));
    }

    // A failure outside the HTTP layer (here: no client at all) is caught too:
    // the button comes back and the user is told.
    void anyOtherFailureKeepsTheSheet()
    {
        // Built by hand instead of with Fixture, because the provider has to be overridden before
        // the host is made. The host is declared after the environment and so is destroyed first.
        TestEnv env;
        // The cell's factory returns a null client, so sending fails before any HTTP request
        // exists.
        env.container().override(stoatClientProvider,
                                 std::make_unique<StoatClientCell>([] { return std::shared_ptr<StoatClient>(); }));
        OverlayHost host(env.container());
        host.resize(800, 600);
        host.show();
        auto done = showReportSheet(&host, QStringLiteral("x"), QStringLiteral("01HU"), QStringLiteral("user"));
        auto *sheet = host.findChild<ReportSheet *>();
        sheet->selectReason(QStringLiteral("minor"));
        sheet->submit();
        QVERIFY(waitUntil([&] { return !host.snackBars().log().empty(); }));
        QCOMPARE(host.snackBars().log().front().text, ReportSheet::kFailed);
        QVERIFY(!sheet->isSubmitting());
        QVERIFY(sheet->submitButton()->isEnabled());
        IosSheet::of(sheet)->dismiss();
        await(std::move(done));
    }

    void closingWhileSendingDropsTheResult()
    {
        Fixture f;
        f.server.script("POST", kReportPath, slowAnswer(300));
        auto done = f.open();
        ReportSheet *sheet = f.sheet();
        sheet->selectReason(QStringLiteral("politics"));
        clickSubmit(sheet);
        // Closes the sheet while the answer is still 300 ms away; the task finishes by the
        // dismissal, not by the answer.
        IosSheet::of(sheet)->dismiss();
        await(std::move(done));
        // Closing does not take the report back: it still reaches the service and is stored.
        QVERIFY(waitUntil([&] { return f.server.ext<fake::FakeState>().reports.size() == 1; }));
        // Gives the late answer time to reach the client, where it must not raise a success
        // message for a sheet that is gone.
        f.settle(100);
        QVERIFY(f.snacks().empty());
    }

    void detailIsLimited()
    {
        Fixture f;
        auto done = f.open();
        ReportSheet *sheet = f.sheet();
        QPlainTextEdit *detail = sheet->detailField();
        QCOMPARE(detail->placeholderText(), QStringLiteral("补充说明（选填）：可描述具体情况"));
        // 250 characters are set in one go, so the limit has to hold for text set from code and
        // not only for typing.
        detail->setPlainText(QString(250, QChar(u'a')));
        QCOMPARE(detail->toPlainText().size(), ReportSheet::kDetailMax);
        // A character made of two UTF-16 units is never cut in half.
        detail->setPlainText(QString(199, QChar(u'a')) + QStringLiteral("😀😀"));
        QCOMPARE(detail->toPlainText(), QString(199, QChar(u'a')));
        // Grows to three lines, no further.
        detail->setPlainText(QStringLiteral("一行"));
        const int oneLine = detail->height();
        detail->setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
        QVERIFY(detail->height() > oneLine);
        // Measured with five lines in the field, already past the three-line cap, so seven lines
        // must give the same height.
        const int three = detail->height();
        detail->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
        QCOMPARE(detail->height(), three);
        IosSheet::of(sheet)->dismiss();
        await(std::move(done));
    }
};

ZUNO_TEST_MAIN(TestReportSheet)
#include "tst_report_sheet.moc"
