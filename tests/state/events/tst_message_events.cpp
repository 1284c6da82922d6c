// The socket's "Message" events through every store that follows them: each
// event's fields are read once for all of its consumers, and what the stores
// hold and tell their watchers must not depend on that.
#include "../stores/chat_fixture.h"
#include "core/models/ulid.h"
#include "state/friends_store.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "state/ready_sync.h"
#include "state/typing_controller.h"
#include "state/unread_controller.h"
#include "test_main.h"

#include <QJsonArray>

using namespace zuno;
using namespace zuno::test;

namespace {

QJsonObject withKey(QJsonObject event, const char *key, const QJsonValue &value)
{
    if (value.isUndefined())
        event.remove(QLatin1String(key));
    else
        event.insert(QLatin1String(key), value);
    return event;
}

} // namespace

class TestMessageEvents : public QObject {
    Q_OBJECT

private slots:
    // The text forms the stores keep, read in place.
    void messageFieldsInTheirTextForm_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is absent
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("timed");

        QTest::newRow("as sent") << "" << QJsonValue() << "bob" << "hi" << true;
        QTest::newRow("numeric author") << "author" << QJsonValue(42) << "42" << "hi" << true;
        QTest::newRow("no author") << "author" << QJsonValue(QJsonValue::Undefined) << "" << "hi" << true;
        QTest::newRow("null content") << "content" << QJsonValue(QJsonValue::Null) << "bob" << "" << true;
        QTest::newRow("no content") << "content" << QJsonValue(QJsonValue::Undefined) << "bob" << "" << true;
        QTest::newRow("numeric content") << "content" << QJsonValue(1.5) << "bob" << "1.5" << true;
        QTest::newRow("id not text") << "_id" << QJsonValue(12) << "bob" << "hi" << false;
        QTest::newRow("id not a ulid") << "_id" << QJsonValue("short") << "bob" << "hi" << false;
    }
    void messageFieldsInTheirTextForm()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, author);
        QFETCH(QString, content);
        QFETCH(bool, timed);
        ChatFixture f;
        f.signIn(f.me);
        auto &last = f.c().get(lastMessageProvider);
        QJsonObject event = f.message(f.general, f.bob, QStringLiteral("hi"), 1'700'000'000'000);
        event.insert("author", "bob");
        if (!key.isEmpty())
            event = withKey(event, key.toLatin1().constData(), value);
        f.push(event);
        const LastMessagePreview preview = last.state().value(f.general);
        QCOMPARE(preview.authorId, author);
        QCOMPARE(preview.content, content);
        QCOMPARE(preview.time.has_value(), timed);
        if (timed) {
            QCOMPARE(preview.time->toMSecsSinceEpoch(), 1'700'000'000'000);
            QCOMPARE(preview.time->timeSpec(), Qt::LocalTime);
        }
    }

    // A preview's time taken from an id is converted when read, and compares as
    // the time it reads as.
    void previewTimeReadsAsTheIdsLocalTime()
    {
        const QString id = QStringLiteral("01HZX0000000000000000000AB");
        const std::optional<QDateTime> eager = ulidToDate(id);
        QVERIFY(eager);
        QCOMPARE(PreviewTime::ofId(id), PreviewTime(eager));
        QCOMPARE(PreviewTime(eager), PreviewTime::ofId(id));
        QCOMPARE(PreviewTime::ofId(id), PreviewTime::ofId(id));
        QVERIFY(!(PreviewTime::ofId(id) == PreviewTime::ofId(QStringLiteral("01HZX1000000000000000000AB"))));
        QVERIFY(!(PreviewTime::ofId(id) == PreviewTime()));
        QCOMPARE(PreviewTime::ofId(QStringLiteral("01HZX")), PreviewTime(std::nullopt)); // too short
        QVERIFY(!PreviewTime::ofId(QStringLiteral("0000000000XYZ")).has_value());         // a time of zero

        const PreviewTime lazy = PreviewTime::ofId(id);
        const PreviewTime copy = lazy; // shares nothing it could change under the other
        const std::optional<QDateTime> read = lazy;
        QCOMPARE(read, eager);
        QCOMPARE(read->timeSpec(), Qt::LocalTime);
        QCOMPARE(lazy->toMSecsSinceEpoch(), eager->toMSecsSinceEpoch());
        QCOMPARE(copy, lazy);
        QCOMPARE((*copy).date(), eager->date());
    }

    // The level decides whether a message counts; the space and the mentions
    // matter only where a level asks for them.
    void unreadLevels_data()
    {
        QTest::addColumn<QString>("channelLevel"); // of "general"; "" = none set
        QTest::addColumn<QString>("spaceLevel");   // of the space; "" = none set
        QTest::addColumn<QString>("otherLevel");   // of another space; "" = none set
        QTest::addColumn<QString>("mentions");     // "", "me", "me as text", "others"
        QTest::addColumn<int>("count");

        QTest::newRow("space mentions, not mentioned") << "" << "mentions" << "" << "" << 0;
        QTest::newRow("space mentions, mentioned") << "" << "mentions" << "" << "me" << 1;
        QTest::newRow("another space muted") << "" << "" << "none" << "" << 1;
        QTest::newRow("another space muted, own space mentions") << "" << "mentions" << "none" << "" << 0;
        QTest::newRow("channel mentions beats muted space") << "mentions" << "none" << "" << "me" << 1;
        QTest::newRow("channel all beats space mentions") << "all" << "mentions" << "" << "" << 1;
        QTest::newRow("mentions not a list") << "mentions" << "" << "" << "me as text" << 0;
        QTest::newRow("mentions of others") << "mentions" << "" << "" << "others" << 0;
        QTest::newRow("mentions read only where asked") << "" << "" << "" << "others" << 1;
    }
    void unreadLevels()
    {
        QFETCH(QString, channelLevel);
        QFETCH(QString, spaceLevel);
        QFETCH(QString, otherLevel);
        QFETCH(QString, mentions);
        QFETCH(int, count);
        ChatFixture f;
        auto &settings = f.signedInWithLevels(channelLevel, spaceLevel);
        if (!otherLevel.isEmpty())
            await(settings.setServerLevel(QStringLiteral("01OTHERSPACE0000000000000"), otherLevel));
        auto &unread = f.c().get(unreadProvider);

        QJsonObject event = f.message(f.general, f.bob);
        if (mentions == "me")
            event.insert("mentions", QJsonArray{f.bob, f.me});
        else if (mentions == "me as text")
            event.insert("mentions", f.me);
        else if (mentions == "others")
            event.insert("mentions", QJsonArray{f.bob, 3});
        f.push(event);
        QCOMPARE(unread.state().value(f.general), count);
    }

    // The counts and previews find a channel's entry through an index of their
    // own; whatever else changes the maps meanwhile (a copy held elsewhere, a
    // set, a read, a watcher's write, another account) later events still land
    // on the entries the maps hold then.
    void storesFollowOtherWriters_data()
    {
        QTest::addColumn<QString>("writer");
        for (const char *row : {"a copy held", "set", "an equal set", "read", "a watcher's read", "another account"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void storesFollowOtherWriters()
    {
        QFETCH(QString, writer);
        ChatFixture f;
        f.signIn(f.me);
        f.loadSnapshot();
        auto &unread = f.c().get(unreadProvider);
        auto &last = f.c().get(lastMessageProvider);
        const QString carol = QStringLiteral("01CAROL000000000000000000");
        const QStringList channels{f.general, f.random, f.dm};
        const bool watcherReads = writer == "a watcher's read";

        QMap<QString, int> counts;
        QMap<QString, LastMessagePreview> previews;
        qint64 at = 1'700'000'000'000;
        auto send = [&](int n) {
            for (int i = 0; i < n; ++i) {
                const QString channel = channels.at(i % 3);
                const QString content = QStringLiteral("第 %1 条").arg(i);
                const QJsonObject message = f.message(channel, carol, content, at += 1000);
                f.push(message);
                if (++counts[channel] >= 2 && watcherReads && channel == f.general)
                    counts.remove(channel);
                previews[channel] = LastMessagePreview{carol, content, QDateTime::fromMSecsSinceEpoch(at),
                                                       message.value(QStringLiteral("_id")).toString()};
                if (watcherReads && channel == f.dm)
                    previews.remove(channel);
            }
        };

        SubscriptionBag subs;
        if (watcherReads) {
            // Each answers its store's change with a write of its own.
            subs += unread.stateCell().watchRaw([&] {
                if (unread.state().value(f.general) >= 2)
                    unread.markRead(f.general);
            });
            subs += last.stateCell().watchRaw([&] {
                if (last.state().contains(f.dm))
                    last.stateCell().mutate([&](QMap<QString, LastMessagePreview> &map) { return map.remove(f.dm) > 0; });
            });
        }
        send(7);
        QCOMPARE(unread.state(), counts);
        QCOMPARE(last.state(), previews);

        QMap<QString, int> heldCounts;
        QMap<QString, LastMessagePreview> heldPreviews;
        if (writer == "a copy held") {
            heldCounts = unread.state();
            heldPreviews = last.state();
        } else if (writer == "set") {
            counts = {{f.random, 40}, {QStringLiteral("elsewhere"), 2}};
            previews = {{f.general, LastMessagePreview{f.bob, QStringLiteral("old"), std::nullopt}}};
            unread.stateCell().set(counts);
            last.stateCell().set(previews);
        } else if (writer == "an equal set") {
            unread.stateCell().set(QMap<QString, int>(counts));
            last.stateCell().set(QMap<QString, LastMessagePreview>(previews));
        } else if (writer == "read") {
            unread.markRead(f.general);
            counts.remove(f.general);
        } else if (writer == "another account") {
            f.signIn(f.bob);
            counts.clear();
            previews.clear();
        }
        send(8);
        QCOMPARE(unread.state(), counts);
        QCOMPARE(last.state(), previews);
        if (writer == "a copy held") {
            // The copy keeps what it held.
            QCOMPARE(heldCounts.value(f.general), 3);
            QCOMPARE(heldPreviews.value(f.general).content, QStringLiteral("第 6 条"));
        }
    }

    // Many events across channels, some equal, one published by a watcher while
    // another is delivered: every store ends as the events one by one say, and
    // the watchers hear of every change.
    void aBatchEndsAsOneByOne()
    {
        ChatFixture f;
        f.signIn(f.me);
        f.loadSnapshot();
        auto &unread = f.c().get(unreadProvider);
        auto &typing = f.c().get(typingProvider);
        auto &last = f.c().get(lastMessageProvider);
        f.c().get(friendsProvider);
        const QString carol = QStringLiteral("01CAROL000000000000000000");

        int unreadHeard = 0;
        int previewsHeard = 0;
        SubscriptionBag subs;
        subs += unread.stateCell().watchRaw([&] { ++unreadHeard; });
        subs += last.stateCell().watchRaw([&] { ++previewsHeard; });

        QList<QJsonObject> events;
        QMap<QString, int> counts;
        QMap<QString, LastMessagePreview> previews;
        const QStringList channels{f.general, f.random, f.dm};
        qint64 at = 1'700'000'000'000;
        for (int i = 0; i < 60; ++i) {
            const QString channel = channels.at(i % 3);
            const QString author = i % 4 == 0 ? f.me : i % 2 ? f.bob : carol;
            const QString content = QStringLiteral("第 %1 条").arg(i);
            events << f.message(channel, author, content, at += 1000);
            if (author != f.me)
                ++counts[channel];
            previews[channel] = LastMessagePreview{author, content, QDateTime::fromMSecsSinceEpoch(at),
                                                   events.last().value(QStringLiteral("_id")).toString()};
            if (i % 10 == 0) {
                events << events.last(); // the same event again counts again
                if (author != f.me)
                    ++counts[channel];
            }
            if (i % 7 == 0)
                events << QJsonObject{{"type", "ChannelStartTyping"}, {"id", channel}, {"user", carol}};
        }

        // A watcher of the unread counts publishes a typing stop while the first
        // counted message is delivered: it waits behind that message.
        const QJsonObject stop{{"type", "ChannelStopTyping"}, {"id", f.general}, {"user", carol}};
        bool sent = false;
        subs += unread.stateCell().watchRaw([&] {
            if (!std::exchange(sent, true))
                f.push(stop);
        });
        for (const QJsonObject &e : std::as_const(events))
            f.push(e);

        QCOMPARE(unread.state(), counts);
        QCOMPARE(last.state(), previews);
        int counted = 0;
        for (int n : std::as_const(counts))
            counted += n;
        QCOMPARE(unreadHeard, counted);
        // Equal repeats of a preview change nothing, so nobody hears of them.
        QCOMPARE(previewsHeard, 60);

        // Carol types where she started last after her last message there, and
        // not in "general" once the stop came behind the first counted message.
        QMap<QString, bool> typingThere;
        bool stopped = false;
        for (const QJsonObject &e : std::as_const(events)) {
            const QString type = e.value("type").toString();
            const QString channel = e.value(type == "Message" ? "channel" : "id").toString();
            if (type == "ChannelStartTyping")
                typingThere[channel] = true;
            else if (e.value("author").toString() == carol)
                typingThere[channel] = false;
            if (!stopped && type == "Message" && e.value("author").toString() != f.me) {
                stopped = true;
                typingThere[f.general] = false;
            }
        }
        for (const QString &channel : channels)
            QCOMPARE(typing.activeTypers(channel).contains(carol), typingThere.value(channel));
    }
};

ZUNO_TEST_MAIN(TestMessageEvents)
#include "tst_message_events.moc"
