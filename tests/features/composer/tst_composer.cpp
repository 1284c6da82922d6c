// The composer against the fake service: sending with its optimistic row and
// echo, the length limit, replies, failed sends and the send queue (also after
// a close or a switch), retries, edits, drafts and typing on the test clock,
// mentions, emoji, the input method's pending text, and the field's hint as drawn
// after a switch of conversation.
#include "composer_fixture.h"
#include "features/chat/mention_popup.h"
#include "features/chat/message_list_view.h"
#include "route_scripts.h"
#include "screenshots.h"
#include "state/drafts_controller.h"
#include "state/ready_store.h"
#include "ws_control.h"

#include <QImage>
#include <QInputMethodEvent>
#include <QScreen>
#include <QToolButton>
#include <QUuid>

using namespace zuno;
using namespace zuno::test;

namespace {

// The JSON holds just the id, name and presence, the three things plainOptionIds reads, so an
// expected list can be worked out from these users alone.
StoatUser user(const QString &id, const QString &name, bool online = false)
{
    return StoatUser::fromJson(QJsonObject{{"_id", id}, {"username", name}, {"online", online}});
}

// The options by their definition: every user whose name holds the query,
// ignoring case as QString does; online first, then by name, then map order.
QStringList plainOptionIds(const QString &query, const UserMap &users)
{
    // The lowered query is what lets "HE" find "here", because the two specials are searched
    // case-sensitively. An empty query is contained in every string, so it yields both specials
    // and makes each user a hit.
    const QString q = query.toLower();
    QStringList out;
    if (QStringLiteral("everyone").contains(q))
        out << QStringLiteral("everyone");
    if (QStringLiteral("here").contains(q))
        out << QStringLiteral("here");
    // Positions are collected rather than users, since the position is the map order that settles
    // ties later.
    QList<qsizetype> hits;
    for (qsizetype i = 0; i < users.size(); ++i)
        if (users.at(i).second.username().contains(q, Qt::CaseInsensitive))
            hits << i;
    // The sort has to be stable: u17 and u20 of trickyUsers are both "sam" and both offline, so
    // neither is less than the other and they must stay in map order. Names compare by code unit,
    // which puts "Heidi" before "hera" because H sorts below h.
    std::stable_sort(hits.begin(), hits.end(), [&](qsizetype a, qsizetype b) {
        const StoatUser &ua = users.at(a).second;
        const StoatUser &ub = users.at(b).second;
        return ua.online() != ub.online() ? ua.online() : ua.username() < ub.username();
    });
    // The limit counts the specials already in the list. A query that matches both of them leaves
    // room for two users fewer than a query that matches neither.
    for (qsizetype i : hits)
        if (out.size() < kMaxMentionOptions)
            out << users.at(i).second.id();
    return out;
}

// Ids are compared and not names, because two users may share a name and a swap between them would
// then go unnoticed.
QStringList optionIds(const QList<MentionOption> &options)
{
    QStringList out;
    for (const auto &o : options)
        out << o.id;
    return out;
}

// Gives u1 to u20 in the order of the list below. The tests that alter this map name users by
// these ids, for example u7 for "İstanbul" and u17 for the first "sam", so adding a name in the
// middle shifts what they change.
UserMap trickyUsers()
{
    UserMap users;
    int n = 0;
    // The id is counted up inside the lambda, after the caller has worked out `n % 3 == 0` with
    // the old count. So the first user has n = 0 and is online, and after it u4, u7, u10, u13, u16
    // and u19.
    const auto add = [&](const QString &name, bool online = false) {
        const QString id = QStringLiteral("u%1").arg(++n);
        users.insert(id, user(id, name, online));
    };
    // Case pairs beyond ASCII: Greek with both sigmas, the Kelvin sign, sharp s,
    // dotted capital I, full-width letters, Deseret (outside the BMP), Chinese.
    for (const char16_t *name : {u"ΣΊΣΥΦΟΣ", u"σίσυφος", u"\u212Aelvin", u"kelvin", u"STRASSE", u"straße", u"İstanbul",
                                 u"istanbul", u"ＡＢＣ", u"ａｂｃ", u"\U00010400x", u"\U00010428x", u"小明", u"明天",
                                 u"Zoë", u"zoe", u"sam", u"Sam", u"SAM", u"sam"})
        add(QString::fromUtf16(name), n % 3 == 0);
    return users;
}

// What the window shows of `w` (its backing store, as the screen gets it) and
// what painting `w` afresh now gives: equal once `w` is up to date on screen.
// A grab alone would paint the widget again and hide a missed repaint.
std::pair<QImage, QImage> shownAndPainted(QWidget *w)
{
    QWidget *win = w->window();
    // The widget's rectangle in window coordinates, used for both images so that they cover the
    // same area. Cutting it from the screen image counts in image pixels, which agrees with widget
    // units at a device pixel ratio of 1.
    const QRect r(w->mapTo(win, QPoint(0, 0)), w->size());
    const QImage shown =
        win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(r);
    // Both images are brought to the same format without alpha, so that comparing them compares
    // the colours alone.
    const QImage painted = win->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    return {shown, painted};
}

} // namespace

// Each test builds the fixture or environment it needs as a local, so no service state, queue or
// draft passes from one test to the next and they may run in any order. A test with a _data
// partner runs once for each row of it.
class TestComposer : public QObject {
    Q_OBJECT
private slots:
    void sendTrimsLimitsAndShowsTheRowUntilItsEcho()
    {
        ComposerFixture f;
        f.open(f.general);
        QVERIFY(f.bar()->showsMicrophone());

        // Only white space: nothing happens and the microphone stays.
        f.type(QStringLiteral("   \n "));
        QVERIFY(f.bar()->showsMicrophone());
        // Sending is called directly here, so the refusal has to come from the view itself and not
        // from a hidden or disabled button.
        f.view->send();
        QCOMPARE(f.model().size(), 0);

        // 2001 units after trimming: refused, the input stays.
        const QString tooLong = QStringLiteral(" ") + QString(2001, QLatin1Char('x')) + QStringLiteral(" ");
        // setText replaces the field, which drops the white space typed above; type() would have
        // added to it. This text is 1 + 2001 + 1 = 2003 units long before trimming.
        f.bar()->setText(tooLong);
        f.view->send();
        QCOMPARE(f.snacks().last(), QStringLiteral("消息最多 2000 字，请分段发送"));
        QCOMPARE(f.bar()->text(), tooLong);
        QCOMPARE(f.model().size(), 0);

        // 2000 units (an emoji counts two) with white space around: sent trimmed.
        const QString text = QStringLiteral("😀") + QString(1998, QLatin1Char('y'));
        // Also 2003 units raw (2 + 2000 + 1), the same as the refused text. Only the length after
        // trimming tells the two apart, so a check made before the trim would fail here.
        f.bar()->setText(QStringLiteral("  ") + text + QStringLiteral("\n"));
        QVERIFY(!f.bar()->showsMicrophone());
        QTest::keyClick(f.field(), Qt::Key_Return);
        QCOMPARE(f.bar()->text(), QString());
        QCOMPARE(f.model().size(), 1);
        // A copy, taken while the row is still the local one. The echo later puts another message
        // at index 0, and the checks below need the first one's values.
        const StoatMessage row = f.model().at(0);
        QVERIFY(row.pending());
        QCOMPARE(row.content(), text);
        QCOMPARE(row.author(), f.alice);
        const QString nonce = row.nonce().value_or(QString());
        // A random UUID written without braces: 32 hex digits and 4 hyphens make 36 characters.
        QCOMPARE(nonce.size(), 36);
        QCOMPARE(QUuid::fromString(nonce).version(), QUuid::Random);
        // The local id is built from the nonce, so a row can be found again from the nonce alone.
        // The "local-" prefix is also how these tests tell an unconfirmed row from one with the
        // service's id.
        QCOMPARE(row.id(), QStringLiteral("local-") + nonce);

        // The request, then the echo takes the row's place and the push nudge follows.
        QVERIFY(waitUntil([&] { return f.sent(f.general).size() == 1; }));
        const QJsonObject body = f.sent(f.general).first();
        QCOMPARE(body.value("content").toString(), text);
        QCOMPARE(body.value("nonce").toString(), nonce);
        QCOMPARE(body.value("replies").toArray(), QJsonArray());
        QVERIFY(!body.contains("attachments"));
        QVERIFY(waitUntil([&] { return !f.model().at(0).id().startsWith(u"local-"); }));
        // Still one row: the echo replaced the optimistic one instead of being added below it.
        QCOMPARE(f.model().size(), 1);
        // The nudge carries the id the message has after the echo, not the local one, and there is
        // exactly one of them.
        QVERIFY(waitUntil([&] { return f.state().pushNudges == QStringList{f.model().at(0).id()}; }));
    }

    void replyModeSendsOnlyWhatIsTypedAfter()
    {
        ComposerFixture f;
        const QString target = f.state().addMessage(f.general, f.bob, "第一行 <@" + f.carol + ">\n第二行");
        f.open(f.general);
        f.type(QStringLiteral("丢掉"));
        // Starting a reply empties the field, so the text typed before it must appear neither in
        // the field nor in the request body further down.
        f.view->startReply(*f.model().find(target));
        QCOMPARE(f.bar()->text(), QString());
        // The quoted mention reads as its chip.
        QCOMPARE(f.bar()->bannerText(), QStringLiteral("回复 @bob：第一行 @carol 第二行"));
        f.type(QStringLiteral("好的"));
        f.view->send();
        QVERIFY(waitUntil([&] { return f.sent(f.general).size() == 1; }));
        const QJsonObject body = f.sent(f.general).first();
        QCOMPARE(body.value("content").toString(), QStringLiteral("好的"));
        QCOMPARE(body.value("replies").toArray(),
                 (QJsonArray{QJsonObject{{"id", target}, {"mention", false}}}));
        // Sending ends the reply by itself, so the next message would not quote the same target
        // again.
        QVERIFY(!f.view->replyTarget());
        QVERIFY(f.bar()->bannerText().isEmpty());
    }

    // Each row is something that happens to the view while the request is still unanswered. The
    // message must reach the queue in all three cases, so queueing cannot depend on the view being
    // alive or still showing the channel.
    void failedSendsAreQueuedUnderTheChannelTheyStartedIn_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("view stays") << "stay";
        QTest::newRow("view closed") << "close";
        QTest::newRow("channel switched") << "switch";
    }
    void failedSendsAreQueuedUnderTheChannelTheyStartedIn()
    {
        QFETCH(QString, after);
        ComposerFixture f;
        const QString reply = f.state().addMessage(f.general, f.bob, QStringLiteral("问"));
        f.open(f.general);
        auto failing = cannedAnswer(503, R"({"type":"InternalError"})", 1);
        // The delay keeps the request open while the view is deleted or switched below. With an
        // immediate answer the failure could be handled first, and the rows would no longer
        // differ.
        failing.delayMs = 200;
        f.server.script("POST", f.messagesPath(f.general), failing);
        f.view->startReply(*f.model().find(reply));
        f.type(QStringLiteral("答"));
        f.view->send();
        // Read now because f.model() goes through the view, which the next lines may delete or
        // move to another channel.
        const QString nonce = *f.model().at(0).nonce();
        if (after == u"close") {
            delete f.view;
            // bar(), field() and model() all dereference this pointer, so after a close the test
            // may go on only with the queue, the server and the other parts that do not need a
            // view.
            f.view = nullptr;
        } else if (after == u"switch") {
            f.view->setChannel(f.channel(f.news));
        }
        QVERIFY(waitUntil([&] { return f.queue().state().size() == 1; }));
        const PendingMessage p = f.queue().state().first();
        // Even after the switch to the news channel the entry names the one the message was sent
        // in; its reply and nonce are kept as well.
        QCOMPARE(p.channelId, f.general);
        QCOMPARE(p.content, QStringLiteral("答"));
        QCOMPARE(p.nonce, nonce);
        QCOMPARE(p.replies, QStringList{reply});
        if (after == u"stay") {
            // With the view still there, the row keeps its local id and turns from pending to
            // failed. That mark is the whole report: no snack is shown.
            const StoatMessage *row = f.model().find(QStringLiteral("local-") + nonce);
            QVERIFY(row && row->failed() && !row->pending());
            QVERIFY(f.snacks().isEmpty());
        }
    }

    void aFailureAfterTheEchoChangesNothing()
    {
        ComposerFixture f;
        f.open(f.general);
        // The server stores and announces the message, then the answer is lost.
        auto lost = cutOffAnswer(5, 1);
        // The answer breaks off 300 ms later, which leaves time for the echo to take the row's
        // place first. That order is the point of the test.
        lost.delayMs = 300;
        f.server.script("POST", f.messagesPath(f.general), lost);
        f.type(QStringLiteral("到了吗"));
        f.view->send();
        QVERIFY(waitUntil([&] { return !f.model().at(0).id().startsWith(u"local-"); }));
        // Nothing visible is expected, so there is no condition to wait for. 600 ms outlasts the
        // 300 ms delay, so the failure has come in by the time the row and the queue are checked.
        QTest::qWait(600);
        QCOMPARE(f.model().size(), 1);
        QVERIFY(!f.model().at(0).failed());
        QVERIFY(f.queue().state().isEmpty());
    }

    void aManualRetryEmptiesTheQueueAndWaitsForAFlush()
    {
        ComposerFixture f;
        f.open(f.general);
        f.server.script("POST", f.messagesPath(f.general), cannedAnswer(500, "{}", 1));
        f.type(QStringLiteral("再试"));
        f.view->send();
        QVERIFY(waitUntil([&] { return f.queue().state().size() == 1 && f.model().at(0).failed(); }));
        // A copy, since retry() changes the row in the model while this message is still needed
        // for its nonce and for the second call.
        const StoatMessage failed = f.model().at(0);

        // While the queue's flush holds the nonce, a retry sends nothing.
        QVERIFY(f.queue().claimSend(*failed.nonce()));
        // The one request counted afterwards is the first, failed send. The row must still read as
        // failed, or the user could not try again.
        await(f.view->retry(failed));
        QCOMPARE(f.sent(f.general).size(), 1);
        QVERIFY(f.model().at(0).failed());
        // The claim is held per nonce and has to be given back before the next retry, which would
        // otherwise send nothing again.
        f.queue().releaseSend(*failed.nonce());

        await(f.view->retry(failed));
        QCOMPARE(f.sent(f.general).size(), 2);
        // The retry sends the old nonce again, which ties the second request to the same message
        // and the same row.
        QCOMPARE(f.sent(f.general).last().value("nonce").toString(), *failed.nonce());
        QVERIFY(waitUntil([&] { return f.queue().state().isEmpty(); }));
        QVERIFY(waitUntil([&] { return !f.model().at(0).id().startsWith(u"local-"); }));
        QCOMPARE(f.model().size(), 1);
    }

    void edits_data()
    {
        // The text is put in place of the original "原文". Status 0 covers the two cases that must
        // not reach the service: the same text, and two spaces, which are empty once trimmed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status"); // of the edit request; 0: none expected
        QTest::newRow("unchanged") << "原文" << 0;
        QTest::newRow("emptied") << "  " << 0;
        QTest::newRow("changed") << "新文" << 200;
        QTest::newRow("refused") << "新文" << 403;
    }
    void edits()
    {
        QFETCH(QString, typed);
        QFETCH(int, status);
        ComposerFixture f;
        const QString own = f.state().addMessage(f.general, f.alice, QStringLiteral("原文"));
        f.open(f.general);
        const QString path = f.messagesPath(f.general) + QLatin1Char('/') + own;
        // Only the refusal is scripted. In the 200 case the fake service handles the edit itself
        // and announces the change, which the model then shows.
        if (status == 403)
            f.server.script("PATCH", path, cannedAnswer(403, R"({"type":"MissingPermission"})", 1));
        f.view->startEdit(*f.model().find(own));
        QCOMPARE(f.bar()->text(), QStringLiteral("原文"));
        QCOMPARE(f.bar()->bannerText(), QStringLiteral("正在编辑消息"));
        QCOMPARE(f.bar()->shownHint(), QStringLiteral("编辑消息"));
        QVERIFY(!f.bar()->showsMicrophone());
        f.bar()->setText(typed);
        f.view->send();
        // Edit mode ends as soon as send() is called, without waiting for the answer. The 403 row
        // is left out here because its failure brings edit mode back, as checked at the end.
        QVERIFY(!f.view->editTarget() || status == 403);
        if (status == 0) {
            // A request that should not exist cannot be waited for, so a stray one gets 100 ms to
            // arrive before the count is read.
            QTest::qWait(100);
            QCOMPARE(f.server.count("PATCH", path), 0);
            QCOMPARE(f.model().find(own)->content(), QStringLiteral("原文"));
            QVERIFY(!f.view->editTarget());
            return;
        }
        QVERIFY(waitUntil([&] { return f.server.count("PATCH", path) == 1; }));
        if (status == 200) {
            QVERIFY(waitUntil([&] { return f.model().find(own)->content() == typed; }));
            QVERIFY(f.model().find(own)->editedAt());
            // An edit goes out as a PATCH alone; no new message may be posted along with it.
            QVERIFY(f.sent(f.general).isEmpty());
        } else {
            QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("编辑失败")); }));
            // Edit mode comes back with the attempted text.
            QCOMPARE(f.view->editTarget().value_or(StoatMessage()).id(), own);
            QCOMPARE(f.bar()->text(), typed);
            QCOMPARE(f.model().find(own)->content(), QStringLiteral("原文"));
        }
    }

    void draftsFollowTheLastChangeOnTheClock()
    {
        ComposerFixture f;
        auto &drafts = f.c().get(draftsProvider);
        f.open(f.general);
        f.type(QStringLiteral("草"));
        // The save falls due exactly 600 ms after the last change: at 599 ms nothing may be
        // stored, and one more millisecond brings the draft.
        f.advance(599);
        QVERIFY(drafts.state().value(f.general).isEmpty());
        f.advance(1);
        QVERIFY(waitUntil([&] { return drafts.state().value(f.general) == QStringLiteral("草"); }));

        // Typed in the last 600 ms before a switch: stored under the first channel.
        f.type(QStringLiteral("稿"));
        // The change is still unsaved when the channel switches. The waiting save must keep the
        // channel and the text it was made with; reading the field when it falls due would store
        // the news channel's empty text.
        f.view->setChannel(f.channel(f.news));
        QCOMPARE(f.bar()->text(), QString());
        f.advance(600);
        QVERIFY(waitUntil([&] { return drafts.state().value(f.general) == QStringLiteral("草稿"); }));
        QVERIFY(!drafts.state().contains(f.news));

        // Sent within 600 ms: no draft is left behind.
        f.view->setChannel(f.channel(f.general));
        QCOMPARE(f.bar()->text(), QStringLiteral("草稿"));
        f.type(QStringLiteral("!"));
        f.view->send();
        // Well past 600 ms, so a save still waiting from the "!" would have run and put the draft
        // back after the send had removed it.
        f.advance(1000);
        QVERIFY(waitUntil([&] { return !drafts.state().contains(f.general); }));
    }

    void typingSignalsAreMoreThanThreeSecondsApart()
    {
        ComposerFixture f;
        f.open(f.general);
        // The frames are read from the socket on every call, so the same lambda works inside
        // waitUntil and for the final counts.
        auto frames = [&] { return f.ws().receivedOfType(QStringLiteral("BeginTyping")); };
        f.type(QStringLiteral("a"));
        QVERIFY(waitUntil([&] { return frames().size() == 1; }));
        QCOMPARE(frames().first().value("channel").toString(), f.general);
        // With a at 0 ms, b at 3000 and c at 3001, two frames are expected in all: b is exactly
        // three seconds after the first and c just over. The short wait further down would let a
        // third one show up.
        f.advance(3000);
        f.type(QStringLiteral("b"));
        f.advance(1);
        f.type(QStringLiteral("c"));
        QVERIFY(waitUntil([&] { return frames().size() == 2; }));
        QTest::qWait(100);
        QCOMPARE(frames().size(), 2);
        // Emptying the field sends nothing.
        f.advance(4000);
        // Four seconds have passed, so the interval alone would allow another frame. If none
        // comes, it is because the field was emptied.
        f.field()->selectAll();
        f.field()->textCursor().removeSelectedText();
        QTest::qWait(100);
        QCOMPARE(frames().size(), 2);
    }

    // Caret and start count UTF-16 units, and start is the index of the @ itself. An empty query
    // is a real result, as after a lone @, so "-" stands for no query at all.
    void mentionQueries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("query"); // "-" for none
        QTest::addColumn<int>("start");
        QTest::newRow("at the start") << "@al" << 3 << "al" << 0;
        QTest::newRow("after a space") << "hi @al" << 6 << "al" << 3;
        QTest::newRow("after a line feed") << "hi\n@" << 4 << "" << 3;
        QTest::newRow("letter before") << "a@al" << 4 << "-" << -1;
        QTest::newRow("caret at the start") << "@al" << 0 << "-" << -1;
        const QString x20(20, QLatin1Char('x'));
        // The longest query allowed: the @ and 20 units put the caret at 21. The next row has one
        // x more and is no longer a mention.
        QTest::newRow("20 units") << QStringLiteral("@") + x20 << 21 << x20 << 0;
        QTest::newRow("21 units") << QStringLiteral("@x") + x20 << 22 << "-" << -1;
        QTest::newRow("space inside") << "@a b" << 4 << "-" << -1;
        QTest::newRow("a finished mention") << "<@ab> x" << 7 << "-" << -1;
        QTest::newRow("caret inside the query") << "@alice" << 3 << "al" << 0;
        // The caret lies past the 3 units of text and counts as being at the end, so the query is
        // the same as with caret 3.
        QTest::newRow("caret beyond the end") << "@al" << 9 << "al" << 0;
        // The far @ with its 40 letters fills units 0 to 40 and the space is 41, so the near @
        // starts at 42 and the caret after "@bo" is 45. The search must stop at the near one and
        // not give up over the far one.
        QTest::newRow("a far @ and a near one") << QStringLiteral("@") + x20 + x20 + QStringLiteral(" @bo") << 45 << "bo" << 42;
        QTest::newRow("only a far @") << QStringLiteral("@") + x20 + x20 << 41 << "-" << -1;
    }
    void mentionQueries()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, query);
        QFETCH(int, start);
        const auto found = findMentionQuery(text, caret);
        if (query == u"-") {
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            QCOMPARE(found->query, query);
            QCOMPARE(found->start, start);
        }
    }

    void mentionOptionsOrderAndLimit()
    {
        // Matches for "he" are heron, Heidi, theo, hex and hera, but not Ethan, where the letters
        // do not adjoin. With "here" that makes six, which is exactly the limit.
        UserMap users;
        for (const auto &u : {user("1", "heron"), user("2", "Heidi", true), user("3", "theo"), user("4", "hex"),
                              user("5", "Ethan"), user("6", "zed"), user("7", "hera", true)})
            users.insert(u.id(), u);
        const auto names = [](const QList<MentionOption> &options) {
            QStringList out;
            for (const auto &o : options)
                out << o.name;
            return out;
        };
        // "he": "here" holds it, "everyone" does not; online first, then code-unit order.
        QCOMPARE(names(mentionOptions(QStringLiteral("he"), users)),
                 (QStringList{"here", "Heidi", "hera", "heron", "hex", "theo"}));
        QCOMPARE(names(mentionOptions(QStringLiteral("HE"), users)).size(), kMaxMentionOptions);
        // One letter in both specials: two specials and four users.
        const auto e = mentionOptions(QStringLiteral("e"), users);
        // Seven users hold an e, Ethan's capital included, and the two specials make nine. The
        // list is cut to six, and the specials are kept because they come before the users.
        QCOMPARE(e.size(), 6);
        QVERIFY(e[0].special && e[1].special);
        QCOMPARE(e[0].id, QStringLiteral("everyone"));
        QCOMPARE(names(mentionOptions(QStringLiteral("zed"), users)), QStringList{"zed"});
        QVERIFY(mentionOptions(QStringLiteral("nobody"), users).isEmpty());
    }

    void mentionSearchFollowsTheDefinition_data()
    {
        QTest::addColumn<QString>("query");
        // Mostly single letters from the case pairs in trickyUsers, in both forms. The expected
        // lists are computed by plainOptionIds, so what counts as equal, for instance ß against
        // "ss", is QString's own rule and not a table kept here.
        for (const char16_t *q : {u"", u"s", u"S", u"σ", u"ς", u"Σ", u"k", u"K", u"\u212A", u"ß", u"ss", u"i", u"İ",
                                  u"ａ", u"Ａ", u"\U00010400", u"\U00010428", u"明", u"ë", u"e", u"am", u"zz"})
            QTest::newRow(QString::fromUtf16(q).toUtf8().constData()) << QString::fromUtf16(q);
    }
    void mentionSearchFollowsTheDefinition()
    {
        QFETCH(QString, query);
        const UserMap users = trickyUsers();
        QCOMPARE(optionIds(mentionOptions(query, users)), plainOptionIds(query, users));
    }

    void mentionSearchAcrossKeystrokes()
    {
        // One search for a whole typing session: growing, shrinking and replaced
        // queries, and the users changing in between, answer as a fresh search does.
        UserMap users = trickyUsers();
        // Unlike the free function mentionOptions, this object lives across the calls and may
        // build on its last answer. The list below makes it narrow ("s" to "st"), widen ("str" to
        // "st") and start over ("SAM" to "x").
        MentionSearch search;
        const QStringList typed{"", "s", "st", "str", "st", "s", "sa", "sam", "SAM", "x", "", "i", "is", "ist"};
        for (const QString &q : typed)
            QCOMPARE(optionIds(search.options(q, users)), plainOptionIds(q, users));
        // The same number of users with other names and presence.
        UserMap changed = users;
        changed.insert(QStringLiteral("u1"), user(QStringLiteral("u1"), QStringLiteral("istvan"), true));
        changed.insert(QStringLiteral("u2"), user(QStringLiteral("u2"), QStringLiteral("isa"), true));
        // The last query typed above was "ist" too, so only the map differs. A search that
        // recognised its old answer by the query, or by the number of users, would return the old
        // matches.
        QCOMPARE(optionIds(search.options(QStringLiteral("ist"), changed)), plainOptionIds(QStringLiteral("ist"), changed));
        QCOMPARE(optionIds(search.options(QStringLiteral("is"), changed)), plainOptionIds(QStringLiteral("is"), changed));
        QCOMPARE(optionIds(search.options(QStringLiteral("ist"), users)), plainOptionIds(QStringLiteral("ist"), users));
        QCOMPARE(optionIds(search.options(QString(), changed)), plainOptionIds(QString(), changed));
        QCOMPARE(optionIds(search.options(QStringLiteral("i"), changed)), plainOptionIds(QStringLiteral("i"), changed));
        // Without users just the specials are left, and both contain an e.
        QCOMPARE(optionIds(search.options(QStringLiteral("e"), UserMap{})), (QStringList{"everyone", "here"}));
    }

    void sharedNamesFollowTheMapsChanges_data()
    {
        // How the next map differs from the last one: names the copy keeps are
        // taken from it, the others read again; positions may shift.
        QTest::addColumn<std::function<UserMap(const UserMap &)>>("change");
        using Change = std::function<UserMap(const UserMap &)>;
        QTest::newRow("presence only") << Change([](const UserMap &m) {
            return m.inserted(QStringLiteral("u3"), m.find(QStringLiteral("u3"))->copyWith(QStringLiteral("Busy")))
                .inserted(QStringLiteral("u4"), user(QStringLiteral("u4"), m.find(QStringLiteral("u4"))->username(), true));
        });
        QTest::newRow("one name changed") << Change([](const UserMap &m) {
            return m.inserted(QStringLiteral("u7"), user(QStringLiteral("u7"), QStringLiteral("İSTAN"), true));
        });
        // Removing the first user moves each of the others down by one, so positions remembered
        // from the old map point at the wrong user.
        QTest::newRow("first removed") << Change([](const UserMap &m) { return m.removed(QStringLiteral("u1")); });
        QTest::newRow("middle removed") << Change([](const UserMap &m) { return m.removed(QStringLiteral("u9")); });
        // Eleven neighbours, u2 to u12, go at once, so the next user that still matches the copy
        // lies far ahead.
        QTest::newRow("more removed than looked ahead") << Change([](const UserMap &m) {
            UserMap out = m;
            for (int i = 2; i <= 12; ++i)
                out.remove(QStringLiteral("u%1").arg(i));
            return out;
        });
        // The map is filled from the start so that new1 is inserted ahead of the old users, which
        // shifts them all up by one.
        QTest::newRow("one added first and one last") << Change([](const UserMap &m) {
            UserMap out;
            out.insert(QStringLiteral("new1"), user(QStringLiteral("new1"), QStringLiteral("samuel"), true));
            for (const auto &[id, u] : m)
                out.insert(id, u);
            out.insert(QStringLiteral("new2"), user(QStringLiteral("new2"), QStringLiteral("Σam")));
            return out;
        });
        // Building the QString from data and size copies the characters into a new buffer. The
        // name is equal but no longer shares storage, so a comparison by pointer alone would see a
        // change where there is none.
        QTest::newRow("same name, new string") << Change([](const UserMap &m) {
            const StoatUser &u = *m.find(QStringLiteral("u17"));
            return m.inserted(u.id(), user(u.id(), QString(u.username().data(), u.username().size())));
        });
        // "istanbul" and "ISTVANsa" have 8 units each, "sam" and "KAs" 3 each. The lengths match
        // throughout, so the change shows only in the characters, and u20 puts one of them at the
        // very end.
        QTest::newRow("same lengths, other names, the last too") << Change([](const UserMap &m) {
            return m.inserted(QStringLiteral("u8"), user(QStringLiteral("u8"), QStringLiteral("ISTVANsa")))
                .inserted(QStringLiteral("u20"), user(QStringLiteral("u20"), QStringLiteral("KAs"), true));
        });
        // u3 keeps its 6 units while u10 shrinks from 3 to 1, so the names behind u10 start
        // earlier than before.
        QTest::newRow("same length, then another length") << Change([](const UserMap &m) {
            return m.inserted(QStringLiteral("u3"), user(QStringLiteral("u3"), QStringLiteral("samiel")))
                .inserted(QStringLiteral("u10"), user(QStringLiteral("u10"), QStringLiteral("ß")));
        });
        QTest::newRow("emptied") << Change([](const UserMap &) { return UserMap{}; });
    }
    void sharedNamesFollowTheMapsChanges()
    {
        // Two searches share one copy, as two chat views share the container's:
        // one search's change of map must not leave the other its old matches.
        QFETCH(std::function<UserMap(const UserMap &)>, change);
        const UserMap before = trickyUsers();
        const UserMap after = change(before);
        // Declared before the two searches, which hold a pointer to it, so it is destroyed after
        // them.
        MentionNames names;
        MentionSearch first(&names);
        MentionSearch second(&names);
        const QStringList queries{"", "x", "i", "is", "ist", "σ", "k", "s", "sa"};
        for (const QString &q : queries)
            QCOMPARE(optionIds(first.options(q, before)), plainOptionIds(q, before));
        // This moves the shared copy to the new map while the first search still holds its matches
        // for "sa" from the old one. Its next call, with "sam", would normally narrow those
        // matches and must notice that they are out of date.
        QCOMPARE(optionIds(second.options(QStringLiteral("s"), after)), plainOptionIds(QStringLiteral("s"), after));
        QVERIFY(names.holds(after));
        // A query that grows from the first search's last one.
        QCOMPARE(optionIds(first.options(QStringLiteral("sam"), after)), plainOptionIds(QStringLiteral("sam"), after));
        // Both searches now take turns on one map, so either may find the copy already current and
        // has to rely on its own last query only as far as that goes.
        for (const QString &q : queries) {
            QCOMPARE(optionIds(first.options(q, after)), plainOptionIds(q, after));
            QCOMPARE(optionIds(second.options(q, after)), plainOptionIds(q, after));
        }
        // And back again, the changed map's copy patched to the first one.
        for (const QString &q : queries)
            QCOMPARE(optionIds(second.options(q, before)), plainOptionIds(q, before));
    }

    void mentionNamesAreCopiedAfterTheAt()
    {
        // "@" alone reads a few records; the copy the next key needs is made in
        // the following turn, and a new popup (a new view) finds it.
        TestEnv env;
        const UserMap users = trickyUsers();
        MentionNames &names = env.container().get(mentionNamesProvider);
        {
            // The scope destroys this popup before the next is made, so the names found later must
            // be kept in the container and not in the popup.
            MentionPopup popup(env.container());
            popup.setQuery(QString(), users);
            QVERIFY(!names.holds(users));
            // The copy is made from the event loop, so the check has to run it; directly after
            // setQuery the names do not hold the map yet.
            QTRY_VERIFY(names.holds(users));
        }
        // An unchanged generation after the second popup's query shows that it used the copy it
        // found and did not make another.
        const quint64 generation = names.generation();
        MentionPopup popup(env.container());
        popup.setQuery(QStringLiteral("sam"), users);
        QCOMPARE(names.generation(), generation);
        QCOMPARE(optionIds(popup.options()), plainOptionIds(QStringLiteral("sam"), users));
    }

    void mentionPopupReusesItsRows()
    {
        TestEnv env;
        MentionPopup popup(env.container());
        QList<MentionOption> chosen;
        connect(&popup, &MentionPopup::chosen, &popup, [&](const MentionOption &o) { chosen << o; });
        const UserMap users = trickyUsers();
        popup.setQuery(QString(), users);
        // The empty query matches both specials and all 20 users, so the list is full and the next
        // query has to shrink it.
        QCOMPARE(popup.rows().size(), kMaxMentionOptions);
        const QWidget *firstRow = popup.rows().first();
        popup.setQuery(QStringLiteral("sam"), users);
        QCOMPARE(popup.rows().size(), 4);
        // The same widget is still in front, now filled with another option, so pointers to rows
        // stay usable while the query changes but not for the option they showed.
        QCOMPARE(popup.rows().first(), firstRow);
        // Reused rows must carry their new ids in the order of the options: u19 first, as the one
        // online, then u18, u17 and u20.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(popup.rows().at(i)->property("optionId").toString(), popup.options().at(i).id);
        popup.show();
        QTest::mouseClick(popup.rows().at(1), Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first(), popup.options().at(1));
        // No query is different from an empty one: an empty query lists everything, while nullopt
        // removes the rows and hides the popup.
        popup.setQuery(std::nullopt, users);
        QVERIFY(popup.rows().isEmpty());
        QVERIFY(!popup.isVisible());
    }

    void choosingAMentionReplacesTheQuery()
    {
        ComposerFixture f;
        f.open(f.general);
        f.type(QStringLiteral("你好 @bo 再见"));
        QTextCursor c = f.field()->textCursor();
        c.setPosition(6); // after "@bo"
        f.field()->setTextCursor(c);
        // Moving the caret changes no text, so the handler is called by hand to look for the
        // mention at the new place. With the caret at the end, as type() left it, the space after
        // "@bo" rules a mention out.
        f.view->onInputChanged(f.bar()->text());
        QCOMPARE(f.view->mentionQuery().value_or(MentionQuery{}).query, QStringLiteral("bo"));
        QVERIFY(f.view->mentionPopup()->isVisible());
        const auto options = f.view->mentionPopup()->options();
        QCOMPARE(options.size(), 1);
        QCOMPARE(options.first().id, f.bob);
        QTest::mouseClick(f.view->mentionPopup()->rows().first(), Qt::LeftButton);
        // Two spaces are right here: one belongs to the inserted mention, the other stood before
        // "再见" already.
        const QString expected = QStringLiteral("你好 <@") + f.bob + QStringLiteral(">  再见");
        QCOMPARE(f.bar()->text(), expected);
        // Three units come before the @, then "<@" adds 2, then the id, then ">" and its space 2
        // more. The caret lands just after the inserted space, ready for typing.
        QCOMPARE(f.field()->caret(), 3 + 2 + f.bob.size() + 2);
        QVERIFY(!f.view->mentionQuery());
        QVERIFY(!f.view->mentionPopup()->isVisible());

        // A special is written as typed; deleting back to nothing ends the suggestions.
        f.bar()->setText(QString());
        f.type(QStringLiteral("@her"));
        f.view->applyMention(MentionOption::here());
        QCOMPARE(f.bar()->text(), QStringLiteral("@here "));
        f.type(QStringLiteral("@"));
        QVERIFY(f.view->mentionQuery());
        f.field()->selectAll();
        f.field()->textCursor().removeSelectedText();
        QVERIFY(!f.view->mentionQuery());
    }

    void emojiGoesInAtTheCaret()
    {
        ComposerFixture f;
        f.open(f.general);
        f.type(QStringLiteral("ab"));
        QTextCursor c = f.field()->textCursor();
        c.setPosition(1);
        c.setPosition(2, QTextCursor::KeepAnchor); // "b" selected: it stays
        f.field()->setTextCursor(c);
        // The emoji goes in at the start of the selection, 1, although the caret is at 2. It takes
        // two units, so the caret ends at 1 + 2 = 3, in front of the kept "b".
        f.view->insertEmojiText(QStringLiteral("👍"));
        QCOMPARE(f.bar()->text(), QStringLiteral("a👍b"));
        QCOMPARE(f.field()->caret(), 3);
    }

    void enterWithPendingInputMethodTextSendsNothing()
    {
        ComposerFixture f;
        f.open(f.general);
        f.field()->setFocus();
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QApplication::sendEvent(f.field(), &preedit);
        QVERIFY(f.field()->hasPreedit());
        // The first Enter belongs to the input method: it turns the pending "ni" into real text
        // and must not send it as well.
        QTest::keyClick(f.field(), Qt::Key_Return);
        QCOMPARE(f.bar()->text(), QStringLiteral("ni"));
        QVERIFY(!f.field()->hasPreedit());
        QCOMPARE(f.model().size(), 0);
        // Shift+Enter breaks the line; Enter then sends.
        QTest::keyClick(f.field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.bar()->text(), QStringLiteral("ni\n"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        QCOMPARE(f.model().size(), 1);
        // The line break added by Shift+Enter is trimmed off when sending.
        QCOMPARE(f.model().at(0).content(), QStringLiteral("ni"));
    }

    void theLastButtonFadesBetweenMicrophoneAndSend()
    {
        ComposerFixture f;
        f.open(f.general);
        QToolButton *mic = f.bar()->microphoneButton();
        QToolButton *send = f.bar()->sendButton();
        QVERIFY(mic->isVisible() && !send->isVisible());
        QVERIFY(!mic->graphicsEffect());

        // The send button shows at once, growing in; only it takes clicks.
        f.type(QStringLiteral("a"));
        QVERIFY(send->isVisible() && !mic->isVisible());
        // The graphics effect exists only while a button fades. The test uses it to tell a running
        // fade from a finished one, and waits for it to disappear.
        QVERIFY(send->graphicsEffect());
        if (qEnvironmentVariableIsSet("ZUNO_SCREENSHOTS"))
            saveScreenshot(f.bar(), qEnvironmentVariable("ZUNO_SCREENSHOTS") + QStringLiteral("/composer_fade.png"));
        QTRY_VERIFY_WITH_TIMEOUT(!send->graphicsEffect(), 2000);
        QVERIFY(send->isVisible() && !mic->isVisible());

        // Turning back half-way: the microphone fades in again and stays.
        const auto clear = [&] {
            f.field()->selectAll();
            f.field()->textCursor().removeSelectedText();
        };
        clear();
        QTRY_VERIFY_WITH_TIMEOUT(!mic->graphicsEffect(), 2000);
        // No event loop runs between the typing and the clearing, so the send button's fade is
        // still at its beginning when it is turned back.
        f.type(QStringLiteral("b"));
        QVERIFY(send->graphicsEffect());
        clear();
        QVERIFY(mic->isVisible() && !send->isVisible());
        // The effect has to leave the send button along with its visibility; left behind, it could
        // end later and disturb the microphone.
        QVERIFY(mic->graphicsEffect() && !send->graphicsEffect());
        QTRY_VERIFY_WITH_TIMEOUT(!mic->graphicsEffect(), 2000);
        QVERIFY(mic->isVisible() && !send->isVisible());

        // A click during the fade reaches the new button.
        f.type(QStringLiteral("hi"));
        QVERIFY(send->graphicsEffect());
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(f.model().size(), 1);
        QCOMPARE(f.model().at(0).content(), QStringLiteral("hi"));
    }

    void timedOutMemberOfASpaceCannotWriteButADirectConversationIsOpen()
    {
        ComposerFixture f;
        auto &ready = f.c().get(readyProvider);
        // The state is copied, changed and set again as a whole before the view opens, so the view
        // finds the time-out in place from its first look.
        auto data = *ready.peek();
        data.members.append(QJsonObject{{"_id", QJsonObject{{"server", f.space}, {"user", f.alice}}},
                                        {"timeout", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)}});
        ready.set(data);
        f.open(f.general);
        QVERIFY(!f.field()->isEnabled());
        QVERIFY(!f.bar()->attachButton()->isEnabled());
        QVERIFY(!f.bar()->sendButton()->isEnabled());
        // The time-out names a space as its server. A direct conversation belongs to no space, so
        // the same user may write there, and the controls must recover on the switch.
        f.view->setChannel(f.channel(f.dm));
        QVERIFY(f.field()->isEnabled());
        QVERIFY(f.bar()->microphoneButton()->isVisible());
    }

    // After a switch the empty field names the conversation shown, on screen.
    void theHintOnScreenFollowsTheConversation()
    {
        ComposerFixture f;
        const QString carolDm = f.state().addDm(f.alice, f.carol);
        f.open(f.general);
        f.view->listView()->setFocus(); // no caret blinking in the field
        // A text edit paints its text and hint in the viewport, so that is the widget to compare.
        QWidget *field = f.field()->viewport();
        const auto upToDate = [&] {
            const auto [shown, painted] = shownAndPainted(field);
            return shown == painted;
        };
        // The first picture must be a finished one, or a late first paint would later count as the
        // change made by the switch.
        QVERIFY(waitUntil(upToDate));
        QImage before = shownAndPainted(field).first;
        QString hint = f.bar()->shownHint();
        // Channels of a space, then two direct conversations, then back.
        for (const QString &id : {f.news, f.dm, carolDm, f.general}) {
            f.view->setChannel(f.channel(id));
            QVERIFY(f.field()->text().isEmpty());
            // Neighbours in the list have different hints, which the comparison of pictures below
            // depends on.
            QVERIFY(f.bar()->shownHint() != hint);
            hint = f.bar()->shownHint();
            // If the repaint were missed, the screen would keep the old hint while a fresh paint
            // gives the new one, and the two would not become equal before the wait runs out.
            QVERIFY2(waitUntil(upToDate), qPrintable(hint));
            const QImage now = shownAndPainted(field).first;
            // Being up to date is not enough, since a hint that never changed would pass that too;
            // the picture must also differ from the previous one.
            QVERIFY2(now != before, qPrintable(hint));
            before = now;
        }
    }

    void theComposerOpensWhenTheTimeOutEnds()
    {
        ComposerFixture f;
        auto &ready = f.c().get(readyProvider);
        auto data = *ready.peek();
        // Taken from the test clock, so advance() can reach it. ISODate writes whole seconds, so
        // the stored end may be up to 999 ms early: still later than the 299 s tried below, and no
        // later than 300 s.
        const QDateTime end = f.clock().now().addSecs(300).toUTC();
        data.members.append(QJsonObject{{"_id", QJsonObject{{"server", f.space}, {"user", f.alice}}},
                                        {"timeout", end.toString(Qt::ISODate)}});
        ready.set(data);
        f.open(f.general);
        QVERIFY(!f.field()->isEnabled());
        QCOMPARE(f.bar()->shownHint(), QStringLiteral("你已被禁言，暂时无法发送消息"));
        f.advance(299 * 1000);
        QVERIFY(!f.field()->isEnabled());
        // Now at 300 s. Nothing arrives from the service and no waiting follows, so the clock
        // alone must reopen the field within advance().
        f.advance(1000);
        QVERIFY(f.field()->isEnabled());
        QVERIFY(f.bar()->sendButton()->isEnabled());
        QCOMPARE(f.bar()->shownHint(), QStringLiteral("给 闲聊 发消息"));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated code has to be included
// below, after the class is complete.
ZUNO_TEST_MAIN(TestComposer)
#include "tst_composer.moc"
