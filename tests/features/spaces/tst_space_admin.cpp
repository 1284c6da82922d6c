// The role sheet, the invite manager and the ban list against the fake service.
#include "spaces_fixture.h"

#include "core/async/task_util.h"
#include "features/spaces/role_sheet.h"
#include "features/spaces/space_list_view.h"
#include "features/spaces/space_lists.h"
#include "features/spaces/space_common.h"
#include "test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Keeps the sheet's own order, so comparing with a list also checks the sorting by rank.
QStringList roleNames(const RoleSheet *sheet)
{
    QStringList out;
    for (const auto &r : sheet->roles())
        out << r.name();
    return out;
}

// Role names whose rows carry a lock.
QStringList locked(const RoleSheet *sheet)
{
    // Read from the row model, so it reports what the list displays rather than what the
    // permissions say.
    QStringList out;
    for (const SpaceRow &row : sheet->list()->rowsModel()->rows())
        if (row.locked)
            out << row.title;
    return out;
}

// Clicks where a row's button is painted, as a user would.
bool clickAction(SpaceListView *list, int row, const QString &action)
{
    // Filled by the last successful try and used for the click. The rectangle must be valid and
    // lie wholly inside the viewport, since a button scrolled out of sight cannot be hit. A row
    // that never qualifies ends in false.
    QRect r;
    if (!waitUntil([&] {
            r = list->actionRect(row, action);
            return r.isValid() && list->viewport()->rect().contains(r);
        }))
        return false;
    // The buttons are painted, not child widgets, so the click goes to the viewport at the centre
    // of the painted area.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    return true;
}

// Finds the row by title on each call, because positions shift as roles come and go. The first
// match is used, and an unknown name gives false.
bool clickRoleButton(RoleSheet *sheet, const QString &name, const QString &action)
{
    const QList<SpaceRow> &rows = sheet->list()->rowsModel()->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).title == name)
            return clickAction(sheet->list(), i, action);
    return false;
}

QStringList titles(SpaceListView *list)
{
    QStringList out;
    for (const SpaceRow &row : list->rowsModel()->rows())
        out << row.title;
    return out;
}

} // namespace

// Checks both ends of each action: what rows and messages show, and what reached the fake service.
// Roles are added to the fake before signing in, so the space handed to a role sheet already
// contains them.
class TestSpaceAdmin : public QObject {
    Q_OBJECT
private slots:
    void circleColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour"); // empty: neutral
        QTest::newRow("hex") << "#FF8800" << "#ff8800";
        // The digits are read as a single number, so "#abc" is 0x000abc and not the "#aabbcc" that
        // the web's short form would mean.
        QTest::newRow("short") << "#abc" << "#000abc";
        // 0x12345678 keeps its low 24 bits, 0x345678, and the leading 12 is dropped.
        QTest::newRow("long keeps low 24 bits") << "#12345678" << "#345678";
        QTest::newRow("not hex") << "#zzzzzz" << "";
        QTest::newRow("only mark") << "#" << "";
    }
    void circleColour()
    {
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const auto c = roleCircleColor(text);
        // QColor's name() is written in lower case, which is why "#FF8800" is expected back as
        // "#ff8800". No colour is compared as an empty string.
        QCOMPARE(c ? c->name() : QString(), colour);
        QVERIFY(!roleCircleColor(std::nullopt));
    }

    // Editability by top rank: owner, a rank-2 holder, a user with defaults only.
    void roleSheetAccess_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<bool>("add");
        QTest::addColumn<qint64>("offered");
        QTest::newRow("owner") << "owner" << QStringList{} << true << qint64(0);
        // A smaller number ranks higher. Someone whose top rank is 2 can edit just the roles below
        // it, so ranks 1 and 2 are locked, their own role included, and 3 is open. A new role is
        // offered rank 2 + 1 = 3.
        QTest::newRow("rank 2") << "rank2" << QStringList{"一", "二"} << true << qint64(3);
        // The offered rank is a placeholder in this row: there is no add button, so it is not
        // compared.
        QTest::newRow("defaults only") << "member" << QStringList{"一", "二", "三"} << false << qint64(0);
    }
    void roleSheetAccess()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, locks);
        QFETCH(bool, add);
        QFETCH(qint64, offered);
        SpacesFixture f;
        // Added in the order 3, 1, 2, so the expected order below can come about only by sorting
        // on rank.
        f.state().addRole(f.space, "三", 0, 3, "#00ff00");
        f.state().addRole(f.space, "一", 0, 1);
        // The role carries both things bob needs in the "rank2" case: the permission to manage
        // roles and the rank that limits which ones.
        const QString two = f.state().addRole(f.space, "二", fake::perm::bit(fake::perm::ManageRole), 2);
        if (who == "rank2")
            f.state().addMember(f.space, f.bob, {two});
        QVERIFY(who == "owner" ? f.signIn() : f.signInBob());
        // The member list comes on demand; the top rank needs it.
        QVERIFY(waitUntil([&] {
            // A record that never arrives fails the test for bob alone. The owner's case goes on
            // without it, since owning the space does not rest on a member record.
            return f.c().get(membersProvider).get().contains(memberKey(f.space, who == "owner" ? f.alice : f.bob));
        }) || who == "owner");
        auto *sheet = new RoleSheet(f.c(), f.page(), *f.latest(f.space));
        QCOMPARE(roleNames(sheet), (QStringList{"一", "二", "三"}));
        QCOMPARE(locked(sheet), locks);
        QCOMPARE(sheet->findChild<QToolButton *>("addRoleButton") != nullptr, add);
        if (add)
            QCOMPARE(sheet->offeredRank(), offered);
        // The count includes the locked roles.
        QCOMPARE(sheet->header()->text(), QStringLiteral("角色管理（3）"));
        // This sheet was never handed to a host that would own it, so the test deletes it while
        // the fixture it refers to still exists.
        delete sheet;
    }

    void createEditDeleteRole()
    {
        SpacesFixture f;
        f.state().addRole(f.space, "老", 0, 1, "#112233");
        QVERIFY(f.signIn());
        SpaceSheets::showRoleManagementSheet(f.page(), f.c(), *f.latest(f.space));
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        auto *sheet = f.sheet()->findChild<RoleSheet *>();
        QVERIFY(sheet);
        // Turns null if the sheet is destroyed. Creating a role must leave the sheet standing, and
        // the plain pointer is used until the end of the test.
        QPointer<RoleSheet> sheetGuard(sheet);

        // Create without a colour: only the keys given are sent.
        sheet->findChild<QToolButton *>("addRoleButton")->click();
        FormDialog *d = f.form();
        QCOMPARE(d->text(2), QStringLiteral("0"));
        // The blanks around the name are trimmed before it is sent and before it is shown.
        f.fill(d, 0, " 新人 ");
        f.fill(d, 2, "5");
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("角色「新人」已创建"));
        // Whole objects are compared, so an extra key, such as an empty colour, would fail.
        // Permissions travel as the string "0", not as a number.
        QCOMPARE(f.server.requestsTo("POST", "/api/servers/:id/roles").last().json().toObject(),
                 (QJsonObject{{"name", "新人"}, {"rank", 5}, {"permissions", "0"}}));
        // A colour is set by a second request after the role exists, so without a colour there
        // must be no PATCH.
        QCOMPARE(f.server.count("PATCH", "/api/servers/:id/roles/:rid"), 0);
        QVERIFY(sheetGuard);
        QCOMPARE(roleNames(sheet), (QStringList{"老", "新人"}));
        drainEvents();
        // Draining the events first lets the new row be painted. The picture is only saved, not
        // compared with anything.
        f.window->grab().save(artifactsDir(QStringLiteral("spaces")) + QStringLiteral("/role_sheet.png"));
        QCOMPARE(sheet->header()->text(), QStringLiteral("角色管理（2）"));

        // The colour write fails: one role, closed dialog, its own message.
        f.server.script("PATCH", "/api/servers/:id/roles/:rid", cannedAnswer(500, R"({"type":"SECRET"})", 1));
        sheet->findChild<QToolButton *>("addRoleButton")->click();
        d = f.form();
        QPointer<FormDialog> guard(d);
        f.fill(d, 0, "彩色");
        f.fill(d, 1, "#abcdef");
        d->confirmButton()->click();
        // Checked directly after the click, while the save is still under way: the dialog cannot
        // be cancelled in the middle of it.
        QVERIFY(!d->cancelButton()->isEnabled());
        QVERIFY(f.waitSnack("角色「彩色」已创建，颜色设置失败"));
        QVERIFY(waitUntil([&] { return !guard; }));
        // Two creations so far make two requests. The failed colour must not repeat the POST,
        // which would add the role a second time.
        QCOMPARE(f.server.count("POST", "/api/servers/:id/roles"), 2);
        QCOMPARE(roleNames(sheet).size(), 3);
        QVERIFY(!f.anySnackContains("SECRET"));

        // Edit: an emptied colour keeps the colour; an unreadable rank is not sent.
        // The rows are updated in place, not rebuilt.
        QAbstractItemModelTester tester(sheet->list()->rowsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(sheet->list()->rowsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(sheet->list()->rowsModel(), &QAbstractItemModel::dataChanged);
        QVERIFY(clickRoleButton(sheet, "老", "edit"));
        d = f.form();
        QCOMPARE(d->text(1), QStringLiteral("#112233"));
        f.fill(d, 0, "元老");
        f.fill(d, 1, "");
        f.fill(d, 2, "");
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("角色已更新"));
        QCOMPARE(f.server.requestsTo("PATCH", "/api/servers/:id/roles/:rid").last().json().toObject(),
                 (QJsonObject{{"name", "元老"}}));
        QVERIFY(roleNames(sheet).contains("元老"));
        QCOMPARE(resets.size(), 0);
        QVERIFY(changes.size() >= 1);
        QCOMPARE(f.latest(f.space)->roles().values().first().colour(), std::optional<QString>("#112233"));

        // Edit failure keeps the dialog.
        f.server.script("PATCH", "/api/servers/:id/roles/:rid", cannedAnswer(500, "{}", 1));
        QVERIFY(clickRoleButton(sheet, "元老", "edit"));
        d = f.form();
        guard = d;
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("更新失败，请重试"));
        // The dialog must survive the failure and also leave its saving state, or the user could
        // neither try again nor cancel.
        QVERIFY(guard && !d->isSaving());
        d->cancelButton()->click();

        // Delete.
        QVERIFY(clickRoleButton(sheet, "元老", "delete"));
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->finish(true);
        QVERIFY(f.waitSnack("角色「元老」已删除"));
        QVERIFY(!roleNames(sheet).contains("元老"));
        QCOMPARE(sheet->header()->text(), QStringLiteral("角色管理（2）"));
    }

    void inviteManager()
    {
        SpacesFixture f;
        auto invite = [&](const QString &code, const QJsonValue &creator, const QJsonValue &channel) {
            QJsonObject inv{{"type", "Server"}, {"_id", code}, {"server", f.space}};
            // Only an undefined value leaves a key out. QJsonValue() is null, not undefined, so
            // BBB carries both keys with null in them and still has to give an empty subtitle.
            if (!creator.isUndefined())
                inv.insert("creator", creator);
            if (!channel.isUndefined())
                inv.insert("channel", channel);
            f.state().invites.insert(code, inv);
        };
        invite("AAA", f.bob, f.general);
        invite("BBB", QJsonValue(), QJsonValue());
        invite("CCC", "ghost", "nochannel");
        QVERIFY(f.signIn());
        auto *sheet = new InviteManageSheet(f.c(), *f.latest(f.space));
        SpaceSheets::snack(f.page(), {}); // nothing without text is harmless
        detach(showIosSheet(f.page(), sheet, 500));
        QVERIFY(waitUntil([&] { return sheet->invites().has_value(); }));
        QCOMPARE(sheet->invites()->size(), 3);
        QCOMPARE(sheet->subtitleOf(sheet->invites()->at(0)), QStringLiteral("创建者：bob · 频道：#闲聊"));
        QCOMPARE(sheet->subtitleOf(sheet->invites()->at(1)), QString());
        // An unknown creator is still mentioned, as "未知用户", whereas an unknown channel is dropped
        // from the subtitle.
        QCOMPARE(sheet->subtitleOf(sheet->invites()->at(2)), QStringLiteral("创建者：未知用户"));

        QCOMPARE(titles(sheet->list()), (QStringList{"AAA", "BBB", "CCC"}));
        QCOMPARE(sheet->list()->rowsModel()->rows().at(0).subtitle, QStringLiteral("创建者：bob · 频道：#闲聊"));

        // Tap copies the link; the sheet stays.
        QVERIFY(waitUntil([&] { return sheet->list()->visualRect(sheet->list()->model()->index(0, 0)).isValid(); }));
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                          sheet->list()->visualRect(sheet->list()->model()->index(0, 0)).topLeft() + QPoint(60, 20));
        QVERIFY(f.waitSnack("邀请链接已复制"));
        // Just the end is compared, because the front of the link depends on the instance.
        QVERIFY(QGuiApplication::clipboard()->text().endsWith("/invite/AAA"));

        // Revoke: cancel sends nothing; confirm revokes and reloads.
        auto revokeFirst = [&] { QVERIFY(clickAction(sheet->list(), 0, "revoke")); };
        revokeFirst();
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->findChild<QPushButton *>("confirmDialogCancel")->click();
        drainEvents();
        // Cancelling has to leave the server untouched, so the count is read after the events have
        // drained.
        QCOMPARE(f.server.count("DELETE", "/api/invites/:code"), 0);
        revokeFirst();
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->finish(true);
        QVERIFY(f.waitSnack("邀请已撤销"));
        // The optional is tested first because it may be empty while the list is being loaded
        // again. Three invites less the revoked one leave two.
        QVERIFY(waitUntil([&] { return sheet->invites() && sheet->invites()->size() == 2; }));

        // A failed load says so.
        f.server.script("GET", "/api/servers/:id/invites", cannedAnswer(403, R"({"type":"MissingPermission"})", 1));
        sheet->findChild<QToolButton *>("refreshInvites")->click();
        // Waits for the load to end rather than for a list, since a failed load does not produce
        // one.
        QVERIFY(waitUntil([&] { return !sheet->loading(); }));
        // The earlier list is dropped on failure instead of staying on screen as if it were
        // current.
        QVERIFY(!sheet->invites());
        QVERIFY(sheet->findChild<QLabel *>("invitesFailed"));
    }

    void banList()
    {
        SpacesFixture f;
        auto ban = [&](const QString &uid, const QString &reason) {
            // A ban is identified by space and user together. The reason is optional, and an empty
            // one is left out of the object.
            QJsonObject b{{"_id", QJsonObject{{"server", f.space}, {"user", uid}}}};
            if (!reason.isEmpty())
                b.insert("reason", reason);
            f.state().bans[f.space].insert(uid, b);
        };
        ban(f.carol, "刷屏");
        ban("ghost-user", {});
        QVERIFY(f.signIn());

        // The first load fails: the failure text and "重试", not a spinner.
        f.server.script("GET", "/api/servers/:id/bans", cannedAnswer(500, R"({"type":"SECRET"})", 1));
        SpaceSheets::showBanListSheet(f.page(), f.c(), *f.latest(f.space));
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        auto *sheet = f.sheet()->findChild<BanListSheet *>();
        QVERIFY(waitUntil([&] { return sheet->failed(); }));
        // With no list loaded there is no number to show, so the header carries "…" in its place.
        QCOMPARE(sheet->header()->text(), QStringLiteral("封禁管理（…）"));
        QVERIFY(sheet->findChild<QLabel *>("bansFailed"));
        sheet->findChild<QPushButton *>("retryBans")->click();
        QVERIFY(waitUntil([&] { return sheet->bans().has_value(); }));
        QCOMPARE(sheet->header()->text(), QStringLiteral("封禁管理（2）"));
        // carol is shown by name, while an id that belongs to no known user is shown as it stands.
        QCOMPARE(titles(sheet->list()), (QStringList{"carol", "ghost-user"}));
        QCOMPARE(sheet->list()->rowsModel()->rows().at(0).subtitle, QStringLiteral("刷屏"));
        QCOMPARE(f.server.count("GET", "/api/servers/:id/bans"), 2);

        // Unban: reloaded once, the row goes, the message shows.
        QVERIFY(clickAction(sheet->list(), 0, "unban"));
        QVERIFY(f.waitSnack("已解除对 carol 的封禁"));
        QVERIFY(waitUntil([&] { return sheet->bans() && sheet->bans()->size() == 1; }));
        // One failed load, one retry and one reload after the unban make three. A second reload
        // would show up here.
        QCOMPARE(f.server.count("GET", "/api/servers/:id/bans"), 3);
        QCOMPARE(sheet->header()->text(), QStringLiteral("封禁管理（1）"));

        f.server.script("DELETE", "/api/servers/:id/bans/:uid", cannedAnswer(500, "{}", 1));
        // carol's row has gone, so row 0 is now ghost-user.
        QVERIFY(clickAction(sheet->list(), 0, "unban"));
        QVERIFY(f.waitSnack("解封失败，请重试"));
        QVERIFY(!f.anySnackContains("SECRET"));
    }

    // Of two loads, the later one is shown even when the earlier answers last.
    void banListLatestLoadWins()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        // In place when the sheet is made and cleared before reload(), so the earlier load can
        // answer after the later one.
        f.server.script("GET", "/api/servers/:id/bans", slowAnswer(600));
        auto *sheet = new BanListSheet(f.c(), *f.latest(f.space));
        detach(showIosSheet(f.page(), sheet, 500));
        f.server.clearScripts();
        f.state().bans[f.space].insert(
            f.carol, QJsonObject{{"_id", QJsonObject{{"server", f.space}, {"user", f.carol}}}});
        sheet->reload();
        QVERIFY(waitUntil([&] { return sheet->bans().has_value(); }));
        QCOMPARE(sheet->bans()->size(), 1);
        // With the ban removed, a late answer built from the current state would list nobody. A
        // count that stays at 1 therefore shows that such an answer was not taken over.
        f.state().bans[f.space].remove(f.carol);
        // A fixed pause longer than the 600 of the slow answer. Waiting for a condition would not
        // help, as the expected count already holds.
        QTest::qWait(900);
        QCOMPARE(sheet->bans()->size(), 1);
    }
};

ZUNO_TEST_MAIN(TestSpaceAdmin)
#include "tst_space_admin.moc"
