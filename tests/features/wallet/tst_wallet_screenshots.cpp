// Pictures of the wallet page (loaded, loading, failed), its two sheets and the
// entry card, in light and dark, for people to look at (test-artifacts/wallet/, and
// wallet/xcb/ when run under Xvfb).
// The checks are on state, never on pixels.
#include "core/widgets/theme.h"
#include "features/wallet/wallet_entry_card.h"
#include "features/wallet/wallet_page.h"
#include "features/wallet/wallet_sections.h"
#include "features/wallet/wallet_sheets.h"
#include "features/wallet/wallet_transactions.h"
#include "screenshots.h"
#include "test_main.h"
#include "wallet_fixture.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>

using namespace zuno;
using namespace zuno::test;

namespace {

// The folder depends on the Qt platform, so a run under xcb can't overwrite offscreen pictures:
// "page" lands in wallet/ offscreen and in wallet/xcb/ under xcb. The theme name at the end keeps
// the light and dark rows of one test apart.
QString picture(const QString &name, bool dark)
{
    const QString platform = QGuiApplication::platformName();
    const QString sub = platform == QLatin1String("offscreen") ? QStringLiteral("wallet")
                                                               : QStringLiteral("wallet/") + platform;
    return artifactsDir(sub) + QLatin1Char('/') + name + QLatin1Char('-') + themeName(dark) +
           QStringLiteral(".png");
}

// The theme and the service's data are both set in the constructor, before a test signs in or
// builds a widget, so the first load already sees them.
struct ShotFixture : WalletFixture {
    explicit ShotFixture(bool dark)
    {
        c().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        auto &s = state();
        // Overwrites the 0 that WalletFixture stored under this key. page() needs a debt above
        // zero, because it checks that the refund line is visible.
        s.walletBalances[alice].insert(QStringLiteral("refund_debt_coins"), 3);
        // Replaces the base fixture's four bills with five, and page() counts on five tiles. An
        // empty coins argument leaves coin_delta out of the bill, while the gift row has 0 cents
        // and a delta of -520.
        s.walletBills[alice] = {
            bill("recharge", "充值 ¥68.00", 6800, 6800, "success", "2026-12-16T01:30:00Z"),
            bill("gift_spend", "送出礼物 · 星光", 0, -520, "success", "2026-12-15T12:10:00Z"),
            bill("voice_income", "语音房收益", 12000, {}, "success", "2026-12-14T08:05:00Z"),
            bill("withdraw", "提现到支付宝", -50000, {}, "pending", "2026-12-13T03:00:00Z"),
            bill("refund", "退款", 3000, {}, "success", "2026-12-01T09:30:00Z")};
        // bill() has no parameter for a subtitle, so one is added to a copy that is then stored
        // back. Index 2 is the voice income bill; reordering the list above would move the
        // subtitle to another row.
        QJsonObject withSubtitle = s.walletBills[alice][2];
        withSubtitle.insert(QStringLiteral("subtitle"), QStringLiteral("频道：深夜电台"));
        s.walletBills[alice][2] = withSubtitle;
    }
};

// Lets animations (sheets sliding in, spinners) reach a resting frame.
void settle()
{
    // qWait keeps the event loop running, so timers and repaints go on during the pause; a
    // blocking sleep would hold the animations still.
    QTest::qWait(400);
}

} // namespace

// Each test runs once per theme row and builds its own ShotFixture, so no service data or window
// carries over from one row to the next.
class TestWalletScreenshots : public QObject {
    Q_OBJECT

    static void modes() { addThemeRows(); }

private slots:
    void page_data() { modes(); }
    void page()
    {
        QFETCH(bool, dark);
        ShotFixture f(dark);
        QVERIFY(f.signIn());
        auto *page = new WalletPage(f.c());
        auto &window = f.show(page, {1100, 1400});
        // settles() only says that a cell stopped loading, which a failed load does too. The tile
        // count and the refund line below are what show that the data arrived.
        QVERIFY(f.settles(f.balance()) && f.settles(f.bills()) && f.settles(f.chain()));
        QCOMPARE(page->transactionsSection()->tiles().size(), 5);
        QVERIFY(page->refundLine()->isVisible());
        settle();
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("page"), dark)));

        // A narrow window: the column fills it.
        window.resize(420, 900);
        settle();
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("page-narrow"), dark)));
    }

    void loadingAndFailed_data() { modes(); }
    void loadingAndFailed()
    {
        QFETCH(bool, dark);
        ShotFixture f(dark);
        QVERIFY(f.signIn());
        // Scripted before the page exists, so its first requests already meet the slow answers and
        // the balance is still loading after settle().
        f.server.script("GET", QStringLiteral("/zuno/wallet/me"), slowAnswer(-1));
        f.server.script("GET", QStringLiteral("/zuno/wallet/transactions"), slowAnswer(-1));
        auto *page = new WalletPage(f.c());
        auto &window = f.show(page, {1100, 900});
        settle();
        QVERIFY(f.balance().peek().isLoading());
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("page-loading"), dark)));

        // The slow scripts are dropped and the 500 answers put in place before the cells are
        // invalidated, so the reload runs into the errors. The other way round, it could still
        // meet an old answer.
        f.server.clearScripts();
        f.server.script("GET", QStringLiteral("/zuno/wallet/me"), cannedAnswer(500, "{}"));
        f.server.script("GET", QStringLiteral("/zuno/wallet/transactions"), cannedAnswer(500, "{}"));
        f.balance().invalidate();
        f.bills().invalidate();
        // Passes on an error as well as on data, so the two checks that follow are needed to prove
        // that the page shows its failed state.
        QVERIFY(f.settles(f.balance()) && f.settles(f.bills()));
        QVERIFY(page->balanceSkeleton()->failed());
        QCOMPARE(page->transactionsSection()->shown(), TransactionsSection::Shown::Error);
        settle();
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("page-failed"), dark)));
    }

    void sheets_data() { modes(); }
    void sheets()
    {
        QFETCH(bool, dark);
        ShotFixture f(dark);
        QVERIFY(f.signIn());
        auto *page = new WalletPage(f.c());
        auto &window = f.show(page, {1100, 800});
        QVERIFY(f.settles(f.balance()));
        page->balanceCard()->rechargeButton()->click();
        // The sheet is looked up among the window's descendants, and the wait allows for it being
        // built some time after the click.
        QVERIFY(waitUntil([&] { return window.findChild<RechargeSheet *>() != nullptr; }));
        window.findChild<RechargeSheet *>()->select(12800);
        settle();
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("recharge-sheet"), dark)));
        window.findChild<RechargeSheet *>()->confirm();
        // Waits for the sheet to be destroyed, not just hidden, since findChild also finds hidden
        // widgets. The snack picture follows at once, with no settle() between.
        QVERIFY(waitUntil([&] { return window.findChild<RechargeSheet *>() == nullptr; }));
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("recharge-snack"), dark)));

        page->balanceCard()->withdrawButton()->click();
        QVERIFY(waitUntil([&] { return window.findChild<WithdrawSheet *>() != nullptr; }));
        settle();
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("withdraw-sheet"), dark)));
    }

    void entryCard_data() { modes(); }
    void entryCard()
    {
        QFETCH(bool, dark);
        ShotFixture f(dark);
        QVERIFY(f.signIn());
        // The stretch under the card takes the spare height, so the card stays at the top of the
        // holder with 16 pixels around it.
        auto *holder = new QWidget;
        auto *col = new QVBoxLayout(holder);
        col->setContentsMargins(16, 16, 16, 16);
        auto *card = new WalletEntryCard(f.c());
        col->addWidget(card);
        col->addStretch(1);
        auto &window = f.show(holder, {420, 140});
        // Has to come before settles(): once the balance is in, the summary changes from the
        // loading text to the amounts.
        QCOMPARE(card->summaryText(), WalletEntryCard::kLoading);
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("entry-card-loading"), dark)));
        QVERIFY(f.settles(f.balance()));
        // Follows from the base fixture's balance for alice: 123456 cents become ¥1,234.56 and
        // 3280 coins are printed without grouping. The 500 frozen cents are not added in. Changing
        // those numbers means changing this text.
        QCOMPARE(card->summaryText(), QStringLiteral("余额 ¥1,234.56 · 3280 云栖币"));
        QVERIFY(saveScreenshot(&window, picture(QStringLiteral("entry-card"), dark)));
    }
};

ZUNO_TEST_MAIN(TestWalletScreenshots)
#include "tst_wallet_screenshots.moc"
