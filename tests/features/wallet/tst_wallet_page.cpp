// The wallet page, its sheets and the entry card, offscreen against the fake
// service: what each state shows, the bill rows, the chips, the retry, copying
// the address, the footer link, both sheets, pulling to refresh, the entry card.
#include "core/widgets/ios_pressable.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "features/auth/realname_page.h"
#include "features/wallet/wallet_entry_card.h"
#include "features/wallet/wallet_format.h"
#include "features/wallet/wallet_page.h"
#include "features/wallet/wallet_sections.h"
#include "features/wallet/wallet_sheets.h"
#include "features/wallet/wallet_transactions.h"
#include "startup_fakes.h"
#include "test_main.h"
#include "wallet_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

using namespace zuno;
using namespace zuno::test;

// Shows the wallet page and its entry card in a test window and compares what the widgets display
// with what the fake service was told to answer. Each test prepares server state or a scripted
// answer first, because loading starts as soon as the page is shown, and then waits for the
// balance, bills and chain cells to settle. Clicks, keys and wheel events drive the widgets, and
// the requests recorded by the server prove what was fetched. Declaring Icon as a metatype lets it
// be a column in the bill table.
Q_DECLARE_METATYPE(Icon)

namespace {

// These paths serve both to script an answer and to count the requests made, so the two uses
// cannot drift apart.
const QString kMe = QStringLiteral("/zuno/wallet/me");
const QString kBills = QStringLiteral("/zuno/wallet/transactions");

// The page is held by a QPointer because the window may destroy it: the pointer turns null then,
// which pageClosedWhileRefreshing() waits for. The launcher is shared with the plugin registry so
// that tests can change its answer and read the links it was given.
struct PageFixture : WalletFixture {
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    QPointer<WalletPage> page;

    PageFixture() { env.plugins.add<UrlLauncherPlugin>(launcher); }

    // Signs alice in (unless told not to) and shows the page once everything has loaded.
    bool open(bool signedIn = true, bool waitLoaded = true)
    {
        // Passing false does not mean signed out: the tests that do so have called signIn()
        // themselves, ahead of scripting the answer the page is to meet.
        if (signedIn && !signIn())
            return false;
        page = new WalletPage(c());
        show(page);
        if (!waitLoaded)
            return true;
        // Waits for the three cells one after the other and stops at the first that does not
        // settle. An error counts as settled too, which is why failedBalanceKeepsActionsUsable()
        // can open the page this way with a 500 for its balance.
        return settles(balance()) && settles(bills()) && settles(chain());
    }
    Navigator &nav() { return window->navigator(); }
    template<class T>
    T *sheet() const
    {
        // Searches the whole window and gives the first match, or null when no such sheet is open.
        // While a closing sheet still exists it would be found as well, so a test that opens a
        // second one waits for the first to be destroyed.
        return window->findChild<T *>();
    }
    // Sends one wheel event to the scroll area's viewport. 120 is Qt's angle delta for one notch
    // of a common mouse wheel; positive scrolls up, negative down. The event is delivered before
    // the call returns, so the page's reaction can be checked on the next line.
    void wheelUp(int delta = 120)
    {
        QWidget *viewport = page->scrollArea()->viewport();
        const QPointF at(viewport->width() / 2.0, 40);
        QWheelEvent ev(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &ev);
    }
};

} // namespace

class TestWalletPage : public QObject {
    Q_OBJECT
private slots:
    void loadingThenBalance()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        // The delay keeps the balance loading long enough to look at the skeleton. For the same
        // reason open() is told not to wait, and the test settles the balance cell itself further
        // down.
        f.server.script("GET", kMe, slowAnswer(300));
        QVERIFY(f.open(false, false));
        WalletPage *page = f.page;
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("walletTitle"))->text(), QStringLiteral("钱包"));
        QVERIFY(page->balanceSkeleton()->isVisible());
        QCOMPARE(page->balanceSkeleton()->height(), 196);
        QVERIFY(!page->balanceSkeleton()->failed());
        QVERIFY(page->balanceSkeleton()->findChild<ProgressSpinner *>()->isVisible());
        QVERIFY(!page->balanceCard()->isVisible());
        QVERIFY(f.settles(f.balance()));
        QVERIFY(page->balanceCard()->isVisible());
        QVERIFY(!page->balanceSkeleton()->isVisible());
        // The amounts are in yuan with two decimals and grouped thousands, while the coins beside
        // them are a plain number without grouping.
        QCOMPARE(page->balanceCard()->availableText(), QStringLiteral("1,234.56"));
        QCOMPARE(page->balanceCard()->coinText(), QStringLiteral("云栖币 3280"));
        QCOMPARE(page->balanceCard()->frozenCell()->caption(), QStringLiteral("冻结中"));
        QCOMPARE(page->balanceCard()->frozenCell()->value(), QStringLiteral("¥5.00"));
        QCOMPARE(page->balanceCard()->incomeCell()->caption(), QStringLiteral("累计收益"));
        QCOMPARE(page->balanceCard()->incomeCell()->value(), QStringLiteral("¥456.00"));
        QCOMPARE(page->balanceCard()->rechargeButton()->height(), 44);
        QVERIFY(!page->refundLine()->isVisible());

        // The column is at most 720 wide and centred.
        QWidget *column = page->column();
        QVERIFY(column->width() <= WalletPage::kMaxColumnWidth);
        // The lower bound matters as much as the upper: a column that shrank to its content would
        // pass the maximum alone.
        QVERIFY(column->width() >= 700);
        const QPoint left = column->mapTo(page, QPoint(0, 0));
        // Compares the left margin with the right one, which is what remains of the page after the
        // left margin and the column. With 130 on the left and 150 on the right the difference is
        // 20, which still passes; above 24 it fails.
        QVERIFY(qAbs(left.x() - (page->width() - left.x() - column->width())) <= 24);
    }

    void failedBalanceKeepsActionsUsable()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        // The body carries a marker word, so that the loop over the labels below can tell whether
        // any part of the server's message reached the page.
        f.server.script("GET", kMe, cannedAnswer(500, R"({"detail":"internal: secret stack"})"));
        QVERIFY(f.open(false));
        WalletPage *page = f.page;
        QVERIFY(page->balanceSkeleton()->failed());
        QVERIFY(page->balanceSkeleton()->errorLabel()->isVisible());
        QCOMPARE(page->balanceSkeleton()->errorLabel()->text(), QStringLiteral("余额加载失败，下拉重试"));
        QVERIFY(!page->balanceCard()->isVisible());
        // The server's text is never shown.
        for (QLabel *l : page->findChildren<QLabel *>())
            QVERIFY(!l->text().contains(QStringLiteral("secret")));
        // The quick actions still work; the withdraw sheet gets the zero balance.
        QTest::mouseClick(page->findChild<IosPressable *>(QStringLiteral("quickWithdraw")), Qt::LeftButton);
        // The sheet is waited for, since it need not exist yet when the click returns.
        QVERIFY(waitUntil([&] { return f.sheet<WithdrawSheet>() != nullptr; }));
        QCOMPARE(f.sheet<WithdrawSheet>()->availableText(), QStringLiteral("可提现余额 ¥0.00"));
    }

    void refundLine_data()
    {
        QTest::addColumn<int>("debt");
        QTest::addColumn<QString>("line"); // empty: hidden
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("three") << 3 << QStringLiteral("退款待抵扣 3 云栖币，后续充值将优先抵扣。");
    }
    void refundLine()
    {
        QFETCH(int, debt);
        QFETCH(QString, line);
        PageFixture f;
        // Changed before open(), since the page reads the debt with the balance it loads. A debt
        // of 0 has to hide the line altogether, not show it with a zero.
        f.state().walletBalances[f.alice].insert(QStringLiteral("refund_debt_coins"), debt);
        QVERIFY(f.open());
        QCOMPARE(f.page->refundLine()->isVisible(), !line.isEmpty());
        if (!line.isEmpty())
            QCOMPARE(f.page->refundLine()->text(), line);
    }

    // Each row is one bill and how its tile must look. The type picks the icon and its colour,
    // while the amount text comes from the coins when the bill has them and from the cents
    // otherwise. Green marks an amount above zero, and the badge follows the status.
    void billRows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("coins");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<Icon>("icon");
        QTest::addColumn<QString>("colour"); // "primary", "muted" or #AARRGGBB
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("green");
        QTest::addColumn<bool>("pending");
        // Undefined marks a bill that has no coin_delta key at all, which is different from a
        // coin_delta of 0.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("recharge") << "recharge" << "success" << QJsonValue(6800) << qint64(6800) << Icon::CardPlus
                                  << "#ff34c759" << "+6800 云栖币" << true << false;
        QTest::newRow("gift") << "gift_spend" << "success" << QJsonValue(-50) << qint64(0) << Icon::GiftCard
                              << "#ffff453a" << "-50 云栖币" << false << false;
        // Zero coins still count as coins: the text is "+0 云栖币" although the bill also has 900
        // cents. A test for non-zero instead of for presence would show ¥9.00 here. Zero takes a
        // plus sign but is not green.
        QTest::newRow("zero coins") << "gift_spend" << "success" << QJsonValue(0) << qint64(900) << Icon::GiftCard
                                    << "#ffff453a" << "+0 云栖币" << false << false;
        QTest::newRow("voice income") << "voice_income" << "success" << none << qint64(1200) << Icon::ExternalMic
                                      << "#ff34c759" << "+¥12.00" << true << false;
        // Without coins the cents are shown as yuan, with the sign ahead of the currency mark:
        // -50000 becomes "-¥500.00". This is the one row with a pending status, so the only one
        // that expects the badge.
        QTest::newRow("pending withdrawal") << "withdraw" << "pending" << none << qint64(-50000) << Icon::Bank
                                            << "primary" << "-¥500.00" << false << true;
        QTest::newRow("refund") << "refund" << "success" << none << qint64(0) << Icon::Undo << "#ffff9f0a"
                                << "+¥0.00" << false << false;
        // Types are matched with their case: "Recharge" is not "recharge" and gets the receipt
        // icon in the muted colour. The amount is still formatted as usual, 5 cents giving
        // "+¥0.05", and a failed status brings no pending badge.
        QTest::newRow("unknown") << "Recharge" << "failed" << none << qint64(5) << Icon::Receipt << "muted"
                                 << "+¥0.05" << true << false;
    }
    void billRows()
    {
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(QJsonValue, coins);
        QFETCH(qint64, cents);
        QFETCH(Icon, icon);
        QFETCH(QString, colour);
        QFETCH(QString, text);
        QFETCH(bool, green);
        QFETCH(bool, pending);
        PageFixture f;
        QJsonObject bill{{QStringLiteral("type"), type},
                         {QStringLiteral("title"), QStringLiteral("<b>一笔账单</b>")},
                         {QStringLiteral("subtitle"), QStringLiteral("备注")},
                         {QStringLiteral("amount_cents"), cents},
                         {QStringLiteral("status"), status},
                         {QStringLiteral("created_at"), QStringLiteral("2026-12-15T15:59:00Z")}};
        // Leaves the key out of the JSON for the rows without coins, so the page meets a bill that
        // lacks it.
        if (!coins.isUndefined())
            bill.insert(QStringLiteral("coin_delta"), coins);
        // Replaces alice's whole list, so that the only tile on the page belongs to this bill.
        f.state().walletBills[f.alice] = {bill};
        QVERIFY(f.open());
        const QList<TxTile *> tiles = f.page->transactionsSection()->tiles();
        QCOMPARE(tiles.size(), 1);
        TxTile *tile = tiles.first();
        // The table can only name the theme's colours, because its rows are built before any
        // fixture or container exists. The names are turned into the current scheme's colours
        // here; anything else is read as a literal colour.
        const ColorScheme &scheme = f.c().get(themeProvider).colors();
        const QColor expected = colour == QLatin1String("primary") ? scheme.primary
                                : colour == QLatin1String("muted") ? scheme.onSurfaceVariant
                                                                   : QColor(colour);
        QCOMPARE(tile->style(), (TxTile::Style{icon, expected}));
        QCOMPARE(tile->amountText(), text);
        QCOMPARE(tile->amountColor(), green ? QColor(0xFF34C759) : scheme.onSurface);
        QCOMPARE(tile->showsPendingBadge(), pending);
        QCOMPARE(tile->titleText(), QStringLiteral("<b>一笔账单</b>")); // drawn as plain text
        QCOMPARE(tile->subtitleText(), QStringLiteral("备注"));
        // The bill's time is UTC and the tile shows local time, so the expected text is built from
        // the converted time and holds in any zone: at UTC+8, 15:59 becomes 23:59. As
        // formatTxTime() also makes the expected text, this checks the conversion and the clock in
        // use, while billTimesOnTheTestClock() checks the wording.
        const QDateTime local = QDateTime(QDate(2026, 12, 15), QTime(15, 59), Qt::UTC).toLocalTime();
        QCOMPARE(tile->timeText(), formatTxTime(local, f.clock().now()));
    }

    void billTimesOnTheTestClock()
    {
        PageFixture f;
        // All the dates are derived from the test clock's now, so "yesterday" means the calendar
        // day before it, not the last 24 hours.
        const QDateTime now = f.clock().now();
        const QDateTime yesterday(now.date().addDays(-1), QTime(23, 59));
        const QDateTime earlier(now.date().addDays(-2), QTime(8, 5));
        // The service sends UTC, so the local times are converted before they go into the bills
        // and the page has to convert them back. At UTC+8, 23:59 travels as 15:59Z and must be
        // shown as 23:59 again.
        auto iso = [](const QDateTime &t) { return t.toUTC().toString(Qt::ISODate); };
        f.state().walletBills[f.alice] = {
            WalletFixture::bill("refund", "a", 1, {}, "success", iso(yesterday).toUtf8().constData()),
            WalletFixture::bill("refund", "b", 1, {}, "success", iso(earlier).toUtf8().constData()),
            WalletFixture::bill("refund", "c", 1, {}, "success", "garbage")};
        QVERIFY(f.open());
        const QList<TxTile *> tiles = f.page->transactionsSection()->tiles();
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles[0]->timeText(), QStringLiteral("昨天 23:59"));
        // Two days back there is no word for the day any more: the tile shows month and day, and
        // the hour keeps its leading zero.
        QCOMPARE(tiles[1]->timeText(), earlier.toString(QStringLiteral("MM-dd")) + QStringLiteral(" 08:05"));
        // A time that cannot be parsed is shown as the current moment. The comparison uses the now
        // read before the page was opened, so the test clock must still be in the same minute.
        QCOMPARE(tiles[2]->timeText(), QStringLiteral("今天 ") + now.toString(QStringLiteral("HH:mm")));
        // Dividers stand between tiles only, so three tiles have two.
        QCOMPARE(f.page->transactionsSection()->findChildren<QWidget *>(QStringLiteral("txDivider")).size(), 2);
    }

    void chipsRetryAndEmpty()
    {
        PageFixture f;
        QVERIFY(f.open());
        // A chip is looked up by the filter value it sets: nullopt for all bills, true for income,
        // false for expense.
        TransactionsSection *section = f.page->transactionsSection();
        QStringList labels;
        for (FilterChip *c : section->chips())
            labels << c->text();
        QCOMPARE(labels, (QStringList{"全部", "收入", "支出"}));
        QVERIFY(section->chip(std::nullopt)->isSelected());
        QVERIFY(section->chip(std::nullopt)->font().bold());
        QCOMPARE(section->shown(), TransactionsSection::Shown::List);
        QCOMPARE(section->tiles().size(), 4);

        // Expense: the bills refetch; one failure shows the retry button.
        f.server.script("GET", kBills, cannedAnswer(500, "{}", 1));
        // The failing answer has to be scripted before this click, because the click itself starts
        // the request. Its count of 1 lets it be used once, so the retry further down reaches the
        // fake's real bills.
        QTest::mouseClick(section->chip(false), Qt::LeftButton);
        QCOMPARE(f.filter().peek(), std::optional<bool>(false));
        QVERIFY(section->chip(false)->isSelected());
        QVERIFY(!section->chip(std::nullopt)->isSelected());
        QVERIFY(section->chip(false)->font().bold());
        // The old list gives way to the loading state at once; keeping it would show bills that do
        // not match the selected chip.
        QCOMPARE(section->shown(), TransactionsSection::Shown::Loading);
        QVERIFY(f.settles(f.bills()));
        QCOMPARE(section->shown(), TransactionsSection::Shown::Error);
        QVERIFY(section->retryButton()->isVisible());
        QCOMPARE(section->retryButton()->text(), QStringLiteral("加载失败，点击重试"));
        QTest::mouseClick(section->retryButton(), Qt::LeftButton);
        QCOMPARE(section->shown(), TransactionsSection::Shown::Loading);
        QVERIFY(f.settles(f.bills()));
        QCOMPARE(section->shown(), TransactionsSection::Shown::List);
        // Two of the four bills are expenses. Together with the query checked on the next line
        // this shows that the retry repeats the request with the filter still set, not the
        // unfiltered one.
        QCOMPARE(section->tiles().size(), 2);
        QCOMPARE(f.requests(kBills).last().queryValue(QStringLiteral("type")), QStringLiteral("expense"));

        // Nothing of a kind: the empty text.
        f.state().walletBills[f.alice].clear();
        // Changing the filter fetches again, which is how the page learns that the bills have been
        // cleared on the server.
        QTest::mouseClick(section->chip(true), Qt::LeftButton);
        QVERIFY(f.settles(f.bills()));
        QCOMPARE(section->shown(), TransactionsSection::Shown::Empty);
        QVERIFY(section->emptyLabel()->isVisible());
        QCOMPARE(section->emptyLabel()->text(), QStringLiteral("暂无账单记录"));
        QVERIFY(section->tiles().isEmpty());
    }

    void chainWalletCopyAndDetails()
    {
        PageFixture f;
        QVERIFY(f.open());
        ChainWalletSection *chain = f.page->chainWalletSection();
        // The label shortens the address to its first six and last four characters around an
        // ellipsis. Copying and address() must still give all 42: "0x" and 40 hex digits.
        QCOMPARE(chain->addressLabel()->text(), QStringLiteral("0x5a1b…4567"));
        QCOMPARE(chain->chainLabel()->text(), QStringLiteral("Quorvel 托管钱包 · 私钥由服务端加密保管"));
        QCOMPARE(chain->nftCountLabel()->text(), QStringLiteral("3 个"));
        // Checks the style hint and not a family name, so the result does not depend on which
        // fonts are installed.
        QVERIFY(chain->addressLabel()->font().styleHint() == QFont::Monospace);
        QVERIFY(chain->copyButton()->isEnabled());
        QCOMPARE(chain->copyButton()->toolTip(), QStringLiteral("复制地址"));
        // Emptied first, so that text left on the clipboard from earlier cannot make the
        // comparison pass.
        QApplication::clipboard()->clear();
        QTest::mouseClick(chain->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), WalletFixture::kAddress);
        QCOMPARE(QApplication::clipboard()->text().size(), 42);
        QTest::mouseClick(chain->detailsButton(), Qt::LeftButton);
        // The messages are compared as one list, so this also fixes their order and that each
        // click gave exactly one.
        QCOMPARE(f.snacks(), (QStringList{"链上地址已复制", "链上资产页即将上线"}));
        QCOMPARE(f.page->address(), std::optional<QString>(WalletFixture::kAddress));
    }

    void chainWalletWithoutAddress()
    {
        PageFixture f;
        f.state().walletAddresses.clear();
        // The :id in the pattern stands for the account's id in the path. The delay leaves time to
        // check what the section shows before the answer is in.
        f.server.script("GET", QStringLiteral("/zuno/wallet/:id/assets"), slowAnswer(300));
        QVERIFY(f.open(true, false));
        ChainWalletSection *chain = f.page->chainWalletSection();
        // While loading: no address, the chain's name and 0.
        QCOMPARE(chain->addressLabel()->text(), QStringLiteral("地址生成中…"));
        QCOMPARE(chain->chainLabel()->text(), QStringLiteral("Quorvel 托管钱包 · 私钥由服务端加密保管"));
        QCOMPARE(chain->nftCountLabel()->text(), QStringLiteral("0 个"));
        QVERIFY(!chain->copyButton()->isEnabled());
        QVERIFY(f.settles(f.chain()));
        QCOMPARE(chain->addressLabel()->text(), QStringLiteral("地址生成中…"));
        QVERIFY(!chain->copyButton()->isEnabled());
        // The NFT count does not depend on the address: it is filled in from the answer even
        // though the address is still absent and the copy button stays disabled.
        QCOMPARE(chain->nftCountLabel()->text(), QStringLiteral("3 个"));
        // Called directly because a disabled button ignores clicks. Without an address it must
        // neither report a copy nor show any other message.
        chain->copyAddress(); // nothing to copy
        QVERIFY(f.snacks().isEmpty());
    }

    void footerLinkOpensTheAgreement()
    {
        PageFixture f;
        QVERIFY(f.open());
        FooterNote *footer = f.page->footerNote();
        QStringList texts;
        for (QLabel *l : footer->findChildren<QLabel *>())
            texts << l->text();
        QCOMPARE(texts, (QStringList{"· 充值即视为同意《用户充值协议》，充值后云栖币不可提现。",
                                     "· 主播收益、提现需完成实名认证；未成年人禁止充值。"}));
        QCOMPARE(footer->agreementLink()->text(), QStringLiteral("  查看《用户充值协议》"));
        QTest::mouseClick(footer->agreementLink(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !f.launcher->launched.isEmpty(); }));
        // The link is built on the host of the service the client is using, so the expected
        // address is put together from the fake's own host name.
        QCOMPARE(f.launcher->launched.first(),
                 QUrl(QStringLiteral("https://") + f.server.namedHost() + QStringLiteral("/recharge/")));
        QVERIFY(f.snacks().isEmpty());
        // A link the system cannot open says so.
        f.launcher->answer = FakeUrlLauncher::Answer::Throws;
        QTest::mouseClick(footer->agreementLink(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !f.snacks().isEmpty(); }));
        // The launcher records a link before it fails, so the second attempt is counted as well.
        // That tells a failed launch from one that was never tried.
        QCOMPARE(f.launcher->launched.size(), 2);
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("无法打开链接")});
        f.env.fakeClock->advance(400);
        // A picture that cannot be saved fails the test, because save() returns false then.
        QVERIFY(f.window->grab().save(artifactsDir(QStringLiteral("links")) + QStringLiteral("/wallet_agreement.png")));
    }

    void rechargeSheet()
    {
        PageFixture f;
        QVERIFY(f.open());
        // Taken before the sheet opens and compared after confirming, so a request made by
        // opening, selecting or confirming would show up.
        const int before = f.server.requests().size();
        QTest::mouseClick(f.page->balanceCard()->rechargeButton(), Qt::LeftButton);
        RechargeSheet *sheet = f.sheet<RechargeSheet>();
        QVERIFY(sheet);
        QCOMPARE(IosSheet::of(sheet)->restingGeometry().height(), RechargeSheet::kHeight);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("rechargeTitle"))->text(), QStringLiteral("充值云栖币"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("rechargeLine"))->text(),
                 QStringLiteral("1 元 = 100 云栖币，用于应用内支持云栖币支付的商品或服务"));
        QStringList amounts, coins;
        for (RechargeTile *t : sheet->tiles()) {
            amounts << t->amountText();
            coins << t->coinText();
        }
        QCOMPARE(amounts, (QStringList{"¥6.00", "¥30.00", "¥68.00", "¥128.00", "¥328.00", "¥648.00"}));
        // At 100 coins to the yuan one coin equals one cent, so ¥6.00 is 600 cents and 600 coins.
        // The coin texts have to follow the amounts above in the same order.
        QCOMPARE(coins, (QStringList{"600 币", "3000 币", "6800 币", "12800 币", "32800 币", "64800 币"}));
        QCOMPARE(sheet->selectedCents(), 6800);
        QVERIFY(sheet->tiles()[2]->isSelected());
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("确认充值 ¥68.00"));
        QCOMPARE(sheet->confirmButton()->height(), 48);
        // Tiles are 1.55 times as wide as high. The tolerance allows for whole pixels: 124 by 80
        // is exactly 1.55, and 124 by 82 gives about 1.51 and still passes.
        QVERIFY(qAbs(sheet->tiles()[0]->width() / double(sheet->tiles()[0]->height()) - 1.55) < 0.05);

        QTest::mouseClick(sheet->tiles()[0], Qt::LeftButton);
        QCOMPARE(sheet->selectedCents(), 600);
        QVERIFY(!sheet->tiles()[2]->isSelected());
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("确认充值 ¥6.00"));
        QPointer<RechargeSheet> guard(sheet);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // Waits until the sheet is destroyed, not merely asked to close. Otherwise the search for
        // the reopened sheet below could find this one, with ¥6.00 still selected.
        QVERIFY(waitUntil([&] { return !guard; }));
        QCOMPARE(f.snacks(), QStringList{"已选择 ¥6.00，支付渠道接入中，敬请期待"});
        QCOMPARE(f.server.requests().size(), before); // nothing is paid

        // Opened again it starts at ¥68.00.
        QTest::mouseClick(f.page->quickActions()->rechargeEntry(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.sheet<RechargeSheet>() != nullptr; }));
        QCOMPARE(f.sheet<RechargeSheet>()->selectedCents(), 6800);
    }

    void withdrawSheetLeadsToRealname()
    {
        PageFixture f;
        QVERIFY(f.open());
        QTest::mouseClick(f.page->balanceCard()->withdrawButton(), Qt::LeftButton);
        WithdrawSheet *sheet = f.sheet<WithdrawSheet>();
        QVERIFY(sheet);
        QCOMPARE(IosSheet::of(sheet)->restingGeometry().height(), WithdrawSheet::kHeight);
        QCOMPARE(sheet->availableText(), QStringLiteral("可提现余额 ¥1,234.56"));
        QStringList texts;
        // Labels without text are left out, and the rest are searched by content, so the order of
        // the lines on the sheet is not fixed by this test.
        for (QLabel *l : sheet->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("提现需完成实名认证，且仅支持提现到本人支付宝/银行卡")));
        QVERIFY(texts.contains(QStringLiteral("· 单笔最低 ¥10.00，单日上限 ¥5,000.00")));
        QVERIFY(texts.contains(QStringLiteral("· 平台收取 0.6% 通道费，1-2 个工作日到账")));
        QCOMPARE(sheet->verifyButton()->text(), QStringLiteral("去完成实名认证"));
        QPointer<WithdrawSheet> guard(sheet);
        QTest::mouseClick(sheet->verifyButton(), Qt::LeftButton);
        // Both have to hold: the sheet is gone and the real-name page is on top. The depth of 2
        // then counts the wallet page and the new page, with nothing left in between.
        QVERIFY(waitUntil([&] { return !guard && qobject_cast<RealnamePage *>(f.nav().top()); }));
        QCOMPARE(f.nav().depth(), 2);
    }

    void withdrawBeforeTheBalanceHasLoaded()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        // The balance stays in its loading state for the whole test, so nothing here may wait for
        // it to settle; open() is therefore told not to. The sheet must open all the same and fall
        // back to zero.
        f.server.script("GET", kMe, slowAnswer(-1)); // never answers
        QVERIFY(f.open(false, false));
        QTest::mouseClick(f.page->quickActions()->withdrawEntry(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.sheet<WithdrawSheet>() != nullptr; }));
        QCOMPARE(f.sheet<WithdrawSheet>()->availableText(), QStringLiteral("可提现余额 ¥0.00"));
    }

    void pullOrF5Refreshes()
    {
        PageFixture f;
        QVERIFY(f.open());
        QCOMPARE(f.requests(kMe).size(), 1);
        // Changed on the server only, so the page can show 0.99 later just by fetching the balance
        // again. The delay scripted next keeps the refresh running while its state is checked.
        f.state().walletBalances[f.alice].insert(QStringLiteral("available_cents"), 99);
        f.server.script("GET", kMe, slowAnswer(200));

        f.wheelUp(); // one notch at the top is not yet a pull
        QVERIFY(!f.page->refreshing());
        f.wheelUp(-120); // scrolling down starts over
        // The notch down may have moved the content, so the bar is put back to the top before
        // pulling again. One notch then has to be too little once more, which shows that the
        // earlier one was forgotten; the second, 240 in all, starts the refresh.
        f.page->scrollArea()->verticalScrollBar()->setValue(0);
        f.wheelUp();
        QVERIFY(!f.page->refreshing());
        f.wheelUp();
        QVERIFY(f.page->refreshing());
        QVERIFY(f.page->refreshIndicator()->isVisible());
        QCOMPARE(f.page->refreshesStarted(), 1);
        // The loaded card stays while the refresh runs.
        QVERIFY(f.page->balanceCard()->isVisible());
        // 240 in a single event would be enough for a pull, so only the running refresh can be
        // what holds it back.
        f.wheelUp(240); // a pull while refreshing starts nothing more
        QCOMPARE(f.page->refreshesStarted(), 1);
        QVERIFY(waitUntil([&] { return !f.page->refreshing(); }));
        QVERIFY(!f.page->refreshIndicator()->isVisible());
        QCOMPARE(f.page->balanceCard()->availableText(), QStringLiteral("0.99"));
        // The counts below need the other two cells to have settled as well. One refresh fetches
        // balance, bills and chain assets once each, making two requests apiece with the first
        // load.
        QVERIFY(f.settles(f.bills()) && f.settles(f.chain()));
        QCOMPARE(f.requests(kMe).size(), 2);
        QCOMPARE(f.requests(kBills).size(), 2);
        QCOMPARE(f.requests(QStringLiteral("/zuno/wallet/") + f.alice + QStringLiteral("/assets")).size(), 2);

        f.page->setFocus();
        QTest::keyClick(f.page, Qt::Key_F5);
        QCOMPARE(f.page->refreshesStarted(), 2);
        QVERIFY(waitUntil([&] { return !f.page->refreshing(); }));
        QCOMPARE(f.requests(kMe).size(), 3);
    }

    // The cells belong to the container and not to the page, so a refresh must survive the page
    // that started it. The two balance requests at the end are the first load and the F5; a third
    // would mean that the new page fetched again instead of using the cell's value.
    void pageClosedWhileRefreshing()
    {
        PageFixture f;
        QVERIFY(f.open());
        f.server.script("GET", kMe, slowAnswer(200));
        QTest::keyClick(f.page, Qt::Key_F5);
        f.show(new QWidget); // the page goes
        QVERIFY(waitUntil([&] { return !f.page; }));
        QVERIFY(f.settles(f.balance())); // and the answer lands in the cell, for the next page
        auto *again = new WalletPage(f.c());
        f.show(again);
        QVERIFY(again->balanceCard()->isVisible());
        QCOMPARE(f.requests(kMe).size(), 2);
    }

    void entryCard()
    {
        PageFixture f;
        QVERIFY(f.signIn());
        // Fails once only, so that invalidating the cell later fetches the real balance.
        f.server.script("GET", kMe, cannedAnswer(500, "{}", 1));
        auto *card = new WalletEntryCard(f.c());
        f.show(card, {480, 300});
        QCOMPARE(card->summaryText(), WalletEntryCard::kLoading);
        QVERIFY(f.settles(f.balance()));
        // Spelled out here, where the check before used the constant, so a change of the
        // constant's text is noticed too.
        QCOMPARE(card->summaryText(), QStringLiteral("余额加载中…")); // also after an error
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("entryTitle"))->text(), QStringLiteral("钱包"));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("entryAction"))->text(), QStringLiteral("充值"));
        f.balance().invalidate();
        QVERIFY(f.settles(f.balance()));
        QCOMPARE(card->summaryText(), QStringLiteral("余额 ¥1,234.56 · 3280 云栖币"));

        // The click lands 20 pixels from the right edge at half height and is sent to the card
        // itself, so the card as a whole has to open the page.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 20, card->height() / 2));
        QVERIFY(waitUntil([&] { return qobject_cast<WalletPage *>(f.nav().top()) != nullptr; }));
        QCOMPARE(f.nav().depth(), 2);
        // The page shows the cells' values at once, without fetching them again.
        auto *page = qobject_cast<WalletPage *>(f.nav().top());
        QVERIFY(page->balanceCard()->isVisible());
    }
};

// The moc output is included after this because the class with Q_OBJECT is declared in a source
// file and not in a header.
ZUNO_TEST_MAIN(TestWalletPage)
#include "tst_wallet_page.moc"
