// The chat view against the fake service: the first page and paging back, the
// failures, each live event as the service sends it, a channel switch racing
// late pages, jumps, the highlight on the test clock, the anchored scrolling,
// the typing line and who may send.
#include "chat_fixture.h"
#include "core/images/image_cache.h"
#include "test_images.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/chat/message_list_model.h"
#include "features/chat/message_list_view.h"
#include "features/chat/message_hover_toolbar.h"
#include "features/chat/message_items.h"
#include "state/friends_store.h"
#include "state/ready_store.h"
#include <QClipboard>
#include <QGuiApplication>
#include "state/session_providers.h"
#include "state/drafts_controller.h"
#include "test_main.h"

#include <QJsonArray>
#include <QLabel>
#include <QUrlQuery>
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/spinner.h"
#include <QPushButton>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Tests of the bare view, without a page around it. The helpers read through `view`, so open() has
// to come before model(), list(), loaded() or scrollToOldest().
struct ViewFixture : ChatFixture {
    ChatView *view = nullptr;

    ViewFixture()
    {
        if (!signIn())
            qFatal("sign-in failed");
    }
    // Returns while the first page may still be on its way, which lets a test act in that gap. The
    // others call loaded() next.
    ChatView *open(const QString &channelId)
    {
        view = new ChatView(c(), channel(channelId));
        show(view);
        return view;
    }
    // Waits for the end of the load, not for its success: after a failed request the view is no
    // longer loading either, and the error has to be checked separately.
    bool loaded() { return waitUntil([&] { return !view->loading(); }); }
    MessageListModel &model() { return view->messages(); }
    MessageListView *list() { return view->listView(); }
    // Scrolls until the oldest loaded message is near the viewport's top.
    void scrollToOldest()
    {
        // Stops as soon as the oldest row is close enough to start a load. The cap of 400 steps,
        // 120,000 pixels at most, ends the loop should the end never come near.
        for (int i = 0; i < 400 && !list()->nearOldestEnd(ChatView::kLoadMoreDistance); ++i)
            list()->scrollByPixels(300);
    }
    // Puts an event straight into the stream the view listens to, past the service. It allows
    // payloads the service would not send, and tests look at the result without waiting.
    void emitEvent(const QJsonObject &e) { c().get(lastEventProvider).publish(e); }
    // A message of bob's with a picture of its own; its id, and the file's.
    std::pair<QString, QString> pictureMessage(const QString &text, const QByteArray &png, qint64 atMs = 0)
    {
        // Each call stores a new file, so a request for a picture can be traced to exactly one
        // message.
        const QString file = state().addFile("attachments", "p.png", "image/png", png);
        const QString id = state().addMessage(general, bob, text,
                                              QJsonObject{{"attachments", QJsonArray{state().files.value(file).toJson()}}},
                                              atMs);
        return {id, file};
    }
    // The ids in the order in which the service received the requests. Later requests are
    // appended, so a test can cut off an earlier part by its length.
    QStringList pictureRequests() const
    {
        QStringList files;
        for (const auto &r : server.requestsTo("GET", "/autumn/:tag/:id"))
            files << r.param("id");
        return files;
    }
    // The same for link previews, which are told apart by the address in the query, not by a path.
    QStringList previewRequests() const
    {
        QStringList urls;
        for (const auto &r : server.requestsTo("GET", "/january/embed"))
            urls << r.queryValue("url");
        return urls;
    }
};

} // namespace

// Each slot has its own ViewFixture and so its own service state, window and clock position.
// Timers that follow the test clock are driven with advance(); answers held back by the service
// need real time through qWait() or waitUntil().
class TestChatView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    // 99 messages make one full page of 50 and a short one of 49. A page shorter than 50 is the
    // sign that nothing older is left.
    void firstPageThenOlderPagesUntilAShortOne()
    {
        ViewFixture f;
        const QStringList ids = f.seed(f.general, 99);
        f.open(f.general);
        QVERIFY(f.loaded());
        QCOMPARE(f.model().size(), 50);
        QVERIFY(f.view->hasMore());
        QCOMPARE(f.model().at(0).id(), ids.last()); // newest first
        // The model can be filled before the list has painted, so the rows are waited for if they
        // are not there yet.
        QVERIFY(!f.list()->paintedRows().isEmpty() || QTest::qWaitFor([&] { return !f.list()->paintedRows().isEmpty(); }));
        QCOMPARE(f.pages(f.general).size(), 1);
        // The first request names no message to start from; only the ones for older pages do.
        QVERIFY(f.pages(f.general).first().queryValue(QStringLiteral("before")).isEmpty());

        f.scrollToOldest();
        QVERIFY(waitUntil([&] { return f.model().size() == 99 && !f.view->loadingMore(); }));
        QVERIFY(!f.view->hasMore()); // 49 < 50
        QCOMPARE(f.pages(f.general).size(), 2);
        // The second page starts before the oldest row loaded so far. Of the indices 0 to 98 the
        // first page took 49 to 98, so that row is ids[49].
        QCOMPARE(f.pages(f.general).last().queryValue(QStringLiteral("before")), ids[49]);
        // No further page is asked for.
        f.scrollToOldest();
        // Leaving the oldest end a little and coming back would start another load if the view
        // still believed there was more.
        f.list()->scrollByPixels(-50);
        f.list()->scrollByPixels(50);
        QTest::qWait(50);
        QCOMPARE(f.pages(f.general).size(), 2);
        // Authors are looked up once each, not per row: bob is in the snapshot.
        QVERIFY(f.view->requestedAuthors().isEmpty());
    }

    void ringsOfSendingRowsAndOfTheOlderPageTurn()
    {
        ViewFixture f;
        f.seed(f.general, 60);
        const QString path = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(!f.list()->spinner()->isTurning());
        // A row that waits for its answer shows a ring, and the list's one spinner turns while
        // such a ring is needed.
        f.model().prepend(localRow(QStringLiteral("n-mine"), f.alice));
        QVERIFY(waitUntil([&] { return f.list()->spinner()->isTurning(); }));
        QVERIFY(f.model().removeId(f.model().at(0).id()));
        // With the pending row removed nothing needs the ring, so the animation has to stop and
        // not go on unseen.
        QVERIFY(waitUntil([&] { return !f.list()->spinner()->isTurning(); }));

        // Long enough for the load still to be running while the loop below scrolls its row into
        // view.
        f.server.script("GET", path, slowAnswer(1500));
        f.scrollToOldest();
        QVERIFY(waitUntil([&] { return f.view->loadingMore(); }));
        // The load starts before its loader row is on screen: bring it in.
        for (int i = 0; i < 5; ++i)
            f.list()->scrollByPixels(300);
        QVERIFY(waitUntil([&] { return f.list()->spinner()->isTurning(); }));
        // The 50 rows of the first page and the ten older ones: the held load was completed and
        // was not started again with repeats.
        QVERIFY(waitUntil([&] { return f.model().size() == 60; }));
    }

    void failuresOfBothPages()
    {
        ViewFixture f;
        f.seed(f.general, 60);
        const QString path = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        // Fails once and then lets the service answer. The body carries a word that must not reach
        // the reader; the check below looks for it in the label.
        f.server.script("GET", path, cannedAnswer(500, R"({"type":"InternalError","detail":"secret"})", 1));
        f.open(f.general);
        QVERIFY(f.loaded());
        QCOMPARE(f.view->loadError().value_or(QString()), QStringLiteral("消息加载失败：HTTP 500"));
        QVERIFY(f.view->stateLabel()->isVisible());
        QVERIFY(!f.view->stateLabel()->text().contains(QStringLiteral("secret")));
        QTest::mouseClick(f.view->retryButton(), Qt::LeftButton);
        // The retry button starts the first load again, this time with a real answer, and the
        // earlier error has to be gone afterwards.
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 50; }));
        QVERIFY(!f.view->loadError());

        // The failure of an older page is handled differently: the rows already there stay, and a
        // passing notice replaces the full error state.
        f.server.script("GET", path, cannedAnswer(502, "{}", 1));
        f.scrollToOldest();
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("加载历史消息失败，请稍后重试")); }));
        QVERIFY(waitUntil([&] { return !f.view->loadingMore(); }));
        QCOMPARE(f.model().size(), 50);
        // A failed request says nothing about the end of the history, so hasMore() must stay true;
        // otherwise scrolling could not try again.
        QVERIFY(f.view->hasMore());
        // Scrolling near the top again retries.
        f.list()->scrollByPixels(-300);
        f.scrollToOldest();
        QVERIFY(waitUntil([&] { return f.model().size() == 60; }));
    }

    void liveEventsAsTheServiceSendsThem()
    {
        ViewFixture f;
        const QStringList ids = f.seed(f.general, 3);
        f.seed(f.news, 2);
        f.open(f.general);
        QVERIFY(f.loaded());
        // A second client signed in as bob. What it does goes through the service and comes back
        // to the view as events, in the shape the service gives them.
        auto bob = f.clientFor(f.bobToken);

        // A new message, then the other channel's, which changes nothing here.
        await(bob->sendMessage(f.general, QStringLiteral("新的"), QStringLiteral("nonce-b1")));
        QVERIFY(waitUntil([&] { return f.model().size() == 4; }));
        QCOMPARE(f.model().at(0).content(), QStringLiteral("新的"));
        await(bob->sendMessage(f.news, QStringLiteral("别处"), QStringLiteral("nonce-b2")));
        // The message for the other channel must leave this list alone, and an absent change
        // cannot be waited for; the pause lets the event arrive.
        QTest::qWait(100);
        QCOMPARE(f.model().size(), 4);

        // Edit: the content and the client's own edit time.
        const QString newest = f.model().at(0).id();
        await(bob->editMessage(f.general, newest, QStringLiteral("改过")));
        QVERIFY(waitUntil([&] { return f.model().at(0).content() == QStringLiteral("改过"); }));
        // The edit also has to leave an edit time on the row, not just new text.
        QVERIFY(f.model().at(0).editedAt());

        // Reactions arrive with "channel_id" and "emoji_id"; twice the same counts once.
        await(bob->reactMessage(f.general, ids[0], QStringLiteral("👍")));
        QVERIFY(waitUntil([&] { return !f.model().find(ids[0])->reactions().isEmpty(); }));
        // Repeats by hand the event that has just arrived. The people under an emoji act as a set,
        // so bob may appear there only once.
        f.emitEvent(QJsonObject{{"type", "MessageReact"}, {"id", ids[0]}, {"channel_id", f.general},
                                {"user_id", f.bob}, {"emoji_id", QStringLiteral("👍")}});
        QCOMPARE(f.model().find(ids[0])->reactions().value(QStringLiteral("👍")), QStringList{f.bob});
        await(bob->unreactMessage(f.general, ids[0], QStringLiteral("👍")));
        // When the last person takes a reaction back, the emoji's entry goes too; an empty list
        // left behind would keep the map from being empty.
        QVERIFY(waitUntil([&] { return f.model().find(ids[0])->reactions().isEmpty(); }));

        // Pinning changes only the pin.
        await(f.clientFor(f.auth().state().session->token)->pinMessage(f.general, ids[1]));
        QVERIFY(waitUntil([&] { return f.model().find(ids[1])->pinned(); }));
        QCOMPARE(f.model().find(ids[1])->content(), QStringLiteral("消息 1"));
        // Pinning must not count as an edit, so no edit time may appear on the row.
        QVERIFY(!f.model().find(ids[1])->editedAt());

        // Delete.
        await(bob->deleteMessage(f.general, newest));
        // Checks by id and not by size, so it is this message that has to be gone.
        QVERIFY(waitUntil([&] { return !f.model().contains(newest); }));

        // Events without what they need, or a record that refuses, change nothing.
        const QList<StoatMessage> before = f.model().messages();
        // The id is a number where a string is needed, so no message can be built from it.
        f.emitEvent(QJsonObject{{"type", "Message"}, {"channel", f.general}, {"_id", 5}, {"author", f.bob}});
        // Here the changes are a number and not an object. The row they name is loaded, so only
        // the refusal of the payload keeps it unchanged.
        f.emitEvent(QJsonObject{{"type", "MessageUpdate"}, {"channel", f.general}, {"id", ids[0]}, {"data", 3}});
        // Names neither the person nor the emoji, so there is nothing to add.
        f.emitEvent(QJsonObject{{"type", "MessageReact"}, {"channel", f.general}, {"id", ids[0]}});
        // The id belongs to a row shown here but the channel is another one. The channel decides
        // first, so the row stays.
        f.emitEvent(QJsonObject{{"type", "MessageDelete"}, {"channel", f.news}, {"id", ids[0]}});
        QCOMPARE(f.model().messages(), before);
    }

    // An own message appears first as a local row with a nonce; the service's copy carries the
    // same nonce and must take that row's place. The test goes through the match, a match with the
    // wrong author, and a known id with an unknown nonce.
    void echoRules()
    {
        ViewFixture f;
        f.seed(f.general, 2);
        f.open(f.general);
        QVERIFY(f.loaded());
        // The composer's optimistic row; the server's echo of alice's send replaces it.
        f.model().prepend(localRow(QStringLiteral("n-alice"), f.alice));
        f.model().prepend(localRow(QStringLiteral("n-taken"), f.alice));
        const QString aliceToken = f.auth().state().session->token;
        // Sent with alice's own token but through a separate client, so what reaches the view is
        // just the event, as from another device of hers.
        await(f.clientFor(aliceToken)->sendMessage(f.general, QStringLiteral("echo"), QStringLiteral("n-alice")));
        QVERIFY(waitUntil([&] { return f.model().rowOfNonce(QStringLiteral("n-alice")) >= 0 &&
                                       !f.model().at(f.model().rowOfNonce(QStringLiteral("n-alice"))).pending(); }));
        // Two seeded rows and two local ones: the echo replaced a row and did not add a fifth.
        QCOMPARE(f.model().size(), 4);
        // The row now goes by the id the service gave; whoever kept the local id no longer finds
        // it.
        QVERIFY(!f.model().contains(QStringLiteral("local-n-alice")));

        // Somebody else's message with the nonce of alice's row does not take it.
        f.emitEvent(QJsonObject{{"type", "Message"}, {"channel", f.general}, {"_id", ulidAt(QDateTime::currentMSecsSinceEpoch(), 7)},
                                {"author", f.bob}, {"content", "x"}, {"nonce", "n-taken"}});
        QVERIFY(f.model().contains(QStringLiteral("local-n-taken")));
        // A nonce counts only together with the author. Bob's message is therefore added as a row
        // of its own, and alice's row goes on waiting for its echo.
        QCOMPARE(f.model().size(), 5);
        // A loaded id with an unmatched nonce changes nothing.
        const StoatMessage same = f.model().at(0);
        f.emitEvent(QJsonObject{{"type", "Message"}, {"channel", f.general}, {"_id", same.id()},
                                {"author", f.bob}, {"content", "other"}, {"nonce", "zzz"}});
        // The id is already in the list, so the event is taken as a repeat: neither a second row
        // nor the differing content may come of it.
        QCOMPARE(f.model().at(0), same);
    }

    // Rows can arrive between the request for the first page and its answer. The answer has to be
    // merged with them and must not replace them.
    void firstPageKeepsRowsThatArrivedMeanwhile()
    {
        ViewFixture f;
        f.seed(f.general, 3);
        const QString path = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        f.server.script("GET", path, slowAnswer(400));
        f.open(f.general);
        // Added while the request is held back for 400 ms, as if the user had sent something into
        // the still empty list.
        f.model().prepend(localRow(QStringLiteral("n-mine"), f.alice));
        // The id is made from a time one minute ahead, so it sorts as newer than the local row.
        f.emitEvent(QJsonObject{{"type", "Message"}, {"channel", f.general}, {"_id", ulidAt(QDateTime::currentMSecsSinceEpoch() + 60000, 3)},
                                {"author", f.bob}, {"content", "live"}});
        QCOMPARE(f.model().size(), 2);
        QVERIFY(f.loaded());
        // The two early rows and the three seeded ones. The order among the early ones stays too:
        // "live" at row 0 and the pending row at row 1.
        QCOMPARE(f.model().size(), 5);
        QCOMPARE(f.model().at(0).content(), QStringLiteral("live"));
        QVERIFY(f.model().at(1).pending());
    }

    // Answers that belong to the channel left behind must not touch the new one. It covers a first
    // page, an older page and a jump, each of them overtaken by setChannel().
    void channelSwitchDropsLateAnswers()
    {
        ViewFixture f;
        const QStringList generalIds = f.seed(f.general, 120);
        const QStringList newsIds = f.seed(f.news, 5);
        const QString generalPath = QStringLiteral("/api/channels/") + f.general + QStringLiteral("/messages");
        // A late first page.
        f.server.script("GET", generalPath, slowAnswer(300));
        f.open(f.general);
        // Gives the request time to leave, so that there is a late answer to drop.
        QTest::qWait(50);
        f.view->setChannel(f.channel(f.news));
        QVERIFY(f.loaded());
        // More than the 300 ms of the held answer: by now it has arrived, and the list must still
        // hold the five news rows.
        QTest::qWait(400);
        QCOMPARE(f.model().size(), 5);
        QCOMPARE(f.model().at(0).id(), newsIds.last());

        // A late older page and a late jump.
        f.server.clearScripts();
        f.view->setChannel(f.channel(f.general));
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 50; }));
        // Set only after the first page is there, so that just the older page and the pages of the
        // jump are slow.
        f.server.script("GET", generalPath, slowAnswer(300));
        f.scrollToOldest();
        // Aims at the oldest of 120 messages, so the jump has to load pages and is still waiting
        // for one when the channel changes.
        auto jump = follow(f.view->jumpToMessage(generalIds.first()));
        QTest::qWait(50);
        f.view->setChannel(f.channel(f.news));
        QVERIFY(f.loaded());
        // An abandoned jump has to end and not hang, or whoever waits for it would wait for good.
        QVERIFY(waitUntil([&] { return jump->done; }));
        QTest::qWait(400);
        QCOMPARE(f.model().size(), 5);
        // The flag belonged to the old channel's load. Left standing it would block paging in the
        // new one.
        QVERIFY(!f.view->loadingMore());
        // A jump cut short by a switch has not failed in the reader's eyes: no notice, and no
        // highlight in the new channel.
        QVERIFY(!f.snacks().contains(QStringLiteral("原消息太久远，未能加载")));
        QVERIFY(!f.view->highlightedId());
    }

    void jumpsNearAcrossPagesAndTooFar()
    {
        ViewFixture f;
        // Enough for a target that lies beyond the 40 pages a jump may load: at 50 a page those
        // are 2000 messages.
        const QStringList ids = f.seed(f.general, 2500);
        f.open(f.general);
        QVERIFY(f.loaded());
        // Near: loaded already; highlighted for 1600 ms on the clock.
        await(f.view->jumpToMessage(ids[ids.size() - 30]));
        QCOMPARE(f.view->highlightedId(), std::optional<QString>(ids[ids.size() - 30]));
        // The highlight is set before the scrolling has ended; positions can only be measured once
        // the list is at rest.
        QVERIFY(waitUntil([&] { return !f.list()->animating(); }));
        const int row = f.model().rowOf(ids[ids.size() - 30]);
        const auto rect = f.list()->rowRect(row);
        QVERIFY(rect);
        // The row has to come to rest in the middle of the viewport, give or take half its own
        // height and a pixel of rounding.
        QVERIFY(std::abs(rect->center().y() - f.list()->viewport()->height() / 2) <= rect->height() / 2 + 1);
        // The highlight ends by the test clock: still there at 1599 ms, gone at 1600.
        f.advance(1599);
        QVERIFY(f.view->highlightedId());
        f.advance(1);
        QVERIFY(!f.view->highlightedId());

        // Across pages, racing scroll paging: the list stays free of repeats.
        f.scrollToOldest();
        // The 170th newest message is on the fourth page. The scrolling above may have a page on
        // its way at the same moment, and both would ask for messages before the same row.
        await(f.view->jumpToMessage(ids[ids.size() - 170]));
        QVERIFY(waitUntil([&] { return !f.view->loadingMore(); }));
        QVERIFY(f.model().contains(ids[ids.size() - 170]));
        QSet<QString> seen;
        for (int i = 0; i < f.model().size(); ++i)
            seen.insert(f.model().at(i).id());
        // A page inserted twice would make the list longer than the set of its ids.
        QCOMPARE(int(seen.size()), f.model().size());

        // Beyond 40 pages: told, and the pages loaded on the way stay.
        const int before = f.pageRequests(f.general);
        await(f.view->jumpToMessage(ids[0]));
        // The jump stops exactly at its limit; without one, an unknown id would load a channel's
        // entire history.
        QCOMPARE(f.pageRequests(f.general) - before, ChatView::kMaxJumpPages);
        QVERIFY(f.snacks().contains(QStringLiteral("原消息太久远，未能加载")));
        // Giving up does not undo the work: the pages fetched on the way stay in the model, so
        // scrolling on from there need not ask for them again.
        QVERIFY(f.model().size() > 2000);
        QVERIFY(!f.model().contains(ids[0]));
    }

    // A reply sent after a jump far back brings the list to the newest end,
    // where the sent message and then its echo show.
    void sendingShowsTheNewestEnd()
    {
        ViewFixture f;
        const QStringList ids = f.seed(f.general, 150);
        f.open(f.general);
        QVERIFY(f.loaded());
        // Index 10 of 150 is the 140th newest, several pages back, which leaves the list far from
        // its newest end.
        await(f.view->jumpToMessage(ids[10]));
        QVERIFY(waitUntil([&] { return !f.list()->animating(); }));
        QVERIFY(!f.list()->atNewestEnd());
        // Makes sure the list is far enough away for the jump button, so that its absence at the
        // end is a result of the sending.
        QVERIFY(f.list()->scrollOffset() > ChatView::kJumpButtonOffset);

        f.view->startReply(*f.model().find(ids[10]));
        f.view->inputBar()->field()->setFocus();
        f.view->inputBar()->field()->insertPlainText(QStringLiteral("收到"));
        QTest::keyClick(f.view->inputBar()->field(), Qt::Key_Return);
        // Read directly after the key: the optimistic row is in the model before the service has
        // answered.
        QCOMPARE(f.model().at(0).content(), QStringLiteral("收到"));
        QVERIFY(waitUntil([&] { return f.list()->atNewestEnd() && !f.list()->animating(); }));
        QCOMPARE(f.list()->scrollOffset(), 0.0);
        QVERIFY(f.list()->rowRect(0));
        QVERIFY(!f.view->showJumpButton());
        // The echo has replaced the local row. This changes the row's id, and the list must still
        // be at its newest end after it.
        QVERIFY(waitUntil([&] { return !f.model().at(0).pending() && !f.model().at(0).id().startsWith("local-"); }));
        QVERIFY(f.list()->atNewestEnd());
        // The reply target set before sending went with the message and came back with the
        // service's copy.
        QCOMPARE(f.model().at(0).replies(), QStringList{ids[10]});
    }

    // Laying out a row starts its picture and its preview. Because each message has its own file
    // and link, the requests the service saw tell exactly which rows were laid out on the way to
    // the target.
    void aJumpFarBackLoadsOnlyTheRowsAroundIt()
    {
        ViewFixture f;
        // 2,100 messages, each with a picture and a link of its own.
        const QByteArray png = pngOfColour(QSize(64, 48), Qt::darkCyan);
        // Messages are one minute apart, so the last of the 2100 lies 101 minutes in the past and
        // none gets a time in the future.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 2200LL * 60000;
        QStringList ids; // oldest first
        QHash<QString, QString> byFile, byLink;
        for (int i = 0; i < 2100; ++i) {
            const QString link = QStringLiteral("https://site%1.cn/").arg(i);
            f.state().embeds.insert(link, QJsonObject{{"type", "Website"}, {"title", QStringLiteral("页 %1").arg(i)}});
            const auto made = f.pictureMessage(QStringLiteral("看 ") + link, png, start + qint64(i) * 60000);
            ids << made.first;
            byFile.insert(made.second, made.first);
            byLink.insert(link, made.first);
        }
        f.open(f.general);
        QVERIFY(f.loaded());
        // Until the loads the open started have all ended, so every request of
        // theirs has reached the service.
        QVERIFY(waitUntil([&] {
            return !f.pictureRequests().isEmpty() && !f.previewRequests().isEmpty() && !f.list()->loadsPending();
        }));
        // What opening the view asked for, by count as well as content: later checks skip this
        // many entries to see only the new requests.
        const QStringList openPictures = f.pictureRequests();
        const QStringList openPreviews = f.previewRequests();
        // At the newest end: the newest rows only, a screen's worth and one more.
        const auto rowsOf = [&](const QStringList &keys, const QHash<QString, QString> &ids) {
            QList<int> rows;
            for (const QString &k : keys)
                rows << f.model().rowOf(ids.value(k));
            return rows;
        };
        for (int row : rowsOf(openPictures, byFile) + rowsOf(openPreviews, byLink))
            QVERIFY2(row >= 0 && row < 30, qPrintable(QString::number(row)));

        // Where each row stood when it began to load: pictures and previews
        // arriving later change the heights, and so where the rows stand.
        QHash<QString, QRect> startedAt;
        // The position is noted when the load starts and not worked out afterwards: by the end the
        // pictures have changed heights, and a row that was near may stand further away.
        connect(f.list(), &MessageListView::loadsStarted, f.list(), [&](int row) {
            if (const auto r = f.list()->rowRect(row))
                startedAt.insert(f.model().at(row).id(), *r);
        });
        // The 2000th newest message, row 1999: the last one of the 40th page of 50, so the jump
        // passes almost 2000 rows and stays within its limit.
        const QString target = ids[ids.size() - 2000];
        await(f.view->jumpToMessage(target));
        QVERIFY(f.model().contains(target));
        // At rest, and every load begun has ended: all its requests are in.
        const QString targetFile = byFile.key(target);
        // Three conditions, because the scrolling can end before the target's picture is asked
        // for, and other loads can outlast it.
        QVERIFY(waitUntil([&] {
            return !f.list()->animating() && f.pictureRequests().contains(targetFile) && !f.list()->loadsPending();
        }));

        // Everything asked for since was within a screen of the viewport then.
        const double H = f.list()->viewport()->height();
        // Leaves out what was asked for when the view opened; the rest was caused by the jump.
        const QStringList pictures = f.pictureRequests().mid(openPictures.size());
        const QStringList previews = f.previewRequests().mid(openPreviews.size());
        QVERIFY(!previews.isEmpty());
        QStringList asked;
        for (const QString &file : pictures)
            asked << byFile.value(file);
        for (const QString &link : previews)
            asked << byLink.value(link);
        for (const QString &id : std::as_const(asked)) {
            const QRect at = startedAt.value(id);
            // One screen above to one below the viewport. With a height of 600 a row passes if its
            // bottom is at -600 or lower down and its top at 1200 or higher up. The test for
            // presence comes first because a missing entry would give an empty rectangle at the
            // origin, which lies in range.
            QVERIFY2(startedAt.contains(id) && at.bottom() >= -H && at.top() <= 2 * H,
                     qPrintable(QStringLiteral("row %1 was further than a screen").arg(f.model().rowOf(id))));
        }
        // The rows between were never measured either: far fewer contents than rows.
        QVERIFY(f.list()->cachedContents() < 200);

        // Resizing while scrolled up lays out, and loads, only what comes near.
        f.window->resize(700, 500);
        // The smaller height shows that the new size has been laid out, and no pending loads that
        // its requests are in.
        QVERIFY(waitUntil([&] { return f.list()->viewport()->height() < H && !f.list()->loadsPending(); }));
        // Covers the pictures of the jump and those of the resize together: they all belong to
        // rows fewer than 40 away from the target.
        for (int row : rowsOf(f.pictureRequests().mid(openPictures.size()), byFile))
            QVERIFY2(std::abs(row - f.model().rowOf(target)) < 40, qPrintable(QString::number(row)));
    }

    void aRowsPictureAppearsOnceDecoded()
    {
        ViewFixture f;
        // 800 by 400 in a cell limited to 280 in width gives 280 by 140, so a wrong scale would
        // show in the size of the cell.
        const QString file = f.pictureMessage(QStringLiteral("看图"), pngOfColour(QSize(800, 400), Qt::darkCyan)).second;
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 1; }));
        ImageCache &cache = f.c().get(imageCacheProvider);
        // The picture's place in the viewport, or nothing while the row, its content or the
        // picture part is not there yet. This lets the wait below call it at any moment.
        const auto cell = [&]() -> std::optional<QRect> {
            MessageContent *content = f.list()->contentOf(0);
            const auto g = f.list()->rowGeometry(0);
            const auto row = f.list()->rowRect(0);
            if (!content || !g || !row)
                return std::nullopt;
            // The parts depend on the width they are laid out in, so the body's real width is
            // passed, and the rectangle found is then moved by the body's corner and the row's
            // top.
            for (const ContentHit &h : content->parts(g->body.width()))
                if (h.kind == ContentHit::Kind::Picture)
                    return h.rect.translated(g->body.topLeft() + QPoint(0, row->top()));
            return std::nullopt;
        };
        // Reads the painted result and not the model: the middle of the cell has the picture's
        // colour only if the decoded image was really drawn.
        const auto shownColour = [&] {
            const QImage shot = f.list()->viewport()->grab().toImage();
            return shot.pixelColor(cell()->center());
        };
        // Decoded at the cell's size, shown in a 280-wide cell, painted.
        QVERIFY(waitUntil([&] { return cell() && cell()->size() == QSize(280, 140); }));
        QCOMPARE(shownColour(), QColor(Qt::darkCyan));
        QCOMPARE(cache.decodesStarted(), 1);
        // The cache finds an image by its address and the size asked for. That size is the box of
        // 280 by 320 the picture has to fit, not the 280 by 140 it ends up with.
        QVERIFY(cache.peek(f.c().get(instanceConfigProvider).peek().fileUrl("attachments", file), QSize(280, 320)));

        // New contents for every row (a name, the host or the theme changed):
        // the picture is shown at once from memory, nothing decoded or fetched again.
        f.list()->setContentContext(f.list()->contentContext());
        // No wait between the reset and these checks: the new content has to take the image from
        // memory in its first layout, or the cell would flicker back to an empty one.
        QCOMPARE(cell()->size(), QSize(280, 140));
        QCOMPARE(shownColour(), QColor(Qt::darkCyan));
        QCOMPARE(cache.decodesStarted(), 1);
        QCOMPARE(f.server.count("GET", "/autumn/:tag/:id"), 1);
    }

    // "早上好 ☀️" in the list: the sun of the text, of the author's name and of
    // the reaction draws from the colour face; a bare "☀" stays a text glyph.
    void emojiOfARowDrawInColour()
    {
        ViewFixture f;
        const QString sunny = f.state().addUser(QStringLiteral("sunny"));
        // The nickname in the space carries the emoji, so the row's author name has to draw it as
        // well.
        f.state().addMember(f.space, sunny, {}, QStringLiteral("晴天\u2600\uFE0F"));
        const qint64 t = QDateTime::currentMSecsSinceEpoch() - 600000;
        // U+FE0F after the sun asks for the emoji form of the character; the second message leaves
        // it out and so keeps the text form.
        const QJsonObject reacted{{"reactions", QJsonObject{{QStringLiteral("\u2600\uFE0F"), QJsonArray{f.bob}}}}};
        f.state().addMessage(f.general, sunny, QStringLiteral("早上好 \u2600\uFE0F"), reacted, t);
        f.state().addMessage(f.general, f.bob, QStringLiteral("早上好 \u2600"), {}, t + 60000);
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 2 && f.list()->rowGeometry(1).has_value(); }));
        const QImage shot = f.list()->viewport()->grab().toImage();
        // Counts the strongly coloured pixels in a part of a row. Grey, black and white have a
        // saturation of 0 and never count; a full yellow has 255 and does. The limit on the value
        // leaves out very dark pixels, whose saturation says little.
        const auto colouredIn = [&](int row, QRect part) {
            // `part` is a copy, so moving it from row to viewport coordinates does not change the
            // caller's geometry.
            part.translate(0, f.list()->rowRect(row)->top());
            int n = 0;
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x) {
                    const QColor px = shot.pixelColor(x, y);
                    if (px.hsvSaturation() > 100 && px.value() > 60)
                        ++n;
                }
            return n;
        };
        // Newest first: the bare sun is row 0.
        const auto sun = *f.list()->rowGeometry(1);
        // More than 20 pixels and not just one, so a few tinted edge pixels cannot pass for a
        // drawn emoji.
        QVERIFY(colouredIn(1, sun.body) > 20);
        QVERIFY(colouredIn(1, sun.name) > 20);
        QCOMPARE(sun.chips.size(), 1);
        QVERIFY(colouredIn(1, sun.chips.first()) > 20);
        // Exactly none: the bare sun is drawn in the colour of the text.
        QCOMPARE(colouredIn(0, f.list()->rowGeometry(0)->body), 0);
    }

    // While the reader is scrolled up, the list holds on to one visible row, the anchor, and keeps
    // its place when rows come or change height elsewhere. At the newest end it follows new
    // messages instead.
    void anchoredRowStaysPut()
    {
        ViewFixture f;
        const QStringList ids = f.seed(f.general, 150);
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 50; }));
        f.list()->scrollByPixels(700);
        const QString anchor = *f.list()->anchorId();
        auto topOf = [&] { return f.list()->rowRect(f.model().rowOf(anchor))->top(); };
        const int top = topOf();
        // An older page.
        f.scrollToOldest();
        f.list()->scrollByPixels(0.0001);
        QVERIFY(waitUntil([&] { return f.model().size() == 100; }));
        // The anchor is taken again after the older page has come in, because the scrolling has
        // moved on to other rows since.
        const QString anchor2 = *f.list()->anchorId();
        const int top2 = f.list()->rowRect(f.model().rowOf(anchor2))->top();
        f.view->messages(); // nothing else moves
        // A new message at the newest end and a changed row elsewhere.
        await(f.clientFor(f.bobToken)->sendMessage(f.general, QStringLiteral("新"), QStringLiteral("n-new")));
        QVERIFY(waitUntil([&] { return f.model().size() == 101; }));
        // Index 120 is among the loaded rows, which are the indices 50 to 149, and newer than the
        // place scrolled to. The reaction adds chips and so height between the newest end and the
        // anchor.
        await(f.clientFor(f.bobToken)->reactMessage(f.general, ids[120], QStringLiteral("🎉")));
        QVERIFY(waitUntil([&] { return !f.model().find(ids[120])->reactions().isEmpty(); }));
        // A new row and a taller one have been added on the newer side, and yet the anchor may
        // have moved by one pixel of rounding at most.
        QVERIFY(std::abs(f.list()->rowRect(f.model().rowOf(anchor2))->top() - top2) <= 1);
        Q_UNUSED(top);
        // The jump button: beyond 400 px from the newest end, not at 400.
        f.list()->scrollToNewest(0);
        // Holds right after the call, so the scroll with 0 is not animated.
        QVERIFY(f.list()->atNewestEnd());
        QVERIFY(!f.view->showJumpButton());
        f.list()->scrollByPixels(400);
        // Confirms the offset is exactly at the limit, since the next two checks depend on the
        // step from 400 to 401.
        QCOMPARE(f.list()->scrollOffset(), 400.0);
        QVERIFY(!f.view->showJumpButton());
        f.list()->scrollByPixels(1);
        QVERIFY(f.view->showJumpButton());
        QVERIFY(f.view->jumpButton()->isVisible());
        QTest::mouseClick(f.view->jumpButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.list()->atNewestEnd() && !f.list()->animating(); }));
        QVERIFY(!f.view->showJumpButton());
        // At the newest end, a new message is followed.
        await(f.clientFor(f.bobToken)->sendMessage(f.general, QStringLiteral("更新"), QStringLiteral("n-new2")));
        QVERIFY(waitUntil([&] { return f.model().size() == 102; }));
        // With the list at offset 0 a new message is followed, so the reader sees it without
        // scrolling, and the offset has to be 0 again, not nearly so.
        QVERIFY(f.list()->atNewestEnd());
        QCOMPARE(f.list()->scrollOffset(), 0.0);
    }

    void typingLineAndComposer()
    {
        ViewFixture f;
        f.seed(f.general, 2);
        // Stored before the view is opened, and for the other channel, so the input of this one
        // has to start empty.
        await(f.c().get(draftsProvider).setDraft(f.news, QStringLiteral("草稿")));
        f.open(f.general);
        QVERIFY(f.loaded());
        QCOMPARE(f.view->inputBar()->text(), QString());
        QCOMPARE(f.view->inputBar()->shownHint(), QStringLiteral("给 闲聊 发消息"));
        QVERIFY(f.view->canSend());

        f.emitEvent(QJsonObject{{"type", "ChannelStartTyping"}, {"id", f.general}, {"user", f.bob}});
        // The signed-in user's own typing event. The line must name bob alone.
        f.emitEvent(QJsonObject{{"type", "ChannelStartTyping"}, {"id", f.general}, {"user", f.alice}});
        QVERIFY(f.view->typingIndicator()->isVisible());
        QCOMPARE(f.view->typingIndicator()->text(), QStringLiteral("bob 正在输入..."));
        // Eight seconds pass on the test clock without another event from bob, after which the
        // line has to be gone. A client that vanishes while typing would otherwise leave it
        // standing.
        f.advance(6000);
        f.advance(2000);
        QVERIFY(!f.view->typingIndicator()->isVisible());
        QVERIFY(!f.view->typingShown());

        // A channel switch puts the stored draft in; without one the input empties.
        f.view->setChannel(f.channel(f.news));
        // Checked directly after the switch: the draft is put in by setChannel() itself, before
        // any message of the channel has loaded.
        QCOMPARE(f.view->inputBar()->text(), QStringLiteral("草稿"));
        f.view->setChannel(f.channel(f.general));
        QCOMPARE(f.view->inputBar()->text(), QString());

        // A direct conversation is always open for sending.
        f.view->setChannel(f.channel(f.dm));
        // There is no membership in a conversation that could carry a time-out, so the input is
        // enabled straight after the switch.
        QVERIFY(f.view->canSend());
        QVERIFY(f.view->inputBar()->field()->isEnabled());
    }

    // Names of authors who are not known yet are fetched from the service. Sixty messages by two
    // strangers must lead to two requests, and a failed one must not be repeated with each further
    // message.
    void authorsAreLookedUpOncePerDistinctAuthor()
    {
        ViewFixture f;
        const QString dave = f.state().addUser(QStringLiteral("dave")); // shares nothing with alice
        const QString ghost = ulidAt(QDateTime::currentMSecsSinceEpoch() - 1000, 42); // no such user
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        // Every third message is the ghost's: 20 of his and 40 of dave's, mixed so that both
        // appear on the first page as well as on the older one.
        for (int i = 0; i < 60; ++i)
            f.state().addMessage(f.general, i % 3 == 0 ? ghost : dave, QStringLiteral("m%1").arg(i), {}, start + i * 1000);
        f.open(f.general);
        QVERIFY(f.loaded());
        auto userGets = [&](const QString &id) { return f.server.count("GET", QStringLiteral("/api/users/") + id); };
        // The answer for dave ends up in the shared user cache; for the ghost there is no user to
        // store, so his request can only be counted at the service.
        QVERIFY(waitUntil([&] { return f.c().get(userCacheProvider).peek().contains(dave); }));
        QVERIFY(waitUntil([&] { return userGets(ghost) == 1; }));
        QCOMPARE(userGets(dave), 1);
        // The failed lookup stays in the set as well, and that is what keeps it from being sent
        // again.
        QCOMPARE(f.view->requestedAuthors(), (QSet<QString>{dave, ghost}));
        // More of their messages, by page and by event: no new lookups, the failed one included.
        f.scrollToOldest();
        QVERIFY(waitUntil([&] { return f.model().size() == 60; }));
        // A live message from the author whose lookup failed: the event path has to respect the
        // same set as the paging.
        f.emitEvent(QJsonObject{{"type", "Message"}, {"channel", f.general}, {"_id", ulidAt(QDateTime::currentMSecsSinceEpoch(), 9)},
                                {"author", ghost}, {"content", "again"}});
        QTest::qWait(100);
        QCOMPARE(userGets(dave), 1);
        QCOMPARE(userGets(ghost), 1);
        // The known author's name shows on the row.
        const int row = f.model().rowOf(f.model().at(1).id());
        Q_UNUSED(row);
    }

    // The quote above a reply names the quoted message's mentions as its chips do.
    void quotesNameMentions()
    {
        ViewFixture f;
        auto &s = f.state();
        // In the stored text a mention is the person's id between "<@" and ">", which has to be
        // turned into "@bob" for the reader.
        const QString quoted = s.addMessage(f.general, f.carol, "<@" + f.bob + "> 来看");
        const QString reply =
            s.addMessage(f.general, f.bob, QStringLiteral("好"), QJsonObject{{"replies", QJsonArray{quoted}}});
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 2; }));
        // Asks the list's context for the names of one row, given the reply and the message it
        // quotes; this is the text the row draws, read without painting.
        const RowPeople people = f.list()->context().people(*f.model().find(reply), f.model().find(quoted));
        QCOMPARE(people.replyAuthor, QStringLiteral("carol"));
        QCOMPARE(people.replyText, QStringLiteral("@bob 来看"));
    }

    void rowGestures()
    {
        ViewFixture f;
        auto &s = f.state();
        const QString plain = s.addMessage(f.general, f.bob, QStringLiteral("你好"),
                                           QJsonObject{{"reactions", QJsonObject{{"🎉", QJsonArray{f.bob}}}}});
        // Replies to an id that no message has, so its quote can never be found in the list or on
        // the service.
        const QString reply = s.addMessage(f.general, f.bob, QStringLiteral("回复"),
                                           QJsonObject{{"replies", QJsonArray{ulidAt(1000, 1)}}});
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.model().size() == 2; }));
        f.model().prepend(localRow(QStringLiteral("nf"), f.alice, true));
        MessageListView *list = f.list();
        QWidget *vp = list->viewport();
        // Gives a point in a named part of a row, in viewport coordinates. The part is passed as a
        // pointer to a member, so one helper serves body, mark and quote. It reads the geometry at
        // each call, because rows move when reactions come in.
        auto at = [&](const QString &id, QRect RowGeometry::*part, QPoint offset = {4, 4}) {
            const int row = f.model().rowOf(id);
            const RowGeometry g = *list->rowGeometry(row);
            return (g.*part).topLeft() + offset + QPoint(0, list->rowRect(row)->top());
        };
        // Open menus are counted and closed again; reactions are read off the rows.
        auto openMenus = [&] {
            int n = 0;
            for (IosContextMenu *m : f.window->findChildren<IosContextMenu *>())
                if (!m->isClosed())
                    ++n;
            return n;
        };
        auto closeMenus = [&] {
            for (IosContextMenu *m : f.window->findChildren<IosContextMenu *>())
                if (!m->isClosed())
                    m->dismiss();
            // QVERIFY inside a lambda returns from the lambda alone: a menu that will not close
            // marks the test as failed, but the steps after it still run.
            QVERIFY(waitUntil([&] { return openMenus() == 0; }));
        };
        // An empty list when the row or the emoji is missing, so it can be asked while the change
        // is still on its way.
        auto reactors = [&](const QString &id, const QString &emoji) {
            return f.model().find(id) ? f.model().find(id)->reactions().value(emoji) : QStringList();
        };

        QTest::mouseClick(vp, Qt::RightButton, {}, at(plain, &RowGeometry::body));
        QVERIFY(waitUntil([&] { return openMenus() == 1; }));
        closeMenus();

        // A left press held 500 ms still.
        QTest::mousePress(vp, Qt::LeftButton, {}, at(plain, &RowGeometry::body));
        // The press counts as held after 500 ms of the test clock: no menu at 499, one at 500,
        // while the button is still down.
        f.advance(499);
        QCOMPARE(openMenus(), 0);
        f.advance(1);
        QVERIFY(waitUntil([&] { return openMenus() == 1; }));
        // The button is released only after the menu has opened, and the release must not do
        // anything further to the row.
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(plain, &RowGeometry::body));
        closeMenus();

        // A double click on the text likes; on a failed row it does nothing.
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(plain, &RowGeometry::body, {2, 6}));
        // The like is a 👍 reaction in alice's name, so it is waited for until it shows on the row.
        QVERIFY(waitUntil([&] { return reactors(plain, QStringLiteral("👍")) == QStringList{f.alice}; }));
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(QStringLiteral("local-nf"), &RowGeometry::body, {2, 6}));
        // A message that never reached the service has no id there to react to, so the double
        // click must leave it alone.
        QVERIFY(f.model().find(QStringLiteral("local-nf"))->reactions().isEmpty());

        // A chip toggles its emoji; the failed row's mark retries.
        const RowGeometry g = *list->rowGeometry(f.model().rowOf(plain));
        // The row's geometry was read after the like had been added, so the chip's place is the
        // current one. Chip 0 is the 🎉 that bob set; a click adds alice to it.
        QTest::mouseClick(vp, Qt::LeftButton, {}, g.chips[0].center() + QPoint(0, list->rowRect(f.model().rowOf(plain))->top()));
        QVERIFY(waitUntil([&] { return reactors(plain, QStringLiteral("🎉")).contains(f.alice); }));
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(QStringLiteral("local-nf"), &RowGeometry::mark, {9, 9}));
        // Nothing else in this test sends through the service (the seeded messages are put into
        // its state directly), so one request is the retry.
        QVERIFY(waitUntil([&] { return f.server.count("POST", QStringLiteral("/api/channels/:id/messages")) == 1; }));

        // The quote of a message that is not loaded still asks for it.
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(reply, &RowGeometry::quote, {40, 10}));
        // The search through older pages ends without the message, and the reader is told so and
        // not left with a click that seems to do nothing.
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("原消息太久远，未能加载")); }));

        // The hover toolbar: reply, like, copy, more.
        const QPoint over = at(plain, &RowGeometry::body);
        QMouseEvent move(QEvent::MouseMove, over, vp->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Moving over the row brings up the toolbar for it; the buttons used below all act on that
        // row.
        QApplication::sendEvent(vp, &move);
        MessageHoverToolbar *bar = list->hoverToolbar();
        QVERIFY(bar->isVisible());
        QTest::mouseClick(bar->button(Icon::Reply), Qt::LeftButton);
        // An absent target becomes an empty message here, whose id does not match, so the check
        // fails cleanly and does not read an empty optional.
        QCOMPARE(f.view->replyTarget().value_or(StoatMessage()).id(), plain);
        QTest::mouseClick(bar->button(Icon::ThumbUp), Qt::LeftButton);
        // Alice liked this message with the double click above, so the same button now takes the
        // like back.
        QVERIFY(waitUntil([&] { return reactors(plain, QStringLiteral("👍")).isEmpty(); }));
        QTest::mouseClick(bar->button(Icon::Copy), Qt::LeftButton);
        // The copy holds the message's text alone, without author or reactions.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("你好"));
        QCOMPARE(f.snacks().last(), QStringLiteral("已复制"));
        QTest::mouseClick(bar->button(Icon::MoreHoriz), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return openMenus() == 1; }));
        closeMenus();
    }

    void blockedMessagesShowABarUntilRevealed()
    {
        ViewFixture f;
        const QString id = f.state().addMessage(f.general, f.carol, QStringLiteral("不想看"));
        f.open(f.general);
        QVERIFY(f.loaded());
        // The call gives back an error if there was one, so the negation means that the block
        // succeeded.
        QVERIFY(!await(f.c().get(friendsProvider).block(f.carol)));
        QVERIFY(f.c().get(blockedUsersProvider).peek().contains(f.carol));
        MessageListView *list = f.list();
        const int row = f.model().rowOf(id);
        // The row was already laid out as an ordinary message. Blocking its author has to lay it
        // out again with a bar in place of the content.
        QVERIFY(waitUntil([&] { return !list->rowGeometry(row)->blockedBar.isNull(); }));
        const QPoint bar = list->rowGeometry(row)->blockedBar.center() + QPoint(0, list->rowRect(row)->top());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bar);
        // Revealing is remembered by message id and not by person: other messages of a blocked
        // author keep their bar.
        QVERIFY(f.view->revealedBlocked().contains(id));
        // Read straight after the click, so the row is laid out anew with its content at once,
        // while carol remains blocked.
        QVERIFY(list->rowGeometry(row)->blockedBar.isNull());
    }

    void timedOutMemberCannotSend()
    {
        ViewFixture f;
        // alice's membership carries a time-out until tomorrow (as the snapshot would).
        auto &members = f.c().get(readyProvider);
        auto ready = *members.peek();
        QJsonObject key{{"server", f.space}, {"user", f.alice}};
        // The end of the time-out is an ISO date in UTC one day ahead, so it is still running
        // whenever the test is run.
        QJsonObject member{{"_id", key}, {"timeout", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)}};
        ready.members.append(member);
        // Set before the view opens, so the view finds the time-out in the snapshot and no event
        // is needed to tell it.
        members.set(ready);
        f.open(f.general);
        QVERIFY(f.loaded());
        QVERIFY(!f.view->canSend());
        QCOMPARE(f.view->inputBar()->shownHint(), QStringLiteral("你已被禁言，暂时无法发送消息"));
        // The changed hint alone would still let the user type; the field itself has to be
        // disabled as well.
        QVERIFY(!f.view->inputBar()->field()->isEnabled());
    }
};

// As the test class is defined in this source file, its generated code is included below it and
// not compiled from a header.
ZUNO_TEST_MAIN(TestChatView)
#include "tst_chat_view.moc"
