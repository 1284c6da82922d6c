// The search over every conversation against the fake service: the debounce
// on the test clock, Enter, clearing, merged hits newest first with their
// space and channel, the body states, refused and failing channels, an older
// query failing late, at most six requests open, and a tap opening the chat.
#include "../chat/chat_fixture.h"
#include "core/async/task_util.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/theme.h"
#include "features/chat/chat_page.h"
#include "features/home/home_page.h"
#include "features/search/global_search_page.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"
#include "test_main.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QShortcut>

using namespace zuno;
using namespace zuno::test;

namespace {

// Signs in on construction, but a test seeds its messages and channels before calling open(), and
// then drives the page through search() or type(). `page` stays null until open() has run, and the
// helpers that use it do not check for that.
struct SearchFixture : ChatFixture {
    GlobalSearchPage *page = nullptr;

    // With the test clock, time for the debounce moves through advance(). Two tests pass false
    // because they script answers that are delayed by real milliseconds.
    explicit SearchFixture(bool fakeClock = true) : ChatFixture(fakeClock)
    {
        // A QVERIFY here would merely leave the constructor and let the test run on signed out, so
        // a failed sign-in ends the program instead.
        if (!signIn())
            qFatal("sign-in failed");
    }
    // Shows a plain widget as the bottom page and pushes the search page over it. The push is
    // detached rather than awaited; the wait for top() tells when the page is up.
    void open()
    {
        show(new QWidget);
        page = new GlobalSearchPage(c());
        detach(window->navigator().push(page));
        QVERIFY(waitUntil([&] { return window->navigator().top() == page; }));
    }
    void search(const QString &text)
    {
        // As a user edits the field, then presses Enter.
        QLineEdit *field = page->searchBar()->field();
        // QLineEdit::setText emits textChanged but not textEdited, so the edit signal is sent by
        // hand to look like typing. The submit that follows does not wait for the debounce.
        field->setText(text);
        emit field->textEdited(text);
        page->submit(text);
    }
    // The :id in the pattern stands for whatever channel was asked, so this is the sum over all
    // conversations. One finished search therefore adds channelCount() to it.
    int searches() const { return server.count("POST", QStringLiteral("/api/channels/:id/search")); }
    int channelCount() { return int(c().get(channelsProvider).peek().size()); }
    // Each key is followed by 100 ms on the test clock, the last one too. Typing "hello" thus
    // takes 500 ms and leaves 100 ms already gone since the final key, which the callers' sums
    // must include.
    void type(const QString &text)
    {
        QLineEdit *field = page->searchBar()->field();
        for (QChar ch : text) {
            QTest::keyClicks(field, QString(ch));
            advance(100);
        }
    }
    // Relies on row i of the view showing result i of the page.
    QStringList bodies() const
    {
        QStringList out;
        for (int i = 0; i < page->results().size(); ++i)
            out << page->resultsView()->rowText(i).body;
        return out;
    }
};

} // namespace

// Each test builds its own fixture, so no messages, requests or pages carry over from one to the
// next.
class TestGlobalSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    // Follows one page through three states: a debounced search with hits, an immediate search
    // without hits, and an emptied field.
    void typingWaitsForAPauseAndEnterDoesNot()
    {
        SearchFixture f;
        f.state().addMessage(f.general, f.bob, QStringLiteral("hello there"));
        f.state().addMessage(f.dm, f.bob, QStringLiteral("well, hello"));
        f.open();
        QCOMPARE(f.page->shownText(), GlobalSearchPage::kHint);
        f.type(QStringLiteral("hello"));
        // The page counts as loading from the first key on, although no request has gone out yet.
        QVERIFY(f.page->loading());
        QCOMPARE(f.searches(), 0);
        // type() left 100 ms behind the last key, so this makes 399 ms and the next step 400 ms,
        // when the search goes out. The 500 ms since the first key did not set it off, so a new
        // key starts the wait again.
        f.advance(299);
        QCOMPARE(f.searches(), 0);
        f.advance(1);
        QVERIFY(waitUntil([&] { return f.page->searched(); }));
        // One request per conversation, all for the whole word.
        QCOMPARE(f.searches(), f.channelCount());
        for (const auto &r : f.server.requestsTo("POST", "/api/channels/:id/search")) {
            QCOMPARE(r.json().toObject().value("query").toString(), QStringLiteral("hello"));
            QCOMPARE(r.json().toObject().value("limit").toInt(), 20);
        }
        QCOMPARE(f.page->results().size(), 2);

        // The counts below must cover the second word alone.
        f.server.clearRequests();
        QLineEdit *field = f.page->searchBar()->field();
        field->selectAll();
        // The clock is not advanced for these keys or for Enter, so the debounce cannot be what
        // sends this search.
        QTest::keyClicks(field, QStringLiteral("nothing"));
        QTest::keyClick(field, Qt::Key_Return);
        // searched() was already true for the first word, so the end of loading() is what marks
        // the second answer.
        QVERIFY(waitUntil([&] { return !f.page->loading(); }));
        QCOMPARE(f.searches(), f.channelCount());
        QCOMPARE(f.page->shownText(), GlobalSearchPage::kNothingFound);

        // Emptying the field shows the hint again and drops the results.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(f.page->shownText(), GlobalSearchPage::kHint);
        QVERIFY(f.page->results().isEmpty());
        QVERIFY(!f.page->searched());
    }

    void hitsOfTwoConversationsMergeNewestFirst()
    {
        SearchFixture f;
        // The messages lie a minute or more apart, starting an hour ago, so all their times are in
        // the past and their order is plain.
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        f.state().addMessage(f.general, f.bob, QStringLiteral("春天 一"), {}, base);
        f.state().addMessage(f.dm, f.bob, "春天 二 <@" + f.carol + ">", {}, base + 60000);
        f.state().addMessage(f.general, f.alice, QStringLiteral("春天 三"), {}, base + 120000);
        // Newest of all but without the searched word, so it must not appear at the top.
        f.state().addMessage(f.news, f.alice, QStringLiteral("夏天"), {}, base + 180000);
        f.open();
        // The blanks around the word must not keep it from matching.
        f.search(QStringLiteral(" 春天 "));
        QVERIFY(waitUntil([&] { return f.page->searched(); }));
        // A hit's mention reads as the message view's chip.
        QCOMPARE(f.bodies(), (QStringList{"春天 三", "春天 二 @carol", "春天 一"}));
        const auto inSpace = f.page->resultsView()->rowText(0);
        QCOMPARE(inSpace.author, QStringLiteral("alice"));
        QCOMPARE(inSpace.space, QStringLiteral("花园"));
        QCOMPARE(inSpace.channel, QStringLiteral("闲聊"));
        QCOMPARE(inSpace.date, QDateTime::fromMSecsSinceEpoch(base + 120000).toString("yyyy-MM-dd"));
        // The direct conversation's hit falls between two of the same channel, so results joined
        // channel by channel would come out in the wrong order. Its space is empty, while its
        // channel text may be empty but not null.
        const auto direct = f.page->resultsView()->rowText(1);
        QVERIFY(direct.space.isEmpty());
        QVERIFY(!direct.channel.isNull());
    }

    // The date stands 8 px after the names, as in the channel search, not at
    // the far right of the row; when the names do not fit, they give way and
    // the date stays whole.
    void theDateFollowsTheNames()
    {
        SearchFixture f;
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        // Six characters repeated 16 times give the 96 that are checked at the end, far more than
        // the row can show.
        const QString wide = f.state().addChannel(f.space, QStringLiteral("很长的频道名").repeated(16));
        await(f.auth().refreshReady());
        // Three conversations come with the fixture and the new channel is the fourth. Its hits
        // can be found once the refreshed snapshot lists it.
        QVERIFY(waitUntil([&] { return f.channelCount() == 4; }));
        f.state().addMessage(f.general, f.bob, QStringLiteral("春天 一"), {}, base);
        f.state().addMessage(f.dm, f.bob, "春天 二 <@" + f.carol + ">", {}, base + 60000);
        f.state().addMessage(wide, f.bob, QStringLiteral("春天 三"), {}, base + 120000);
        f.open();
        f.window->resize(900, 600);
        f.search(QStringLiteral("春天"));
        QVERIFY(waitUntil([&] { return f.page->results().size() == 3; }));
        GlobalSearchResultsView *view = f.page->resultsView();
        QVERIFY(waitUntil([&] { return view->isVisible() && view->width() > 800; }));

        // What is painted: nothing of the short rows' title lines in the right half.
        const QImage shot = view->grab().toImage();
        const QRgb ground = shot.pixel(view->width() - 4, view->rowRect(1).top() + 2);
        // Rows 1 and 2 have short names. Row 0 is the newest hit, in the long-named channel, and
        // reaches across the middle.
        for (int row : {1, 2}) {
            const auto l = view->rowLayout(row);
            for (int y = l.author.top(); y <= l.author.bottom(); ++y)
                for (int x = view->width() / 2; x < view->width(); ++x)
                    QVERIFY2(shot.pixel(x * shot.width() / view->width(), y * shot.height() / view->height()) == ground,
                             qPrintable(QStringLiteral("row %1 draws at x %2").arg(row).arg(x)));
        }

        for (int row = 0; row < 3; ++row) {
            const auto t = view->rowText(row);
            const auto l = view->rowLayout(row);
            // The name drawn last is the channel, else the space, else the author; the date is
            // placed from that one.
            const QRect last = !t.channel.isEmpty() ? l.channel : !t.space.isEmpty() ? l.space : l.author;
            // QRect::right() is left + width - 1, so the edge is computed from left and width to
            // get the gap exact.
            QCOMPARE(l.date.left(), last.left() + last.width() + GlobalSearchResultsView::kDateGap);
            // Wide enough for the whole date.
            QVERIFY(l.date.width() >= QFontMetrics(f.c().get(themeProvider).font(11)).horizontalAdvance(t.date));
            QCOMPARE(QFontMetrics(f.c().get(themeProvider).font(11)).elidedText(t.date, Qt::ElideRight, l.date.width()),
                     t.date);
            QVERIFY(l.date.right() <= view->rowRect(row).right() - 16);
        }
        // In a space: the space 6 px after the author, the 12 px icon 6 px
        // after it, the channel's name 2 px after the icon.
        const auto l = view->rowLayout(2);
        QCOMPARE(view->rowText(2).space, QStringLiteral("花园"));
        QCOMPARE(l.space.left(), l.author.left() + l.author.width() + 6);
        QCOMPARE(l.channelIcon.left(), l.space.left() + l.space.width() + 6);
        QCOMPARE(l.channelIcon.size(), QSize(12, 12));
        // With the icon at x 100 the name starts at 114.
        QCOMPARE(l.channel.left(), l.channelIcon.left() + 12 + 2);
        // The long channel name was cut to leave the date its room.
        const auto longRow = view->rowLayout(0);
        QCOMPARE(view->rowText(0).channel.size(), 96);
        QVERIFY(longRow.channel.width() <
                QFontMetrics(f.c().get(themeProvider).font(11)).horizontalAdvance(view->rowText(0).channel));
        // The date of the cut row sits exactly on the 16 px margin, while the short rows merely
        // have to stay inside it.
        QCOMPARE(longRow.date.right(), view->rowRect(0).right() - 16);
    }

    // Hands messages straight to the view, without a search. Each one is copied from the one
    // before, so the author stays bob throughout.
    void emptyBodiesAndUnknownChannels()
    {
        SearchFixture f;
        f.open();
        StoatMessage::Data withFile;
        withFile.id = ulidAt(2000);
        withFile.channel = f.general;
        withFile.author = f.bob;
        StoatAttachment::Data file;
        file.id = "F";
        file.filename = "a.pdf";
        withFile.attachments = {StoatAttachment(file)};
        StoatMessage::Data bare = withFile;
        bare.id = ulidAt(1000);
        bare.attachments = {};
        StoatMessage::Data gone = bare;
        // A message's time is read from its id. This one is no ULID, so the row has no date to
        // show.
        gone.id = "not-a-ulid";
        gone.channel = "GONE";
        gone.content = "x";
        auto *view = f.page->resultsView();
        view->setResults({StoatMessage(withFile), StoatMessage(bare), StoatMessage(gone)});
        QCOMPARE(view->rowText(0).body, QStringLiteral("[附件]"));
        QCOMPARE(view->rowText(1).body, QStringLiteral("[消息]"));
        QVERIFY(view->rowText(2).channel.isEmpty());
        QVERIFY(view->rowText(2).space.isEmpty());
        QVERIFY(view->rowText(2).date.isEmpty());
        QCOMPARE(view->rowText(2).author, QStringLiteral("bob"));
    }

    void aHitWhoseChannelLeftDoesNothing()
    {
        SearchFixture f;
        f.seed(f.news, 1);
        f.open();
        f.search(QStringLiteral("消息"));
        QVERIFY(waitUntil([&] { return f.page->results().size() == 1; }));
        ReadyData ready = *f.c().get(readyProvider).peek();
        // Runs from the end because removeAt() shifts the later entries down, which would make a
        // forward loop skip one.
        for (int i = int(ready.channels.size()) - 1; i >= 0; --i)
            if (ready.channels[i].value("_id").toString() == f.news)
                ready.channels.removeAt(i);
        f.c().get(readyProvider).set(ready);
        // The row reads the channel from the current snapshot, so its name is gone without a new
        // search.
        QVERIFY(f.page->resultsView()->rowText(0).channel.isEmpty());
        const int depth = f.window->navigator().depth();
        f.page->openResult(0);
        QCOMPARE(f.window->navigator().depth(), depth);
        QVERIFY(!f.c().get(selectedChannelIdProvider).peek());
    }

    // One failing channel spoils the whole search for a 500, while a 403 or 404 just leaves that
    // channel out.
    void failingAndRefusedChannels_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fails");
        QTest::newRow("server error") << 500 << true;
        QTest::newRow("refused channel") << 403 << false;
        QTest::newRow("channel gone") << 404 << false;
    }
    void failingAndRefusedChannels()
    {
        QFETCH(int, status);
        QFETCH(bool, fails);
        SearchFixture f;
        f.seed(f.general, 1);
        f.open();
        // Scripts the news channel alone. The hit lies in general, so the 500 case shows that hits
        // from other channels are dropped as well.
        f.server.script("POST", "/api/channels/" + f.news + "/search", cannedAnswer(status, R"({"type":"X"})"));
        f.search(QStringLiteral("消息"));
        QVERIFY(waitUntil([&] { return f.page->searched(); }));
        if (fails) {
            QCOMPARE(f.page->shownText(), GlobalSearchPage::kFailed);
            QVERIFY(f.page->results().isEmpty());
        } else {
            QVERIFY(!f.page->error());
            QCOMPARE(f.page->results().size(), 1);
        }
    }

    void anOldQueryFailingLateChangesNothing()
    {
        SearchFixture f(false);
        f.seed(f.general, 1);
        f.open();
        fake::RouteScript slowFailure = cannedAnswer(500, R"({"type":"X"})", 1);
        slowFailure.delayMs = 400;
        f.server.script("POST", "/api/channels/" + f.news + "/search", slowFailure);
        f.search(QStringLiteral("旧"));
        // The old query must have reached the server before it is replaced, or there would be no
        // late failure to ignore.
        QVERIFY(waitUntil([&] { return f.searches() >= 1; }));
        f.search(QStringLiteral("消息"));
        QVERIFY(waitUntil([&] { return f.page->searched(); }));
        QCOMPARE(f.page->results().size(), 1);
        // Longer than the 400 ms delay, so the old query's failure has arrived by the time the
        // page is checked again.
        QTest::qWait(700);
        QVERIFY(!f.page->error());
        QCOMPARE(f.page->results().size(), 1);
    }

    void neverMoreThanSixRequestsOpen()
    {
        SearchFixture f(false);
        for (int i = 0; i < 16; ++i)
            f.state().addChannel(f.space, QStringLiteral("频道%1").arg(i));
        await(f.auth().refreshReady());
        // The fixture's 3 conversations and the 16 new channels.
        QVERIFY(waitUntil([&] { return f.channelCount() >= 19; }));
        f.open();
        constexpr int kDelay = 200;
        f.server.script("POST", "/api/channels/:id/search", slowAnswer(kDelay));
        f.search(QStringLiteral("消息"));
        // 19 requests, six at a time, need four rounds of 200 ms, so the search takes 800 ms at
        // the least.
        QVERIFY(waitUntil([&] { return f.page->searched(); }, 15000));
        const auto requests = f.server.requestsTo("POST", "/api/channels/:id/search");
        QCOMPARE(requests.size(), f.channelCount());
        // A request is open for at least the delay: none may start while six are.
        for (const auto &r : requests) {
            int open = 0;
            // Counts the requests received in the 180 ms up to and including r, r itself among
            // them. The 20 ms taken off the delay allow for timing jitter: for r at 200, one at 21
            // counts as open and one at 20 does not.
            for (const auto &o : requests)
                if (o.receivedAtMs <= r.receivedAtMs && o.receivedAtMs > r.receivedAtMs - (kDelay - 20))
                    ++open;
            QVERIFY2(open <= GlobalSearchPage::kParallel, qPrintable(QString::number(open)));
        }
    }

    void aTapSelectsMarksReadAndOpensTheChat()
    {
        SearchFixture f;
        f.seed(f.general, 1);
        f.open();
        // Sets three unread messages directly; the tap must remove the entry, not leave it at
        // zero.
        f.c().get(unreadProvider).stateCell().set(QMap<QString, int>{{f.general, 3}});
        f.search(QStringLiteral("消息"));
        QVERIFY(waitUntil([&] { return f.page->results().size() == 1; }));
        const QRect row = f.page->resultsView()->rowRect(0);
        QTest::mouseClick(f.page->resultsView(), Qt::LeftButton, {}, row.center());
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::optional<QString>(f.general));
        QVERIFY(!f.c().get(unreadProvider).state().contains(f.general));
        // The selection and the unread entry change during the click itself, but the chat page may
        // come up later, so it is waited for.
        QVERIFY(waitUntil([&] { return qobject_cast<ChatPage *>(f.window->navigator().top()); }));
        auto *chat = qobject_cast<ChatPage *>(f.window->navigator().top());
        QCOMPARE(chat->channel().id(), f.general);
        // The search stays underneath with its results.
        f.window->navigator().pop();
        QCOMPARE(f.window->navigator().top(), f.page);
        QCOMPARE(f.page->results().size(), 1);
    }

    void ctrlKOpensTheSearchOnce()
    {
        SearchFixture f;
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *key = home->findChild<QShortcut *>(QStringLiteral("globalSearchShortcut"));
        QVERIFY(key);
        QCOMPARE(key->key(), QKeySequence(Qt::CTRL | Qt::Key_K));
        // The signal is sent by hand, so the test does not depend on keyboard focus; the key
        // sequence was compared separately.
        emit key->activated();
        QVERIFY(waitUntil([&] { return qobject_cast<GlobalSearchPage *>(f.window->navigator().top()); }));
        const int depth = f.window->navigator().depth();
        emit key->activated();
        // Leaves time for a second page to be pushed, which would show as a greater depth.
        QTest::qWait(50);
        QCOMPARE(f.window->navigator().depth(), depth);
    }
};

// The class with Q_OBJECT lives in this source file, so its generated .moc has to be included
// after it.
ZUNO_TEST_MAIN(TestGlobalSearch)
#include "tst_global_search.moc"
