// A fake service with two accounts and their wallets, an environment on the
// test clock pointing at it, and a window to show wallet pages in.
#pragma once

#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "features/wallet/wallet_providers.h"
#include "route_scripts.h"
#include "windowed_fixture.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

namespace zuno::test {

// The service is filled in the constructor and nobody is signed in yet, so a test can still change
// state() before it calls signIn().
struct WalletFixture : WindowedFixture {
    static inline const QString kAliceMail = QStringLiteral("alice@zuno.test");
    static inline const QString kBobMail = QStringLiteral("bob@zuno.test");
    static inline const QString kPassword = QStringLiteral("pw-Wallet-7");
    static inline const QString kAddress = QStringLiteral("0x5a1b2c3d4e5f60718293a4b5c6d7e8f901234567");

    WalletFixture() : WindowedFixture(true, {1100, 800})
    {
        auto &s = state();
        // addUser() returns the id that keys all the wallet tables below, so the accounts have to
        // be added first.
        alice = s.addUser(QStringLiteral("alice"), kPassword, kAliceMail);
        bob = s.addUser(QStringLiteral("bob"), kPassword, kBobMail);
        s.walletBalances.insert(alice, QJsonObject{{QStringLiteral("available_cents"), 123456},
                                                   {QStringLiteral("frozen_cents"), 500},
                                                   {QStringLiteral("zcoin"), 3280},
                                                   {QStringLiteral("total_income_cents"), 45600},
                                                   {QStringLiteral("refund_debt_coins"), 0}});
        // bob's balance leaves out the frozen, income and debt fields, and he gets no address or
        // NFT count, so signing in as him exercises a sparse wallet.
        s.walletBalances.insert(bob, QJsonObject{{QStringLiteral("available_cents"), 700}, {QStringLiteral("zcoin"), 1}});
        // These bills take bill()'s defaults, so all four are "success" and share one creation
        // time; a test that depends on dates or status must pass its own.
        s.walletBills.insert(alice, {bill("recharge", "充值", 6800, 6800), bill("gift_spend", "送礼", 0, -50),
                                     bill("voice_income", "语音收益", 1200), bill("withdraw", "提现", -50000)});
        s.walletBills.insert(bob, {bill("refund", "退款", 300)});
        s.walletAddresses.insert(alice, kAddress);
        s.walletNftCounts.insert(alice, 3);
    }
    ~WalletFixture()
    {
        // The order matters: the window goes first, while the container its pages were built with
        // is still there. Logging out then needs both the container and the service, and only
        // after that may the container go.
        window.reset();
        if (auth().state().session)
            await(auth().logout()); // closes the socket while the service is still there
        // The clients go with the container while the clock still exists: their
        // deleteLater and any frame already queued for the socket run now.
        env.resetContainer();
        drainEvents();
    }

    // Amounts are signed cents, negative for money going out: -50000 is a withdrawal of ¥500.00.
    // Coins are counted separately.
    static QJsonObject bill(const char *type, const char *title, qint64 cents, std::optional<qint64> coins = {},
                            const char *status = "success", const char *at = "2026-12-16T01:30:00Z")
    {
        // The title doubles as the id, so two bills in one list need different titles to have
        // different ids.
        QJsonObject o{{QStringLiteral("id"), QString::fromUtf8(title)},
                      {QStringLiteral("type"), QString::fromUtf8(type)},
                      {QStringLiteral("title"), QString::fromUtf8(title)},
                      {QStringLiteral("amount_cents"), cents},
                      {QStringLiteral("status"), QString::fromUtf8(status)},
                      {QStringLiteral("created_at"), QString::fromUtf8(at)}};
        // No coins and zero coins are different answers: the key is absent for the first and
        // present with 0 for the second.
        if (coins)
            o.insert(QStringLiteral("coin_delta"), *coins);
        return o;
    }

    FakeClock &clock() { return *env.fakeClock; }

    // Signs in and waits for the event socket, so no connect is left half-way.
    bool signIn(const QString &mail = kAliceMail)
    {
        // A failed login returns false at once without waiting for the socket. Both accounts share
        // kPassword, so the mail alone picks the user.
        return await(auth().login(server.namedHost(), mail, kPassword)) &&
               connected();
    }
    QString token()
    {
        const auto &s = auth().state().session;
        // Empty while signed out, so callers need no check of their own before reading it.
        return s ? s->token : QString();
    }

    // These look the cell up in the container on each call, so a test and the page it shows work
    // on the same cell.
    AsyncCell<WalletBalance> &balance() { return c().get(walletBalanceProvider); }
    AsyncCell<QList<WalletTransaction>> &bills() { return c().get(walletTransactionsProvider); }
    AsyncCell<ChainWallet> &chain() { return c().get(chainWalletProvider); }
    WalletTxFilterCell &filter() { return c().get(walletTxFilterProvider); }

    template<class T>
    static bool settles(AsyncCell<T> &cell)
    {
        // True as soon as the cell is not loading, whether it holds data or an error. peek() is
        // read afresh on each round of the wait.
        return waitUntil([&] { return !cell.peek().isLoading(); }, 10000);
    }

    QList<fake::FakeRequest> requests(const QString &path) const
    {
        // A copy of the GETs received so far whose path matches exactly, in the server's order.
        // Later requests don't appear in it, so call again after waiting.
        QList<fake::FakeRequest> out;
        for (const fake::FakeRequest &r : server.requests())
            if (r.method == "GET" && r.path == path)
                out << r;
        return out;
    }

    // The ids from addUser(), not the login names; they are the keys into the wallet tables of
    // state().
    QString alice, bob;
};

} // namespace zuno::test
