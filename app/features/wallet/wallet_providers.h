// The wallet's cells. The balance and the bills belong to the signed-in account:
// they fetch again when another account signs in and hold nothing while nobody
// is signed in. They keep their values when the page closes.
#pragma once

#include "features/wallet/wallet_repository.h"
#include "core/base/async_cell.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zuno {

using WalletRepositoryCell = Derived<std::shared_ptr<WalletRepository>>;
using WalletAccountCell = Derived<std::optional<QString>>;
using WalletTxFilterCell = Cell<std::optional<bool>>;

std::unique_ptr<WalletRepositoryCell> makeWalletRepositoryCell(ProviderContainer &c);
std::unique_ptr<WalletAccountCell> makeWalletAccountCell(ProviderContainer &c);
std::unique_ptr<AsyncCell<WalletBalance>> makeWalletBalanceCell(ProviderContainer &c);
std::unique_ptr<AsyncCell<QList<WalletTransaction>>> makeWalletTransactionsCell(ProviderContainer &c);
std::unique_ptr<AsyncCell<ChainWallet>> makeChainWalletCell(ProviderContainer &c);

// A repository of the current REST client (and the host it was built for).
inline const Provider<WalletRepositoryCell> walletRepositoryProvider{"walletRepositoryProvider",
                                                                     makeWalletRepositoryCell};

// The signed-in user's id, or none; changes only when the account does, so a
// profile or presence update refetches nothing.
inline const Provider<WalletAccountCell> walletAccountProvider{"walletAccountProvider", makeWalletAccountCell};

inline const Provider<AsyncCell<WalletBalance>> walletBalanceProvider{"walletBalanceProvider", makeWalletBalanceCell};

// The bill filter: none (all), true (income) or false (expense).
inline const Provider<WalletTxFilterCell> walletTxFilterProvider{
    "walletTxFilterProvider", [](ProviderContainer &) { return std::make_unique<WalletTxFilterCell>(std::nullopt); }};

inline const Provider<AsyncCell<QList<WalletTransaction>>> walletTransactionsProvider{"walletTransactionsProvider",
                                                                                     makeWalletTransactionsCell};

// The constant without user while nobody is signed in.
inline const Provider<AsyncCell<ChainWallet>> chainWalletProvider{"chainWalletProvider", makeChainWalletCell};

} // namespace zuno
