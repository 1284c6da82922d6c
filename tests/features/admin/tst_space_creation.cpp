// The creation frame and the templates: the rate-limit waits, the step runner
// on the test clock, the default name, and the creation from a template
// against the fake service (the setup call and its step-by-step fallback).
#include "admin_fixture.h"
#include "core/api/stoat_client.h"
#include "features/admin/space_creation.h"
#include "features/admin/space_templates.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>

using namespace zuno;
using namespace zuno::test;

// Lets a header list travel as a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(zuno::HeaderList)

namespace {

// Without headers the wait falls back to six seconds, which the test of the fourth 429 counts on.
HttpError tooFast(HeaderList headers = {})
{
    return HttpError(HttpError::Kind::Status, "POST", QStringLiteral("/servers/create"), 429, std::move(headers));
}

// Runs the test clock whenever the client waits on it with no request out.
bool pumpUntil(AdminFixture &f, const std::function<bool()> &cond, int timeoutMs = 20000)
{
    // Measures real time, so moving the test clock does not use up the timeout.
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // The fake service answers over real events, so each round gives them a moment before
        // looking at the clock.
        QTest::qWait(2);
        FakeClock &clock = *f.env.fakeClock;
        // Moving the clock while a request is out could run down timers that belong to it.
        // Otherwise it jumps straight to the next deadline, by at least 1 ms so that a timer
        // already due still makes progress.
        if (f.c().get(stoatClientProvider).peek()->http().inFlight() == 0 && clock.activeTimers() > 0)
            clock.advance(std::max<qint64>(1, clock.nextDeadlineIn()));
    }
    return true;
}

// One string per request, so that method, path and order are compared together.
QStringList pathsOf(const QList<fake::FakeRequest> &requests)
{
    QStringList out;
    for (const auto &r : requests)
        out << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
    return out;
}

} // namespace

class TestSpaceCreation : public QObject {
    Q_OBJECT
private slots:
    void retrySecondsFromHeaders_data()
    {
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<int>("seconds");
        // Results stay between 1 and 15 seconds: 0 is raised to 1 and 120 is cut to 15.
        QTest::newRow("retry-after 0") << HeaderList{{"retry-after", "0"}} << 1;
        QTest::newRow("retry-after 120") << HeaderList{{"Retry-After", "120"}} << 15;
        QTest::newRow("retry-after 5000 is not ms") << HeaderList{{"retry-after", "5000"}} << 15;
        QTest::newRow("blanks around") << HeaderList{{"retry-after", " 7 "}} << 7;
        // The date form is not worked out; without a usable number the wait is the default of 6.
        QTest::newRow("a date") << HeaderList{{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}} << 6;
        QTest::newRow("a fraction") << HeaderList{{"retry-after", "2.5"}} << 6;
        // Too long for a 64-bit integer, but still a number: it has to end at the upper limit and
        // not at the default.
        QTest::newRow("30 digits") << HeaderList{{"retry-after", "123456789012345678901234567890"}} << 15;
        QTest::newRow("negative") << HeaderList{{"retry-after", "-4"}} << 1;
        // Large values of this header are taken as milliseconds: 2500 becomes 2, with the rest
        // dropped.
        QTest::newRow("reset 2500 ms") << HeaderList{{"x-ratelimit-reset-after", "2500"}} << 2;
        QTest::newRow("reset 900 s") << HeaderList{{"x-ratelimit-reset-after", "900"}} << 15;
        // 1000 still counts as seconds and is cut to 15; read as milliseconds it would give 1.
        QTest::newRow("reset 1000 s") << HeaderList{{"x-ratelimit-reset-after", "1000"}} << 15;
        // A bad value in the first header does not end the search; the second one is still tried.
        QTest::newRow("unreadable retry-after falls to reset")
            << HeaderList{{"retry-after", "soon"}, {"x-ratelimit-reset-after", "3"}} << 3;
        QTest::newRow("neither") << HeaderList{{"content-type", "application/json"}} << 6;
    }
    void retrySecondsFromHeaders()
    {
        QFETCH(HeaderList, headers);
        QFETCH(int, seconds);
        QCOMPARE(_retrySeconds(headers), seconds);
    }

    void runStepRetriesRateLimitsThenPauses()
    {
        TestEnv env(true);
        // The clock stands still until a test advances it, so waits can be checked to the
        // millisecond.
        FakeClock &clock = *env.fakeClock;
        QStringList reports;
        int attempts = 0;
        // Kept in a named variable on purpose: a coroutine made from a lambda reads its captures
        // through the closure, which must outlive the coroutine. The same holds for `runner`
        // below.
        std::function<QCoro::Task<int>()> action = [&]() -> QCoro::Task<int> {
            ++attempts;
            // Three failures are the most the step absorbs, so the fourth attempt is its last
            // chance.
            if (attempts <= 3)
                throw tooFast({{"retry-after", "2"}});
            co_return 42;
        };
        std::optional<int> result;
        auto runner = [&]() -> QCoro::Task<> {
            result = co_await _runStep<int>(clock, [&](const QString &t) { reports << t; },
                                            QStringLiteral("正在创建空间…"), action);
        };
        // follow() starts the task without blocking and keeps its outcome, so the test can move
        // the clock while the step is still running.
        auto done = follow(runner());
        for (int wait = 1; wait <= 3; ++wait) {
            // Lets the step reach its next wait before anything is checked or the clock moves;
            // otherwise the advance would come before the timer exists.
            drainEvents();
            QCOMPARE(attempts, wait);
            QCOMPARE(reports.last(), QStringLiteral("操作太快被限流，2 秒后自动重试…"));
            // 1999 ms and then 1 ms bracket the two seconds named by the header.
            clock.advance(1999);
            drainEvents();
            QCOMPARE(attempts, wait); // not before the two seconds are up
            clock.advance(1);
        }
        drainEvents();
        QCOMPARE(attempts, 4);
        QVERIFY(!done->done); // the pause after the success
        // A successful step is followed by a pause of 1600 ms, checked from both sides in the same
        // way; the result is handed on after it.
        clock.advance(1599);
        drainEvents();
        QVERIFY(!done->done);
        clock.advance(1);
        QVERIFY(waitUntil([&] { return done->done; }));
        QVERIFY(!done->error);
        QCOMPARE(result, std::optional<int>(42));
        QCOMPARE(reports.size(), 4); // the label once, then one text per wait
        QCOMPARE(reports.first(), QStringLiteral("正在创建空间…"));
    }

    void runStepGivesUpOrPassesErrorsOn()
    {
        TestEnv env(true);
        FakeClock &clock = *env.fakeClock;
        // A fourth 429 fails the step.
        {
            int attempts = 0;
            std::function<QCoro::Task<int>()> action = [&]() -> QCoro::Task<int> {
                ++attempts;
                throw tooFast();
                // Not reached, but it makes the lambda a coroutine. Without it the exception would
                // leave the call itself instead of being stored in the task.
                co_return 0;
            };
            auto done = follow(_runStep<int>(clock, [](const QString &) {}, QStringLiteral("x"), action));
            // Three waits of six seconds, one after each of the first three failures. The fourth
            // failure starts no wait, so the task is done without a further advance.
            for (int i = 0; i < 3; ++i) {
                drainEvents();
                clock.advance(6000);
            }
            QVERIFY(waitUntil([&] { return done->done; }));
            QCOMPARE(attempts, 4);
            try {
                // Thrown again to see its type: the caller gets the HttpError itself, with its
                // status.
                std::rethrow_exception(done->error);
            } catch (const HttpError &e) {
                QCOMPARE(e.status(), 429);
            }
        }
        // Another error is not retried and no pause follows it.
        {
            int attempts = 0;
            std::function<QCoro::Task<int>()> action = [&]() -> QCoro::Task<int> {
                ++attempts;
                throw HttpError(HttpError::Kind::Status, "POST", QStringLiteral("/x"), 500);
                co_return 0;
            };
            auto done = follow(_runStep<int>(clock, [](const QString &) {}, QStringLiteral("x"), action));
            QVERIFY(waitUntil([&] { return done->done; }));
            QCOMPARE(attempts, 1);
            QVERIFY(done->error);
            // No timer left means that neither a retry nor the pause was scheduled.
            QCOMPARE(clock.activeTimers(), 0);
        }
    }

    void defaultNameFollowsTheSignedInUser()
    {
        AdminFixture f;
        // Before sign-in a fixed word stands where the user name would be. The suffix is appended
        // as given, leading blank included.
        QCOMPARE(_defaultName(f.c(), QStringLiteral(" 的空间")), QStringLiteral("我的 的空间"));
        QVERIFY(f.signIn());
        QCOMPARE(_defaultName(f.c(), QStringLiteral(" 的公会空间")), QStringLiteral("alice 的公会空间"));
    }

    void templatesAsTabled()
    {
        const auto &t = spaceTemplates();
        QCOMPARE(t.size(), 4);
        QCOMPARE(t[0].channels.size(), 6);
        QCOMPARE(t[0].textChannelCount(), 3);
        QCOMPARE(t[2].textChannelCount(), 4);
        QCOMPARE(t[2].voiceChannelCount(), 2);
        QCOMPARE(t[2].roles.size(), 4);
        // The note counts text and voice channels together: 4 and 2 make the 6 shown.
        QCOMPARE(templateSheetNote(t[2]), QStringLiteral("将按模板创建 6 个频道、4 个角色，可随时调整"));
        QCOMPARE(t[3].roles[0].name, t[0].roles[0].name);
        QCOMPARE(_parseColor(QStringLiteral("#E0443E")), QColor(0xE0, 0x44, 0x3E));
        QCOMPARE(_parseColor(QStringLiteral("E0443E")), QColor(0xE0, 0x44, 0x3E));
        // Each of these gives the grey fallback. "#+12345" has the right length but a sign, which
        // a plain integer parser would accept, and eight digits are refused here although
        // _parseColour takes them.
        for (const char *bad : {"#E0443", "#GG443E", "#+12345", "", "#E0443E00"})
            QCOMPARE(_parseColor(QString::fromLatin1(bad)), QColor(0x68, 0x70, 0x7C));
    }

    void previewOfTheThirdTemplate()
    {
        AdminFixture f;
        auto *page = new TemplatePreviewPage(f.c(), spaceTemplates()[2]);
        f.show(page);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("templateCounts"))->text(),
                 QStringLiteral("• 4 个文字频道 · 2 个语音频道 · 4 个角色"));
        // Widgets are counted by object name, so each role and each channel of the template must
        // have its own; the 6 channels are the 4 and 2 of the line above.
        QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("templateRole")).size(), 4);
        QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("templateChannel")).size(), 6);
    }

    void setupCallSendsTheTemplate()
    {
        AdminFixture f(true);
        // The calls run on alice's token alone, without the sign-in that the page tests go
        // through.
        f.useToken(f.alice);
        QStringList reports;
        auto done = follow(createSpaceFromTemplate(f.c(), spaceTemplates()[0], QStringLiteral("开黑"),
                                                   [&](const QString &t) { reports << t; }));
        // The task may wait on the test clock, which nobody else advances; a plain wait could
        // hang.
        QVERIFY(pumpUntil(f, [&] { return done->done; }));
        QVERIFY(!done->error);
        const auto setup = f.requests("POST", QStringLiteral("/zuno/servers/setup"));
        QCOMPARE(setup.size(), 1);
        const QJsonObject body = setup[0].json().toObject();
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("开黑"));
        const QJsonArray channels = body.value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 6);
        // Index 3 is the first entry after the three text channels, and a voice channel is marked
        // by a flag.
        QCOMPARE(channels[3].toObject(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("游戏")},
                                                      {QStringLiteral("voice"), true}}));
        QCOMPARE(body.value(QStringLiteral("roles")).toArray()[1].toObject(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("文字频道管理员")},
                              {QStringLiteral("colour"), QStringLiteral("#4A90E2")}}));
        // Template roles carry a name and a colour; the permissions key is left out altogether.
        QVERIFY(!body.value(QStringLiteral("roles")).toArray()[0].toObject().contains(QStringLiteral("permissions")));
        // The setup call does the whole job, so none of the single steps may follow, and one
        // progress text is enough.
        QCOMPARE(f.requests("POST", QStringLiteral("/api/servers/create")).size(), 0);
        QCOMPARE(reports, QStringList{QStringLiteral("正在创建空间…")});
    }

    void setupRateLimitIsNotRetried()
    {
        AdminFixture f(true);
        f.useToken(f.alice);
        f.server.script("POST", QStringLiteral("/zuno/servers/setup"), cannedAnswer(429, "{}"));
        auto done = follow(createSpaceFromTemplate(f.c(), spaceTemplates()[0], QStringLiteral("开黑"),
                                                   [](const QString &) {}));
        QVERIFY(pumpUntil(f, [&] { return done->done; }));
        QVERIFY(done->error);
        // Unlike the single steps, this call is not repeated after a 429. The status does not lead
        // to the step-by-step way either; the error goes to the caller.
        QCOMPARE(f.server.count("POST", QStringLiteral("/zuno/servers/setup")), 1);
        QCOMPARE(f.requests("POST", QStringLiteral("/api/servers")).size(), 0);
    }

    void fallbackBuildsTheSpaceStepByStep_data()
    {
        QTest::addColumn<int>("status");
        // These two statuses mean that the service has no setup call, and they select the
        // fallback.
        QTest::newRow("404") << 404;
        QTest::newRow("501") << 501;
    }
    void fallbackBuildsTheSpaceStepByStep()
    {
        QFETCH(int, status);
        AdminFixture f(true);
        f.useToken(f.alice);
        f.server.script("POST", QStringLiteral("/zuno/servers/setup"), cannedAnswer(status, "{}"));
        // Emptied just before the start, so the positions checked below count from the setup call.
        f.server.clearRequests();
        QStringList reports;
        auto done = follow(createSpaceFromTemplate(f.c(), spaceTemplates()[0], QStringLiteral("开黑"),
                                                   [&](const QString &t) { reports << t; }));
        QVERIFY(pumpUntil(f, [&] { return done->done; }));
        QVERIFY(!done->error);

        auto &s = f.state();
        // The space just made is the last one in the service's state.
        const QString id = s.servers.ids().last();
        QStringList expected{QStringLiteral("POST /zuno/servers/setup"), QStringLiteral("POST /api/servers/create")};
        for (int i = 0; i < 6; ++i)
            expected << QStringLiteral("POST /api/servers/%1/channels").arg(id);
        QStringList got = pathsOf(f.server.requests());
        // The default channel's deletion comes after the six channels, then the categories, then the roles.
        QCOMPARE(got.mid(0, 8), expected);
        QVERIFY(got.at(8).startsWith(QStringLiteral("DELETE /api/channels/")));
        QCOMPARE(got.at(9), QStringLiteral("PATCH /api/servers/%1").arg(id));
        // Each role takes two requests, one to create it and one to set its colour, so the pairs
        // stand at 10 and 11, 12 and 13, 14 and 15.
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(got.at(10 + 2 * r), QStringLiteral("POST /api/servers/%1/roles").arg(id));
            QVERIFY(got.at(11 + 2 * r).startsWith(QStringLiteral("PATCH /api/servers/%1/roles/").arg(id)));
        }
        // 1 setup, 1 creation, 6 channels, 1 deletion, 1 patch for the categories and 6 for three
        // roles.
        QCOMPARE(got.size(), 16);

        // The channels by name and kind, the default one gone, both categories on one stamp.
        const QJsonObject sv = s.servers.value(id);
        QStringList names;
        for (const auto &c : sv.value(QStringLiteral("channels")).toArray())
            names << s.channels.value(c.toString()).value(QStringLiteral("name")).toString();
        // The order of the template is kept, text channels first. The name 游戏 occurs in both
        // kinds, so a name alone does not identify a channel.
        QCOMPARE(names, (QStringList{QStringLiteral("综合"), QStringLiteral("游戏"), QStringLiteral("备忘录"),
                                     QStringLiteral("游戏"), QStringLiteral("音乐"), QStringLiteral("闲聊")}));
        const QJsonArray cats = sv.value(QStringLiteral("categories")).toArray();
        QCOMPARE(cats.size(), 2);
        const QString t = cats[0].toObject().value(QStringLiteral("id")).toString();
        const QString v = cats[1].toObject().value(QStringLiteral("id")).toString();
        // Without the last letter the two ids are equal; t or v at the end keeps the text and
        // voice categories apart.
        QCOMPARE(t.chopped(1), v.chopped(1));
        QVERIFY(t.endsWith(QLatin1Char('t')) && v.endsWith(QLatin1Char('v')));
        QCOMPARE(cats[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("文字频道"));
        QCOMPARE(cats[0].toObject().value(QStringLiteral("channels")).toArray().size(), 3);
        QCOMPARE(cats[1].toObject().value(QStringLiteral("channels")).toArray().size(), 3);
        QStringList roles;
        // Roles are stored by id, and that need not follow the order of creation, so the checks
        // look for entries and not for positions.
        for (const auto &r : sv.value(QStringLiteral("roles")).toObject())
            roles << r.toObject().value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                         r.toObject().value(QStringLiteral("colour")).toString();
        QVERIFY(roles.contains(QStringLiteral("管理员 #E0443E")));
        QVERIFY(roles.contains(QStringLiteral("语音频道管理员 #35C4A0")));
        QVERIFY(reports.contains(QStringLiteral("正在创建语音频道「游戏」…")));
        QVERIFY(reports.contains(QStringLiteral("正在清理默认频道…")));
        QVERIFY(reports.contains(QStringLiteral("正在设置角色「文字频道管理员」颜色…")));
    }

    void fallbackWithoutADefaultChannelDeletesNothing()
    {
        AdminFixture f(true);
        f.useToken(f.alice);
        auto &s = f.state();
        // Puts a space without channels into the service's state, so that the scripted creation
        // can answer with one that exists and later requests find it.
        const QString made = s.addServer(f.alice, QStringLiteral("已建"));
        f.server.script("POST", QStringLiteral("/zuno/servers/setup"), cannedAnswer(404, "{}"));
        // The answer lists no channels, so there is no default channel to clean up. The step has
        // to be skipped and the rest still run.
        f.server.script("POST", QStringLiteral("/api/servers/create"),
                        cannedAnswer(200,
                                     QJsonDocument(QJsonObject{{QStringLiteral("server"), s.servers.value(made)},
                                                               {QStringLiteral("channels"), QJsonArray{}}})
                                         .toJson(),
                                     1));
        auto done = follow(createSpaceFromTemplate(f.c(), spaceTemplates()[3], QStringLiteral("粉丝"),
                                                   [](const QString &) {}));
        QVERIFY(pumpUntil(f, [&] { return done->done; }));
        QVERIFY(!done->error);
        QCOMPARE(f.requests("DELETE", QStringLiteral("/api/channels/")).size(), 0);
        // The 6 template channels were added to the space named in the answer.
        QCOMPARE(s.servers.value(made).value(QStringLiteral("channels")).toArray().size(), 6);
    }

    void failureAtTheThirdChannelStillRefreshes()
    {
        // No test clock here: the pauses between steps pass in real time, which is why the wait
        // below is a long one.
        AdminFixture f;
        QVERIFY(f.signIn());
        f.server.script("POST", QStringLiteral("/zuno/servers/setup"), cannedAnswer(501, "{}"));
        int channelPosts = 0;
        // The failure is scripted when the second channel request comes in, so it meets the third.
        // The count of channels below confirms that the first two went through.
        QObject::connect(&f.server, &fake::FakeServer::requestReceived, &f.server, [&](const fake::FakeRequest &r) {
            if (r.method == "POST" && r.path.endsWith(QStringLiteral("/channels")) && ++channelPosts == 2)
                f.server.script("POST", QStringLiteral("/api/servers/:id/channels"),
                                cannedAnswer(500, R"({"type":"InternalError"})", 1));
        });
        // Taken after sign-in, so that a later rise comes from the creation and not from the first
        // connection.
        const int handshakes = f.server.wsHandshakes();
        auto done = follow(createSpaceFromTemplate(f.c(), spaceTemplates()[0], QStringLiteral("半成品"),
                                                   [](const QString &) {}));
        QVERIFY(waitUntil([&] { return done->done; }, 20000));
        QVERIFY(done->error);
        auto &s = f.state();
        // What was already built stays; a failure does not take the space back.
        const QJsonObject sv = s.servers.value(s.servers.ids().last());
        QCOMPARE(sv.value(QStringLiteral("name")).toString(), QStringLiteral("半成品"));
        // The default channel and the two made before the failure; no categories, no roles.
        QCOMPARE(sv.value(QStringLiteral("channels")).toArray().size(), 3);
        QVERIFY(sv.value(QStringLiteral("categories")).toArray().isEmpty());
        QVERIFY(sv.value(QStringLiteral("roles")).toObject().isEmpty());
        QVERIFY(f.server.wsHandshakes() > handshakes); // the snapshot was reloaded
        // The client's own list has to show the half-built space, so the user can find it despite
        // the error.
        const auto servers = f.c().get(serversProvider).get();
        QVERIFY(std::any_of(servers.begin(), servers.end(),
                            [](const StoatServer &x) { return x.name() == QStringLiteral("半成品"); }));
    }
};

ZUNO_TEST_MAIN(TestSpaceCreation)
#include "tst_space_creation.moc"
