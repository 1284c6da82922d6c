// The channel menu, notification sheets, channel and category dialogs, the
// phone space menu and the desktop space menu, against the fake service.
#include "spaces_fixture.h"

#include "core/widgets/icon_font.h"
#include "features/spaces/invite_dialog.h"
#include "features/spaces/server_menu_button.h"
#include "state/favorite_channels.h"
#include "state/notification_settings.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"
#include "test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QToolButton>
#include <QLabel>
#include <QMenu>

using namespace zuno;
using namespace zuno::test;

namespace {

// Keeps the menu's order, so comparing with a literal list checks both which entries exist and
// where they stand.
QStringList labels(const QList<IosContextAction> &actions)
{
    QStringList out;
    for (const auto &a : actions)
        out << a.label;
    return out;
}

// A missing sheet gives an empty list, so the comparison in the caller reports a mismatch. Titles
// come in the order of the sheet's child tree.
QStringList rowTitles(QWidget *sheet)
{
    QStringList out;
    if (!sheet)
        return out;
    for (SheetRow *r : sheet->findChildren<SheetRow *>())
        out << r->title();
    return out;
}

// Titles are compared whole, so a row such as "默认（全部消息）" has to be asked for with its full-width
// brackets. Gives null when there is no sheet or no such row.
SheetRow *rowNamed(QWidget *sheet, const QString &title)
{
    if (!sheet)
        return nullptr;
    for (SheetRow *r : sheet->findChildren<SheetRow *>())
        if (r->title() == title)
            return r;
    return nullptr;
}

// Searches from the newest request back and skips writes to other spaces and writes without a
// categories key, such as a rename of the space. The result is the last list sent, or an empty
// array if none was.
QJsonArray categoriesWritten(const fake::FakeServer &server, const QString &spaceId)
{
    const auto reqs = server.requestsTo("PATCH", QStringLiteral("/api/servers/:id"));
    for (auto it = reqs.crbegin(); it != reqs.crend(); ++it)
        if (it->param(QStringLiteral("id")) == spaceId && it->json().toObject().contains(QStringLiteral("categories")))
            return it->json().toObject().value(QStringLiteral("categories")).toArray();
    return {};
}

// Drops the space's default permissions from the snapshot: permissions unknown.
void forgetDefaults(ProviderContainer &c, const QString &spaceId)
{
    // Edits a copy and hands it back through set, so whatever is derived from the snapshot sees
    // the change. The fake server's own data stays as it was.
    auto &cell = c.get(readyProvider);
    ReadyData ready = *cell.peek();
    for (QJsonObject &s : ready.servers)
        if (s.value(QStringLiteral("_id")).toString() == spaceId)
            s.remove(QStringLiteral("default_permissions"));
    cell.set(ready);
}

} // namespace

// Drives the space sheets and dialogs against a fake server and checks what the user sees, which
// requests arrived and what the local providers hold afterwards. A slot usually seeds f.state()
// before signing in, so that the first snapshot carries the seed; a later change to the space
// needs refreshReady to reach the client. Faulty or slow answers are scripted before the click
// that should meet them. Results that come through the event loop are awaited with waitUntil,
// while checks right after a click look at the state before any answer has come.
class TestSpaceSheets : public QObject {
    Q_OBJECT
private slots:
    // Who sees which entries of the channel menu: the owner and holders of bit 0.
    void channelMenuEntries_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("entries");
        const QStringList all{"通知：全部消息", "收藏频道", "修改频道名称", "修改频道描述", "频道权限", "删除频道"};
        QTest::newRow("owner") << "owner" << all;
        QTest::newRow("bit 0 by role") << "grant" << all;
        QTest::newRow("plain member") << "member" << QStringList{"通知：全部消息", "收藏频道"};
        QTest::newRow("unknown permissions") << "unknown" << QStringList{"通知：全部消息", "收藏频道"};
    }
    void channelMenuEntries()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, entries);
        SpacesFixture f;
        // Both cases give bob the same role with the channel bit. The only difference is the
        // missing default permissions, so "unknown" shows that the short menu wins even where a
        // role would grant more.
        if (who == "grant" || who == "unknown") {
            const QString role = f.state().addRole(f.space, "管理", fake::perm::bit(fake::perm::ManageChannel), 1);
            f.state().addMember(f.space, f.bob, {role});
        }
        QVERIFY(who == "owner" ? f.signIn() : f.signInBob());
        // Bob's roles hang on his member record. Building the menu before that record is in the
        // provider could give the short list for the wrong reason.
        if (who != "owner")
            QVERIFY(waitUntil([&] { return f.c().get(membersProvider).get().contains(memberKey(f.space, f.bob)); }));
        // Has to follow the sign-in, which brings the snapshot, and come before f.latest below, so
        // that the space handed to the menu already lacks the field.
        if (who == "unknown")
            forgetDefaults(f.c(), f.space);
        QWidget *page = f.page();
        const auto space = f.latest(f.space);
        QVERIFY(space);
        const StoatChannel ch = f.c().get(channelsProvider).get().value(f.general);
        const auto actions = SpaceSheets::channelManageActions(page, f.c(), *space, ch);
        QCOMPARE(labels(actions), entries);
        // Every entry carries its icon.
        for (const auto &a : actions)
            QVERIFY2(!a.icon.isNull(), qPrintable(a.label));
    }

    // The menu shows the channel's own level, else the space's, else "全部消息".
    void channelMenuLevel()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        auto &settings = f.c().get(notificationSettingsProvider);
        await(settings.whenLoaded());
        const auto space = *f.latest(f.space);
        const StoatChannel ch = f.c().get(channelsProvider).get().value(f.general);
        // Builds the menu anew on each call, because the label is plain text fixed when the entry
        // is made.
        auto first = [&] { return SpaceSheets::channelManageActions(f.page(), f.c(), space, ch).first().label; };
        // With "mentions" on the space and nothing on the channel, the entry reads "仅@我". The
        // channel's own "none" then wins although the space still says "mentions".
        await(settings.setServerLevel(f.space, QStringLiteral("mentions")));
        QCOMPARE(first(), QStringLiteral("通知：仅@我"));
        await(settings.setChannelLevel(f.general, QStringLiteral("none")));
        QCOMPARE(first(), QStringLiteral("通知：不接收"));
    }

    // The bell is crossed out only for "none"; the star is filled only for a favourite.
    void channelMenuIcons()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        auto &settings = f.c().get(notificationSettingsProvider);
        await(settings.whenLoaded());
        const auto space = *f.latest(f.space);
        const StoatChannel ch = f.c().get(channelsProvider).get().value(f.general);
        // QIcon has no comparison of its own, so both sides are drawn to images. The fixed size
        // and a pixel ratio of 1.0 keep the result independent of the screen.
        auto image = [](const QIcon &icon) { return icon.pixmap(QSize(22, 22), 1.0).toImage(); };
        auto icons = [&] {
            const auto menu = SpaceSheets::channelManageActions(f.page(), f.c(), space, ch);
            // Entries 0 and 1 are the notification and favourite entries, whose order
            // channelMenuEntries checks.
            return QList<QImage>{image(menu[0].icon), image(menu[1].icon)};
        };
        auto expected = [&](Icon bell, Icon star) {
            return QList<QImage>{image(makeIcon(bell, Qt::black)), image(makeIcon(star, Qt::black))};
        };
        QCOMPARE(icons(), expected(Icon::Bell, Icon::Star));
        // Changes the effective level but not the bell: a channel that still notifies for mentions
        // keeps the plain one.
        await(settings.setChannelLevel(f.general, QStringLiteral("mentions")));
        QCOMPARE(icons(), expected(Icon::Bell, Icon::Star));
        await(settings.setChannelLevel(f.general, QStringLiteral("none")));
        await(f.c().get(favoriteChannelsProvider).toggle(f.general));
        QCOMPARE(icons(), expected(Icon::BellOff, Icon::StarFilled));
    }

    // Space channels have a follow row; conversations do not. "不接收" clears the unread count.
    void notifySheet()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        auto &settings = f.c().get(notificationSettingsProvider);
        await(settings.whenLoaded());
        QWidget *page = f.page();
        const StoatChannel ch = f.c().get(channelsProvider).get().value(f.general);
        SpaceSheets::showNotifySheet(page, f.c(), ch);
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        QCOMPARE(rowTitles(f.sheet()), (QStringList{"跟随空间默认", "全部消息", "仅@我", "不接收"}));
        // No level is stored for the channel yet, which the sheet shows as following the space.
        QVERIFY(rowNamed(f.sheet(), "跟随空间默认")->isChecked());

        // An unread message in the channel, then "不接收".
        f.c().get(unreadProvider);
        // Bob sends through a client with his own session, so the message reaches the signed-in
        // user from outside and the count is raised by the unread controller, not by the test.
        auto bobClient = f.clientFor(f.state().addSession(f.bob));
        await(bobClient->sendMessage(f.general, "hi", "nonce-1"));
        QVERIFY(waitUntil([&] { return f.c().get(unreadProvider).state().value(f.general) > 0; }));
        // The sheet stayed open while the message arrived. One click has to store the level, close
        // the sheet and clear the count.
        rowNamed(f.sheet(), "不接收")->click();
        QVERIFY(waitUntil([&] { return !f.sheet(); }));
        QCOMPARE(settings.state().channelLevel.value(f.general), QStringLiteral("none"));
        // The default of 0 accepts both a removed entry and one set to zero.
        QCOMPARE(f.c().get(unreadProvider).state().value(f.general, 0), 0);

        // Choosing the follow row removes the stored level.
        SpaceSheets::showNotifySheet(page, f.c(), ch);
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        QVERIFY(rowNamed(f.sheet(), "不接收")->isChecked());
        rowNamed(f.sheet(), "跟随空间默认")->click();
        // Following is the absence of a stored level and not a value of its own, so the key itself
        // has to go.
        QVERIFY(waitUntil([&] { return !settings.state().channelLevel.contains(f.general); }));

        // A conversation belongs to no space, so it has nothing to follow. With no level stored,
        // none of its three rows is checked.
        const StoatChannel dm = f.c().get(channelsProvider).get().value(f.dm);
        SpaceSheets::showNotifySheet(page, f.c(), dm);
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        QCOMPARE(rowTitles(f.sheet()), (QStringList{"全部消息", "仅@我", "不接收"}));
        for (SheetRow *r : f.sheet()->findChildren<SheetRow *>())
            QVERIFY(!r->isChecked());
    }

    void renameChannel()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        const StoatChannel ch = f.c().get(channelsProvider).get().value(f.general);
        FormDialog *d = SpaceSheets::showRenameChannelDialog(f.page(), f.c(), ch);
        QVERIFY(d);
        // The dialog may be destroyed once it closes. The guard turns null then, so later waits
        // can accept either a closed dialog or one that is gone.
        QPointer<FormDialog> guard(d);
        // Blank: nothing is sent.
        f.fill(d, 0, "   ");
        // Three spaces count as an empty name, so the click must not start a save.
        d->confirmButton()->click();
        QVERIFY(!d->isSaving());
        QCOMPARE(f.server.count("PATCH", "/api/channels/:id"), 0);
        // A failure keeps the dialog open and editable; the server's body is never shown.
        f.server.script("PATCH", "/api/channels/:id", cannedAnswer(500, R"({"type":"SECRET-DETAIL"})", 1));
        f.fill(d, 0, "  新名字 ");
        d->confirmButton()->click();
        // Read straight after the click, before an answer can arrive: the field locks as soon as
        // the save starts.
        QVERIFY(!d->lineField(0)->isEnabled());
        QVERIFY(f.waitSnack("修改失败，请重试"));
        QVERIFY(guard && !guard->isClosed() && d->lineField(0)->isEnabled());
        QVERIFY(!f.anySnackContains("SECRET"));
        // Sends the same text again without typing. The scripted failure was meant for one
        // request, so this one gets the server's normal answer.
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("频道已重命名"));
        QVERIFY(waitUntil([&] { return !guard || guard->isClosed(); }));
        // The failed attempt is in the log as well, so the last request is the one to read. The
        // spaces around "  新名字 " have been trimmed.
        QCOMPARE(f.server.requestsTo("PATCH", "/api/channels/:id").last().json().toObject().value("name").toString(),
                 QStringLiteral("新名字"));
        // The snack and the provider are updated on separate paths, so the new name gets a wait of
        // its own.
        QVERIFY(waitUntil([&] { return f.c().get(channelsProvider).get().value(f.general).name() == "新名字"; }));
    }

    void editDescriptionAndDelete()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        const StoatChannel ch = f.c().get(channelsProvider).get().value(f.general);
        FormDialog *d = SpaceSheets::showEditChannelDescription(f.page(), f.c(), ch);
        QCOMPARE(d->text(0), QStringLiteral("随便聊聊"));
        // At most 200 units.
        d->textField(0)->setPlainText(QString(250, QChar('x')));
        QCOMPARE(d->text(0).size(), 200);
        // Unlike a name, a description may be blank: two spaces are trimmed and sent as an empty
        // string, which clears the old text.
        d->textField(0)->setPlainText("  ");
        d->confirmButton()->click();
        QCOMPARE(d->confirmButton()->text(), QStringLiteral("保存中…"));
        QVERIFY(f.waitSnack("频道描述已更新"));
        QCOMPARE(f.server.requestsTo("PATCH", "/api/channels/:id").last().json().toObject().value("description"),
                 QJsonValue(QString()));

        SpaceSheets::confirmDeleteChannel(f.page(), f.c(), ch);
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        // Answers the dialog as if the user had agreed, without looking for its button.
        f.confirm()->finish(true);
        QVERIFY(f.waitSnack("频道「闲聊」已删除"));
        QVERIFY(waitUntil([&] { return !f.c().get(channelsProvider).get().contains(f.general); }));
    }

    // Category writes: bodies, ids from the clock, the latest list, and deletion.
    void categories()
    {
        SpacesFixture f;
        const QString cat = f.state().addCategory(f.space, "聊天", {f.general});
        QVERIFY(f.signIn());
        // This copy knows one category. It is passed on purpose to the calls below, which have to
        // work from the latest snapshot instead.
        const StoatServer stale = *f.latest(f.space);

        // Added elsewhere after the dialog's copy was taken.
        f.state().addCategory(f.space, "别处", {});
        // The category was added to the fake server's data after sign-in, so the client learns of
        // it only by reloading its snapshot.
        await(f.auth().refreshReady());
        QCOMPARE(f.latest(f.space)->categories().size(), 2);

        // The request carries the whole category list. Built from the stale copy it would hold two
        // entries and wipe "别处"; built from the latest one it holds three.
        FormDialog *d = SpaceSheets::showCreateCategoryDialog(f.page(), f.c(), stale);
        f.fill(d, 0, " 新分组 ");
        d->confirmButton()->click();
        QCOMPARE(d->confirmButton()->text(), QStringLiteral("创建中…"));
        d->confirmButton()->click(); // disabled: one request
        QVERIFY(waitUntil([&] { return f.latest(f.space)->categories().size() == 3; }));
        QCOMPARE(f.server.count("PATCH", "/api/servers/:id"), 1);
        const QJsonArray written = categoriesWritten(f.server, f.space);
        QCOMPARE(written.size(), 3);
        // The id is the time in milliseconds written in base 36, so 1000 would become "rs" (27 ×
        // 36 + 28). The comparison works because the dialog and the test read the same fixture
        // clock.
        const QString expectedId = QString::number(f.clock().now().toMSecsSinceEpoch(), 36);
        QCOMPARE(written[2].toObject(),
                 (QJsonObject{{"id", expectedId}, {"title", "新分组"}, {"channels", QJsonArray{}}}));
        // An entry added elsewhere keeps its place, and the new one goes to the end.
        QCOMPARE(written[1].toObject().value("title").toString(), QStringLiteral("别处"));

        // Rename keeps channels; delete drops only the entry.
        FormDialog *r = SpaceSheets::renameCategory(f.page(), f.c(), stale, cat, "聊天");
        f.fill(r, 0, "闲谈");
        r->confirmButton()->click();
        // The entry is found by its id, and the wait watches the client's snapshot, so the change
        // has come all the way back from the server.
        QVERIFY(waitUntil([&] { return f.latest(f.space)->categories().first().title() == "闲谈"; }));
        QCOMPARE(f.latest(f.space)->categories().first().channels(), QStringList{f.general});

        SpaceSheets::deleteCategory(f.page(), f.c(), stale, cat);
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->finish(true);
        QVERIFY(waitUntil([&] { return f.latest(f.space)->categories().size() == 2; }));
        // The list shrinks from three to two, yet the channel that stood in the deleted category
        // still exists.
        QVERIFY(f.c().get(channelsProvider).get().contains(f.general));

        // A failed delete says so.
        f.server.script("PATCH", "/api/servers/:id", cannedAnswer(500, "{}", 1));
        // Targets the category created above through its computed id, which the stale copy does
        // not contain.
        SpaceSheets::deleteCategory(f.page(), f.c(), stale, expectedId);
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->finish(true);
        QVERIFY(f.waitSnack("删除失败，请重试"));
    }

    // A channel made whose category write failed is not made again on retry.
    void createChannelInCategoryRetry()
    {
        SpacesFixture f;
        const QString cat = f.state().addCategory(f.space, "语音区", {f.voice});
        QVERIFY(f.signIn());
        const StoatServer space = *f.latest(f.space);
        // The last argument asks for a voice channel, which the title confirms.
        FormDialog *d = SpaceSheets::showCreateChannelDialog(f.page(), f.c(), space, cat, true);
        QCOMPARE(d->findChild<QLabel *>("formDialogTitle")->text(), QStringLiteral("创建语音频道"));
        // Only the category write is made to fail. The channel itself is created by the POST
        // before it, so the first click leaves half of the work done.
        f.server.script("PATCH", "/api/servers/:id", cannedAnswer(500, "{}", 1));
        f.fill(d, 0, "开黑");
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("创建失败，请重试"));
        // The second click counts only once the dialog has left its saving state; before that it
        // would be ignored.
        QVERIFY(waitUntil([&] { return !d->isSaving(); }));
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("频道「开黑」已创建"));
        // Still one POST after two clicks: the retry remembers the channel already made and
        // repeats just the category write.
        QCOMPARE(f.server.count("POST", "/api/servers/:id/channels"), 1);
        const auto posted = f.server.requestsTo("POST", "/api/servers/:id/channels").first().json().toObject();
        QCOMPARE(posted.value("type").toString(), QStringLiteral("Voice"));
        // The seeded voice channel plus the new one make two.
        QVERIFY(waitUntil([&] { return f.latest(f.space)->categories().first().channels().size() == 2; }));
    }

    void inviteDialog()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        const StoatServer space = *f.latest(f.space);
        SpaceSheets::showInviteDialog(f.page(), f.c(), space);
        // The dialog opens before the invite exists, and link() stays empty until the answer is
        // in, so the wait covers both.
        QVERIFY(waitUntil([&] { auto *d = f.open<InviteDialog>(); return d && d->link(); }));
        const QString link = *f.open<InviteDialog>()->link();
        const auto req = f.server.requestsTo("POST", "/api/channels/:id/invites");
        QCOMPARE(req.size(), 1);
        // The first text channel in the space's order.
        QCOMPARE(req.first().param("id"), f.general);
        const QString code = f.state().invites.ids().first();
        // The link is put together from the configured host and the code, so the code is read from
        // the fake server's data and not taken from the dialog.
        QCOMPARE(link, "https://" + f.c().get(instanceConfigProvider).peek().host() + "/invite/" + code);
        f.open<InviteDialog>()->findChild<QPushButton *>("inviteCopy")->click();
        QVERIFY(f.waitSnack("邀请链接已复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), link);

        // A second opening makes a second invite; a failure shows in the dialog.
        f.server.script("POST", "/api/channels/:id/invites", cannedAnswer(500, R"({"type":"SECRET"})", 1));
        SpaceSheets::showInviteDialog(f.page(), f.c(), space);
        // Waits for an error and not just for a dialog, since the first opening had a link and no
        // error and could otherwise be mistaken for this one.
        QVERIFY(waitUntil([&] { auto *d = f.open<InviteDialog>(); return d && d->error(); }));
        QCOMPARE(*f.open<InviteDialog>()->error(), InviteDialog::kFailed);
        QCOMPARE(f.server.count("POST", "/api/channels/:id/invites"), 2);
    }

    void anInviteAnswerWithoutACodeFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The first three answers report success but hold no usable code. They must end in the
        // same state as the refusal, with no link built from an empty code.
        QTest::newRow("empty code") << 200 << QByteArray(R"({"_id":""})");
        QTest::newRow("no code") << 200 << QByteArray(R"({"channel":"x"})");
        QTest::newRow("not an object") << 200 << QByteArray("[]");
        QTest::newRow("refused") << 500 << QByteArray(R"({"type":"SECRET"})");
    }
    void anInviteAnswerWithoutACodeFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        SpacesFixture f;
        QVERIFY(f.signIn());
        f.server.script("POST", "/api/channels/:id/invites", cannedAnswer(status, body));
        SpaceSheets::inviteToServer(f.page(), f.c(), *f.latest(f.space));
        // Waits for either outcome, so a link made by mistake fails at the checks below and not as
        // a timeout.
        QVERIFY(waitUntil([&] { auto *d = f.open<InviteDialog>(); return d && (d->error() || d->link()); }));
        QVERIFY(f.open<InviteDialog>()->error() == InviteDialog::kFailed);
        QVERIFY(!f.open<InviteDialog>()->link());
    }

    void inviteWithoutTextChannel()
    {
        SpacesFixture f;
        const QString onlyVoice = f.state().addServer(f.alice, "语音空间");
        f.state().addChannel(onlyVoice, "v", true);
        QVERIFY(f.signIn());
        SpaceSheets::inviteToServer(f.page(), f.c(), *f.latest(onlyVoice));
        QVERIFY(f.waitSnack(InviteDialog::kNoTextChannel));
        QVERIFY(!f.open<InviteDialog>());
        // The lack of a text channel is noticed on the client, before any request or dialog.
        QCOMPARE(f.server.count("POST", "/api/channels/:id/invites"), 0);
    }

    // The phone space menu by role of the user.
    void serverMenuRows_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("rows");
        // The owner can delete but not leave, and the others the reverse. The role's three bits
        // add the last three rows and none of the rows that edit the space.
        QTest::newRow("owner") << "owner"
                               << QStringList{"邀请成员", "空间公开ID", "通知设置", "创建频道", "创建分组",
                                              "空间设置", "修改空间图标", "修改空间横幅", "邀请管理", "删除空间",
                                              "角色管理", "封禁管理", "审计日志"};
        QTest::newRow("grant holder") << "grant"
                                      << QStringList{"邀请成员", "空间公开ID", "通知设置", "离开空间", "角色管理",
                                                     "封禁管理", "审计日志"};
        QTest::newRow("plain member") << "member" << QStringList{"邀请成员", "空间公开ID", "通知设置", "离开空间"};
        QTest::newRow("unknown permissions") << "unknown"
                                             << QStringList{"邀请成员", "空间公开ID", "通知设置", "离开空间"};
    }
    void serverMenuRows()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, rows);
        SpacesFixture f;
        if (who == "grant" || who == "unknown") {
            // Three separate permission bits joined in one role, one for each of the rows on
            // roles, bans and the audit log.
            const qint64 bits = fake::perm::bit(fake::perm::ManageRole) | fake::perm::bit(fake::perm::BanMembers) |
                                fake::perm::bit(fake::perm::ViewAuditLog);
            f.state().addMember(f.space, f.bob, {f.state().addRole(f.space, "管理", bits, 1)});
        }
        QVERIFY(who == "owner" ? f.signIn() : f.signInBob());
        if (who != "owner")
            QVERIFY(waitUntil([&] { return f.c().get(membersProvider).get().contains(memberKey(f.space, f.bob)); }));
        if (who == "unknown")
            forgetDefaults(f.c(), f.space);
        SpaceSheets::showServerMenu(f.page(), f.c(), *f.latest(f.space));
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        QCOMPARE(rowTitles(f.sheet()), rows);
        // A row is an icon and a title; no two rows share an icon.
        QSet<int> icons;
        // The set drops duplicates, so its size equals the number of rows only if all the icons
        // differ.
        for (SheetRow *r : f.sheet()->findChildren<SheetRow *>()) {
            QVERIFY2(r->icon().has_value(), qPrintable(r->title()));
            icons.insert(int(*r->icon()));
        }
        QCOMPARE(icons.size(), rows.size());
        QCOMPARE(f.sheet()->findChild<QLabel *>("ownerBadge") != nullptr, who == "owner");
        QCOMPARE(rowNamed(f.sheet(), "空间公开ID")->subtitle(), QStringLiteral("未开启公开加入"));
    }

    void spaceNotifyAndName()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        auto &settings = f.c().get(notificationSettingsProvider);
        await(settings.whenLoaded());
        const StoatServer space = *f.latest(f.space);
        SpaceSheets::showServerNotifySheet(f.page(), f.c(), space);
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        // The space has its own wording for the unset state, and that row is checked while no
        // level is stored.
        QVERIFY(rowNamed(f.sheet(), "默认（全部消息）")->isChecked());
        // The wording differs from the channel sheet's "不接收", but the stored value is "none" in
        // both.
        rowNamed(f.sheet(), "不提醒")->click();
        QVERIFY(waitUntil([&] { return settings.state().serverLevel.value(f.space) == "none"; }));

        // Name: a failure keeps the dialog open without a message.
        FormDialog *d = SpaceSheets::renameServer(f.page(), f.c(), space);
        QPointer<FormDialog> guard(d);
        f.server.script("PATCH", "/api/servers/:id", cannedAnswer(500, "{}", 1));
        f.fill(d, 0, "新花园");
        d->confirmButton()->click();
        // The count alone turns 1 as soon as the request arrives, while the dialog is still
        // waiting for its answer. Both conditions together mean the failure has been handled.
        QVERIFY(waitUntil([&] { return f.server.count("PATCH", "/api/servers/:id") == 1 && !d->isSaving(); }));
        QCOMPARE(d->confirmButton()->text(), QStringLiteral("保存"));
        // Here the button going back to its normal label is the only sign of the failure.
        QVERIFY(f.snacks().isEmpty());
        d->confirmButton()->click();
        QVERIFY(waitUntil([&] { return !guard; }));
        QVERIFY(waitUntil([&] { return f.latest(f.space)->name() == "新花园"; }));
    }

    void iconAndBanner()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        const StoatServer space = *f.latest(f.space);
        // Cancelled: nothing sent, nothing shown.
        f.env.dialogs->openAnswers << QStringList{};
        // The file dialog takes its answers from a queue. The empty list just added stands for a
        // cancelled choice.
        await(SpaceSheets::changeServerIcon(f.page(), f.c(), space));
        QVERIFY(f.snacks().isEmpty());
        QCOMPARE(f.server.count("POST", "/autumn/:tag"), 0);

        QTemporaryDir dir;
        const QString path = dir.filePath("p.png");
        // A small but real image on disk, because the chosen path has to be readable for the
        // upload. The temporary folder is removed when the slot ends.
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(path));
        f.env.dialogs->openAnswers << QStringList{path};
        await(SpaceSheets::changeServerBanner(f.page(), f.c(), space));
        QVERIFY(f.waitSnack("横幅已更新"));
        QVERIFY(waitUntil([&] { return f.latest(f.space)->bannerId().has_value(); }));

        f.server.script("PATCH", "/api/servers/:id", cannedAnswer(500, "{}", 1));
        f.env.dialogs->openAnswers << QStringList{path};
        // Only the change to the space is scripted to fail and not the upload, so this covers a
        // picture that was stored but could not be set.
        await(SpaceSheets::changeServerIcon(f.page(), f.c(), space));
        QVERIFY(f.waitSnack("图标更新失败，请重试"));
    }

    // One click makes one channel; the new channel lands in no category.
    void createChannelSheet()
    {
        SpacesFixture f;
        f.state().addCategory(f.space, "聊天", {f.general});
        QVERIFY(f.signIn());
        // The delay keeps the first request unanswered, so the second click lands while a creation
        // is still running.
        f.server.script("POST", "/api/servers/:id/channels", slowAnswer(300));
        SpaceSheets::createChannelSheet(f.page(), f.c(), *f.latest(f.space));
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        IosSheet *sheet = f.sheet();
        QPointer<IosSheet> guard(sheet);
        sheet->findChild<QAbstractButton *>("voiceChip")->click();
        sheet->findChild<QLineEdit *>("nameField")->setText("广播");
        auto *create = sheet->findChild<QPushButton *>("createButton");
        create->click();
        create->click();
        QVERIFY(waitUntil([&] { return !guard || guard->isClosed(); }));
        QCOMPARE(f.server.count("POST", "/api/servers/:id/channels"), 1);
        QCOMPARE(f.server.requestsTo("POST", "/api/servers/:id/channels").first().json().toObject().value("type"),
                 QJsonValue("Voice"));
        // The space has a category that could have taken the new channel, and it still lists just
        // the seeded one.
        QCOMPARE(f.latest(f.space)->categories().first().channels(), QStringList{f.general});
        QVERIFY(f.snacks().isEmpty());
    }

    // Leaving sends the DELETE only while the snapshot still agrees on ownership.
    void leaveOrDelete()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        // alice is a member of bob's "x-ray"; ownership moves to her while the dialog is open.
        auto leaving = follow(SpaceSheets::confirmLeaveOrDelete(f.page(), f.c(), *f.latest(f.other), false));
        // follow lets the slot go on while the operation waits for its dialog; done tells later
        // that it has ended.
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        // The server's record is changed and then reloaded while the dialog is open. The operation
        // was started with "not the owner", which is no longer true when it is confirmed.
        QJsonObject sv = f.state().servers.value(f.other);
        sv.insert("owner", f.alice);
        f.state().servers.insert(f.other, sv);
        await(f.auth().refreshReady());
        f.confirm()->finish(true);
        QVERIFY(waitUntil([&] { return leaving->done; }));
        QVERIFY(f.snacks().contains("离开失败，请重试"));
        // Leaving and deleting share this route, so sending the request for a space the user has
        // come to own would delete it. The operation therefore has to look at the snapshot again
        // after the answer.
        QCOMPARE(f.server.count("DELETE", "/api/servers/:id"), 0);

        // Cancel sends nothing; confirm deletes the owner's space.
        auto cancelled = follow(SpaceSheets::confirmLeaveOrDelete(f.page(), f.c(), *f.latest(f.space), true));
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->finish(false);
        QVERIFY(waitUntil([&] { return cancelled->done; }));
        QCOMPARE(f.server.count("DELETE", "/api/servers/:id"), 0);
        auto deleting = follow(SpaceSheets::confirmLeaveOrDelete(f.page(), f.c(), *f.latest(f.space), true));
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        f.confirm()->finish(true);
        QVERIFY(waitUntil([&] { return deleting->done; }));
        QCOMPARE(f.server.count("DELETE", "/api/servers/:id"), 1);
        // The space is gone from the local snapshot too, not just from the server.
        QVERIFY(!f.latest(f.space));
    }

    void publicIdSheet()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        SpaceSheets::showSpacePublicIdSheet(f.page(), *f.latest(f.space));
        QVERIFY(waitUntil([&] { return f.sheet(); }));
        QVERIFY(f.sheet()->findChild<QLabel *>("publicIdNote")->text().startsWith("暂未开启公开加入"));
        f.sheet()->findChild<QToolButton *>("copyIdButton")->click();
        QVERIFY(f.waitSnack("空间ID已复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), f.space);
        // Copying leaves the sheet open.
        QVERIFY(f.sheet());
    }

    // The desktop menu looks at ownership only.
    void desktopMenuItems()
    {
        // The list depends on one flag and needs neither a container nor a signed-in user.
        auto values = [](bool owner) {
            QStringList out;
            for (const auto &i : ServerMenuButton::menuItems(owner))
                out << i.label;
            return out;
        };
        QCOMPARE(values(true), (QStringList{"邀请成员", "创建频道", "空间设置", "修改空间图标", "删除空间"}));
        QCOMPARE(values(false), (QStringList{"邀请成员", "离开空间"}));
    }

    void desktopMenuActions()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        int invites = 0;
        auto *button = new ServerMenuButton(f.c(), *f.latest(f.space), true, [&] { ++invites; }, f.page());
        button->show();
        button->click();
        QVERIFY(button->menu());
        QCOMPARE(button->menu()->actions().size(), 5);
        // Triggers the action directly, so no mouse position or popup timing is involved. The
        // invite entry must reach the callback given to the constructor exactly once.
        button->menu()->actions().first()->trigger();
        QCOMPARE(invites, 1);

        // Create: a double click sends one request; failure shows "创建失败" and keeps the input.
        f.server.script("POST", "/api/servers/:id/channels", cannedAnswer(500, R"({"type":"SECRET"})", 1));
        // Opened by calling the method and not through the menu, which gives the test the dialog
        // itself.
        FormDialog *d = button->_createChannel(button);
        // The type row added after opening is part of the box: the buttons keep their height.
        QVERIFY(waitUntil([&] { return d->findChild<QWidget *>("typeRow")->isVisible(); }));
        // Lets pending layout work finish, since the heights read next would otherwise be those
        // from before the type row was added.
        QCoreApplication::processEvents();
        for (QPushButton *b : {d->confirmButton(), d->findChild<QPushButton *>("formDialogCancel")})
            QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(QString::number(b->height())));
        f.fill(d, 0, "新频道");
        d->confirmButton()->click();
        // The dialog is already saving, so this click sends nothing and the count below stays at
        // 1.
        d->confirmButton()->click();
        QVERIFY(f.waitSnack("创建失败"));
        QCOMPARE(f.server.count("POST", "/api/servers/:id/channels"), 1);
        QVERIFY(waitUntil([&] { return !d->isSaving(); }));
        // The typed name has survived the failure, so the next click can retry without filling the
        // field again.
        QCOMPARE(d->text(0), QStringLiteral("新频道"));
        QPointer<FormDialog> guard(d);
        d->confirmButton()->click();
        QVERIFY(waitUntil([&] { return !guard; }));
        // One failed and one successful attempt.
        QCOMPARE(f.server.count("POST", "/api/servers/:id/channels"), 2);
        QVERIFY(!f.anySnackContains("SECRET"));

        // Delete fails with the server's text hidden.
        f.server.script("DELETE", "/api/servers/:id", cannedAnswer(500, R"({"type":"SECRET"})", 1));
        // The button was built for the owner, so the shared method takes the delete path, which
        // the message below confirms.
        auto del = follow(button->_deleteOrLeave(button));
        QVERIFY(waitUntil([&] { return f.confirm(); }));
        QCOMPARE(f.confirm()->findChild<QLabel *>("confirmDialogMessage")->text(),
                 QStringLiteral("确定要删除该空间吗？此操作不可撤销。"));
        f.confirm()->finish(true);
        QVERIFY(waitUntil([&] { return del->done; }));
        QVERIFY(f.waitSnack("操作失败，请重试"));
        QVERIFY(!f.anySnackContains("SECRET"));
    }
};

ZUNO_TEST_MAIN(TestSpaceSheets)
#include "tst_space_sheets.moc"
