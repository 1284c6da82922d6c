// The wallet repository and its cells against the fake service over HTTPS: what
// is sent, what is read, the errors, the filter, the signed-in account, a late
// older answer, the session's end on a 401 and the chain wallet's fallbacks.
#include "core/api/http_error.h"
#include "core/api/stoat_client.h"
#include "core/models/json_read.h"
#include "test_main.h"
#include "wallet_fixture.h"

using namespace zuno;
using namespace zuno::test;

namespace {
// Drives the wallet cells end to end: watching a cell makes the repository send its requests to
// the scripted fake service, settles() waits for the outcome, and peek() reads it as idle,
// loading, value or error. The requests the server recorded then show what was sent and how often.
// Each test builds its own WalletFixture, so scripts, session and request counts do not carry
// over. Order matters within a test: sign in first, then script the answer, then watch, because
// the fetch starts with the watch and uses the script in place at that time.
const QString kMe = QStringLiteral("/zuno/wallet/me");
const QString kBills = QStringLiteral("/zuno/wallet/transactions");

// Limits a scripted answer to one request, so that the next request to the same route gets the
// fixture's normal answer.
fake::RouteScript once(fake::RouteScript s)
{
    s.times = 1;
    return s;
}
} // namespace

class TestWalletRepository : public QObject {
    Q_OBJECT
private slots:
    void cellsFetchWithTheSessionHeader()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        // A watch lasts as long as the object it returns, so the result has to be kept in a local.
        // The callback is empty because the test reads the cells through peek().
        auto sb = f.balance().watch([](const auto &) {});
        auto st = f.bills().watch([](const auto &) {});
        auto sc = f.chain().watch([](const auto &) {});
        QVERIFY(f.settles(f.balance()) && f.settles(f.bills()) && f.settles(f.chain()));

        const WalletBalance b = *f.balance().peek().value;
        QCOMPARE(b.availableCents, 123456);
        QCOMPARE(b.zcoin, 3280);
        QCOMPARE(f.bills().peek().value->size(), 4);
        QCOMPARE(f.bills().peek().value->at(1).coinDelta, std::optional<qint64>(-50));
        QCOMPARE(f.chain().peek().value->address, std::optional<QString>(WalletFixture::kAddress));
        QCOMPARE(f.chain().peek().value->nftCount, 3);

        const QString token = f.token();
        QVERIFY(!token.isEmpty());
        // The chain cell needs two requests, one for the address and one for the assets, so three
        // cells lead to four paths.
        const QString assets = QStringLiteral("/zuno/wallet/") + f.alice + QStringLiteral("/assets");
        for (const QString &path : {kMe, kBills, QStringLiteral("/zuno/wallet/") + f.alice, assets}) {
            const auto sent = f.requests(path);
            QVERIFY2(sent.size() == 1, qPrintable(path));
            QCOMPARE(QString::fromUtf8(sent.first().header("X-Session-Token")), token);
            QCOMPARE(sent.first().host, QStringLiteral("zuno.test"));
        }
        // Compared as an ordered list: with no filter set, type=all comes first and limit=20
        // second.
        const fake::FakeRequest bills = f.requests(kBills).first();
        QCOMPARE(bills.query, (QList<QPair<QString, QString>>{{QStringLiteral("type"), QStringLiteral("all")},
                                                              {QStringLiteral("limit"), QStringLiteral("20")}}));
        // Values stay after the page's watchers go, and reading them fetches nothing new.
        sb.reset();
        st.reset();
        sc.reset();
        QVERIFY(f.balance().peek().hasValue());
        QCOMPARE(f.requests(kMe).size(), 1);
    }

    void filterSwitchRefetchesEveryTime()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        auto sub = f.bills().watch([](const auto &) {});
        QVERIFY(f.settles(f.bills()));
        // The initial fetch is "all", and these four switches make five requests. The last one
        // returns to a kind already fetched and must still go to the server, so answers are not
        // cached per filter.
        const QList<std::optional<bool>> switches{true, false, std::nullopt, true};
        for (const std::optional<bool> &kind : switches) {
            f.filter().set(kind);
            // Loading has to show as soon as set() returns, before the event loop runs again.
            QVERIFY(f.bills().peek().isLoading());
            QVERIFY(!f.bills().peek().hasValue()); // bills of another kind are not shown meanwhile
            QVERIFY(f.settles(f.bills()));
        }
        QStringList types;
        for (const auto &r : f.requests(kBills))
            types << r.queryValue(QStringLiteral("type"));
        QCOMPARE(types, (QStringList{"all", "income", "expense", "all", "income"}));
        // income: what a bill moves is above 0.
        QStringList titles;
        for (const WalletTransaction &t : *f.bills().peek().value)
            titles << t.title;
        QCOMPARE(titles, (QStringList{"充值", "语音收益"}));
    }

    void lateOlderAnswerIsDropped()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        f.server.script("GET", kBills, once(slowAnswer(400)));
        auto sub = f.bills().watch([](const auto &) {});
        // The first request must have reached the server before the filter changes. Otherwise it
        // might never be sent, or the second request might take the slow answer, and no late
        // answer would be left to drop.
        QVERIFY(waitUntil([&] { return f.requests(kBills).size() == 1; }));
        f.filter().set(false); // while "all" is still on its way
        QVERIFY(f.settles(f.bills()));
        QCOMPARE(f.bills().peek().value->size(), 2);
        // Longer than the 400 ms delay, so the old answer has had time to do its damage before the
        // checks.
        QTest::qWait(600); // the "all" answer arrives now
        QCOMPARE(f.requests(kBills).size(), 2);
        QVERIFY(!f.bills().peek().isLoading());
        QStringList titles;
        for (const WalletTransaction &t : *f.bills().peek().value)
            titles << t.title;
        // Still the two expenses. Had the older answer won, the list would hold all four bills.
        QCOMPARE(titles, (QStringList{"送礼", "提现"}));
    }

    void anotherAccountRefetchesAndSignedOutHoldsNothing()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        auto sb = f.balance().watch([](const auto &) {});
        auto st = f.bills().watch([](const auto &) {});
        auto sc = f.chain().watch([](const auto &) {});
        // The bills are not waited for, so their request may still be under way at logout; the
        // cell must end up idle either way.
        QVERIFY(f.settles(f.balance()) && f.settles(f.chain()));
        QCOMPARE(f.balance().peek().value->availableCents, 123456);

        await(f.auth().logout());
        QVERIFY(f.balance().peek().isIdle());
        QVERIFY(f.bills().peek().isIdle());
        // Unlike the other two cells, the chain cell holds a value when signed out: a wallet
        // without an address.
        QCOMPARE(f.chain().peek(), AsyncValue<ChainWallet>::data(ChainWallet::withoutUser()));
        // Counted after logout, so that the comparison below covers just the fetch caused by the
        // second sign-in.
        const int before = f.requests(kMe).size();

        QVERIFY(f.signIn(WalletFixture::kBobMail));
        QVERIFY(f.settles(f.balance()) && f.settles(f.bills()) && f.settles(f.chain()));
        QCOMPARE(f.balance().peek().value->availableCents, 700);
        QCOMPARE(f.bills().peek().value->size(), 1);
        QVERIFY(!f.chain().peek().value->hasAddress());
        QCOMPARE(f.requests(kMe).size(), before + 1);
        // The second account's request must carry its own token, not one remembered from the first
        // session.
        QCOMPARE(QString::fromUtf8(f.requests(kMe).last().header("X-Session-Token")), f.token());
    }

    void profileUpdatesFetchNothing()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        auto sb = f.balance().watch([](const auto &) {});
        QVERIFY(f.settles(f.balance()));
        // Another AuthState for the same account (a busy flag) is not another user.
        AuthController &auth = f.auth();
        auth.clearJustLoggedInByPhone();
        f.c().get(authProvider).stateCell().set(auth.state().copyWith(true));
        // Gives a refetch queued on the event loop the chance to run; counting at once could pass
        // before it was sent.
        drainEvents();
        QCOMPARE(f.requests(kMe).size(), 1);
    }

    void unauthorizedEndsTheSession()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        f.server.script("GET", kMe, cannedAnswer(401, R"({"detail":"未登录或登录已过期"})"));
        auto sb = f.balance().watch([](const auto &) {});
        // The session ends some time after the answer arrives, so the state is polled for up to 10
        // seconds.
        QVERIFY(waitUntil([&] { return !f.auth().state().session; }, 10000));
        QVERIFY(f.balance().peek().isIdle()); // and nothing of the old account remains
    }

    void balanceAndBillErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("httpError"); // else a JsonTypeError
        QTest::newRow("balance 500") << kMe << 500 << QByteArray(R"({"detail":"x"})") << true;
        QTest::newRow("balance not an object") << kMe << 200 << QByteArray("[1]") << false;
        QTest::newRow("balance field not a number") << kMe << 200 << QByteArray(R"({"zcoin":"9"})") << false;
        // The body is empty and could not be parsed, yet the result is an HttpError: the status is
        // judged before the body.
        QTest::newRow("bills 503") << kBills << 503 << QByteArray() << true;
        // A null body is an error, although a null field inside the balance object counts as 0.
        QTest::newRow("bills not an object") << kBills << 200 << QByteArray("null") << false;
        QTest::newRow("items not a list") << kBills << 200 << QByteArray(R"({"items":{}})") << false;
        // One bad entry fails the whole list, even though the {} before it would parse to a
        // transaction of defaults.
        QTest::newRow("item not an object") << kBills << 200 << QByteArray(R"({"items":[{},3]})") << false;
        QTest::newRow("amount not a number") << kBills << 200 << QByteArray(R"({"items":[{"amount_cents":"1"}]})")
                                             << false;
    }
    void balanceAndBillErrors()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, httpError);
        WalletFixture f;
        QVERIFY(f.signIn());
        // The final 1 limits the fault to one request, which lets the refetch after the
        // invalidation succeed.
        f.server.script("GET", path, cannedAnswer(status, body, 1));
        const bool balance = path == kMe;
        auto sb = f.balance().watch([](const auto &) {});
        auto st = f.bills().watch([](const auto &) {});
        QVERIFY(f.settles(f.balance()) && f.settles(f.bills()));
        // The cell keeps the exception itself, so its type can be told apart only by throwing it
        // again. The two flags then prove that the expected handler ran and not the other.
        const std::exception_ptr error = balance ? f.balance().peek().error : f.bills().peek().error;
        QVERIFY(error);
        QVERIFY(balance ? !f.balance().peek().hasValue() : !f.bills().peek().hasValue());
        bool sawHttp = false, sawType = false;
        try {
            std::rethrow_exception(error);
        } catch (const HttpError &e) {
            sawHttp = true;
            QCOMPARE(e.status(), status);
        } catch (const JsonTypeError &) {
            sawType = true;
        }
        QCOMPARE(sawHttp, httpError);
        QCOMPARE(sawType, !httpError);
        // The other cell is not touched, and an invalidation fetches again.
        QVERIFY(balance ? f.bills().peek().hasValue() : f.balance().peek().hasValue());
        (balance ? static_cast<void>(f.balance().invalidate()) : f.bills().invalidate());
        QVERIFY(f.settles(f.balance()) && f.settles(f.bills()));
        QVERIFY(f.balance().peek().hasValue() && f.bills().peek().hasValue());
        QVERIFY(f.auth().state().session); // only a 401 ends the session
    }

    void chainWalletNeverFails_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status"); // -1: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasAddress");
        QTest::addColumn<qint64>("nfts");
        // An empty route with status 0 scripts nothing and shows the normal answers the other rows
        // depart from.
        QTest::newRow("both fine") << QString() << 0 << QByteArray() << true << qint64(3);
        // The two requests fail independently: a lost address leaves the count at 3, and in the
        // assets rows a lost count leaves the address.
        QTest::newRow("address 500") << QStringLiteral("/zuno/wallet/:id") << 500 << QByteArray("{}") << false
                                     << qint64(3);
        QTest::newRow("address of the wrong type") << QStringLiteral("/zuno/wallet/:id") << 200
                                                   << QByteArray(R"({"address":5})") << false << qint64(3);
        QTest::newRow("address dropped") << QStringLiteral("/zuno/wallet/:id") << -1 << QByteArray() << false
                                         << qint64(3);
        QTest::newRow("assets 500") << QStringLiteral("/zuno/wallet/:id/assets") << 500 << QByteArray("{}") << true
                                    << qint64(0);
        QTest::newRow("assets not an object") << QStringLiteral("/zuno/wallet/:id/assets") << 200 << QByteArray("[]")
                                              << true << qint64(0);
        // Text is not converted, so "7" falls back to 0, while the number 7.9 in the next row is
        // cut to 7.
        QTest::newRow("count not a number") << QStringLiteral("/zuno/wallet/:id/assets") << 200
                                            << QByteArray(R"({"nft_count":"7"})") << true << qint64(0);
        QTest::newRow("count truncated") << QStringLiteral("/zuno/wallet/:id/assets") << 200
                                         << QByteArray(R"({"nft_count":7.9})") << true << qint64(7);
        QTest::newRow("count absent") << QStringLiteral("/zuno/wallet/:id/assets") << 200 << QByteArray("{}") << true
                                      << qint64(0);
    }
    void chainWalletNeverFails()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hasAddress);
        QFETCH(qint64, nfts);
        WalletFixture f;
        QVERIFY(f.signIn());
        // The drop has to hit the retry as well. After a single drop the retry would fetch the
        // address, and the row expects none.
        if (status < 0)
            f.server.script("GET", route, droppedAnswer(-1)); // the network layer retries a dropped GET once
        else if (status > 0)
            f.server.script("GET", route, cannedAnswer(status, body, 1));
        auto sc = f.chain().watch([](const auto &) {});
        QVERIFY(f.settles(f.chain()));
        QVERIFY(f.chain().peek().hasValue());
        const ChainWallet w = *f.chain().peek().value;
        QCOMPARE(w.hasAddress(), hasAddress);
        QCOMPARE(w.nftCount, nfts);
        QCOMPARE(w.chain, QStringLiteral("Quorvel"));
    }

    void userIdIsOneEncodedSegment()
    {
        WalletFixture f;
        QVERIFY(f.signIn());
        const std::shared_ptr<WalletRepository> repo = f.c().get(walletRepositoryProvider).peek();
        QCOMPARE(repo->_authHeaders(), (HeaderList{{"X-Session-Token", f.token().toUtf8()}}));
        // Sent raw, the slash and dots of this id would lead to another path. Encoded as one
        // segment, the slash becomes %2F and the space %20, while the dots stay as they are.
        const ChainWallet w = await(repo->fetchChainWallet(QStringLiteral("../me x")));
        QVERIFY(!w.hasAddress());
        QCOMPARE(w.nftCount, 0);
        // Guards the loop below, which would pass without checking anything if no assets request
        // had been sent.
        bool sawAssets = false;
        for (const fake::FakeRequest &r : f.server.requests())
            if (r.rawPath.endsWith("/assets")) {
                sawAssets = true;
                QCOMPARE(r.rawPath, QByteArray("/zuno/wallet/..%2Fme%20x/assets"));
            }
        QVERIFY(sawAssets);
        // Without a session the header goes empty.
        await(f.auth().logout());
        // The header is still sent, with an empty value, instead of being left out.
        QCOMPARE(f.c().get(walletRepositoryProvider).peek()->_authHeaders(), (HeaderList{{"X-Session-Token", ""}}));
    }

    void newHostGivesANewRepository()
    {
        WalletFixture f;
        auto &repo = f.c().get(walletRepositoryProvider);
        // Holding the first repository keeps its memory in use, so the new one cannot get the same
        // address and the pointer comparison below is reliable. No sign-in is needed because
        // nothing is fetched.
        const std::shared_ptr<WalletRepository> first = repo.peek();
        QCOMPARE(first->config().host(), f.server.namedHost());
        f.c().get(instanceConfigProvider).set(InstanceConfig(QStringLiteral("other.test")));
        QVERIFY(repo.peek() != first);
        QCOMPARE(repo.peek()->config().host(), QStringLiteral("other.test"));
        // The new repository must share the client that the provider now holds, not keep the one
        // made for the old host.
        QCOMPARE(repo.peek()->client(), f.c().get(stoatClientProvider).peek());
    }
};

ZUNO_TEST_MAIN(TestWalletRepository)
#include "tst_wallet_repository.moc"
