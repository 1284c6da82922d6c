#include "chat_fixture.h"
#include "state/drafts_controller.h"
#include "state/embed_cache.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "state/typing_controller.h"
#include "state/unread_controller.h"
#include "route_scripts.h"
#include "store_test_util.h"
#include "test_main.h"

#include <QJsonDocument>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

QJsonObject typing(const char *type, const QString &channel, const QString &user, const char *channelKey = "id")
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                       {QLatin1String(channelKey), channel},
                       {QStringLiteral("user"), user}};
}

QJsonObject storedJson(ChatFixture &f, const QString &key)
{
    return QJsonDocument::fromJson(f.env.keychain->items.value(key).toUtf8()).object();
}

// Signed in as `me`; every event the service sends to `me` reaches the client.
void signInHearingEvents(ChatFixture &f)
{
    f.signIn(f.me);
    f.state().onEvent = [&f](const QJsonObject &event, const QStringList &audience) {
        if (audience.contains(f.me))
            f.push(event);
    };
}

} // namespace

class TestChatStores : public QObject {
    Q_OBJECT

private slots:
    // ---- unread counts ----------------------------------------------------------
    void unreadRules_data()
    {
        QTest::addColumn<QString>("channelLevel"); // of "general"; "" = none set
        QTest::addColumn<QString>("spaceLevel");   // of the space; "" = none set
        QTest::addColumn<bool>("onScreen");        // "general" is the selected channel
        QTest::addColumn<QString>("author");       // "me", "bob", "blocked"
        QTest::addColumn<bool>("mentionsMe");
        QTest::addColumn<QString>("channelKey");
        QTest::addColumn<int>("count");

        QTest::newRow("counts") << "" << "" << false << "bob" << false << "channel" << 1;
        QTest::newRow("channel_id spelling") << "" << "" << false << "bob" << false << "channel_id" << 1;
        QTest::newRow("no channel") << "" << "" << false << "bob" << false << "" << 0;
        QTest::newRow("on screen") << "" << "" << true << "bob" << false << "channel" << 0;
        QTest::newRow("own message") << "" << "" << false << "me" << true << "channel" << 0;
        QTest::newRow("blocked author") << "" << "" << false << "blocked" << true << "channel" << 0;
        QTest::newRow("channel muted") << "none" << "" << false << "bob" << true << "channel" << 0;
        QTest::newRow("mentions only, none") << "mentions" << "" << false << "bob" << false << "channel" << 0;
        QTest::newRow("mentions only, mentioned") << "mentions" << "" << false << "bob" << true << "channel" << 1;
        QTest::newRow("space muted") << "" << "none" << false << "bob" << true << "channel" << 0;
        QTest::newRow("channel beats muted space") << "all" << "none" << false << "bob" << false << "channel" << 1;
    }
    void unreadRules()
    {
        QFETCH(QString, channelLevel);
        QFETCH(QString, spaceLevel);
        QFETCH(bool, onScreen);
        QFETCH(QString, author);
        QFETCH(bool, mentionsMe);
        QFETCH(QString, channelKey);
        QFETCH(int, count);
        ChatFixture f;
        f.signedInWithLevels(channelLevel, spaceLevel);
        if (onScreen)
            f.c().get(selectedChannelIdProvider).set(f.general);
        auto &unread = f.c().get(unreadProvider);
        const QString blocked = QStringLiteral("01BLOCKED0000000000000000");
        unread.setBlockedLookup([blocked](const QString &id) { return id == blocked; });

        QJsonObject event = f.message(f.general, author == "me" ? f.me : author == "bob" ? f.bob : blocked);
        event.remove(QStringLiteral("channel"));
        if (!channelKey.isEmpty())
            event.insert(channelKey, f.general);
        if (mentionsMe)
            event.insert(QStringLiteral("mentions"), QJsonArray{f.bob, f.me});
        f.push(event);

        QCOMPARE(unread.state().value(f.general), count);
        QCOMPARE(f.c().get(unreadBoundaryProvider).peek().contains(f.general), count > 0);
    }

    void blockedUsersOfTheFriendsStoreDoNotCount()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &unread = f.c().get(unreadProvider);
        const auto relationship = [&](const char *status) {
            f.push(QJsonObject{{QStringLiteral("type"), QStringLiteral("UserRelationship")},
                               {QStringLiteral("user"), QJsonObject{{QStringLiteral("_id"), f.bob},
                                                                    {QStringLiteral("username"), QStringLiteral("bob")},
                                                                    {QStringLiteral("relationship"), QLatin1String(status)}}}});
        };
        relationship("Blocked");
        f.push(f.message(f.dm, f.bob));
        relationship("BlockedOther");
        f.push(f.message(f.dm, f.bob));
        QVERIFY(unread.state().isEmpty());
        relationship("Friend");
        f.push(f.message(f.dm, f.bob));
        QCOMPARE(unread.state().value(f.dm), 1);
    }

    void unreadBoundaryAndMarkRead()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &unread = f.c().get(unreadProvider);
        auto &boundary = f.c().get(unreadBoundaryProvider);
        const QJsonObject first = f.message(f.dm, f.bob, QStringLiteral("one"), 1'700'000'000'000);
        f.push(first);
        f.push(f.message(f.dm, f.bob, QStringLiteral("two"), 1'700'000'060'000));
        QCOMPARE(unread.state(), (QMap<QString, int>{{f.dm, 2}}));
        QCOMPARE(boundary.peek().value(f.dm), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));

        int notified = 0;
        auto a = unread.stateCell().watch([&](const auto &) { ++notified; });
        auto b = boundary.watch([&](const auto &) { ++notified; });
        unread.markRead(f.dm);
        QCOMPARE(notified, 2);
        QVERIFY(unread.state().isEmpty());
        QVERIFY(boundary.peek().isEmpty());
        unread.markRead(f.dm);
        unread.markRead(f.general);
        QCOMPARE(notified, 2);
    }

    void undecodableIdSetsNoBoundaryUntilRead()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &unread = f.c().get(unreadProvider);
        auto &boundary = f.c().get(unreadBoundaryProvider);
        QJsonObject odd = f.message(f.dm, f.bob);
        odd.insert(QStringLiteral("_id"), QStringLiteral("not-a-ulid"));
        f.push(odd);
        f.push(f.message(f.dm, f.bob));
        QCOMPARE(unread.state().value(f.dm), 2);
        QVERIFY(!boundary.peek().contains(f.dm));

        // A message the records refuse ("replies" not a list) still counts.
        QJsonObject refused = f.message(f.random, f.bob);
        refused.insert(QStringLiteral("mentions"), QStringLiteral("x"));
        refused.insert(QStringLiteral("replies"), 5);
        f.push(refused);
        QCOMPARE(unread.state().value(f.random), 1);
        QVERIFY(!boundary.peek().contains(f.random));

        unread.markRead(f.dm);
        f.push(f.message(f.dm, f.bob, QStringLiteral("later"), 1'700'000'120'000));
        QCOMPARE(boundary.peek().value(f.dm), QDateTime::fromMSecsSinceEpoch(1'700'000'120'000));
    }

    // Whichever store is built first, the snapshot's patcher hears each event
    // before it: a message in a channel created a moment ago is known to
    // belong to its (muted) space.
    void storesBuiltFirstSeeThePatchedSnapshot_data()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("unread") << "unread";
        QTest::newRow("typing") << "typing";
        QTest::newRow("last message") << "lastMessage";
    }
    void storesBuiltFirstSeeThePatchedSnapshot()
    {
        QFETCH(QString, store);
        ChatFixture f;
        f.signIn(f.me);
        if (store == "unread")
            f.c().get(unreadProvider);
        else if (store == "typing")
            f.c().get(typingProvider);
        else
            f.c().get(lastMessageProvider);
        f.loadSnapshot();

        const QString fresh = f.state().makeUlid(1'700'000'000'000);
        f.push(QJsonObject{{QStringLiteral("type"), QStringLiteral("ChannelCreate")},
                           {QStringLiteral("_id"), fresh},
                           {QStringLiteral("channel_type"), QStringLiteral("TextChannel")},
                           {QStringLiteral("server"), f.space},
                           {QStringLiteral("name"), QStringLiteral("fresh")}});
        const auto &channels = f.c().get(readyProvider).peek()->channels;
        QVERIFY(std::any_of(channels.cbegin(), channels.cend(),
                            [&](const QJsonObject &c) { return c.value(QStringLiteral("_id")).toString() == fresh; }));

        if (store != "unread")
            return;
        await(f.c().get(notificationSettingsProvider).setServerLevel(f.space, QStringLiteral("none")));
        f.push(f.message(fresh, f.bob));
        QVERIFY(f.c().get(unreadProvider).state().isEmpty());
    }

    // ---- typing -----------------------------------------------------------------
    void typingExpiresOnTheClock()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &typingCtl = f.c().get(typingProvider);
        const QString u1 = f.bob, u2 = QStringLiteral("U2");
        f.push(typing("ChannelStartTyping", f.general, u1));
        f.env.fakeClock->advance(5s);
        QCOMPARE(typingCtl.activeTypers(f.general), QStringList{u1});
        f.push(typing("ChannelStartTyping", f.general, u1)); // extends to 11 s
        f.env.fakeClock->advance(5s);
        QCOMPARE(typingCtl.activeTypers(f.general), QStringList{u1});
        f.env.fakeClock->advance(1001ms);
        QVERIFY(typingCtl.activeTypers(f.general).isEmpty());
        QVERIFY(typingCtl.state().value(f.general).contains(u1)); // stays stored, filtered when read

        f.push(typing("ChannelStartTyping", f.general, u2, "channel"));
        QCOMPARE(typingCtl.activeTypers(f.general), QStringList{u2});
        QVERIFY(typingCtl.activeTypers(f.random).isEmpty());
        QVERIFY(typingCtl.activeTypers(QStringLiteral("unknown")).isEmpty());
    }

    void typingOrderAndRemoval()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &typingCtl = f.c().get(typingProvider);
        const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
        for (const QString &u : {a, b, c})
            f.push(typing("ChannelStartTyping", f.general, u));
        f.push(typing("ChannelStartTyping", f.general, a)); // keeps its place
        QCOMPARE(typingCtl.activeTypers(f.general), (QStringList{a, b, c}));
        f.push(typing("ChannelStopTyping", f.general, a));
        f.push(typing("ChannelStartTyping", f.general, a)); // back at the end
        QCOMPARE(typingCtl.activeTypers(f.general), (QStringList{b, c, a}));

        f.push(f.message(f.general, b)); // a message ends its author's typing at once
        QCOMPARE(typingCtl.activeTypers(f.general), (QStringList{c, a}));
        f.push(typing("ChannelStopTyping", f.general, c, "channel_id"));
        QCOMPARE(typingCtl.activeTypers(f.general), QStringList{a});

        // Events without a channel or user change nothing.
        const TypingMap before = typingCtl.state();
        f.push(QJsonObject{{QStringLiteral("type"), QStringLiteral("ChannelStartTyping")}, {QStringLiteral("user"), b}});
        f.push(QJsonObject{{QStringLiteral("type"), QStringLiteral("ChannelStartTyping")}, {QStringLiteral("id"), f.general}});
        f.push(typing("ChannelAck", f.general, b));
        QCOMPARE(typingCtl.state(), before);
    }

    // ---- last messages ------------------------------------------------------------
    void lastMessageFromEvents()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &last = f.c().get(lastMessageProvider);
        const QJsonObject hello = f.message(f.general, f.bob, QStringLiteral("hello"), 1'700'000'000'000);
        f.push(hello);
        QCOMPARE(last.state().value(f.general),
                 (LastMessagePreview{f.bob, QStringLiteral("hello"), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000),
                                     hello.value(QStringLiteral("_id")).toString()}));
        QJsonObject bare{{QStringLiteral("type"), QStringLiteral("Message")}, {QStringLiteral("channel_id"), f.dm}};
        f.push(bare);
        QCOMPARE(last.state().value(f.dm), (LastMessagePreview{QString(), QString(), std::nullopt}));

        // A channel with a preview is not fetched.
        await(last.ensure(f.general));
        QCOMPARE(f.server.count("GET", QStringLiteral("/api/channels/:id/messages")), 0);
    }

    void lastMessageEnsure()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &last = f.c().get(lastMessageProvider);
        f.state().addMessage(f.general, f.bob, QStringLiteral("older"), {}, 1'700'000'000'000);
        const QString newest = f.state().addMessage(f.general, f.me, QStringLiteral("newest"), {}, 1'700'000'100'000);

        await(last.ensure(f.general));
        QCOMPARE(last.state().value(f.general),
                 (LastMessagePreview{f.me, QStringLiteral("newest"), QDateTime::fromMSecsSinceEpoch(1'700'000'100'000),
                                     newest}));
        await(last.ensure(f.general));
        QCOMPARE(f.server.count("GET", QStringLiteral("/api/channels/:id/messages")), 1);

        // An empty channel records nothing and is asked again next time.
        await(last.ensure(f.random));
        await(last.ensure(f.random));
        QVERIFY(!last.state().contains(f.random));
        QCOMPARE(f.server.count("GET", QStringLiteral("/api/channels/:id/messages")), 3);

        // Failures leave no trace.
        f.server.script("GET", QStringLiteral("/api/channels/:id/messages"), fake::RouteScript{.status = 500});
        await(last.ensure(f.dm));
        QVERIFY(!last.state().contains(f.dm));
    }

    void lastMessageLiveEventBeatsASlowFetch()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &last = f.c().get(lastMessageProvider);
        f.state().addMessage(f.general, f.bob, QStringLiteral("stored"), {}, 1'700'000'000'000);
        f.server.script("GET", QStringLiteral("/api/channels/:id/messages"), fake::RouteScript{.delayMs = 300});
        auto ensured = follow(last.ensure(f.general));
        QVERIFY(waitUntil([&] { return f.server.count("GET", QStringLiteral("/api/channels/:id/messages")) == 1; }));
        f.push(f.message(f.general, f.bob, QStringLiteral("live"), 1'700'000'500'000));
        QVERIFY(waitUntil([&] { return ensured->done; }));
        QCOMPARE(last.state().value(f.general).content, QStringLiteral("live"));
    }

    // A deleted previewed message gives way to the one before it, as the service
    // announces the deletion; deleting another message fetches nothing.
    void lastMessageFollowsDeletions()
    {
        ChatFixture f;
        signInHearingEvents(f);
        auto &last = f.c().get(lastMessageProvider);
        auto client = f.c().get(stoatClientProvider).peek();
        const QString first = f.state().addMessage(f.general, f.bob, QStringLiteral("first"), {}, 1'700'000'000'000);
        const QString second = f.state().addMessage(f.general, f.me, QStringLiteral("second"), {}, 1'700'000'100'000);
        const QString third = f.state().addMessage(f.general, f.me, QStringLiteral("third"), {}, 1'700'000'200'000);
        await(last.ensure(f.general));
        QCOMPARE(last.state().value(f.general).content, QStringLiteral("third"));
        auto fetches = [&] { return f.server.count("GET", QStringLiteral("/api/channels/:id/messages")); };

        await(client->deleteMessage(f.general, second));
        QTest::qWait(50);
        QCOMPARE(fetches(), 1);
        QCOMPARE(last.state().value(f.general).content, QStringLiteral("third"));

        await(client->deleteMessage(f.general, third));
        QVERIFY(waitUntil([&] { return last.state().value(f.general).content == QStringLiteral("first"); }));
        QCOMPARE(last.state().value(f.general).messageId, first);
        QCOMPARE(fetches(), 2);

        // The last one gone: no preview, and the panels' next ensure asks again.
        await(client->deleteMessage(f.general, first)); // the owner may delete it
        QVERIFY(waitUntil([&] { return fetches() == 3; }));
        QTest::qWait(50);
        QVERIFY(!last.state().contains(f.general));

        // Deleted while a fetch runs: the page on its way was read before the
        // deletion and still holds the message, so the channel is asked again.
        f.state().addMessage(f.random, f.bob, QStringLiteral("kept"), {}, 1'700'000'300'000);
        const QString doomed = f.state().addMessage(f.random, f.bob, QStringLiteral("doomed"), {}, 1'700'000'400'000);
        const QJsonObject live = f.message(f.random, f.bob, QStringLiteral("live"), 1'700'000'500'000);
        f.push(live);
        fake::RouteScript slow = slowAnswer(300);
        slow.times = 1;
        f.server.script("GET", QStringLiteral("/api/channels/:id/messages"), slow);
        f.push(QJsonObject{{QStringLiteral("type"), QStringLiteral("MessageDelete")},
                           {QStringLiteral("id"), live.value(QStringLiteral("_id"))},
                           {QStringLiteral("channel"), f.random}});
        QVERIFY(waitUntil([&] { return fetches() == 4; }));
        f.push(QJsonObject{{QStringLiteral("type"), QStringLiteral("Message")},
                           {QStringLiteral("_id"), doomed},
                           {QStringLiteral("channel"), f.random},
                           {QStringLiteral("author"), f.bob},
                           {QStringLiteral("content"), QStringLiteral("doomed")}});
        await(client->deleteMessage(f.random, doomed));
        QVERIFY(waitUntil([&] { return fetches() == 5 && last.state().contains(f.random); }, 3000));
        QCOMPARE(last.state().value(f.random).content, QStringLiteral("kept"));
    }

    // An edit of the previewed message shows in the preview; a pin or an edit of
    // another message changes nothing. A bulk delete that takes the previewed
    // message gives way to the one before it, as a single delete does.
    void lastMessageFollowsEditsAndBulkDeletes()
    {
        ChatFixture f;
        signInHearingEvents(f);
        auto &last = f.c().get(lastMessageProvider);
        auto client = f.c().get(stoatClientProvider).peek();
        const QString first = f.state().addMessage(f.general, f.bob, QStringLiteral("first"), {}, 1'700'000'000'000);
        const QString second = f.state().addMessage(f.general, f.me, QStringLiteral("second"), {}, 1'700'000'100'000);
        const QString third = f.state().addMessage(f.general, f.me, QStringLiteral("third"), {}, 1'700'000'200'000);
        await(last.ensure(f.general));
        const LastMessagePreview before = last.state().value(f.general);
        QCOMPARE(before.content, QStringLiteral("third"));
        auto fetches = [&] { return f.server.count("GET", QStringLiteral("/api/channels/:id/messages")); };

        await(client->editMessage(f.general, second, QStringLiteral("second, edited")));
        await(client->pinMessage(f.general, third));
        QCOMPARE(last.state().value(f.general), before);

        await(client->editMessage(f.general, third, QStringLiteral("third, edited")));
        LastMessagePreview edited = before;
        edited.content = QStringLiteral("third, edited");
        QCOMPARE(last.state().value(f.general), edited);

        f.state().deleteMessages(f.general, {second});
        QTest::qWait(50);
        QCOMPARE(last.state().value(f.general), edited);
        QCOMPARE(fetches(), 1);

        f.state().deleteMessages(f.general, {third});
        QVERIFY(waitUntil([&] { return last.state().value(f.general).messageId == first; }));
        QCOMPARE(last.state().value(f.general).content, QStringLiteral("first"));
        QCOMPARE(fetches(), 2);

        // Edited while a fetch runs: the page on its way was read before the
        // edit, so the channel is asked again.
        const QString only = f.state().addMessage(f.random, f.me, QStringLiteral("draft"), {}, 1'700'000'300'000);
        fake::RouteScript slow = slowAnswer(300);
        slow.times = 1;
        f.server.script("GET", QStringLiteral("/api/channels/:id/messages"), slow);
        auto ensured = follow(last.ensure(f.random));
        QVERIFY(waitUntil([&] { return fetches() == 3; }));
        await(client->editMessage(f.random, only, QStringLiteral("final")));
        QVERIFY(waitUntil([&] { return ensured->done && last.state().contains(f.random); }, 3000));
        QCOMPARE(last.state().value(f.random).content, QStringLiteral("final"));
        QCOMPARE(fetches(), 4);
    }

    // ---- another account --------------------------------------------------------
    void anotherAccountStartsEmpty()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &unread = f.c().get(unreadProvider);
        auto &typingCtl = f.c().get(typingProvider);
        auto &last = f.c().get(lastMessageProvider);
        auto &boundary = f.c().get(unreadBoundaryProvider);
        f.push(f.message(f.dm, f.bob));
        f.push(typing("ChannelStartTyping", f.dm, f.bob));

        // Signing out alone keeps the counts and the typing; the same account back
        // keeps them too. Previews go at sign-out: they are fetched again.
        f.signOut();
        QVERIFY(last.state().isEmpty());
        f.signIn(f.me);
        QCOMPARE(unread.state().value(f.dm), 1);
        QVERIFY(last.state().isEmpty());
        QVERIFY(!typingCtl.state().isEmpty());

        f.signOut();
        f.signIn(f.bob);
        QVERIFY(unread.state().isEmpty());
        QVERIFY(boundary.peek().isEmpty());
        QVERIFY(typingCtl.state().isEmpty());
        QVERIFY(last.state().isEmpty());

        // The new account's own messages do not count for it.
        f.push(f.message(f.dm, f.bob));
        QVERIFY(unread.state().isEmpty());
        f.push(f.message(f.dm, f.me));
        QCOMPARE(unread.state().value(f.dm), 1);
    }

    // ---- drafts -------------------------------------------------------------------
    void drafts()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &drafts = f.c().get(draftsProvider);
        await(drafts.setDraft(f.general, QStringLiteral("  hello  ")));
        QCOMPARE(drafts.state().value(f.general), QStringLiteral("  hello  "));
        await(drafts.setDraft(f.random, QStringLiteral("x")));
        await(drafts.setDraft(f.random, QStringLiteral(" \n\t ")));
        QVERIFY(!drafts.state().contains(f.random));
        QCOMPARE(storedJson(f, QStringLiteral("channel_drafts")),
                 (QJsonObject{{f.me, QJsonObject{{f.general, QStringLiteral("  hello  ")}}}}));

        f.env.keychain->log.clear();
        await(drafts.clear(f.random));
        QVERIFY(f.env.keychain->log.isEmpty());
        await(drafts.clear(f.general));
        QVERIFY(drafts.state().isEmpty());
        QCOMPARE(f.env.keychain->log, QStringList{QStringLiteral("write channel_drafts")});
    }

    void draftsBelongToTheirAccount()
    {
        ChatFixture f;
        // Entries stored without an account are kept as they are and shown to nobody;
        // values that are numbers load as text.
        f.env.keychain->items[QStringLiteral("channel_drafts")] =
            QStringLiteral(R"({"OLD":"legacy draft","%1":{"%2":42}})").arg(f.me, f.general);
        f.signIn(f.me);
        auto &drafts = f.c().get(draftsProvider);
        QCOMPARE(drafts.state(), (DraftMap{{f.general, QStringLiteral("42")}}));

        f.signIn(f.bob);
        QVERIFY(drafts.state().isEmpty());
        await(drafts.setDraft(f.general, QStringLiteral("bob's")));
        f.signOut();
        QVERIFY(drafts.state().isEmpty());
        await(drafts.setDraft(f.general, QStringLiteral("nobody's"))); // signed out: nothing stored
        f.signIn(f.me);
        QCOMPARE(drafts.state(), (DraftMap{{f.general, QStringLiteral("42")}}));

        // A restart shows each account its own drafts.
        f.env.resetContainer();
        f.signIn(f.bob);
        QCOMPARE(f.c().get(draftsProvider).state(), (DraftMap{{f.general, QStringLiteral("bob's")}}));
        const QJsonObject stored = storedJson(f, QStringLiteral("channel_drafts"));
        QCOMPARE(stored.value(QStringLiteral("OLD")), QJsonValue(QStringLiteral("legacy draft")));
        QCOMPARE(stored.keys().size(), 3);
    }

    void draftWrittenWhileLoadingIsKept()
    {
        ChatFixture f;
        auto keychain = std::make_shared<GatedKeychain>();
        f.env.plugins.add<KeychainPlugin>(keychain);
        keychain->items[QStringLiteral("channel_drafts")] =
            QStringLiteral(R"({"%1":{"%2":"stored","%3":"gone soon"}})").arg(f.me, f.general, f.random);
        f.signIn(f.me);
        auto &drafts = f.c().get(draftsProvider);
        auto typed = follow(drafts.setDraft(f.dm, QStringLiteral("typed")));
        auto cleared = follow(drafts.setDraft(f.random, QString()));
        QVERIFY(!keychain->log.contains(QStringLiteral("write channel_drafts")));
        keychain->release();
        QVERIFY(waitUntil([&] { return typed->done && cleared->done; }));
        const DraftMap expected{{f.general, QStringLiteral("stored")}, {f.dm, QStringLiteral("typed")}};
        QCOMPARE(drafts.state(), expected);
        QCOMPARE(QJsonDocument::fromJson(keychain->items.value(QStringLiteral("channel_drafts")).toUtf8()).object(),
                 (QJsonObject{{f.me, QJsonObject{{f.general, QStringLiteral("stored")}, {f.dm, QStringLiteral("typed")}}}}));
    }

    void unreadableDraftsStartEmpty()
    {
        ChatFixture f;
        f.env.keychain->items[QStringLiteral("channel_drafts")] = QStringLiteral("[not json");
        f.signIn(f.me);
        auto &drafts = f.c().get(draftsProvider);
        QVERIFY(drafts.loaded());
        QVERIFY(drafts.state().isEmpty());
        await(drafts.setDraft(f.general, QStringLiteral("new")));
        QCOMPARE(drafts.state().value(f.general), QStringLiteral("new"));
    }

    // ---- link previews ------------------------------------------------------------
    void linkPreviewsFetchOncePerUrl()
    {
        ChatFixture f;
        f.signIn(f.me);
        auto &embeds = f.c().get(embedProvider);
        const QString site = QStringLiteral("https://example.com/page");
        const QString image = QStringLiteral("https://example.com/a.png");

        auto &cell = embeds(site);
        QVERIFY(cell.peek().loading);
        const std::optional<QJsonObject> preview = await(embeds.preview(site));
        QVERIFY(preview);
        QCOMPARE(preview->value(QStringLiteral("type")).toString(), QStringLiteral("Website"));
        QVERIFY(!cell.peek().loading);
        QCOMPARE(cell.peek().value, preview);
        QCOMPARE(await(embeds.preview(image)), std::optional<QJsonObject>());

        // Failures give none, and nothing is asked twice.
        f.server.script("GET", QStringLiteral("/january/embed"), fake::RouteScript{.status = 500});
        QCOMPARE(await(embeds.preview(QStringLiteral("https://down.example/"))), std::optional<QJsonObject>());
        QCOMPARE(await(embeds.preview(site)), preview);
        QCOMPARE(f.server.count("GET", QStringLiteral("/january/embed")), 3);
    }
};

ZUNO_TEST_MAIN(TestChatStores)
#include "tst_chat_stores.moc"
