#include "chat_fixture.h"
#include "state/pending_messages_controller.h"
#include "store_test_util.h"
#include "test_main.h"

#include <QJsonDocument>

using namespace zuno;
using namespace zuno::test;

namespace {

const QString kSend = QStringLiteral("/api/channels/:id/messages");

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
    QList<QJsonObject> out;
    for (const auto &r : f.server.requestsTo("POST", kSend))
        out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}
QStringList sentNonces(ChatFixture &f)
{
    QStringList out;
    for (const QJsonObject &body : sentBodies(f))
        out.append(body.value(QStringLiteral("nonce")).toString());
    return out;
}
// Signs `me` in; the queue of that account.
PendingMessagesController &signedInQueue(ChatFixture &f)
{
    f.signIn(f.me);
    return f.c().get(pendingMessagesProvider);
}

// "a" (n1) and "b" (n2) wait in #general, and the first send answers 200 ms late.
void twoWaitingAndASlowSend(ChatFixture &f, PendingMessagesController &queue)
{
    await(queue.enqueue(pending(f.general, QStringLiteral("a"), QStringLiteral("n1"))));
    await(queue.enqueue(pending(f.general, QStringLiteral("b"), QStringLiteral("n2"))));
    f.server.script("POST", kSend, fake::RouteScript{.delayMs = 200, .times = 1});
}

QStringList nonces(const QList<PendingMessage> &queue)
{
    QStringList out;
    for (const auto &m : queue)
        out.append(m.nonce);
    return out;
}

} // namespace

class TestSendQueue : public QObject {
    Q_OBJECT

private slots:
    void enqueueAndDequeue()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        await(queue.enqueue(pending(f.general, QStringLiteral("a"), QStringLiteral("n1"), {QStringLiteral("r1")},
                                    {QStringLiteral("f1")})));
        QCOMPARE(f.env.keychain->items.value(QStringLiteral("pending_messages")),
                 QStringLiteral(R"([{"channelId":"%1","content":"a","nonce":"n1","replies":["r1"],)"
                                R"("attachmentIds":["f1"],"userId":"%2"}])")
                     .arg(f.general, f.me));

        f.env.keychain->log.clear();
        await(queue.enqueue(pending(f.random, QStringLiteral("other"), QStringLiteral("n1"))));
        await(queue.dequeue(QStringLiteral("unknown")));
        QVERIFY(f.env.keychain->log.isEmpty());
        QCOMPARE(queue.state().size(), 1);
        QCOMPARE(queue.state().first().userId, f.me);

        await(queue.dequeue(QStringLiteral("n1")));
        QVERIFY(queue.state().isEmpty());
        QCOMPARE(f.env.keychain->items.value(QStringLiteral("pending_messages")), QStringLiteral("[]"));
    }

    void queueSurvivesARestartAndFlushesInOrder()
    {
        ChatFixture f;
        const QString target = f.state().addMessage(f.general, f.bob, QStringLiteral("question"));
        const QString file = f.state().addFile(QStringLiteral("attachments"), QStringLiteral("f.txt"),
                                               QStringLiteral("text/plain"), "F", f.me);
        f.signIn(f.me);
        {
            auto &queue = f.c().get(pendingMessagesProvider);
            await(queue.enqueue(pending(f.general, QStringLiteral("first"), QStringLiteral("n1"))));
            await(queue.enqueue(pending(f.general, QStringLiteral("second"), QStringLiteral("n2"), {target})));
            await(queue.enqueue(pending(f.dm, QStringLiteral("third"), QStringLiteral("n3"), {}, {file})));
        }
        f.env.resetContainer();

        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        QCOMPARE(nonces(queue.state()), (QStringList{"n1", "n2", "n3"}));
        await(queue.flush());

        const QList<QJsonObject> bodies = sentBodies(f);
        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2", "n3"}));
        QCOMPARE(bodies[0].value(QStringLiteral("content")).toString(), QStringLiteral("first"));
        QVERIFY(!bodies[0].contains(QStringLiteral("attachments"))); // none, not an empty list
        QCOMPARE(bodies[0].value(QStringLiteral("replies")).toArray(), QJsonArray());
        QCOMPARE(bodies[1].value(QStringLiteral("replies")).toArray(),
                 (QJsonArray{QJsonObject{{"id", target}, {"mention", false}}}));
        QCOMPARE(bodies[2].value(QStringLiteral("attachments")).toArray(), QJsonArray{file});
        QCOMPARE(f.state().channelMessages(f.dm).last().value(QStringLiteral("nonce")).toString(), QStringLiteral("n3"));
        QVERIFY(queue.state().isEmpty());
        QCOMPARE(f.env.keychain->items.value(QStringLiteral("pending_messages")), QStringLiteral("[]"));

        await(queue.flush()); // nothing left: nothing sent
        QCOMPARE(sentNonces(f).size(), 3);
    }

    void flushStopsAtTheFirstFailure()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        const QString nowhere = QStringLiteral("01NOWHERE000000000000000000");
        await(queue.enqueue(pending(f.general, QStringLiteral("ok"), QStringLiteral("n1"))));
        await(queue.enqueue(pending(nowhere, QStringLiteral("fails"), QStringLiteral("n2"))));
        await(queue.enqueue(pending(f.general, QStringLiteral("waits"), QStringLiteral("n3"))));

        await(queue.flush());
        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2"}));
        QCOMPARE(nonces(queue.state()), (QStringList{"n2", "n3"}));
        QVERIFY(!queue.flushing());

        // The next flush starts again with the oldest message.
        await(queue.flush());
        QCOMPARE(sentNonces(f), (QStringList{"n1", "n2", "n2"}));
        QCOMPARE(nonces(queue.state()), (QStringList{"n2", "n3"}));

        // No answer at all (the connection dropped) is a failure too.
        f.server.script("POST", kSend, fake::RouteScript{.drop = true});
        await(queue.dequeue(QStringLiteral("n2")));
        await(queue.flush());
        QCOMPARE(nonces(queue.state()), QStringList{"n3"});
    }

    void flushIsSingleFlight()
    {
        ChatFixture f;
        auto &queue = signedInQueue(f);
        twoWaitingAndASlowSend(f, queue);

        auto first = follow(queue.flush());
        QVERIFY(queue.flushing());
        auto second = follow(queue.flush());
        QVERIFY(second->done); // returned at once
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
        f.server.script("POST", kSend, fake::RouteScript{.delayMs = 200, .times = 1});

        auto flushed = follow(queue.flush());
        QVERIFY(waitUntil([&] { return f.server.count("POST", kSend) == 1; }));
        QVERIFY(!queue.claimSend(QStringLiteral("n1"))); // the flush is sending it

        // The composer retries n2 by hand while the flush is busy with n1.
        QVERIFY(queue.claimSend(QStringLiteral("n2")));
        QVERIFY(waitUntil([&] { return !queue.inFlight(QStringLiteral("n1")); }));
        auto client = f.c().get(stoatClientProvider).peek();
        QVERIFY_THROWS_NO_EXCEPTION(await(client->sendMessage(f.general, QStringLiteral("n2"), QStringLiteral("n2"))));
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
        QCOMPARE(f.state().channelMessages(f.general).last().value(QStringLiteral("author")).toString(), f.bob);

        f.signIn(f.me);
        QCOMPARE(nonces(queue.state()), QStringList{"m1"});
        await(queue.flush());
        QCOMPARE(sentNonces(f), (QStringList{"b1", "m1"}));
        QCOMPARE(f.state().channelMessages(f.general).last().value(QStringLiteral("author")).toString(), f.me);
    }

    void storedEntriesWithoutAnAccountAreKeptUnsent()
    {
        ChatFixture f;
        f.env.keychain->items[QStringLiteral("pending_messages")] =
            QStringLiteral(R"([7,{"channelId":"%1","content":"old","nonce":"old1"},)"
                           R"({"channelId":"%1","content":"new","nonce":"new1","replies":[5],"userId":"%2"}])")
                .arg(f.general, f.me);
        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        QCOMPARE(nonces(queue.state()), QStringList{"new1"});
        QCOMPARE(queue.state().first().replies, QStringList{"5"}); // a number, taken as text
        await(queue.enqueue(pending(f.general, QStringLiteral("dup"), QStringLiteral("old1"))));
        QCOMPARE(nonces(queue.state()), QStringList{"new1"}); // a nonce is queued once, whoever owns it

        f.server.script("POST", kSend, fake::RouteScript{.status = 500});
        await(queue.flush());
        f.server.clearScripts();
        await(queue.dequeue(QStringLiteral("new1")));
        const QJsonArray stored =
            QJsonDocument::fromJson(f.env.keychain->items.value(QStringLiteral("pending_messages")).toUtf8()).array();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().toObject().value(QStringLiteral("nonce")).toString(), QStringLiteral("old1"));
    }

    void unreadableQueue_data()
    {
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
        QVERIFY(queue.loaded());
        QVERIFY(queue.state().isEmpty());
        await(queue.enqueue(pending(f.general, QStringLiteral("x"), QStringLiteral("n1"))));
        QCOMPARE(nonces(queue.state()), QStringList{"n1"});
    }

    void changesWhileLoadingAreKept()
    {
        ChatFixture f;
        auto keychain = std::make_shared<GatedKeychain>();
        f.env.plugins.add<KeychainPlugin>(keychain);
        keychain->items[QStringLiteral("pending_messages")] =
            QStringLiteral(R"([{"channelId":"%1","content":"stored","nonce":"s1","userId":"%2"},)"
                           R"({"channelId":"%1","content":"stored too","nonce":"s2","userId":"%2"}])")
                .arg(f.general, f.me);
        f.signIn(f.me);
        auto &queue = f.c().get(pendingMessagesProvider);
        QVERIFY(!queue.loaded());
        auto added = follow(queue.enqueue(pending(f.general, QStringLiteral("new"), QStringLiteral("n1"))));
        auto removed = follow(queue.dequeue(QStringLiteral("s2")));
        auto flushed = follow(queue.flush()); // waits for the stored queue
        QCOMPARE(nonces(queue.state()), QStringList{"n1"});
        QVERIFY(!keychain->log.contains(QStringLiteral("write pending_messages")));

        keychain->release();
        QVERIFY(waitUntil([&] { return added->done && removed->done && flushed->done; }));
        QCOMPARE(sentNonces(f), (QStringList{"s1", "n1"}));
        QVERIFY(queue.state().isEmpty());
        QCOMPARE(keychain->items.value(QStringLiteral("pending_messages")), QStringLiteral("[]"));
    }
};

ZUNO_TEST_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
