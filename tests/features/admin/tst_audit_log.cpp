// The audit log: what each kind of entry says, how a page of the log is read,
// and the page against the fake service (paging, filters, errors, and answers
// of an older reload that arrive late).
#include "admin_fixture.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/spinner.h"
#include "features/admin/audit_entry.h"
#include "features/admin/audit_log_model.h"
#include "features/admin/audit_log_page.h"
#include "state/ready_sync.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QWheelEvent>
#include <QCheckBox>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

using namespace zuno;
using namespace zuno::test;

namespace {

// Builds an AuditEntry straight from its parts, without the JSON reader, so the text functions can
// be tested alone. The actor is fixed to "u1". The default id carries a readable time, so a test
// that wants an entry without one has to pass an id such as "short".
AuditEntry entry(const QString &type, QJsonObject action = {}, std::optional<QString> target = std::nullopt,
                 std::optional<QString> reason = std::nullopt, QString id = QStringLiteral("01ARZ3NDEKTSV4RRFFQ69G5FAV"))
{
    // `action` is taken by value and `insert` replaces a "type" that is there already, so the
    // entry's type and its action's type agree and one object can be passed for many kinds.
    action.insert(QStringLiteral("type"), type);
    return AuditEntry{id, QStringLiteral("u1"), target, reason, type, action};
}

struct PageFixture : AdminFixture {
    QPointer<AuditLogPage> page;

    // Writes straight into the service's state, so it works before sign-in as well as behind an
    // open page. Even steps belong to alice and odd ones to bob: seed(4) followed by seed(2) gives
    // each of them 2 + 1 = 3 entries, the number the actor filter test relies on.
    void seed(int count, const QString &type = QStringLiteral("ChannelEdit"))
    {
        for (int i = 0; i < count; ++i)
            state().addAudit(space, i % 2 ? bob : alice, QJsonObject{{QStringLiteral("type"), type}}, general);
    }
    // Opening the page starts its first load at once, so log entries and scripted answers meant
    // for that load have to be in place before this call.
    void open()
    {
        page = new AuditLogPage(c(), space);
        show(page);
    }
    // Waits for both kinds of load, the reload and the next page. An idle page counts as settled,
    // so call it only after the step that starts a load; where that step runs later, as behind a
    // closing sheet, wait first for a sign that it happened. A page that is gone never settles and
    // runs into the 10 second limit.
    bool settled() { return waitUntil([&] { return page && !page->loading() && !page->loadingMore(); }, 10000); }
    // Signed in with the space current and its member list loaded, as the page meets it.
    bool signInWithMembers()
    {
        if (!signIn())
            return false;
        // The value is not used; the read itself is the point, and it comes before the wait for
        // members below.
        c().get(readySyncProvider);
        c().get(selectedServerIdProvider).set(space);
        // The member list arrives some time after sign-in. Bob is the member the fixture adds
        // beside the owner, so his key shows that the list is there.
        return waitUntil([&] { return c().get(membersProvider).get().contains(memberKey(space, bob)); });
    }
    // Counts what the service was asked, whatever it answered: refused and held back requests are
    // in the list too, in order of arrival.
    QList<fake::FakeRequest> fetches() const
    {
        return requests("GET", QStringLiteral("/api/servers/%1/audit_logs").arg(space));
    }
};

} // namespace

// The slots for sentences, titles, times and reading a page call plain functions and need no
// service. The others each build their own PageFixture, so every log starts empty and `fetches`
// counts from zero in each slot.
class TestAuditLog : public QObject {
    Q_OBJECT
private slots:
    void everyKindHasItsSentenceAndIcon()
    {
        // Only "name" is given, so a kind that reads another field shows its fallback: the bulk
        // deletion has no "count" here and says 0.
        const QJsonObject named{{QStringLiteral("name"), QStringLiteral("公告")}};
        // The rows stand in the order of `auditKinds()`, because the loop compares the two by
        // index. A new kind needs its row at the same position here, and the count of 24 below and
        // in the type sheet test has to follow.
        const QList<std::tuple<QString, QString, Icon>> table{
            {"MessageDelete", "删除了一条消息", Icon::ChatBubble},
            {"MessageBulkDelete", "批量删除了 0 条消息", Icon::ChatBubble},
            {"MessagePin", "置顶了一条消息", Icon::ChatBubble},
            {"MessageUnpin", "取消置顶了一条消息", Icon::ChatBubble},
            {"MemberKick", "踢出了成员", Icon::PersonMinus},
            {"MemberEdit", "修改了成员资料", Icon::PersonMinus},
            {"BanCreate", "封禁了成员", Icon::ShieldCross},
            {"BanDelete", "解除了封禁", Icon::ShieldCross},
            {"RoleCreate", "创建了角色「公告」", Icon::Group},
            {"RoleEdit", "修改了角色", Icon::Group},
            {"RoleDelete", "删除了角色「公告」", Icon::Group},
            {"RolesReorder", "调整了角色排序", Icon::Group},
            {"ChannelCreate", "创建了频道「公告」", Icon::Hash},
            {"ChannelEdit", "修改了频道设置", Icon::Hash},
            {"ChannelDelete", "删除了频道「公告」", Icon::Hash},
            {"ChannelRolePermissionsEdit", "修改了频道角色权限", Icon::Hash},
            {"ServerEdit", "修改了空间设置", Icon::Gear},
            {"InviteCreate", "创建了邀请", Icon::Link},
            {"InviteDelete", "撤销了邀请", Icon::Link},
            {"WebhookCreate", "创建了 Webhook「公告」", Icon::Webhook},
            {"WebhookDelete", "删除了 Webhook「公告」", Icon::Webhook},
            {"EmojiCreate", "上传了表情「公告」", Icon::Smile},
            {"EmojiUpdate", "修改了表情", Icon::Smile},
            {"EmojiDelete", "删除了表情「公告」", Icon::Smile},
        };
        // The loop walks this table, so without the size check a kind added to `auditKinds()`
        // alone would go unnoticed. On a mismatch QCOMPARE leaves the slot before the list is
        // indexed.
        QCOMPARE(auditKinds().size(), 24);
        for (int i = 0; i < table.size(); ++i) {
            const auto &[type, sentence, icon] = table[i];
            QCOMPARE(auditKinds()[i].type, type);
            QCOMPARE(_describe(entry(type, named)), sentence);
            QCOMPARE(_iconOf(type), icon);
        }
        // The label is a text of its own, not the sentence: this kind's sentence is "修改了频道角色权限".
        // Labels are what the type filter button shows.
        QCOMPARE(_typeLabel(QStringLiteral("ChannelRolePermissionsEdit")), QStringLiteral("频道权限变更"));
        QCOMPARE(_describe(entry(QStringLiteral("MessageBulkDelete"), {{QStringLiteral("count"), 12}})),
                 QStringLiteral("批量删除了 12 条消息"));
        // A kind the table lacks says its own type, with the history icon.
        QCOMPARE(_typeLabel(QStringLiteral("ServerTransfer")), QStringLiteral("ServerTransfer"));
        QCOMPARE(_describe(entry(QStringLiteral("ServerTransfer"))), QStringLiteral("ServerTransfer"));
        QCOMPARE(_iconOf(QStringLiteral("ServerTransfer")), Icon::History);
    }

    void titlesNamesAndTargets()
    {
        // u1 has only a user name, u2 also a nickname with blanks around it. The titles below show
        // that the nickname wins over the user name and is used as it stands, blanks included.
        AuditNames names;
        names.users = {{QStringLiteral("u1"), QStringLiteral("Ann")}, {QStringLiteral("u2"), QStringLiteral("bob")}};
        names.nicknames = {{QStringLiteral("u2"), QStringLiteral(" 小波 ")}};
        // The entry's target is "X" but its action names "u2", and the title shows u2: the user in
        // the action goes before the target.
        QCOMPARE(auditTitle(entry(QStringLiteral("MemberKick"), {{QStringLiteral("user"), QStringLiteral("u2")}},
                                  QStringLiteral("X")),
                            names),
                 QStringLiteral("Ann 踢出了成员： 小波 "));
        // With no user in the action the target is looked up instead, and u1 becomes "Ann".
        QCOMPARE(auditTitle(entry(QStringLiteral("MemberKick"), {}, QStringLiteral("u1")), names),
                 QStringLiteral("Ann 踢出了成员：Ann"));
        // A target that is no known user is shown by its id; an entry without a target, next, ends
        // after the sentence with no colon.
        QCOMPARE(auditTitle(entry(QStringLiteral("ChannelEdit"), {}, QStringLiteral("01CHAN")), names),
                 QStringLiteral("Ann 修改了频道设置：01CHAN"));
        QCOMPARE(auditTitle(entry(QStringLiteral("ServerEdit")), names), QStringLiteral("Ann 修改了空间设置"));
        QCOMPARE(_nameOf(names, QStringLiteral("u9")), QStringLiteral("u9"));

        // Subtitles: time, a reason that is not blank, both, or nothing.
        const AuditEntry timed = entry(QStringLiteral("ServerEdit"), {}, {}, QStringLiteral(" 清理 "));
        // Blanks decide only whether a reason is shown at all; the text itself is not trimmed, so
        // " 清理 " keeps both its blanks.
        QCOMPARE(auditSubtitle(timed), _formatTime(*_ulidTime(timed.id)) + QStringLiteral(" · 原因： 清理 "));
        // A reason of blanks counts as none and "short" has too few characters for a time, so both
        // halves are missing and no separator is left behind.
        QCOMPARE(auditSubtitle(entry(QStringLiteral("ServerEdit"), {}, {}, QStringLiteral("   "),
                                     QStringLiteral("short"))),
                 QString());
    }

    // The answers name only the actors: a member acted on is named from the
    // space's members, then from every user the client knows; ids it does not
    // know as users (a channel, a stranger) stay as they are.
    void targetsTheClientKnowsShowByName()
    {
        PageFixture f;
        // This id is never added to the service's users, so the client has no way to learn a name
        // for it.
        const QString stranger = QStringLiteral("01M9X8B0V0CE2SKX0FK5CBMDVQ");
        f.state().setMember(f.space, f.bob,
                            QJsonObject{{QStringLiteral("_id"), QJsonObject{{QStringLiteral("server"), f.space},
                                                                           {QStringLiteral("user"), f.bob}}},
                                        {QStringLiteral("nickname"), QStringLiteral("波波")},
                                        {QStringLiteral("joined_at"), QStringLiteral("2026-01-01T00:00:00Z")}});
        // Carol is not in the space, so the member list cannot name her. The friendship is what
        // makes her a user alice's client knows.
        f.state().setRelation(f.alice, f.carol, QStringLiteral("Friend"));
        const auto kick = [](const QString &type, const QString &user) {
            return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("user"), user}};
        };
        f.state().addAudit(f.space, f.alice, kick(QStringLiteral("MemberKick"), f.carol), f.carol);
        f.state().addAudit(f.space, f.alice, kick(QStringLiteral("MemberEdit"), f.bob), f.bob);
        f.state().addAudit(f.space, f.alice, kick(QStringLiteral("BanCreate"), stranger), stranger);
        f.state().addAudit(f.space, f.alice, QJsonObject{{QStringLiteral("type"), QStringLiteral("ChannelEdit")}},
                           f.general);
        // The members have to be loaded before the page opens, since bob's nickname is taken from
        // them.
        QVERIFY(f.signInWithMembers());
        f.open();
        QVERIFY(f.settled());
        // Titles are read through the model's role rather than from `auditTitle`, so the look-up
        // of names the page adds is tested as well.
        QStringList titles;
        for (int i = 0; i < f.page->entries().size(); ++i)
            titles << f.page->model()->index(i).data(AuditLogModel::TitleRole).toString();
        // Newest first, so the four entries come back in the reverse of the order they were
        // written above.
        QCOMPARE(titles, (QStringList{"alice 修改了频道设置：" + f.general, "alice 封禁了成员：" + stranger,
                                      QStringLiteral("alice 修改了成员资料：波波"),
                                      QStringLiteral("alice 踢出了成员：carol")}));
    }

    void ulidTimes()
    {
        // 01ARZ3NDEK is 1469922850259 ms.
        const auto t = _ulidTime(QStringLiteral("01arz3ndektsv4rrffq69g5fav"));
        // The id is in lower case: the decoding does not depend on case.
        QVERIFY(t);
        QCOMPARE(t->toMSecsSinceEpoch(), Q_INT64_C(1469922850259));
        // The time is shown in the local zone, so the expected text is computed the same way; a
        // fixed text would fail on machines set to another zone.
        QCOMPARE(_formatTime(QDateTime::fromMSecsSinceEpoch(1469918176385, Qt::UTC)),
                 QDateTime::fromMSecsSinceEpoch(1469918176385, Qt::UTC).toLocalTime().toString(
                     QStringLiteral("MM-dd HH:mm")));
        QVERIFY(!_ulidTime(QStringLiteral("01ARZ3NDE")));   // nine characters
        QVERIFY(!_ulidTime(QStringLiteral("01ARZ3NDUK")));  // "U" is not in the alphabet
        QVERIFY(!_ulidTime(QString()));
        // Ten characters are enough, since the time is all in them. These decode to 0 ms, which is
        // still a time, so a zero must not be taken for "no time".
        QVERIFY(_ulidTime(QStringLiteral("0000000000")));
    }

    void readingAPage()
    {
        // Each element is one case. Of the logs, the first is whole, the second has a text for its
        // action, the fourth is on screen already, the fifth repeats the id "A" without a type,
        // and the last has no id. The users and members mix blank, missing and wrongly typed
        // fields.
        const QJsonObject answer{
            {QStringLiteral("audit_logs"),
             QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("A")},
                                    {QStringLiteral("user"), QStringLiteral("u1")},
                                    {QStringLiteral("action"), QJsonObject{{QStringLiteral("type"), QStringLiteral("RoleEdit")}}}},
                        QJsonObject{{QStringLiteral("_id"), QStringLiteral("B")}, {QStringLiteral("action"), QStringLiteral("x")}},
                        QStringLiteral("not an object"),
                        QJsonObject{{QStringLiteral("_id"), QStringLiteral("SHOWN")}, {QStringLiteral("action"), QJsonObject{}}},
                        QJsonObject{{QStringLiteral("_id"), QStringLiteral("A")}, {QStringLiteral("action"), QJsonObject{}}},
                        QJsonObject{{QStringLiteral("action"), QJsonObject{}}}}},
            {QStringLiteral("users"),
             QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("u1")}, {QStringLiteral("display_name"), QStringLiteral("  ")},
                                    {QStringLiteral("username"), QStringLiteral("ann")}},
                        QJsonObject{{QStringLiteral("_id"), QStringLiteral("u2")}, {QStringLiteral("display_name"), QStringLiteral(" Bo ")}},
                        QJsonObject{{QStringLiteral("_id"), QStringLiteral("u3")}},
                        QJsonObject{{QStringLiteral("_id"), 7}}}},
            {QStringLiteral("members"),
             QJsonArray{QJsonObject{{QStringLiteral("_id"), QJsonObject{{QStringLiteral("user"), QStringLiteral("u2")}}},
                                    {QStringLiteral("nickname"), QStringLiteral(" 波 ")}},
                        QJsonObject{{QStringLiteral("_id"), QStringLiteral("u1")}, {QStringLiteral("nickname"), QStringLiteral("x")}}}}};
        // Names gathered from earlier pages go in with the call and have to come out again,
        // because rows already shown still need them.
        AuditNames before;
        before.users.insert(QStringLiteral("old"), QStringLiteral("kept"));
        const AuditPage page = readAuditPage(answer, {QStringLiteral("SHOWN")}, before);
        QStringList ids;
        for (const AuditEntry &e : page.fresh)
            ids << e.id;
        // Duplicates within one answer are both kept; a shown id and a non-object action are dropped.
        QCOMPARE(ids, (QStringList{QStringLiteral("A"), QStringLiteral("A"), QString()}));
        QCOMPARE(page.fresh[0].type, QStringLiteral("RoleEdit"));
        // An action without a type does not drop the entry; it is kept with an empty type.
        QCOMPARE(page.fresh[1].type, QString());
        // A display name of blanks counts as missing, so the user name is taken. The next two
        // checks go on from there: " Bo " is trimmed, and u3, with neither name, falls back to its
        // id.
        QCOMPARE(page.names.users.value(QStringLiteral("u1")), QStringLiteral("ann"));
        QCOMPARE(page.names.users.value(QStringLiteral("u2")), QStringLiteral("Bo"));
        QCOMPARE(page.names.users.value(QStringLiteral("u3")), QStringLiteral("u3"));
        QCOMPARE(page.names.users.value(QStringLiteral("old")), QStringLiteral("kept"));
        // Nicknames keep their blanks, unlike display names. The whole map is compared, so the
        // member whose `_id` is a text instead of an object must have added nothing.
        QCOMPARE(page.names.nicknames, (QHash<QString, QString>{{QStringLiteral("u2"), QStringLiteral(" 波 ")}}));
    }

    void pagesOfFiftyAndFortyNine()
    {
        PageFixture f;
        // 99 entries make one full page of 50 and one of 49. The short page is expected to end the
        // paging, without a third request to find out.
        f.seed(99);
        f.state().setMember(f.space, f.bob,
                            QJsonObject{{QStringLiteral("_id"), QJsonObject{{QStringLiteral("server"), f.space},
                                                                           {QStringLiteral("user"), f.bob}}},
                                        {QStringLiteral("nickname"), QStringLiteral("波波")},
                                        {QStringLiteral("joined_at"), QStringLiteral("2026-01-01T00:00:00Z")}});
        QVERIFY(f.signIn());
        f.open();
        // Has to follow `open` directly: once the event loop runs, the answer may arrive and the
        // loading state is over.
        QCOMPARE(f.page->areaState(), QStringLiteral("loading"));
        QVERIFY(!f.page->typeButton()->isEnabled());
        QVERIFY(f.settled());
        // The tester stays attached to the end of the slot, so it also watches the model's signals
        // while the second page comes in and the footer row goes.
        QAbstractItemModelTester tester(f.page->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(f.page->entries().size(), 50);
        QVERIFY(f.page->hasMore());
        // The footer counts as a row as long as there is more: 50 + 1 = 51 here, and 99 + 0 = 99
        // after the last page.
        QCOMPARE(f.page->model()->rowCount(), 51); // the footer row
        QVERIFY(f.page->typeButton()->isEnabled());
        QCOMPARE(f.page->typeButton()->property("fullText").toString(), QStringLiteral("全部类型"));
        // The nickname names bob wherever he acted (newest first: row 1 is his).
        const QString bobTitle = f.page->model()->index(1).data(AuditLogModel::TitleRole).toString();
        // The seeding ended with step 98, which is alice's and stands in row 0; step 97 is bob's
        // and stands in row 1.
        QVERIFY2(bobTitle.startsWith(QStringLiteral("波波 修改了频道设置：")), qPrintable(bobTitle));

        // Scrolling to within 400 px of the end asks for the rest, once.
        QScrollBar *bar = f.page->list()->verticalScrollBar();
        // Until the list is laid out its maximum is 0, and setting the bar to that would not
        // scroll anything.
        QVERIFY(waitUntil([&] { return bar->maximum() > 0; }));
        bar->setValue(bar->maximum());
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 99);
        QVERIFY(!f.page->hasMore());
        QCOMPARE(f.page->model()->rowCount(), 99);
        QCOMPARE(f.fetches().size(), 2);
        // The next page is asked for by the id of the last entry shown, which is index 49 of the
        // 50.
        QCOMPARE(f.fetches()[1].queryValue(QStringLiteral("before")), f.page->entries()[49].id);
        bar->setValue(0);
        bar->setValue(bar->maximum());
        // Neither scrolling to the end again nor a direct call may fetch once nothing more is
        // left. The short wait gives a wrong request time to reach the service before the count.
        f.page->_loadMore();
        QTest::qWait(50);
        QCOMPARE(f.fetches().size(), 2);
    }

    void firstPageFailureAndALaterPageRetried()
    {
        PageFixture f;
        // 60 entries leave 10 for the second page, so the final count shows that the retried page
        // came in exactly once.
        f.seed(60);
        QVERIFY(f.signIn());
        const QString path = QStringLiteral("/api/servers/:id/audit_logs");
        // The last argument limits the script to one request, so the retry on the same path gets
        // the real log.
        f.server.script("GET", path, cannedAnswer(403, R"({"type":"MissingPermission"})", 1));
        f.open();
        QVERIFY(f.settled());
        QCOMPARE(f.page->areaState(), QStringLiteral("error"));
        QVERIFY(f.page->entries().isEmpty());
        QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("auditRetry")), Qt::LeftButton);
        QVERIFY(f.settled());
        QCOMPARE(f.page->areaState(), QStringLiteral("entries"));
        QCOMPARE(f.page->entries().size(), 50);

        // A later page that fails leaves what is shown, the footer and "has more".
        f.server.script("GET", path, cannedAnswer(500, R"({"type":"InternalError"})", 1));
        f.page->_loadMore();
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 50);
        QVERIFY(f.page->hasMore());
        // The error state is for a page with nothing to show; a later failure must not put it in
        // place of the 50 entries.
        QVERIFY(!f.page->error());
        QVERIFY(f.page->model()->hasFooter());
        // The footer's ring turns while it is in view (the load it starts fails again).
        f.server.script("GET", path, cannedAnswer(500, R"({"type":"InternalError"})", 1));
        // Reaching the end starts a load by itself, which is why another failure was scripted just
        // before. If that load succeeded, the footer would be gone and the last steps would have
        // nothing to retry.
        f.page->list()->scrollToBottom();
        // The ring belongs to the list's delegate, not to a widget of its own in the page, so it
        // is reached through there.
        auto *rows = static_cast<AuditRowDelegate *>(f.page->list()->itemDelegate());
        QVERIFY(waitUntil([&] { return rows->spinner()->isTurning(); }));
        QVERIFY(f.settled());
        QVERIFY(f.page->model()->hasFooter());
        f.page->_loadMore();
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 60);
        QVERIFY(!f.page->hasMore());
    }

    void emptyLogAndPullToRefresh()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        f.open();
        QVERIFY(f.settled());
        QCOMPARE(f.page->areaState(), QStringLiteral("empty"));
        QVERIFY(f.page->findChild<QWidget *>(QStringLiteral("auditEmpty"))->isVisible());
        // Seeded only after the empty page is shown, so a reload is the only way these three can
        // appear.
        f.seed(3);
        QWidget *viewport = f.page->list()->viewport();
        // Two upward notches of 120 on a list that is at its top stand for the pull. Together they
        // cause a single reload: one fetch from opening and one from here make the 2 below.
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), {}, {0, 120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 3);
        QCOMPARE(f.fetches().size(), 2);
    }

    void filtersReloadWithTheirValues()
    {
        PageFixture f;
        f.seed(4, QStringLiteral("ChannelEdit"));
        f.seed(2, QStringLiteral("RoleEdit"));
        // The actor choices further down are built from the space's members, so these have to be
        // loaded first.
        QVERIFY(f.signInWithMembers());
        f.open();
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 6);

        // Types: one type shows its label, "完成" reloads even when nothing changed.
        f.page->_pickType();
        QVERIFY(waitUntil([&] { return f.window->findChild<QWidget *>(QStringLiteral("auditTypeSheet")); }));
        QWidget *sheet = f.window->findChild<QWidget *>(QStringLiteral("auditTypeSheet"));
        QCOMPARE(sheet->findChildren<QCheckBox *>().size(), 24);
        sheet->findChild<QCheckBox *>(QStringLiteral("type_RoleEdit"))->click();
        sheet->findChild<QPushButton *>(QStringLiteral("typeSheetDone"))->click();
        // The filter is set only after the sheet has handed its choice back. Waiting for it comes
        // first, because `settled` could otherwise pass on the idle page before the reload began.
        QVERIFY(waitUntil([&] { return f.page->typeFilter() == QStringList{QStringLiteral("RoleEdit")}; }));
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 2);
        // Types travel as repeated `type` values in the query, so the whole list is compared, not
        // only the first value.
        QCOMPARE(f.fetches().last().queryValues(QStringLiteral("type")), QStringList{QStringLiteral("RoleEdit")});
        QCOMPARE(f.page->typeButton()->property("fullText").toString(), QStringLiteral("修改角色"));
        const int before = f.fetches().size();
        f.page->_pickType();
        QVERIFY(waitUntil([&] { return f.window->findChild<QWidget *>(QStringLiteral("auditTypeSheet")); }));
        sheet = f.window->findChild<QWidget *>(QStringLiteral("auditTypeSheet"));
        // The sheet opens with the current filter ticked, so this click adds a second type to
        // RoleEdit. The button then shows a count instead of a label, and 4 + 2 = 6 entries come
        // back.
        sheet->findChild<QCheckBox *>(QStringLiteral("type_ChannelEdit"))->click();
        sheet->findChild<QPushButton *>(QStringLiteral("typeSheetDone"))->click();
        QVERIFY(waitUntil([&] { return f.fetches().size() == before + 1; }));
        QVERIFY(f.settled());
        QCOMPARE(f.page->typeButton()->property("fullText").toString(), QStringLiteral("已选 2 类"));
        QCOMPARE(f.page->entries().size(), 6);

        // Actors: "全部操作者" first, then by label; the same choice again does not reload.
        const QList<AuditChoice> choices = f.page->actorChoices();
        // The choice for everyone, alice and bob; carol is not a member. The first one is told
        // apart by having no user id.
        QCOMPARE(choices.size(), 3);
        QVERIFY(!choices[0].userId);
        QCOMPARE(choices[1].label, QStringLiteral("alice"));
        QCOMPARE(choices[2].label, QStringLiteral("bob"));
        // Opens the sheet, presses the choice in the given row and waits until the sheet is gone,
        // so the next call cannot find the old one. A failed check in here returns only from the
        // lambda; the slot itself runs on.
        auto pickActor = [&](int row) {
            f.page->_pickActor();
            QVERIFY(waitUntil([&] { return f.window->findChild<QWidget *>(QStringLiteral("auditActorSheet")); }));
            QWidget *s = f.window->findChild<QWidget *>(QStringLiteral("auditActorSheet"));
            s->findChildren<QPushButton *>(QStringLiteral("actorChoice")).at(row)->click();
            QVERIFY(waitUntil([&] { return !f.window->findChild<QWidget *>(QStringLiteral("auditActorSheet")); }));
        };
        pickActor(2);
        QVERIFY(f.settled());
        QCOMPARE(f.page->actorFilter(), std::optional<QString>(f.bob));
        QCOMPARE(f.fetches().last().queryValue(QStringLiteral("user")), f.bob);
        QCOMPARE(f.page->actorButton()->property("fullText").toString(), QStringLiteral("bob"));
        // Bob has steps 1 and 3 of the first seeding and step 1 of the second. The type filter
        // still holds both types, so all three are shown.
        QCOMPARE(f.page->entries().size(), 3);
        const int fetched = f.fetches().size();
        pickActor(2);
        QTest::qWait(100);
        QCOMPARE(f.fetches().size(), fetched);
    }

    void actorSheetWithoutTheSpace()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        // The page is made here because `open` would use the fixture's own space. `f.page` stays
        // null, so `settled` is of no use in this slot.
        auto *page = new AuditLogPage(f.c(), QStringLiteral("01NOSUCHSPACE"));
        f.show(page);
        const QList<AuditChoice> choices = page->actorChoices();
        QCOMPARE(choices.size(), 1);
        QCOMPARE(choices[0].label, QStringLiteral("全部操作者"));
    }

    void anOlderReloadsAnswerIsDropped()
    {
        PageFixture f;
        // The single RoleEdit is written last, so it is the newest of 56 and part of the first 50.
        // What the held request asks for are six older ChannelEdit entries, which the new filter
        // must not show.
        f.seed(55, QStringLiteral("ChannelEdit"));
        f.seed(1, QStringLiteral("RoleEdit"));
        QVERIFY(f.signIn());
        f.open();
        QVERIFY(f.settled());
        QCOMPARE(f.page->entries().size(), 50);
        // The next page is held back; a filter change meanwhile reloads and answers first.
        fake::RouteScript held = slowAnswer(800);
        // Only the next request is held back. The reload after the filter change has to get
        // through at once, or it could not overtake.
        held.times = 1;
        f.server.script("GET", QStringLiteral("/api/servers/:id/audit_logs"), held);
        f.page->_loadMore();
        QVERIFY(f.page->loadingMore());
        f.page->_pickType();
        QVERIFY(waitUntil([&] { return f.window->findChild<QWidget *>(QStringLiteral("auditTypeSheet")); }));
        QWidget *sheet = f.window->findChild<QWidget *>(QStringLiteral("auditTypeSheet"));
        sheet->findChild<QCheckBox *>(QStringLiteral("type_RoleEdit"))->click();
        sheet->findChild<QPushButton *>(QStringLiteral("typeSheetDone"))->click();
        // Not `settled`, which would wait for the next page too; here only the reload has to be
        // over.
        QVERIFY(waitUntil([&] { return f.page->typeFilter().size() == 1 && !f.page->loading(); }));
        QCOMPARE(f.page->entries().size(), 1);
        // Longer than the 800 ms of the held answer, so that has come in before the checks below.
        QTest::qWait(1200); // the held page arrives now and is dropped
        // The first page, the held one and the reload: the dropped answer is not asked for again.
        QCOMPARE(f.fetches().size(), 3);
        QCOMPARE(f.page->entries().size(), 1);
        QCOMPARE(f.page->entries()[0].type, QStringLiteral("RoleEdit"));
        // "Has more" belongs to the reload, whose one entry ends the log. The next-page flag was
        // set when the reload began, so it too must be cleared although its answer is thrown away.
        QVERIFY(!f.page->hasMore());
        QVERIFY(!f.page->loadingMore());
    }
};

// The include below is needed because the Q_OBJECT class is defined in a .cpp file.
ZUNO_TEST_MAIN(TestAuditLog)
#include "tst_audit_log.moc"
