/*
 * Defines how each wallet cell gets its value. The repository cell follows the REST client and the
 * account cell reduces the sign-in state to a user id; the balance, bills and chain wallet cells
 * read both and describe the fetch to run. Inside the lambdas the cells are read anew on each run,
 * so a rerun picks up the present client, account and filter.
 */
#include "features/wallet/wallet_providers.h"

#include "core/api/stoat_client.h"
#include "state/auth_controller.h"
#include "state/session_providers.h"
#include "state/signed_in_account.h"

namespace zuno {

std::unique_ptr<WalletRepositoryCell> makeWalletRepositoryCell(ProviderContainer &c)
{
    // The client is built from the host, so it changes whenever the host does;
    // reading only the client keeps one host change to one new repository.
    auto *client = &c.get(stoatClientProvider);
    Clock *clock = &c.clock();
    return std::make_unique<WalletRepositoryCell>([client, clock] {
        // Taken once, so the repository's client and its configuration come from the same object.
        const std::shared_ptr<StoatClient> current = client->get();
        return std::make_shared<WalletRepository>(current, current->config(), *clock);
    });
}

std::unique_ptr<WalletAccountCell> makeWalletAccountCell(ProviderContainer &c)
{
    auto *auth = &c.get(authProvider).stateCell();
    // Reduces the whole auth state to the id, so changes elsewhere in that state leave this cell's
    // value equal.
    return std::make_unique<WalletAccountCell>([auth] { return signedInUserId(auth->get()); });
}

std::unique_ptr<AsyncCell<WalletBalance>> makeWalletBalanceCell(ProviderContainer &c)
{
    auto *repository = &c.get(walletRepositoryProvider);
    auto *account = &c.get(walletAccountProvider);
    return std::make_unique<AsyncCell<WalletBalance>>([repository, account] {
        // Read before the account check, so the repository is consulted even on a run that ends
        // without a fetch.
        const std::shared_ptr<WalletRepository> repo = repository->get();
        if (!account->get())
            return AsyncSource<WalletBalance>::none();
        // The fetch holds its own shared pointer, so the repository outlives a replacement in the
        // cell while the fetch function exists.
        return AsyncSource<WalletBalance>::from(
            std::function<QCoro::Task<WalletBalance>()>([repo] { return repo->fetchBalance(); }));
    });
}

std::unique_ptr<AsyncCell<QList<WalletTransaction>>> makeWalletTransactionsCell(ProviderContainer &c)
{
    auto *repository = &c.get(walletRepositoryProvider);
    auto *account = &c.get(walletAccountProvider);
    auto *filter = &c.get(walletTxFilterProvider);
    return std::make_unique<AsyncCell<QList<WalletTransaction>>>([repository, account, filter] {
        const std::shared_ptr<WalletRepository> repo = repository->get();
        // The filter is copied into the fetch; a later change cannot alter a request already
        // described, only the next one.
        const std::optional<bool> kind = filter->get();
        if (!account->get())
            return AsyncSource<QList<WalletTransaction>>::none();
        return AsyncSource<QList<WalletTransaction>>::from(std::function<QCoro::Task<QList<WalletTransaction>>()>(
            [repo, kind] { return repo->fetchTransactions(kind); }));
    });
}

std::unique_ptr<AsyncCell<ChainWallet>> makeChainWalletCell(ProviderContainer &c)
{
    auto *repository = &c.get(walletRepositoryProvider);
    auto *account = &c.get(walletAccountProvider);
    return std::make_unique<AsyncCell<ChainWallet>>([repository, account] {
        const std::shared_ptr<WalletRepository> repo = repository->get();
        const std::optional<QString> userId = account->get();
        // Signed out is a finished value here, not an empty source, so readers get a wallet
        // without an address instead of waiting.
        if (!userId)
            return AsyncSource<ChainWallet>::of(ChainWallet::withoutUser());
        return AsyncSource<ChainWallet>::from(std::function<QCoro::Task<ChainWallet>(AsyncTicket)>(
            [repo, id = *userId](AsyncTicket ticket) {
                // The ticket becomes a plain callback, so the repository can ask during its work
                // whether the result is still wanted without knowing about cells.
                return repo->fetchChainWallet(id, [ticket] { return ticket.stillWanted(); });
            }));
    });
}

} // namespace zuno
