/*
 * Exercises the queue of unsent chat messages against a fake server and a fake keychain. A test
 * signs an account in, enqueues messages, then calls flush and compares three views: the requests
 * the server received, the queue's visible state, and the JSON kept in the keychain under
 * "pending_messages". The nonce ties the three together, since it identifies a message in the
 * queue and in the request body. Server scripts shape the answers, and have to be set before the
 * flush they are meant for. Tests use await to finish a step before going on, and follow to start
 * one and act while it is still running.
 */
#include "chat_fixture.h"
#include "core/api/http_error.h"
#include "state/pending_messages_controller.h"
#include "store_test_util.h"
#include "test_main.h"

#include <QJsonDocument>

using namespace zuno;
using namespace zuno::test;

namespace {

// The route pattern rather than a filled-in path, so sends to different channels land in one list
// and their order across channels can be compared.
const QString kSend = QStringLiteral("/api/channels/:id/messages");

// Leaves userId and refused alone: the queue stamps the account on enqueue, and a refusal is
// recorded later by a flush or by markRefused.
PendingMessage pending(const QString &channel, const QString &content, const QString &nonce,
                       QStringList replies = {}, QStringList attachments = {})
{
    PendingMessage m;
    m.channelId = channel;
    m.content = content;
    m.nonce = nonce;
    m.replies = replies;
    m.attachmentIds = attachments;
    return m;
}

// The bodies of the sends the service received, in order.
QList<QJsonObject> sentBodies(ChatFixture &f)
{
    // One entry per request, also for sends that were answered with an error. A body that is no
    // JSON object becomes an empty object, so the size still equals the number of sends.
    QList<QJsonObject> out;
    for (const auto &r : f.server.requestsTo("POST", kSend))
        out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}
QStringList sentNonces(ChatFixture &f)
{
    // A body without a nonce gives an empty string here and would show up as a mismatch instead of
    // vanishing from the list.
    QStringList out;
    for (const QJsonObject &body : sentBodies(f))
        out.append(body.value(QStringLiteral("nonce")).toString());
    return out;
}
// Signs `me` in; the queue of that account.
PendingMessagesController &signedInQueue(ChatFixture &f)
{
    // The queue shows only messages of the signed-in account, so the sign-in comes before the
    // tests enqueue anything. Tests that reset the container get the queue again instead of using
    // the old reference.
    f.signIn(f.me);
    return f.c().get(pendingMessagesProvider);
}

// "a" (n1) and "b" (n2) wait in #general, and the first send answers 200 ms late.
void twoWaitingAndASlowSend(ChatFixture &f, PendingMessagesController &queue)
{
    // Enqueueing does not send by itself, so both messages are still waiting when the script is
    // set. With times = 1 the delay is used up by n1, and n2 gets the ordinary answer.
    await(queue.enqueue(pending(f.general, QStringLiteral("a"), QStringLiteral("n1"))));
    await(queue.enqueue(pending(f.general, QStringLiteral("b"), QStringLiteral("n2"))));
    f.server.script("POST", kSend, fake::RouteScript{.delayMs = 200, .times = 1});
}

// Nonces in queue order, which is also the order in which a flush sends.
QStringList nonces(const QList<PendingMessage> &queue)
{
    QStringList out;
    for (const auto &m : queue)
        out.append(m.nonce);
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the _data slot of the same name,
// once per row. Tests that need a server build their own ChatFixture, so no queue or keychain
// content carries over between tests or rows.
class TestSendQueue : public QObject {
    Q_OBJECT

private slots:
    void enqueueAndDequeue()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        await(queue.enqueue(pending(f.general, QStringLiteral("a"), QStringLiteral("n1"), {QStringLiteral("r1")},
                                    {QStringLiteral("f1")})));
        // Compared as text, so the key order counts too. The account id is added by the queue, and
        // a message that was not refused has no "refused" key.
        QCOMPARE(f.env.keychain->items.value(QStringLiteral("pending_messages")),
                 QStringLiteral(R"([{"channelId":"%1","content":"a","nonce":"n1","replies":["r1"],)"
                                R"("attachmentIds":["f1"],"userId":"%2"}])")
                     .arg(f.general, f.me));

        // Emptied so that the log shows only what the next two calls do. The second n1 names
        // another channel and is still a duplicate, because the nonce alone decides; neither it
        // nor the unknown nonce may cause a write.
        f.env.keychain->log.clear();
        await(queue.enqueue(pending(f.random, QStringLiteral("other"), QStringLiteral("n1"))));
        await(queue.dequeue(QStringLiteral("unknown")));
        QVERIFY(f.env.keychain->log.isEmpty());
        QCOMPARE(queue.state().size(), 1);
        QCOMPARE(queue.state().first().userId, f.me);

        await(queue.dequeue(QStringLiteral("n1")));
        QVERIFY(queue.state().isEmpty());
        // The last removal writes an empty list; the key itself stays in the keychain.
        QCOMPARE(f.env.keychain->items.value(QStringLiteral("pending_messages")), QStringLiteral("[]"));
    }

    void queueSurvivesARestartAndFlushesInOrder()
    {
        ChatFixture f;
        // The message to reply to and the uploaded file are put on the server first, because the
        // queued messages refer to them by id.
        const QString target = f.state().addMessage(f.general, f.bob, QStringLiteral("question"));
        const QString file = f.state().addFile(QStringLiteral("attachments"), QStringLiteral("f.txt"),
                                               QStringLiteral("text/plain"), "F", f.me);
        f.signIn(f.me);
        {
            // The inner block ends the life of this reference before the container it came from is
            // reset.
            auto &queue = f.c().get(pendingMessagesProvider);
            await(queue.enqueue(pending(f.general, QStringLiteral("first"), QStringLiteral("n1"))));
            await(queue.enqueue(pending(f.general, QStringLiteral("second"), QStringLiteral("n2"), {target})));
            await(queue.enqueue(pending(f.dm, QStringLiteral("third"), QStringLiteral("n3"), {}, {file})));
        }
        // Drops the controller and its memory while the keychain stays, so whatever the next queue
        // shows was read from storage.
        f.env.resetContainer();

        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        QCOMPARE(nonces(queue.state()), (QStringList{"n1", "n2", "n3"}));
        await(queue.flush());

        const QList<QJsonObject> bodies = sentBodies(f);
        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2", "n3"}));
        QCOMPARE(bodies[0].value(QStringLiteral("content")).toString(), QStringLiteral("first"));
        QVERIFY(!bodies[0].contains(QStringLiteral("attachments"))); // none, not an empty list
        // Unlike attachments, replies are sent even when there are none, as an empty list.
        QCOMPARE(bodies[0].value(QStringLiteral("replies")).toArray(), QJsonArray());
        // The queue keeps bare ids; the send turns each into an object with mention set to false.
        QCOMPARE(bodies[1].value(QStringLiteral("replies")).toArray(),
                 (QJsonArray{QJsonObject{{"id", target}, {"mention", false}}}));
        QCOMPARE(bodies[2].value(QStringLiteral("attachments")).toArray(), QJsonArray{file});
        // n3 belongs to another channel than n1 and n2: one flush covers the whole account, not
        // one channel.
        QCOMPARE(f.state().channelMessages(f.dm).last().value(QStringLiteral("nonce")).toString(), QStringLiteral("n3"));
        QVERIFY(queue.state().isEmpty());
        QCOMPARE(f.env.keychain->items.value(QStringLiteral("pending_messages")), QStringLiteral("[]"));

        await(queue.flush()); // nothing left: nothing sent
        QCOMPARE(sentNonces(f).size(), 3);
    }

    // A delivered and a refused message ahead of a good one: one pass empties
    // the queue of all but the refused one, which stays for the user.
    void flushGoesPastDeliveredAndRefusedMessages()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        // Stored by the server earlier; its answer never came back.
        f.state().addMessage(f.general, f.me, QStringLiteral("already"), QJsonObject{{"nonce", "d1"}});
        // An id the fixture has no channel for, so the server turns this send down.
        const QString nowhere = QStringLiteral("01NOWHERE000000000000000000");
        await(queue.enqueue(pending(f.general, QStringLiteral("already"), QStringLiteral("d1"))));
        await(queue.enqueue(pending(nowhere, QStringLiteral("refused"), QStringLiteral("r1"))));
        await(queue.enqueue(pending(f.general, QStringLiteral("good"), QStringLiteral("g1"))));
        QStringList delivered;
        // Collects the announced nonces. The subscription has to outlive the flush, or the
        // deliveries would go unnoticed.
        Subscription sub = queue.delivered().subscribe([&](const QString &n) { delivered << n; });

        await(queue.flush());
        QCOMPARE(sentNonces(f), (QStringList{"d1", "r1", "g1"}));
        // d1 is announced although the server did not take it a second time: a message the server
        // already has counts as delivered. The refused r1 is not announced.
        QCOMPARE(delivered, (QStringList{"d1", "g1"}));
        QCOMPARE(nonces(queue.state()), QStringList{"r1"});
        QVERIFY(queue.state().first().refused);
        QCOMPARE(f.state().channelMessages(f.general).last().value(QStringLiteral("content")).toString(),
                 QStringLiteral("good"));
        QVERIFY(!queue.flushing());
        const QJsonArray stored =
            QJsonDocument::fromJson(f.env.keychain->items.value(QStringLiteral("pending_messages")).toUtf8()).array();
        QCOMPARE(stored.size(), 1);
        // The refusal is written to the keychain as well, which is what keeps r1 from being sent
        // after the restart below.
        QCOMPARE(stored.first().toObject().value(QStringLiteral("refused")), QJsonValue(true));

        // A refused message is not sent again by later flushes, also after a restart.
        await(queue.flush());
        QCOMPARE(sentNonces(f).size(), 3);
        // Ends the subscription before the container that provides its source is reset.
        sub.reset();
        f.env.resetContainer();
        f.signIn(f.me);
        auto &again = f.c().get(pendingMessagesProvider);
        QCOMPARE(nonces(again.state()), QStringList{"r1"});
        QVERIFY(again.state().first().refused);
        await(again.flush());
        QCOMPARE(sentNonces(f).size(), 3);
        await(again.dequeue(QStringLiteral("r1"))); // the user deletes it
        QVERIFY(again.state().isEmpty());
    }

    // Answers that may pass stop the flush and keep the order; refusals go on.
    void failureKindsInAFlush_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stops");
        QTest::newRow("500") << 500 << QByteArray("{}") << true;
        QTest::newRow("503") << 503 << QByteArray() << true;
        QTest::newRow("408") << 408 << QByteArray() << true;
        QTest::newRow("429") << 429 << QByteArray(R"({"type":"RateLimited"})") << true;
        QTest::newRow("dropped") << 0 << QByteArray() << true;
        QTest::newRow("400 too large") << 400 << QByteArray(R"({"type":"PayloadTooLarge"})") << false;
        QTest::newRow("403 no permission") << 403 << QByteArray(R"({"type":"MissingPermission"})") << false;
        QTest::newRow("404 unknown channel") << 404 << QByteArray(R"({"type":"NotFound"})") << false;
        QTest::newRow("409 other conflict") << 409 << QByteArray(R"({"type":"AlreadyInGroup"})") << false;
        QTest::newRow("413") << 413 << QByteArray() << false;
    }
    void failureKindsInAFlush()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stops);
        ChatFixture f;
        auto &queue = signedInQueue(f);
        await(queue.enqueue(pending(f.general, QStringLiteral("ok"), QStringLiteral("n1"))));
        await(queue.enqueue(pending(f.general, QStringLiteral("fails"), QStringLiteral("n2"))));
        await(queue.enqueue(pending(f.general, QStringLiteral("after"), QStringLiteral("n3"))));
        // Scripts for a route are used up in the order they were added. In the "500" row n1 takes
        // this harmless one, n2 takes the 500, and n3 would get an ordinary answer.
        f.server.script("POST", kSend, fake::RouteScript{.delayMs = 0, .times = 1}); // n1 goes through
        fake::RouteScript failing;
        if (status == 0) {
            failing.drop = true; // every later send (Qt itself may try a dropped one again)
        } else {
            failing.status = status;
            failing.body = body;
            failing.times = 1;
        }
        f.server.script("POST", kSend, failing);

        await(queue.flush());
        if (stops) {
            // n1 is gone, while n2 stays at the head and unrefused. Sending n3 now would put it in
            // the channel ahead of n2.
            QCOMPARE(nonces(queue.state()), (QStringList{"n2", "n3"}));
            QVERIFY(!queue.state().first().refused);
            // Checks only that n3 is absent, since a dropped n2 may appear more than once in the
            // list.
            QVERIFY(!sentNonces(f).contains(QStringLiteral("n3")));
            // The next flush starts again with the oldest message.
            f.server.clearScripts();
            await(queue.flush());
            // Looks at the last two sends because the earlier part varies. For "500" the full list
            // is n1, n2, n2, n3, and the tail is n2, n3.
            QCOMPARE(sentNonces(f).mid(sentNonces(f).size() - 2), (QStringList{"n2", "n3"}));
            QVERIFY(queue.state().isEmpty());
        } else {
            // The refusal of n2 does not hold up n3, and n2 alone is left in the queue, marked.
            QCOMPARE(sentNonces(f), (QStringList{"n1", "n2", "n3"}));
            QCOMPARE(nonces(queue.state()), QStringList{"n2"});
            QVERIFY(queue.state().first().refused);
        }
    }

    void classifiesSendFailures_data()
    {
        // The enums travel through the table as int and are cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        using K = HttpError::Kind;
        const int mayPass = int(SendFailure::MayPass), refused = int(SendFailure::Refused),
                  stored = int(SendFailure::AlreadyStored);
        QTest::newRow("connect time-out") << int(K::ConnectTimeout) << 0 << QByteArray() << mayPass;
        QTest::newRow("receive time-out") << int(K::ReceiveTimeout) << 0 << QByteArray() << mayPass;
        QTest::newRow("network") << int(K::Network) << 0 << QByteArray() << mayPass;
        // The status says success but the answer could not be read, so the message may or may not
        // be stored. Trying again is harmless to the channel: if it was stored, the duplicate
        // nonce answer settles it.
        QTest::newRow("cut-off 2xx") << int(K::BadResponse) << 200 << QByteArray() << mayPass;
        // A 401 concerns the session and not the message, so the message stays sendable.
        QTest::newRow("401") << int(K::Status) << 401 << QByteArray() << mayPass;
        QTest::newRow("502") << int(K::Status) << 502 << QByteArray() << mayPass;
        QTest::newRow("duplicate nonce") << int(K::Status) << 409 << QByteArray(R"({"type":"DuplicateNonce"})")
                                         << stored;
        // The bare word as the whole body is accepted too, not only the JSON form.
        QTest::newRow("duplicate nonce, plain text") << int(K::Status) << 409 << QByteArray("DuplicateNonce")
                                                     << stored;
        // The type alone is not enough; without status 409 it is an ordinary refusal.
        QTest::newRow("duplicate nonce type on 400") << int(K::Status) << 400
                                                     << QByteArray(R"({"type":"DuplicateNonce"})") << refused;
        // The word has to be the type. Finding it somewhere in the body would wrongly report an
        // undelivered message as stored.
        QTest::newRow("409 naming it elsewhere") << int(K::Status) << 409
                                                 << QByteArray(R"({"type":"X","detail":"DuplicateNonce"})")
                                                 << refused;
        QTest::newRow("422") << int(K::Status) << 422 << QByteArray() << refused;
    }
    void classifiesSendFailures()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        const HttpError e(HttpError::Kind(kind), "POST", QStringLiteral("/channels/c/messages"), status, {}, body);
        QCOMPARE(int(classifySendFailure(e)), expected);
        // An exception that is no HttpError says nothing about the server's decision, so the
        // message is kept for another try. This does not depend on the row.
        QCOMPARE(int(classifySendFailure(std::runtime_error("decode"))), int(SendFailure::MayPass));
    }

    void aRefusedRetryByHandLetsTheFlushGoOn()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        await(queue.enqueue(pending(f.general, QStringLiteral("a"), QStringLiteral("n1"))));
        await(queue.enqueue(pending(f.general, QStringLiteral("b"), QStringLiteral("n2"))));
        QVERIFY(queue.claimSend(QStringLiteral("n1"))); // the composer is retrying n1
        // Uses follow because the flush cannot finish yet: it waits at n1 for as long as the claim
        // is held. Awaiting it here would block the release further down.
        auto flushed = follow(queue.flush());
        QVERIFY(!flushed->done);
        // Marked while the claim is still held, so that the flush finds n1 refused when it wakes
        // and moves on to n2. Released first, n1 could still look sendable.
        await(queue.markRefused(QStringLiteral("n1")));
        QVERIFY(queue.state().first().refused);
        f.env.keychain->log.clear();
        await(queue.markRefused(QStringLiteral("n1"))); // no change, no write
        QVERIFY(f.env.keychain->log.isEmpty());
        queue.releaseSend(QStringLiteral("n1"));
        QVERIFY(waitUntil([&] { return flushed->done; }));
        QCOMPARE(sentNonces(f), QStringList{"n2"});
        QCOMPARE(nonces(queue.state()), QStringList{"n1"});
    }

    void flushIsSingleFlight()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        twoWaitingAndASlowSend(f, queue);

        auto first = follow(queue.flush());
        // The flag is up as soon as the call returns, before any answer has arrived, which is how
        // the second call knows to step back.
        QVERIFY(queue.flushing());
        auto second = follow(queue.flush());
        QVERIFY(second->done); // returned at once
        // n3 is accepted while the flush runs but is not picked up by it; it takes another flush
        // to send it.
        auto later = follow(queue.enqueue(pending(f.general, QStringLiteral("c"), QStringLiteral("n3"))));
        QVERIFY(waitUntil([&] { return first->done && later->done; }));
        QVERIFY(!first->error);

        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2"})); // each once; the late one waits
        QCOMPARE(nonces(queue.state()), QStringList{"n3"});
        await(queue.flush());
        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2", "n3"}));
    }

    void aRetryByHandIsNotSentTwice()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        for (const char *n : {"n1", "n2", "n3"})
            await(queue.enqueue(pending(f.general, QLatin1String(n), QLatin1String(n))));
        // Holds the answer to n1 back long enough to claim n2 before the flush reaches it.
        f.server.script("POST", kSend, fake::RouteScript{.delayMs = 200, .times = 1});

        auto flushed = follow(queue.flush());
        // Once the request has arrived, n1 is certainly in flight, so the failed claim below is
        // not a matter of timing.
        QVERIFY(waitUntil([&] { return f.server.count("POST", kSend) == 1; }));
        QVERIFY(!queue.claimSend(QStringLiteral("n1"))); // the flush is sending it

        // The composer retries n2 by hand while the flush is busy with n1.
        QVERIFY(queue.claimSend(QStringLiteral("n2")));
        // With n1 finished, the flush has come to n2 and is held there by the claim. Waiting for
        // this also fixes the order of sends as n1, n2, n3.
        QVERIFY(waitUntil([&] { return !queue.inFlight(QStringLiteral("n1")); }));
        auto client = f.c().get(stoatClientProvider).peek();
        // Goes straight through the client, so the queue learns of the delivery only from the
        // dequeue that follows.
        QVERIFY_THROWS_NO_EXCEPTION(await(client->sendMessage(f.general, QStringLiteral("n2"), QStringLiteral("n2"))));
        // Dequeue first, release second. When the flush wakes, n2 is gone and it continues with
        // n3; in the other order it could send n2 again.
        await(queue.dequeue(QStringLiteral("n2")));
        queue.releaseSend(QStringLiteral("n2"));

        QVERIFY(waitUntil([&] { return flushed->done; }));
        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2", "n3"}));
        QVERIFY(queue.state().isEmpty());
    }

    void aMessageDequeuedDuringTheFlushIsSkipped()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        twoWaitingAndASlowSend(f, queue);
        auto flushed = follow(queue.flush());
        // The delayed answer to n1 leaves time to remove n2 before its turn. The flush has to look
        // at the queue again before each send instead of trusting a list taken at its start.
        QVERIFY(waitUntil([&] { return f.server.count("POST", kSend) == 1; }));
        await(queue.dequeue(QStringLiteral("n2"))); // sent elsewhere meanwhile
        QVERIFY(waitUntil([&] { return flushed->done; }));
        QCOMPARE(sentNonces(f), QStringList{"n1"});
    }

    void eachAccountSendsOnlyItsOwn()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        await(queue.enqueue(pending(f.general, QStringLiteral("mine"), QStringLiteral("m1"))));

        f.signOut();
        // The same queue object follows the account: signing out hides m1 from its state but
        // leaves it in storage, as its return at the end shows.
        QVERIFY(queue.state().isEmpty());
        await(queue.flush());
        f.signIn(f.bob);
        QVERIFY(queue.state().isEmpty());
        await(queue.flush());
        QVERIFY(sentBodies(f).isEmpty());
        await(queue.dequeue(QStringLiteral("m1"))); // not bob's to remove

        await(queue.enqueue(pending(f.general, QStringLiteral("bob's"), QStringLiteral("b1"))));
        QCOMPARE(nonces(queue.state()), QStringList{"b1"});
        await(queue.flush());
        QCOMPARE(sentNonces(f), QStringList{"b1"});
        // The author tells which session carried the send, which the nonce alone would not prove.
        QCOMPARE(f.state().channelMessages(f.general).last().value(QStringLiteral("author")).toString(), f.bob);

        f.signIn(f.me);
        // m1 has survived bob's session, including his attempt to dequeue it and the writes for
        // his own message.
        QCOMPARE(nonces(queue.state()), QStringList{"m1"});
        await(queue.flush());
        QCOMPARE(sentNonces(f), (QStringList{"b1", "m1"}));
        QCOMPARE(f.state().channelMessages(f.general).last().value(QStringLiteral("author")).toString(), f.me);
    }

    void storedEntriesWithoutAnAccountAreKeptUnsent()
    {
        ChatFixture f;
        // Set before the queue is created, which reads it on loading. The list holds a number in
        // place of an entry, an entry without userId, and a complete one whose reply id is a
        // number.
        f.env.keychain->items[QStringLiteral("pending_messages")] =
            QStringLiteral(R"([7,{"channelId":"%1","content":"old","nonce":"old1"},)"
                           R"({"channelId":"%1","content":"new","nonce":"new1","replies":[5],"userId":"%2"}])")
                .arg(f.general, f.me);
        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        // old1 belongs to no known account, so it is neither shown nor sent.
        QCOMPARE(nonces(queue.state()), QStringList{"new1"});
        QCOMPARE(queue.state().first().replies, QStringList{"5"}); // a number, taken as text
        await(queue.enqueue(pending(f.general, QStringLiteral("dup"), QStringLiteral("old1"))));
        QCOMPARE(nonces(queue.state()), QStringList{"new1"}); // a nonce is queued once, whoever owns it

        // Without times the script applies to every send. The failure keeps new1 in the queue, so
        // it is the dequeue below that removes it and writes the rest back.
        f.server.script("POST", kSend, fake::RouteScript{.status = 500});
        await(queue.flush());
        f.server.clearScripts();
        await(queue.dequeue(QStringLiteral("new1")));
        const QJsonArray stored =
            QJsonDocument::fromJson(f.env.keychain->items.value(QStringLiteral("pending_messages")).toUtf8()).array();
        // Of the three stored items, the number is dropped on rewriting and new1 was dequeued.
        // Only old1 is left, carried along although it is never visible.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().toObject().value(QStringLiteral("nonce")).toString(), QStringLiteral("old1"));
    }

    void unreadableQueue_data()
    {
        // Each row spoils the stored text at another level: the JSON itself, the outer list, or a
        // field inside an entry.
        QTest::addColumn<QString>("stored");
        QTest::newRow("bad json") << "[{";
        QTest::newRow("not a list") << R"({"channelId":"c"})";
        QTest::newRow("nonce not text") << R"([{"channelId":"c","content":"x","nonce":5}])";
    }
    void unreadableQueue()
    {
        QFETCH(QString, stored);
        ChatFixture f;
        f.env.keychain->items[QStringLiteral("pending_messages")] = stored;
        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        // Unreadable content still counts as loaded. Otherwise calls that wait for the stored
        // queue, such as the flush in the next test, would never finish.
        QVERIFY(queue.loaded());
        QVERIFY(queue.state().isEmpty());
        await(queue.enqueue(pending(f.general, QStringLiteral("x"), QStringLiteral("n1"))));
        QCOMPARE(nonces(queue.state()), QStringList{"n1"});
    }

    void changesWhileLoadingAreKept()
    {
        ChatFixture f;
        // This keychain holds its reads back until release is called, which stretches the loading
        // phase so that calls can be made within it. It has to replace the default plugin before
        // the queue is created.
        auto keychain = std::make_shared<GatedKeychain>();
        f.env.plugins.add<KeychainPlugin>(keychain);
        keychain->items[QStringLiteral("pending_messages")] =
            QStringLiteral(R"([{"channelId":"%1","content":"stored","nonce":"s1","userId":"%2"},)"
                           R"({"channelId":"%1","content":"stored too","nonce":"s2","userId":"%2"}])")
                .arg(f.general, f.me);
        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        QVERIFY(!queue.loaded());
        // These calls are followed, not awaited, because they can finish only after the release
        // below. They are made before the queue knows what is stored: s2 is removed without having
        // been seen yet.
        auto added = follow(queue.enqueue(pending(f.general, QStringLiteral("new"), QStringLiteral("n1"))));
        auto removed = follow(queue.dequeue(QStringLiteral("s2")));
        auto flushed = follow(queue.flush()); // waits for the stored queue
        // The new message shows at once, while the stored ones are still unknown.
        QCOMPARE(nonces(queue.state()), QStringList{"n1"});
        // A write at this point would replace the stored list with n1 alone and lose s1.
        QVERIFY(!keychain->log.contains(QStringLiteral("write pending_messages")));

        keychain->release();
        QVERIFY(waitUntil([&] { return added->done && removed->done && flushed->done; }));
        // The changes are applied on top of what was read: s1, s2 without s2 and with n1 added
        // gives s1, n1. Stored messages are older and go first.
        QCOMPARE(sentNonces(f), (QStringList{"s1", "n1"}));
        QVERIFY(queue.state().isEmpty());
        QCOMPARE(keychain->items.value(QStringLiteral("pending_messages")), QStringLiteral("[]"));
    }
};

// The test class with its Q_OBJECT macro is defined in a .cpp, so the moc file has to be included
// here, after the class, or its meta-object code would be missing at link time.
ZUNO_TEST_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
