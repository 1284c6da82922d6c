// The fake service's own promises that other tests and the demo lean on: the
// "Ready" it builds from its state, paging, the events its writes publish, its
// permission checks and large uploads.
#include "api_test_util.h"
#include "core/models/stoat_server.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace zuno;
using namespace zuno::test;

namespace {

// Keeps the order of the array, so callers can compare order too. An entry without an "_id" gives
// an empty string and still counts.
QStringList idsOf(const QJsonArray &list)
{
    QStringList out;
    for (const auto &v : list)
        out << v.toObject().value("_id").toString();
    return out;
}

// Duplicates are dropped and the rest sorted, so the result says which kinds occur, not how many
// channels there are or in what order.
QStringList typesOf(const QJsonArray &list)
{
    QStringList out;
    for (const auto &v : list)
        out << v.toObject().value("channel_type").toString();
    out.removeDuplicates();
    out.sort();
    return out;
}

} // namespace

// The tests build their own fixture or, for the demo data, a bare FakeState, so writes made in one
// are not seen by another.
class TestFakeService : public QObject {
    Q_OBJECT
private slots:
    void readyHoldsWhatTheUserSees()
    {
        ApiFixture f;
        auto &s = f.state();
        // Asked for before the snapshot is built, because seed() does not ask for this channel and
        // its id is expected among the channels below.
        const QString saved = s.savedMessages(f.id("me"));
        const QJsonObject ready = s.readyFor(f.id("me"));
        QCOMPARE(ready.value("type").toString(), QStringLiteral("Ready"));
        // The order counts here: the user's own space was seeded first, then bob's. Carol's space
        // is missing because "me" is no member of it.
        QCOMPARE(idsOf(ready.value("servers").toArray()), (QStringList{f.id("server"), f.id("other")}));
        const QStringList channels = idsOf(ready.value("channels").toArray());
        QVERIFY(channels.contains(f.id("text")) && channels.contains(f.id("voice")) && channels.contains(f.id("dm")));
        QVERIFY(channels.contains(saved));
        QCOMPARE(typesOf(ready.value("channels").toArray()),
                 (QStringList{"DirectMessage", "SavedMessages", "TextChannel", "VoiceChannel"}));
        // Own memberships only, one per space.
        const QJsonArray members = ready.value("members").toArray();
        QCOMPARE(members.size(), 2);
        for (const auto &m : members)
            QCOMPARE(m.toObject().value("_id").toObject().value("user").toString(), f.id("me"));
        // The user first, with relations; others with the relationship seen from here.
        const QJsonArray users = ready.value("users").toArray();
        QCOMPARE(users.first().toObject().value("_id").toString(), f.id("me"));
        // The three are bob, carol and eve. The one with carol was set from her side, so this also
        // checks that a relation is entered for both users.
        QCOMPARE(users.first().toObject().value("relations").toArray().size(), 3);
        for (const auto &u : users) {
            const QJsonObject user = u.toObject();
            if (user.value("_id").toString() == f.id("carol"))
                QCOMPARE(user.value("relationship").toString(), QStringLiteral("Incoming"));
            // The list of relations belongs to the user the snapshot is for, so it must not appear
            // on anybody else.
            if (user.value("_id").toString() != f.id("me"))
                QVERIFY(!user.contains("relations"));
        }
        // Every record of the snapshot reads as the client's records.
        for (const auto &v : ready.value("servers").toArray())
            StoatServer::fromJson(v.toObject());
        // The parsed records are dropped: the loops ask only that fromJson() gets through each
        // one, and an exception from it would fail the test.
        for (const auto &v : ready.value("channels").toArray())
            StoatChannel::fromJson(v.toObject());
        for (const auto &v : users)
            StoatUser::fromJson(v.toObject());

        // Somebody else sees neither the spaces nor the conversations of others.
        const QJsonObject carol = s.readyFor(f.id("carol"));
        QCOMPARE(idsOf(carol.value("servers").toArray()), QStringList{f.id("foreign")});
        QVERIFY(!idsOf(carol.value("channels").toArray()).contains(f.id("dm")));
    }

    void demoDataSet()
    {
        // No service and no client are needed here, since the state alone can be seeded and asked
        // for its snapshot.
        fake::FakeState s;
        const QString me = fake::seedDemo(s);
        const QJsonObject ready = s.readyFor(me);
        QCOMPARE(ready.value("servers").toArray().size(), 2);
        QCOMPARE(typesOf(ready.value("channels").toArray()),
                 (QStringList{"DirectMessage", "Group", "SavedMessages", "TextChannel", "VoiceChannel"}));
        QVERIFY(s.accountByLogin("demo@zuno.test"));
        for (const auto &v : ready.value("channels").toArray()) {
            const StoatChannel ch = StoatChannel::fromJson(v.toObject());
            // Direct messages, groups and saved messages have no server, so the check of
            // visibility is left to the channels of a space.
            if (ch.server())
                QVERIFY(s.canSee(me, ch.id()));
        }
    }

    void pagesWalkTheWholeHistoryOnce()
    {
        ApiFixture f;
        // With the three seeded messages this makes 123, the number expected further down.
        for (int i = 0; i < 120; ++i)
            f.state().addMessage(f.id("text"), f.id("bob"), QString::number(i));
        QStringList seen;
        std::optional<QString> before;
        // The bound keeps a cursor that never moves from looping for ever. It also asks for pages
        // of a fair size: four pages of 30 would reach only 120 of the 123 messages.
        for (int page = 0; page < 4; ++page) {
            const QList<StoatMessage> list = await(f.client->fetchMessages(f.id("text"), before));
            for (const auto &m : list)
                seen << m.id();
            if (list.isEmpty())
                break;
            // Lists come newest first, so the last entry is the oldest seen so far and the next
            // page continues below it. If the service included the cursor itself, that message
            // would be counted twice.
            before = list.last().id();
        }
        QCOMPARE(seen.size(), 123);
        QStringList sorted = seen;
        // Later messages have ids that compare greater as text, so sorting the ids downwards gives
        // the order from newest to oldest.
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        QCOMPARE(seen, sorted); // newest first, no message twice
        QCOMPARE(sorted.last(), f.id("m1"));
    }

    void writesPublishEvents()
    {
        ApiFixture f;
        QList<QPair<QJsonObject, QStringList>> events;
        // The recorder is set after the fixture has seeded its world, so the list holds only what
        // the calls below publish, and the count of one can be exact.
        f.state().onEvent = [&events](const QJsonObject &e, const QStringList &to) { events.append({e, to}); };
        const auto id = await(f.client->sendMessage(f.id("text"), "hi <@" + f.id("bob") + ">", "nonce-7"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].first.value("type").toString(), QStringLiteral("Message"));
        QCOMPARE(events[0].first.value("_id").toString(), *id);
        QCOMPARE(events[0].first.value("nonce").toString(), QStringLiteral("nonce-7"));
        // The request names no mentions of its own; the service finds bob in the "<@id>" part of
        // the text.
        QCOMPARE(events[0].first.value("mentions").toArray(), QJsonArray{f.id("bob")});
        // The event goes to the members of the space, the sender included. That lets the client
        // match its own message by the nonce.
        QCOMPARE(events[0].second, (QStringList{f.id("me"), f.id("bob"), f.id("dave")}));

        // The same nonce again is refused, as the server does.
        QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->sendMessage(f.id("text"), "again", "nonce-7")); }),
                 QStringLiteral("http 409"));

        await(f.client->createChannel(f.id("server"), "new", false));
        QCOMPARE(events.last().first.value("type").toString(), QStringLiteral("ChannelCreate"));
        await(f.client->kickMember(f.id("server"), f.id("dave")));
        QCOMPARE(events.last().first.value("type").toString(), QStringLiteral("ServerMemberLeave"));
        // Dave is no longer a member when the event goes out, yet he must be among its receivers,
        // or his client would not learn that he was removed.
        QVERIFY(events.last().second.contains(f.id("dave")));
    }

    void membersNeedTheirPermissions()
    {
        ApiFixture f;
        // Bob is a plain member of "home": he may talk but not administer.
        f.client->sessionToken = f.state().addSession(f.id("bob"));
        try {
            // A refusal leaves the try through the exception, so the line after this one is
            // reached only when the call was wrongly allowed.
            await(f.client->createChannel(f.id("server"), "x", false));
            QFAIL("expected a refusal");
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), 403);
            // The body names the permission that was missing, so the test can tell this refusal
            // from another 403.
            QCOMPARE(QJsonDocument::fromJson(e.body()).object().value("permission").toString(),
                     QStringLiteral("ManageChannel"));
        }
        QVERIFY(await(f.client->sendMessage(f.id("text"), "hello", "n")));
        // A denying override on the channel takes sending away.
        OrderedMap<QString, std::optional<StoatPermissionOverride>> none;
        // Bob may not edit overrides, so the owner's token is put back for this one call. The
        // token set on the client decides for whom each call acts.
        f.client->sessionToken = f.id("token");
        await(f.client->editChannelPermissionOverrides(f.id("text"),
                                                       StoatPermissionOverride(0, PermissionBits(1) << 22), none));
        // Back to bob in a new session. The message below uses the fresh nonce "n2", since
        // repeating "n" could be refused as a duplicate and hide the permission check.
        f.client->sessionToken = f.state().addSession(f.id("bob"));
        QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->sendMessage(f.id("text"), "x", "n2")); }),
                 QStringLiteral("http 403"));
    }

    void largeUploadIsCountedNotKept()
    {
        ApiFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath("big.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One mebibyte above what the service keeps of a body, so the upload is sure to cross the
        // limit.
        const qint64 size = fake::FakeServer::bodyLogLimit + 1024 * 1024;
        file.write(QByteArray(size, 'z'));
        // Closing writes out what is still buffered; the upload opens the file by its path and
        // must find all of it.
        file.close();
        const QString id = await(f.client->uploadAttachment(path, "big.bin"));
        // The lambda at the end captures nothing and receives only the fixture, so the new id
        // travels to it through ids.
        f.ids.insert("big", id);
        const fake::FakeFile stored = f.state().files.value(id);
        // The size still counts every byte received, although the content itself was not kept.
        QCOMPARE(stored.size, size);
        QVERIFY(!stored.complete);
        QVERIFY(stored.data.isEmpty());
        QVERIFY(f.server.requests().last().body.size() <= fake::FakeServer::bodyLogLimit);
        // With no content kept there is nothing to download. "http 404" is eight characters long,
        // so left(8) cuts off whatever text might follow the status.
        QCOMPARE(runCall(f, [](ApiFixture &f) {
            return show(f.client->downloadFile(f.client->config().fileUrl("attachments", f.id("big"))));
        }).left(8), QStringLiteral("http 404"));
    }
};

ZUNO_TEST_MAIN(TestFakeService)
#include "tst_fake_service.moc"
