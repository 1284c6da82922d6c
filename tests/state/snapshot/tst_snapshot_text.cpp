// Users and memberships kept as JSON text (as the socket's snapshot keeps them)
// read, patch and give views exactly as the same lists of objects; the member
// views and the per-space member ids follow joins, leaves and updates.
#include "core/ws/json_object_list.h"
#include "state/ready_patch.h"
#include "state/ready_views.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

QJsonObject member(const QString &server, const QString &user, const QString &nickname = {})
{
    QJsonObject m{{"_id", QJsonObject{{"server", server}, {"user", user}}}, {"roles", QJsonArray{}}};
    if (!nickname.isEmpty())
        m.insert("nickname", nickname);
    return m;
}

QJsonObject user(const QString &id, const QString &name)
{
    return QJsonObject{{"_id", id}, {"username", name}};
}

JsonObjectList asText(const JsonObjectList &objects)
{
    QList<QByteArray> texts;
    for (const QJsonObject &o : objects)
        texts << QJsonDocument(o).toJson(QJsonDocument::Compact);
    return JsonObjectList::fromTexts(texts);
}

// Two spaces: S1 (owned by U9, who has no membership) with U1..U4, S2 with U1.
ReadyData snapshot(bool text)
{
    ReadyData d;
    for (int i = 1; i <= 5; ++i)
        d.users.append(user(QStringLiteral("U%1").arg(i), QStringLiteral("user%1").arg(i)));
    d.servers = {QJsonObject{{"_id", "S1"}, {"owner", "U9"}, {"channels", QJsonArray{"C1"}}},
                 QJsonObject{{"_id", "S2"}, {"owner", "U1"}, {"channels", QJsonArray{"C2"}}}};
    d.channels = {QJsonObject{{"_id", "C1"}, {"server", "S1"}, {"channel_type", "TextChannel"}},
                  QJsonObject{{"_id", "C2"}, {"server", "S2"}, {"channel_type", "TextChannel"}}};
    for (int i = 1; i <= 4; ++i)
        d.members.append(member("S1", QStringLiteral("U%1").arg(i)));
    d.members.append(member("S2", "U1"));
    if (text) {
        d.users = asText(d.users);
        d.members = asText(d.members);
    }
    return d;
}

std::optional<ReadyData> listsOf(const ReadyData &d)
{
    return ReadyData{d.users, d.servers, d.channels, d.members, {}};
}

// A space's member ids as the whole member view gives them, owner last.
QStringList memberIdsOf(const ReadyData &d, const QString &serverId)
{
    QStringList out;
    for (const auto &[key, m] : membersOf(listsOf(d)))
        if (m.server() == serverId && !out.contains(m.user()))
            out << m.user();
    for (const QJsonObject &s : d.servers)
        if (s.value("_id").toString() == serverId && !out.contains(s.value("owner").toString()))
            out << s.value("owner").toString();
    return out;
}

QJsonObject join(const QString &server, const QString &userId)
{
    return QJsonObject{{"type", "ServerMemberJoin"}, {"id", server}, {"user", userId}, {"member", member(server, userId)}};
}

QJsonObject leave(const QString &server, const QString &userId)
{
    return QJsonObject{{"type", "ServerMemberLeave"}, {"id", server}, {"user", userId}};
}

QJsonObject nickname(const QString &server, const QString &userId, const QString &name)
{
    return QJsonObject{{"type", "ServerMemberUpdate"},
                       {"id", QJsonObject{{"server", server}, {"user", userId}}},
                       {"data", QJsonObject{{"nickname", name}}}};
}

} // namespace

class TestSnapshotText : public QObject {
    Q_OBJECT

private slots:
    // A text is read as the object the whole frame's parse gave, however the
    // server spelt it; an escaped id is still found.
    void textsReadAsTheirObjects()
    {
        const QList<QByteArray> texts{R"({ "username" : "a", "_id" : "U1" })", R"({"_id":"U\u0032","username":"b"})",
                                      R"({"_id":"U3","_id":"U4"})"};
        const JsonObjectList list = JsonObjectList::fromTexts(texts);
        const JsonObjectList objects{user("U1", "a"), user("U2", "b"), QJsonObject{{"_id", "U4"}}};
        QCOMPARE(list.size(), 3);
        QVERIFY(list.holdsText());
        QVERIFY(list.toList() == objects.toList());
        QVERIFY(list == objects);
        QVERIFY(list.sameEntry(0, objects, 0));
        QVERIFY(!list.sameEntry(0, objects, 1));
        QCOMPARE(snapshot_json::indexOfId(list, "U2"), 1);
        QCOMPARE(snapshot_json::indexOfId(list, "U4"), 2);
        QCOMPARE(snapshot_json::indexOfId(list, "U3"), -1);
        QVERIFY(!list.mayHold(0, QStringLiteral("U2")));
        QVERIFY(list.mayHold(1, QStringLiteral("U7"))); // escaped: only a parse can tell

        // Changes keep the text form; mutable iteration turns it into objects.
        JsonObjectList copy = list;
        copy.replace(0, user("U1", "renamed"));
        copy.append(user("U5", "e"));
        QVERIFY(copy.holdsText());
        QCOMPARE(copy.at(0).value("username").toString(), QStringLiteral("renamed"));
        QCOMPARE(list.at(0).value("username").toString(), QStringLiteral("a")); // the original is untouched
        QCOMPARE(copy.removeIf([](const QJsonObject &o) { return o.value("_id") == QLatin1String("U5"); }, u"U5"), 1);
        for (QJsonObject &o : copy)
            o.insert("online", true);
        QVERIFY(!copy.holdsText());
        QVERIFY(copy.at(2).value("online").toBool());
    }

    void patchesAlike_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::newRow("join") << join("S1", "U5");
        QTest::newRow("join twice") << join("S1", "U1");
        QTest::newRow("nickname") << nickname("S1", "U3", "三号");
        QTest::newRow("leave") << leave("S1", "U2");
        QTest::newRow("own leave") << leave("S1", "U1");
        QTest::newRow("space deleted") << QJsonObject{{"type", "ServerDelete"}, {"id", "S2"}};
        QTest::newRow("user update")
            << QJsonObject{{"type", "UserUpdate"}, {"id", "U4"}, {"data", QJsonObject{{"username", "four"}}}};
        QTest::newRow("space created")
            << QJsonObject{{"type", "ServerCreate"}, {"id", "S3"}, {"server", QJsonObject{{"_id", "S3"}, {"owner", "U1"}}}};
    }
    // Every event gives the same snapshot and views from either form.
    void patchesAlike()
    {
        QFETCH(QJsonObject, event);
        const std::optional<QString> self = QStringLiteral("U1");
        const auto objects = patchReady(snapshot(false), event, self);
        const auto text = patchReady(snapshot(true), event, self);
        QCOMPARE(objects.has_value(), text.has_value());
        if (!objects)
            return;
        QVERIFY(text->members.holdsText());
        QVERIFY(*objects == *text);
        QVERIFY(membersOf(listsOf(*text)) == membersOf(listsOf(*objects)));
        QVERIFY(usersOf(listsOf(*text)) == usersOf(listsOf(*objects)));
    }

    void viewsFollowMemberEvents_data()
    {
        QTest::addColumn<bool>("text");
        QTest::newRow("objects") << false;
        QTest::newRow("text") << true;
    }
    // The member view and the member ids, patched from the last ones, match a
    // view built whole after each event.
    void viewsFollowMemberEvents()
    {
        QFETCH(bool, text);
        TestEnv env;
        auto &c = env.container();
        auto &ready = c.get(readyProvider);
        ready.set(snapshot(text));
        auto &ids = c.get(serverMemberIdsProvider)("S1");
        QCOMPARE(ids.get(), (QStringList{"U1", "U2", "U3", "U4", "U9"}));
        const SnapshotLocator locate = snapshotLocator(c);
        const QList<QJsonObject> events{join("S1", "U5"), join("S1", "U9"),          nickname("S1", "U3", "三号"),
                                        leave("S1", "U2"), join("S1", "U2"),          leave("S1", "U5"),
                                        leave("S2", "U1"), join("S1", "U4"),          nickname("S1", "U2", "二号")};
        for (const QJsonObject &event : events) {
            auto next = patchReady(*ready.peek(), event, QStringLiteral("U7"), locate);
            if (next)
                ready.set(*next);
            const ReadyData &now = *ready.peek();
            QVERIFY(c.get(membersProvider).get() == membersOf(listsOf(now)));
            QCOMPARE(ids.get(), memberIdsOf(now, "S1"));
            QCOMPARE(c.get(serverMemberIdsProvider)("S2").get(), memberIdsOf(now, "S2"));
        }
        QCOMPARE(ids.get(), (QStringList{"U1", "U3", "U4", "U9", "U2"}));
        QCOMPARE(*c.get(membersProvider).get().find("S1:U2")->nickname(), QStringLiteral("二号"));
    }

    // The channel index answers as the search does and follows a new list.
    void serverOfChannel()
    {
        ReadyData d = snapshot(true);
        d.channels.append(QJsonObject{{"_id", "C1"}, {"server", "S2"}}); // a later duplicate
        snapshot_json::ChannelIndex index;
        QVERIFY(index.serverOfChannel(d, "C1") == std::optional<QString>("S1"));
        QVERIFY(index.serverOfChannel(d, "C2") == std::optional<QString>("S2"));
        QVERIFY(index.serverOfChannel(d, "C9") == std::nullopt);
        d.channels.removeFirst();
        QVERIFY(index.serverOfChannel(d, "C1") == std::optional<QString>("S2"));
        QVERIFY(index.serverOfChannel(d, "C1") == snapshot_json::serverOfChannel(d, "C1"));
    }
};

ZUNO_TEST_MAIN(TestSnapshotText)
#include "tst_snapshot_text.moc"
