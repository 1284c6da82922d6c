// The user profile sheet against the fake service: what it shows, copying the
// id or wallet address, blocking and unblocking, reporting, fetching a user no
// view holds, and following relationship and presence events live.
#include "core/models/stoat_user.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/user_profile_sheet.h"
#include "core/widgets/elided_text.h"
#include "features/safety/report_sheet.h"
#include "profile_fixture.h"
#include "test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Sets the two fields the presence label depends on, plus a fixed id. An empty presence stands for
// a user whose status names none.
StoatUser userWith(bool online, std::optional<QString> presence)
{
    StoatUser::Data d;
    d.id = QStringLiteral("01HUSER");
    d.online = online;
    d.presence = std::move(presence);
    return StoatUser(d);
}

// One open profile sheet and what it shows.
struct Open {
    // Held by reference, so the fixture has to be declared before the Open that uses it and
    // outlive it.
    ProfileFixture &f;
    // Finishes when the sheet closes. It can be awaited once: close() moves it out, and a test
    // that awaits it directly must not call close() afterwards.
    QCoro::Task<> done;
    // Turns null by itself when the sheet is deleted, which closed() and the late wallet answer
    // test rely on.
    QPointer<UserProfileSheet> sheet;

    // Members are initialised in the order they are declared, so the task is started before the
    // body runs. The task runs up to its first wait at once, which is why the sheet can be looked
    // up here without waiting. Closed sheets are skipped, since an earlier one may not be deleted
    // yet when a test opens a second.
    Open(ProfileFixture &fixture, const QString &userId)
        : f(fixture), done(showUserProfileSheet(fixture.host.get(), fixture.c(), userId))
    {
        for (UserProfileSheet *s : f.host->findChildren<UserProfileSheet *>())
            if (!IosSheet::of(s)->isClosed())
                sheet = s;
    }
    // Clicks reach the widget under the pointer: wait until the sheet stops sliding.
    bool settle() const
    {
        // Compares the panel's present position with the place it comes to rest. Needed before
        // real mouse clicks; tests that call the sheet's methods directly can leave it out.
        IosSheet *s = IosSheet::of(sheet);
        return waitUntil([s] { return s->panel()->pos() == s->restingGeometry().topLeft(); });
    }
    template<class T = QWidget>
    T *find(const char *name) const
    {
        // Gives null when no child has that name and type. label() and shown() use the result
        // unchecked, so they need a name that exists in the sheet.
        return sheet->findChild<T *>(QLatin1String(name));
    }
    QString label(const char *name) const { return find<QLabel>(name)->text(); }
    // Asks for the widget's own hidden flag. isVisible() would also depend on every parent being
    // on screen, and would say no for a sheet whose window was not shown.
    bool shown(const char *name) const { return !find<QWidget>(name)->isHidden(); }
    QString idText() const { return find<ElidedText>("profileIdText")->text(); }
    QPushButton *block() const { return find<QPushButton>("profileBlock"); }
    void tapId() const { QTest::mouseClick(find<IosPressable>("profileIdBox"), Qt::LeftButton); }
    // A deleted sheet counts as closed. The null test comes first so that IosSheet::of() is not
    // asked about a missing sheet.
    bool closed() const { return !sheet || IosSheet::of(sheet)->isClosed(); }
    void close()
    {
        // The sheet may have closed itself already, as after a successful unblock. Then there is
        // nothing to dismiss and the task is just awaited.
        if (!closed())
            IosSheet::of(sheet)->dismiss();
        await(std::move(done));
    }
    // Null when no dialog is open, so tests poll it both for the dialog's arrival and for its
    // removal.
    ConfirmDialog *dialog() const { return f.host->findChild<ConfirmDialog *>(); }
};

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

class TestUserProfileSheet : public QObject {
    Q_OBJECT
private slots:
    void presence_data()
    {
        QTest::addColumn<std::optional<StoatUser>>("user");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QRgb>("color"); // 0: the outline colour
        QTest::newRow("no user") << std::optional<StoatUser>() << QStringLiteral("离线") << QRgb(0);
        // Being offline wins over the stored presence: Busy would give 勿扰 if the user were online.
        QTest::newRow("offline busy") << std::optional(userWith(false, QStringLiteral("Busy"))) << QStringLiteral("离线")
                                      << QRgb(0);
        QTest::newRow("idle") << std::optional(userWith(true, QStringLiteral("Idle"))) << QStringLiteral("离开")
                              << QRgb(0xFFFFC107);
        QTest::newRow("busy") << std::optional(userWith(true, QStringLiteral("Busy"))) << QStringLiteral("勿扰")
                              << QRgb(0xFFF44336);
        // Online but invisible looks exactly like offline, in both label and colour.
        QTest::newRow("invisible") << std::optional(userWith(true, QStringLiteral("Invisible")))
                                   << QStringLiteral("离线") << QRgb(0);
        QTest::newRow("online") << std::optional(userWith(true, QStringLiteral("Online"))) << QStringLiteral("在线")
                                << QRgb(0xFF4CAF50);
        // Without a presence, the online flag alone decides.
        QTest::newRow("online, no presence") << std::optional(userWith(true, std::nullopt)) << QStringLiteral("在线")
                                             << QRgb(0xFF4CAF50);
        // "busy" in lower case matches no known presence and falls back to plain online, where
        // "Busy" gives 勿扰.
        QTest::newRow("presence is case-sensitive") << std::optional(userWith(true, QStringLiteral("busy")))
                                                    << QStringLiteral("在线") << QRgb(0xFF4CAF50);
    }
    void presence()
    {
        QFETCH(std::optional<StoatUser>, user);
        QFETCH(QString, label);
        QFETCH(QRgb, color);
        const ColorScheme scheme = ColorScheme::light();
        // An empty optional becomes a null pointer, the "no user" case. Otherwise the pointer
        // refers to the fetched copy, which lives until the end of the test.
        const ProfilePresence p = profilePresence(user ? &*user : nullptr, scheme);
        QCOMPARE(p.label, label);
        // A zero in the row is replaced by the scheme's outline colour. The idle row's 0xFFFFC107
        // is not zero, so it is compared as it stands, alpha included.
        QCOMPARE(p.color, color ? QColor::fromRgba(color) : scheme.outline);
    }

    void showsTheUserThenTheWalletAddress()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        QVERIFY(f.show());
        // The wallet answers late, so the user id shows first.
        f.server.script("GET", QStringLiteral("/zuno/wallet/:id"), slowAnswer(400));
        // Opening the sheet sends the wallet request, so the slow answer has to be scripted before
        // this line. The checks up to the first tap have to fit into its 400 milliseconds.
        Open o(f, f.bob);
        QVERIFY(o.sheet);
        QVERIFY(o.settle());
        // Loading is about the user, not the wallet: bob is known already, so the content shows
        // while the address is still on its way.
        QVERIFY(!o.sheet->isLoading());
        QCOMPARE(o.label("profileName"), QStringLiteral("bob"));
        // Read from the fake service's own record, so the expected text follows the fixture's
        // data.
        const QString disc = f.state().users.value(f.bob).value(QStringLiteral("discriminator")).toString();
        QCOMPARE(o.label("profileDiscriminator"), QStringLiteral("#") + disc);
        QCOMPARE(o.label("profilePresence"), QStringLiteral("勿扰"));
        QCOMPARE(o.find("profilePresenceDot")->property("color").value<QColor>(), QColor::fromRgba(0xFFF44336));
        QCOMPARE(o.label("profileStatus"), QStringLiteral("在开会，稍后回复"));
        QVERIFY(o.shown("profileStatus"));
        auto *avatar = o.find<UserAvatar>("profileAvatar");
        QCOMPARE(avatar->userId(), f.bob);
        QCOMPARE(avatar->radius(), 36.0);
        QCOMPARE(o.block()->text(), QStringLiteral("屏蔽该用户"));
        QVERIFY(o.shown("profileReport"));

        QCOMPARE(o.idText(), f.bob);
        // The link icon marks a wallet address and stays hidden while the box holds the user id.
        QVERIFY(!o.shown("profileLinkIcon"));
        o.tapId();
        QCOMPARE(clipboardText(), f.bob);
        // Compares the whole list, so a second message from the same tap would fail here.
        QCOMPARE(f.snackTexts(), QStringList{QStringLiteral("已复制用户 ID")});

        QVERIFY(waitUntil([&] { return o.sheet->walletAddress().has_value(); }));
        QCOMPARE(o.idText(), ProfileFixture::kBobWallet);
        QVERIFY(o.shown("profileLinkIcon"));
        // The same box now copies the address: a tap takes whatever it shows at that moment.
        o.tapId();
        QCOMPARE(clipboardText(), ProfileFixture::kBobWallet);
        // The message from the first tap is still in the log, so only the newest one is compared.
        QCOMPARE(f.snackTexts().last(), QStringLiteral("已复制链上钱包地址"));
        QCOMPARE(f.host->snackBars().log().back().duration, snack::normal);
        // One lookup for the whole life of the sheet, taps included.
        QCOMPARE(f.server.count("GET", QStringLiteral("/zuno/wallet/") + f.bob), 1);
        o.close();
    }

    void leavesOutWhatTheUserLacks()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        Open o(f, f.dave);
        QCOMPARE(o.label("profileName"), QStringLiteral("dave"));
        // The row is hidden, not left as a bare "#".
        QVERIFY(!o.shown("profileDiscriminator"));
        QVERIFY(!o.shown("profileStatus"));
        QCOMPARE(o.label("profilePresence"), QStringLiteral("离线"));
        o.close();
    }

    void ownProfileHasNoActions()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        Open o(f, f.alice);
        QVERIFY(!o.sheet->isLoading());
        QVERIFY(o.sheet->isSelf());
        QVERIFY(!o.shown("profileBlock"));
        QVERIFY(!o.shown("profileReport"));
        // The buttons are hidden, so the methods are called directly. They have to refuse by
        // themselves and not rely on the missing buttons.
        o.sheet->toggleBlock();
        o.sheet->report();
        // Dialogs and sheets can open a little later than the call, so the absence checks come
        // after a short turn of the event loop.
        QTest::qWait(50);
        QVERIFY(!o.dialog());
        QVERIFY(!f.host->findChild<ReportSheet *>());
        o.close();
    }

    void unknownUserIsFetched()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        // The precondition of the test: if a view already held ghost, no request would be sent.
        QVERIFY(!f.c().get(allUsersProvider).peek().contains(f.ghost));
        f.server.script("GET", QStringLiteral("/api/users/:id"), slowAnswer(200));
        Open o(f, f.ghost);
        // Checked inside the 200 milliseconds before the answer: the placeholder is up and the
        // content hidden. Both swap once the user arrives.
        QVERIFY(o.sheet->isLoading());
        QVERIFY(o.shown("profileLoading"));
        QVERIFY(!o.shown("profileContent"));
        QVERIFY(waitUntil([&] { return !o.sheet->isLoading(); }));
        QVERIFY(o.shown("profileContent"));
        QCOMPARE(o.label("profileName"), QStringLiteral("ghost"));
        // The fetched user is kept in the cache, outside the sheet, so it is still there after the
        // sheet closes.
        QVERIFY(f.c().get(userCacheProvider).peek().contains(f.ghost));
        QCOMPARE(f.server.count("GET", QStringLiteral("/api/users/") + f.ghost), 1);
        o.close();

        // Known now: a second opening asks nobody.
        Open again(f, f.ghost);
        // Checked with no wait in between: the content is ready as soon as the sheet opens. The
        // request count below stays at 1 from the first opening.
        QVERIFY(!again.sheet->isLoading());
        QCOMPARE(f.server.count("GET", QStringLiteral("/api/users/") + f.ghost), 1);
        again.close();
    }

    void userThatCannotBeFetchedKeepsLoading()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        f.server.script("GET", QStringLiteral("/api/users/:id"),
                        cannedAnswer(500, "{\"type\":\"InternalError\"}"));
        Open o(f, f.ghost);
        // The count shows that the request reached the server, not that its answer was handled.
        // The pause after it gives the error time to reach the sheet.
        QVERIFY(waitUntil([&] { return f.server.count("GET", QStringLiteral("/api/users/") + f.ghost) == 1; }));
        QTest::qWait(100);
        QVERIFY(o.sheet->isLoading());
        QVERIFY(!o.closed());
        // The failure is silent: the sheet stays open in its loading state and shows no message.
        QVERIFY(f.snackTexts().isEmpty());
        o.sheet->copyId(); // nothing to copy yet
        QVERIFY(f.snackTexts().isEmpty());
        o.close();
    }

    // Each row is an answer without a usable address. They fail at different steps: the status,
    // the type of the value, the shape of the whole body, and a value that is blank or null.
    void walletLookupThatFailsKeepsTheId_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray("{\"detail\":\"oops\"}");
        QTest::newRow("address of the wrong type") << 200 << QByteArray("{\"address\":42}");
        QTest::newRow("not an object") << 200 << QByteArray("[1,2]");
        // Two spaces are a string and not an empty one, so a plain test for emptiness would let
        // them through as an address.
        QTest::newRow("blank address") << 200 << QByteArray("{\"address\":\"  \"}");
        QTest::newRow("no address") << 200 << QByteArray("{\"address\":null}");
    }
    void walletLookupThatFailsKeepsTheId()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ProfileFixture f;
        QVERIFY(f.signIn());
        f.server.script("GET", QStringLiteral("/zuno/wallet/:id"), cannedAnswer(status, body));
        Open o(f, f.bob);
        QVERIFY(waitUntil([&] { return f.server.count("GET", QStringLiteral("/zuno/wallet/") + f.bob) == 1; }));
        // The address is empty from the start, so the checks below would pass before the answer
        // was even read. The pause makes them count.
        QTest::qWait(100);
        QVERIFY(!o.sheet->walletAddress());
        QCOMPARE(o.idText(), f.bob);
        QVERIFY(!o.shown("profileLinkIcon"));
        o.close();
    }

    void walletAnswerAfterCloseIsDropped()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        f.server.script("GET", QStringLiteral("/zuno/wallet/:id"), slowAnswer(200));
        Open o(f, f.bob);
        // Closed while the answer is still being held back, so the lookup outlives the sheet that
        // asked for it.
        o.close();
        QVERIFY(waitUntil([&] { return f.server.count("GET", QStringLiteral("/zuno/wallet/") + f.bob) == 1; }));
        // Longer than the 200 milliseconds of the scripted delay, so the answer arrives within
        // this wait.
        QTest::qWait(300);
        // The pointer is null because the sheet was deleted, not merely closed. The late answer
        // had to be dropped without touching it.
        QVERIFY(!o.sheet);
    }

    void blockingAsksFirst()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        QVERIFY(f.show());
        // Used for counting requests: 0 after the cancelled round, 1 after the confirmed one.
        const QString blockPath = QStringLiteral("/api/users/") + f.carol + QStringLiteral("/block");
        Open o(f, f.carol);
        QVERIFY(o.settle());
        QCOMPARE(o.block()->text(), QStringLiteral("屏蔽该用户"));

        // Cancelled: nothing is sent, and the button works again.
        QTest::mouseClick(o.block(), Qt::LeftButton);
        // The dialog opens after the click has returned, so it has to be waited for before its
        // parts are looked up.
        QVERIFY(waitUntil([&] { return o.dialog() != nullptr; }));
        QCOMPARE(o.dialog()->findChild<QLabel *>(QStringLiteral("confirmDialogTitle"))->text(),
                 QStringLiteral("屏蔽该用户？"));
        QCOMPARE(o.dialog()->findChild<QLabel *>(QStringLiteral("confirmDialogMessage"))->text(),
                 QStringLiteral("屏蔽后对方的消息将被折叠，且双方无法发送好友请求。"));
        auto *confirm = o.dialog()->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        QCOMPARE(confirm->text(), QStringLiteral("屏蔽"));
        // The confirming button is in the theme's error colour, which marks the action as
        // destructive.
        QCOMPARE(confirm->property("color").value<QColor>(), f.host->theme().colors().error);
        QTest::mouseClick(o.dialog()->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !o.dialog(); }));
        // Time for a request sent by mistake to reach the server. Without it, the count of 0 could
        // simply be early.
        QTest::qWait(50);
        QCOMPARE(f.server.count("PUT", blockPath), 0);
        QVERIFY(!o.closed());

        // Confirmed: blocked, told, closed.
        QTest::mouseClick(o.block(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return o.dialog() != nullptr; }));
        QTest::mouseClick(o.dialog()->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm")), Qt::LeftButton);
        // A block that succeeds closes the sheet, so the task ends without a dismissal and this
        // await is the check that it did. The task is used up here, which is why the test doesn't
        // end with close().
        await(std::move(o.done));
        QCOMPARE(f.server.count("PUT", blockPath), 1);
        QCOMPARE(f.snackTexts(), QStringList{UserProfileSheet::kBlocked});
        // Checks both sides: the client's own list first, then the relation the server holds.
        QCOMPARE(f.friends().value(f.carol), QStringLiteral("Blocked"));
        QCOMPARE(f.state().relation(f.alice, f.carol), QStringLiteral("Blocked"));
    }

    void failedBlockKeepsTheSheet()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        f.server.script("PUT", QStringLiteral("/api/users/:id/block"),
                        cannedAnswer(500, "{\"type\":\"InternalError\"}"));
        Open o(f, f.carol);
        // Called directly instead of clicked, so this test needs neither a shown window nor a
        // settled sheet.
        o.sheet->toggleBlock();
        QVERIFY(waitUntil([&] { return o.dialog() != nullptr; }));
        // Answers yes without going through the button.
        o.dialog()->finish(true);
        QVERIFY(waitUntil([&] { return !f.snackTexts().isEmpty(); }));
        QCOMPARE(f.snackTexts(), QStringList{FriendsController::kBlockFailed});
        // After a failure nothing has moved: the sheet is open, the button still offers to block,
        // and carol is not in the relationship list. The user can try again from here.
        QVERIFY(!o.closed());
        QCOMPARE(o.block()->text(), QStringLiteral("屏蔽该用户"));
        QVERIFY(!f.friends().contains(f.carol));
        o.close();
    }

    void unblock_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("closes");
        // Alice blocked erin: lifted. Frank blocked alice: the button shows too,
        // and the server has nothing to lift on alice's side.
        QTest::newRow("blocked by me") << QStringLiteral("erin") << UserProfileSheet::kUnblocked << true;
        // The request is sent all the same, but it fails, so the sheet reports that and stays
        // open.
        QTest::newRow("blocked by them") << QStringLiteral("frank") << UserProfileSheet::kUnblockFailed << false;
    }
    void unblock()
    {
        QFETCH(QString, who);
        QFETCH(QString, told);
        QFETCH(bool, closes);
        ProfileFixture f;
        QVERIFY(f.signIn());
        QVERIFY(f.show());
        // The ids belong to the fixture, which is built anew for each row, so the table can hold
        // just the names.
        const QString id = who == QLatin1String("erin") ? f.erin : f.frank;
        const QString path = QStringLiteral("/api/users/") + id + QStringLiteral("/block");
        // The delay keeps the first request open while the second click of the pair arrives. With
        // an instant answer the second click might find the request already finished.
        f.server.script("DELETE", QStringLiteral("/api/users/:id/block"), slowAnswer(150));
        Open o(f, id);
        QVERIFY(o.settle());
        // True for either direction of a block, so both rows start from the same button text.
        QVERIFY(o.sheet->isBlocked());
        QCOMPARE(o.block()->text(), QStringLiteral("解除屏蔽"));
        // No confirmation, and a double click sends one request.
        doubleClick(o.block());
        QTest::qWait(10);
        QVERIFY(!o.dialog());
        QVERIFY(waitUntil([&] { return !f.snackTexts().isEmpty(); }));
        QCOMPARE(f.server.count("DELETE", path), 1);
        QCOMPARE(f.snackTexts(), QStringList{told});
        // The message can come before the sheet has closed. The pause lets a closing sheet finish,
        // and gives one that should stay the time to close wrongly.
        QTest::qWait(50);
        QCOMPARE(o.closed(), closes);
        // A lifted block removes the entry altogether. The refused one leaves frank's own block as
        // it was.
        if (closes)
            QVERIFY(!f.friends().contains(id));
        else
            QCOMPARE(f.friends().value(id), QStringLiteral("BlockedOther"));
        o.close();
    }

    void followsRelationshipAndPresenceLive()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        Open o(f, f.bob);
        QCOMPARE(o.block()->text(), QStringLiteral("屏蔽该用户"));

        // Bob blocks alice from his phone; the server tells alice's socket.
        auto bobClient = f.clientFor(f.bobToken);
        // Sent by a second client with bob's token, so the change reaches alice's sheet through
        // the server and her socket, not through a call inside her own client.
        await(bobClient->blockUser(f.alice));
        QVERIFY(waitUntil([&] { return o.block()->text() == QStringLiteral("解除屏蔽"); }));
        // Recorded as BlockedOther, which the button treats like a block of alice's own: it offers
        // to lift it.
        QCOMPARE(f.friends().value(f.bob), QStringLiteral("BlockedOther"));

        await(bobClient->unblockUser(f.alice));
        QVERIFY(waitUntil([&] { return o.block()->text() == QStringLiteral("屏蔽该用户"); }));
        // The entry is removed, not kept with a neutral value.
        QVERIFY(!f.friends().contains(f.bob));

        // Bob goes idle.
        f.ws().push(QJsonObject{{QStringLiteral("type"), QStringLiteral("UserUpdate")},
                                {QStringLiteral("id"), f.bob},
                                {QStringLiteral("data"),
                                 QJsonObject{{QStringLiteral("online"), true},
                                             {QStringLiteral("status"),
                                              QJsonObject{{QStringLiteral("presence"), QStringLiteral("Idle")}}}}}},
                    f.ws().latest());
        // The event carries the online flag and, nested under status, the presence. Online with
        // Idle gives 离开, the same pairing as in the presence table.
        QVERIFY(waitUntil([&] { return o.label("profilePresence") == QStringLiteral("离开"); }));
        QVERIFY(!o.closed());
        o.close();
    }

    void reportOpensOverTheProfile()
    {
        ProfileFixture f;
        QVERIFY(f.signIn());
        QVERIFY(f.show());
        Open o(f, f.carol);
        QVERIFY(o.settle());
        QTest::mouseClick(o.find<QPushButton>("profileReport"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.host->findChild<ReportSheet *>() != nullptr; }));
        ReportSheet *report = f.host->findChild<ReportSheet *>();
        // For a report on a user, the preview is the user's name.
        QCOMPARE(report->previewShown(), QStringLiteral("carol"));
        const QList<QWidget *> sheets = f.host->overlays(OverlayLayer::Sheet);
        // The profile stays open below. The list runs from bottom to top, so the report sheet is
        // its last entry.
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets.last(), IosSheet::of(report));
        QVERIFY(!o.closed());

        report->selectReason(QStringLiteral("fraud"));
        report->submit();
        // Waits for the report to be stored by the server, so the fields below are those that were
        // received, not those the sheet meant to send.
        QVERIFY(waitUntil([&] { return f.state().reports.size() == 1; }));
        const QJsonObject sent = f.state().reports.first();
        QCOMPARE(sent.value(QStringLiteral("target_type")).toString(), QStringLiteral("user"));
        QCOMPARE(sent.value(QStringLiteral("target_id")).toString(), f.carol);
        QCOMPARE(sent.value(QStringLiteral("reporter")).toString(), f.alice);
        // The message is looked for separately, since it can follow the stored report by a moment.
        QVERIFY(waitUntil([&] { return f.snackTexts().contains(ReportSheet::kSubmitted); }));
        QVERIFY(!o.closed()); // only the report sheet closed
        o.close();
    }
};

ZUNO_TEST_MAIN(TestUserProfileSheet)
#include "tst_user_profile_sheet.moc"
