// Creating or joining a space from the page and the desktop dialog, offscreen
// against the fake service: the codes a join sends, busy and cancel, the
// failure text, a code of a space already joined, a free creation, and the
// desktop dialog handing over.
#include "admin_fixture.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "features/admin/space_creation.h"
#include "features/admin/space_templates.h"
#include "features/spaces/create_space_page.h"
#include "state/ready_store.h"
#include "test_main.h"

#include <QLineEdit>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Written out here instead of taken from the dialog, so a change of the wording shows up in the
// test.
const QString kJoinFailed = QStringLiteral("空间ID或邀请码无效（空间可能未开启公开加入）");

// Opens the page on the window's navigator and finds the dialogs it raises among the window's
// children. `page` turns null when the page is destroyed, which is how the slots notice that it
// closed itself.
struct PageFixture : AdminFixture {
    QPointer<CreateSpacePage> page;

    void open()
    {
        host(); // a root under the page, so the page can close itself
        page = new CreateSpacePage(c());
        // The push is not awaited; the wait below, until the page is on top, takes its place.
        detach(window->navigator().push(page));
        QVERIFY(waitUntil([&] { return window->navigator().top() == page; }));
    }
    // Null when no dialog is there. The window has to exist, so call this and `nameSheet` after
    // `open` or `host`.
    JoinDialog *joinDialog() const { return window->findChild<JoinDialog *>(); }
    NameSheet *nameSheet() const { return window->findChild<NameSheet *>(); }
    // Invites are looked up by their code, so it is both the key and the `_id`. Each one leads to
    // the fixture's own space.
    void addInvite(const QString &code)
    {
        state().invites.insert(code, QJsonObject{{QStringLiteral("type"), QStringLiteral("Server")},
                                                 {QStringLiteral("_id"), code},
                                                 {QStringLiteral("creator"), alice},
                                                 {QStringLiteral("channel"), general},
                                                 {QStringLiteral("server"), space}});
    }
};

// Goes through mouse events at the widget's centre instead of calling a slot, so a disabled button
// does not react.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace

// Each slot builds its own fixture, so requests, snacks and scripts start empty. The methods with
// a leading underscore are called directly to raise a dialog; from there on the tests work through
// its fields and buttons.
class TestCreateSpacePage : public QObject {
    Q_OBJECT
private slots:
    void joinSendsTheCodeAndClosesThePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("invite link") << "https://zuno.test/invite/AbC123?x=1" << "AbC123";
        // Covers three things at once: no scheme, the plural path, and blanks around the text.
        QTest::newRow("invites link") << "  zuno.test/invites/AbC123 " << "AbC123";
        QTest::newRow("bare code") << "AbC123" << "AbC123";
        QTest::newRow("dash ends the code") << "https://zuno.test/invite/AbC-123" << "AbC";
    }
    void joinSendsTheCodeAndClosesThePage()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        PageFixture f;
        // Both codes are valid, so the join succeeds for either and a wrongly cut code would not
        // show as a failure. Only the path compared below tells which code was sent.
        f.addInvite(QStringLiteral("AbC123"));
        f.addInvite(QStringLiteral("AbC"));
        // Carol is the user outside the space; anyone else would take the way of a member who has
        // joined already.
        QVERIFY(f.signIn(QStringLiteral("carol@zuno.test")));
        f.open();
        f.page->_join();
        JoinDialog *d = f.joinDialog();
        QVERIFY(d);
        QVERIFY(d->field()->hasFocus());
        QTest::keyClicks(d->field(), text);
        click(d->joinButton());
        QVERIFY(waitUntil([&] { return !f.page; }, 10000));
        QCOMPARE(f.requests("POST", QStringLiteral("/api/invites/")).size(), 1);
        QCOMPARE(f.requests("POST", QStringLiteral("/api/invites/"))[0].path, QStringLiteral("/api/invites/") + code);
        QVERIFY(f.state().isMember(f.space, f.carol));
        // The dialog may be deleted by now or still on its way out; both count as closed.
        QVERIFY(!f.joinDialog() || f.joinDialog()->isClosed());
        QVERIFY(f.snacks().isEmpty());
    }

    // A valid code of a space the user is in already is no failure: the page
    // closes, the user is told, and that space is the one shown.
    void joinOfASpaceAlreadyJoinedSelectsIt_data()
    {
        QTest::addColumn<bool>("byId");
        QTest::newRow("invite link") << false;
        QTest::newRow("space id") << true;
    }
    void joinOfASpaceAlreadyJoinedSelectsIt()
    {
        QFETCH(bool, byId);
        PageFixture f;
        const QString other = f.state().addServer(f.bob, QStringLiteral("别处"));
        f.state().addChannel(other, QStringLiteral("大厅"));
        f.state().addMember(other, f.alice);
        // `value` returns a copy, so the changed object is inserted again below; without that the
        // service would keep the old one.
        QJsonObject sv = f.state().servers.value(other);
        sv.insert(QStringLiteral("discoverable"), true);
        f.state().servers.insert(other, sv);
        f.state().invites.insert(QStringLiteral("Other7"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Server")},
                                                                       {QStringLiteral("_id"), QStringLiteral("Other7")},
                                                                       {QStringLiteral("creator"), f.bob},
                                                                       {QStringLiteral("server"), other}});
        QVERIFY(f.signIn());
        f.open();
        f.page->_join();
        JoinDialog *d = f.joinDialog();
        QTest::keyClicks(d->field(), byId ? other : QStringLiteral("https://zuno.test/invite/Other7"));
        click(d->joinButton());
        QVERIFY(waitUntil([&] { return !f.page; }, 10000));
        QCOMPARE(f.snacks(), QStringList{JoinDialog::kAlreadyMember});
        // Signing in does not choose this space by itself as far as the test is concerned: it
        // compares the id of bob's space, not the one alice owns.
        QCOMPARE(f.c().get(selectedServerIdProvider).peek(), std::optional<QString>(other));
        // The join is still sent although alice is a member; being in already is no reason to skip
        // the request.
        QCOMPARE(f.requests("POST", QStringLiteral("/api/invites/")).size(), 1);
        // A space id needs no look-up; an invite's space is read from the invite.
        QCOMPARE(f.requests("GET", QStringLiteral("/api/invites/")).size(), byId ? 0 : 1);
    }

    void joinBusyCancelAndFailure()
    {
        PageFixture f;
        QVERIFY(f.signIn(QStringLiteral("carol@zuno.test")));
        f.open();
        f.page->_join();
        JoinDialog *d = f.joinDialog();
        // Blanks count as no code: the click sends nothing and the dialog does not become busy.
        QTest::keyClicks(d->field(), QStringLiteral("   "));
        click(d->joinButton());
        QTest::qWait(50);
        QCOMPARE(f.requests("POST", QStringLiteral("/api/invites/")).size(), 0);
        QVERIFY(!d->busy());

        // A slow refusal: busy while it runs; "取消" closes at once and nothing is told later.
        f.server.script("POST", QStringLiteral("/api/invites/:code"), slowAnswer(600));
        d->field()->setText(QStringLiteral("NOPE1"));
        click(d->joinButton());
        // Checked right after the click, before the event loop runs again, so the dialog has to be
        // busy from the click on and not from the answer.
        QVERIFY(d->busy());
        QVERIFY(!d->joinButton()->isEnabled());
        QCOMPARE(d->joinButton()->text(), QStringLiteral("加入中…"));
        QVERIFY(d->cancelButton()->isEnabled());
        // The dialog may be deleted after the cancel, so the checks further down need a pointer
        // that notices.
        QPointer<JoinDialog> first(d);
        click(d->cancelButton());
        // Cancelling closes the dialog but does not take the request back; it still reaches the
        // service.
        QVERIFY(waitUntil([&] { return f.requests("POST", QStringLiteral("/api/invites/")).size() == 1; }));
        // Outlasts the 600 ms answer, so a late message would be there by the time the snacks are
        // checked.
        QTest::qWait(800);
        QVERIFY(!first || first->isClosed());
        QVERIFY(f.snacks().isEmpty());
        QVERIFY(f.page);

        // A refusal while the dialog is open: the text, the dialog stays with its field.
        f.server.clearScripts();
        f.page->_join();
        d = f.joinDialog();
        d->field()->setText(QStringLiteral("NOPE2"));
        click(d->joinButton());
        QVERIFY(waitUntil([&] { return !f.snacks().isEmpty(); }, 10000));
        QCOMPARE(f.snacks(), QStringList{kJoinFailed});
        QVERIFY(!d->isClosed());
        // The dialog is ready for another try: no longer busy and with the typed code still in
        // place.
        QVERIFY(!d->busy());
        QCOMPARE(d->field()->text(), QStringLiteral("NOPE2"));
        QVERIFY(f.page);
    }

    void freeCreationFromThePage()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        f.open();
        f.page->_createFree();
        NameSheet *sheet = f.nameSheet();
        QVERIFY(sheet);
        // The suggested name is made from the signed-in user's name; the limit of 32 is set on the
        // field itself.
        QCOMPARE(sheet->field()->text(), QStringLiteral("alice 的空间"));
        QCOMPARE(lengthLimit(sheet->field()), 32);
        sheet->field()->setText(QStringLiteral("  新空间  "));
        click(sheet->button());
        QVERIFY(sheet->busy());
        QVERIFY(!sheet->button()->isEnabled());
        // The page closes itself only when the creation is through, which may take several
        // requests, hence the longer limit.
        QVERIFY(waitUntil([&] { return !f.page; }, 15000));
        const auto creates = f.requests("POST", QStringLiteral("/api/servers/create"));
        QCOMPARE(creates.size(), 1);
        // The blanks around the typed name are gone in what is sent.
        QCOMPARE(creates[0].json().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("新空间"));
        // The new space may reach the client's own list later than the page closes, so this is a
        // wait and not a plain check.
        QVERIFY(waitUntil([&] {
            const auto servers = f.c().get(serversProvider).get();
            return std::any_of(servers.begin(), servers.end(),
                               [](const StoatServer &s) { return s.name() == QStringLiteral("新空间"); });
        }));
    }

    void freeCreationSignedOutFailsAndStaysOpen()
    {
        PageFixture f;
        f.open();
        f.page->_createFree();
        NameSheet *sheet = f.nameSheet();
        // With nobody signed in, "我的" stands where the user's name would, in front of the same
        // ending.
        QCOMPARE(sheet->field()->text(), QStringLiteral("我的 的空间"));
        sheet->field()->setText(QStringLiteral("   "));
        click(sheet->button());
        // A name of blanks is not submitted, so the sheet stays idle.
        QVERIFY(!sheet->busy());
        sheet->field()->setText(QStringLiteral("没有登录"));
        click(sheet->button());
        QVERIFY(waitUntil([&] { return !f.snacks().isEmpty(); }, 10000));
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("创建失败，请重试")});
        // After the failure the sheet is as it was before the click: idle, with its usual button
        // text and the typed name, so the user can try again.
        QVERIFY(!sheet->busy());
        QCOMPARE(sheet->button()->text(), QStringLiteral("立即创建"));
        QCOMPARE(sheet->field()->text(), QStringLiteral("没有登录"));
        QVERIFY(f.page);
    }

    void reportsToAClosedSheetAreHarmless()
    {
        PageFixture f;
        f.open();
        StepReport report;
        Clock &clock = f.env.clock();
        // Stands in for a creation: it hands out the step callback and then sleeps 200 ms, which
        // leaves time to close the sheet while it runs. It refers to locals of this slot, so the
        // slot must not end before the action does; the last wait sees to that.
        CreateAction action = [&report, &clock](QString, StepReport r) -> QCoro::Task<> {
            report = r;
            co_await clock.sleep(std::chrono::milliseconds(200));
        };
        bool doneRan = false;
        NameSheetOptions o;
        o.title = QStringLiteral("自由创建");
        o.initialName = QStringLiteral("x");
        o.onDone = [&] { doneRan = true; };
        detach(_showNameSheet(f.page, f.c(), action, o));
        QPointer<NameSheet> sheet = f.nameSheet();
        click(sheet->button());
        IosSheet::of(sheet)->dismiss();
        QVERIFY(waitUntil([&] { return !sheet; }));
        // The sheet is destroyed by now, and the callback outlives it. Calling it must do nothing;
        // touching the old sheet would crash the test here.
        report(QStringLiteral("正在创建空间…"));
        QVERIFY(waitUntil([&] { return doneRan; })); // onDone runs either way
    }

    void desktopDialogHandsOver()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        OverlayHost &host = f.host();
        showCreateSpaceDialog(&host, f.c());
        auto *dialog = host.findChild<CreateSpaceDialog *>();
        QVERIFY(dialog);
        // Gives the layout a moment, since the box has its final size only after that.
        QTest::qWait(20);
        // The window is 1000 by 760, so these limits are the box's own and not forced by the
        // window.
        QVERIFY(dialog->box()->width() <= 440);
        QVERIFY(dialog->box()->height() <= 640);
        QCOMPARE(dialog->findChildren<TemplateCard *>().size(), 4);

        // A template card closes the dialog first, then pushes the preview.
        QPointer<CreateSpaceDialog> d(dialog);
        click(dialog->findChildren<TemplateCard *>().at(1));
        // The dialog has to be gone before the preview is looked for. The pointer is guarded
        // because the dialog is deleted on closing.
        QVERIFY(waitUntil([&] { return !d; }));
        QVERIFY(waitUntil([&] { return qobject_cast<TemplatePreviewPage *>(host.navigator().top()); }));
        QCOMPARE(qobject_cast<TemplatePreviewPage *>(host.navigator().top())->spaceTemplate().title,
                 QStringLiteral("我有一个公会"));
        // Takes the preview away again, so the next part starts from the desktop.
        host.navigator().pop();

        // "自由创建": the dialog goes, the name sheet comes over the desktop.
        showCreateSpaceDialog(&host, f.c());
        d = host.findChild<CreateSpaceDialog *>();
        click(d->findChild<QPushButton *>(QStringLiteral("createFreeButton")));
        QVERIFY(waitUntil([&] { return !d; }));
        QVERIFY(f.nameSheet());
        QCOMPARE(f.nameSheet()->field()->text(), QStringLiteral("alice 的空间"));

        // A tap outside closes the dialog.
        IosSheet::of(f.nameSheet())->dismiss();
        showCreateSpaceDialog(&host, f.c());
        d = host.findChild<CreateSpaceDialog *>();
        // The dialog widget reaches beyond its visible box, so a point 3 px from its corner lies
        // outside the box and counts as a tap beside it.
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(waitUntil([&] { return !d; }));
    }
};

ZUNO_TEST_MAIN(TestCreateSpacePage)
#include "tst_create_space_page.moc"
