// The message list's model and the rules of its items in a fixed time zone:
// day dividers, compact rows, the unread divider, blocked messages, the quoted
// message of a reply, and the small texts of rows and the typing line.
#include "chat_test_util.h"
#include "features/chat/message_items.h"
#include "features/chat/message_list_model.h"
#include "features/chat/message_row.h"
#include "features/chat/message_tile.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

const QString kAlice = QStringLiteral("ALICE");
const QString kBob = QStringLiteral("BOB");

// Messages given oldest first, loaded newest first as the list holds them.
struct Items {
    MessageListModel model;
    QSet<QString> revealed, blocked;
    std::optional<QDateTime> unreadSince;
    std::optional<QString> self = kAlice;

    explicit Items(const QList<StoatMessage> &oldestFirst)
    {
        QList<StoatMessage> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
        model.reset(newestFirst);
    }
    // Item i counted from the oldest (0), as the tests write them.
    MessageItem old(int i) const
    {
        const ItemContext ctx{model, unreadSince, std::nullopt, revealed, blocked, self};
        return buildItem(ctx, model.size() - 1 - i);
    }
};

StoatMessage::Data replyTo(const QString &id)
{
    StoatMessage::Data d;
    d.replies = {id};
    return d;
}

} // namespace

class TestMessageItems : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    void modelKeepsOneRowPerIdUnderTheTester()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const qint64 t0 = localMs(2024, 3, 5, 10, 0);
        QList<StoatMessage> page;
        for (int i = 0; i < 5; ++i)
            page.prepend(msgAt(t0 + i * 1000, kBob, i)); // newest first
        model.reset(page);
        QCOMPARE(model.size(), 5);
        QCOMPARE(model.at(0).id(), page[0].id());

        // An older page overlapping the loaded ones adds only the new ids, at the old end.
        QList<StoatMessage> older{page[3], page[4], msgAt(t0 - 1000, kBob, 10), msgAt(t0 - 2000, kBob, 11)};
        QCOMPARE(model.appendOlder(older), 2);
        QCOMPARE(model.size(), 7);
        QCOMPARE(model.at(6).id(), older[3].id());
        QCOMPARE(model.rowOf(older[2].id()), 5);

        // The newest end; a loaded id is refused.
        const StoatMessage local = localRow(QStringLiteral("n-1"), kAlice);
        QVERIFY(model.prepend(local));
        QVERIFY(!model.prepend(page[2]));
        QCOMPARE(model.rowOfNonce(QStringLiteral("n-1")), 0);
        QCOMPARE(model.rowOf(page[0].id()), 1);

        // Replacing the local row by its echo: new id, new revision, same place.
        const quint32 rev = model.revisionAt(0);
        StoatMessage::Data echo;
        echo.id = ulidAt(t0 + 9000, 99);
        echo.nonce = QStringLiteral("n-1");
        echo.author = kAlice;
        model.replace(0, StoatMessage(echo));
        QCOMPARE(model.at(0).id(), echo.id);
        QVERIFY(model.revisionAt(0) != rev);
        QVERIFY(!model.contains(local.id()));
        QCOMPARE(model.rowOf(echo.id), 0);

        // A replacement whose id is already loaded elsewhere leaves one row for it.
        model.replace(0, page[4]);
        QCOMPARE(model.size(), 7);
        QCOMPARE(model.rowOf(page[4].id()), 4);

        QVERIFY(model.removeId(page[2].id()));
        QVERIFY(!model.removeId(page[2].id()));
        QCOMPARE(model.size(), 6);
        for (int r = 0; r < model.size(); ++r)
            QCOMPARE(model.rowOf(model.at(r).id()), r);
        QCOMPARE(model.data(model.index(0), MessageListModel::IdRole).toString(), model.at(0).id());
    }

    void dayAndCompactRules_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<bool>("newDay");
        QTest::addColumn<bool>("compact");
        const qint64 t = localMs(2024, 3, 5, 10, 0);
        QTest::newRow("4:59 apart is compact") << t << t + (4 * 60 + 59) * 1000 << false << true;
        QTest::newRow("exactly 5:00 gets a header") << t << t + 5 * 60 * 1000 << false << false;
        const qint64 late = localMs(2024, 3, 5, 23, 58);
        QTest::newRow("across midnight: divider and header") << late << late + 3 * 60 * 1000 << true << false;
        const qint64 utcMidnight = localMs(2024, 3, 6, 7, 59);
        QTest::newRow("the UTC date does not count") << utcMidnight << utcMidnight + 2 * 60 * 1000 << false << true;
    }
    void dayAndCompactRules()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(bool, newDay);
        QFETCH(bool, compact);
        Items items({msgAt(first, kBob, 1), msgAt(second, kBob, 2)});
        QVERIFY(items.old(0).newDay); // the oldest loaded one always
        QCOMPARE(items.old(1).newDay, newDay);
        QCOMPARE(items.old(1).compact, compact);
    }

    void repliesPendingAndFailedRows()
    {
        const qint64 t = localMs(2024, 3, 5, 10, 0);
        const StoatMessage a = msgAt(t, kBob, 1);
        const StoatMessage reply = msgAt(t + 1000, kBob, 2, replyTo(a.id()));
        const StoatMessage after = msgAt(t + 2000, kBob, 3);
        Items items({a, reply, after});
        QVERIFY(!items.old(1).compact);      // a reply never
        QVERIFY(items.old(2).compact);       // the next one under it may be
        QCOMPARE(items.old(1).replyTo, items.model.find(a.id()));

        // A quoted message that is not loaded gives no target.
        Items missing({msgAt(t, kBob, 5, replyTo(QStringLiteral("01NOTLOADED")))});
        QVERIFY(!missing.old(0).replyTo);

        // A local row has no time: a day divider with an empty label, never the
        // unread divider; the row after a failed one starts a new day too.
        StoatMessage failed = localRow(QStringLiteral("f"), kBob, true);
        Items local({msgAt(t, kBob, 1), failed, msgAt(t + 1000, kBob, 2)});
        local.unreadSince = QDateTime::fromMSecsSinceEpoch(t - 1000);
        local.model.reset(local.model.messages());
        QVERIFY(local.old(1).newDay);
        QVERIFY(!local.old(1).time);
        QCOMPARE(dateDividerLabel(local.old(1).time), QString());
        QVERIFY(!local.old(1).unreadDivider);
        QVERIFY(local.old(2).newDay);
        QVERIFY(!local.old(2).compact);

        // A pending message and its predecessor are never joined; a failed one can be.
        StoatMessage::Data pending;
        pending.pending = true;
        Items p({msgAt(t, kBob, 1), msgAt(t + 1000, kBob, 2, pending), msgAt(t + 2000, kBob, 3)});
        QVERIFY(!p.old(1).compact);
        QVERIFY(!p.old(2).compact);
        StoatMessage::Data fail;
        fail.failed = true;
        Items f({msgAt(t, kBob, 1), msgAt(t + 1000, kBob, 2, fail)});
        QVERIFY(f.old(1).compact);
    }

    void unreadDivider()
    {
        const qint64 t = localMs(2024, 3, 5, 10, 0);
        Items items({msgAt(t, kBob, 1), msgAt(t + 60000, kBob, 2), msgAt(t + 120000, kBob, 3)});
        items.unreadSince = QDateTime::fromMSecsSinceEpoch(t + 30000);
        QVERIFY(!items.old(0).unreadDivider);
        QVERIFY(items.old(1).unreadDivider);
        QVERIFY(!items.old(2).unreadDivider);
        // At the boundary exactly counts as unread.
        items.unreadSince = QDateTime::fromMSecsSinceEpoch(t + 60000);
        QVERIFY(items.old(1).unreadDivider);
        // Everything loaded is newer: above the oldest.
        items.unreadSince = QDateTime::fromMSecsSinceEpoch(t - 1);
        QVERIFY(items.old(0).unreadDivider);
        QVERIFY(!items.old(1).unreadDivider);
        items.unreadSince.reset();
        QVERIFY(!items.old(0).unreadDivider);
    }

    void blockedMessages()
    {
        const qint64 t = localMs(2024, 3, 5, 10, 0);
        StoatMessage::Data system;
        system.systemType = QStringLiteral("user_joined");
        Items items({msgAt(t, kBob, 1), msgAt(t + 1000, kAlice, 2), msgAt(t + 2000, kBob, 3, system)});
        items.blocked = {kBob, kAlice};
        QVERIFY(items.old(0).blocked);
        QVERIFY(!items.old(1).blocked); // one's own
        QVERIFY(!items.old(2).blocked); // a system message
        items.revealed.insert(items.model.at(2).id());
        QVERIFY(!items.old(0).blocked);
    }

    void texts()
    {
        QCOMPARE(dateDividerLabel(QDateTime(QDate(2024, 3, 5), QTime(1, 2))), QStringLiteral("2024年3月5日"));
        QCOMPARE(MessageRow::time(QDateTime(QDate(2024, 3, 5), QTime(9, 5))), QStringLiteral("09:05"));
        QCOMPARE(MessageRow::time(std::nullopt), QString());
        QCOMPARE(typingText({QStringLiteral("甲")}), QStringLiteral("甲 正在输入..."));
        QCOMPARE(typingText({QStringLiteral("甲"), QStringLiteral("乙")}), QStringLiteral("甲、乙 正在输入..."));
        QCOMPARE(typingText({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}),
                 QStringLiteral("甲、乙 等 正在输入..."));

        StoatMessage::Data d;
        d.systemType = QStringLiteral("user_joined");
        RowPeople unknown;
        QCOMPARE(MessageRow::systemLine(StoatMessage(d), unknown), QStringLiteral("系统加入了空间"));
        d.systemType = QStringLiteral("something_new");
        RowPeople known;
        known.authorKnown = true;
        known.authorUsername = QStringLiteral("bob");
        QCOMPARE(MessageRow::systemLine(StoatMessage(d), known), QStringLiteral("bob进行了一项操作"));

        StoatMessage::Data withFile;
        withFile.attachments = {StoatAttachment()};
        UserMap users;
        users.insert(QStringLiteral("u1"), StoatUser::fromJson(QJsonObject{{"_id", "u1"}, {"username", "bob"}}));
        QCOMPARE(MessageRow::quoteText(nullptr, users), QString());
        const StoatMessage file(withFile);
        QCOMPARE(MessageRow::quoteText(&file, users), QStringLiteral("[附件]"));
        QCOMPARE(MessageTile::preview(file, users), QStringLiteral("[附件]"));
        QCOMPARE(MessageTile::preview(StoatMessage(), users), QStringLiteral("[消息]"));
        // The quote and the pinned or found tile name a mention as its chip does.
        StoatMessage::Data mention;
        mention.content = QStringLiteral("问 <@u1> 和 <@u7>");
        const StoatMessage quoted(mention);
        QCOMPARE(MessageRow::quoteText(&quoted, users), QStringLiteral("问 @bob 和 @u7"));
        QCOMPARE(MessageTile::preview(quoted, users), QStringLiteral("问 @bob 和 @u7"));
        QCOMPARE(MessageRow::chipText(QStringLiteral("👍"), 2), QStringLiteral("👍 2"));
    }

    void typingDotsRiseInTurn()
    {
        QCOMPARE(TypingDots::lift(0, 0.0), 0.0);
        QCOMPARE(TypingDots::lift(0, 1.0 / 6), 2.5); // t = 0.5: the top
        QCOMPARE(TypingDots::lift(1, 1.0 / 6), 0.0); // the second waits its third
        QCOMPARE(TypingDots::lift(1, 0.5), 2.5);
        QCOMPARE(TypingDots::lift(2, 1.0), 0.0);
        QVERIFY(TypingDots::lift(2, 0.75) > 0);
    }
};

ZUNO_TEST_MAIN(TestMessageItems)
#include "tst_message_items.moc"
