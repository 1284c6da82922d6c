// Reads the wallet from the maker's API through the REST client's main HTTP
// client, so its time-outs and its session-expiry hook apply. Read-only: no
// payment, transfer or withdrawal is ever sent.
#pragma once

#include "app_export.h"
#include "config/instance_config.h"
#include "core/api/http_client.h"
#include "features/wallet/wallet_records.h"

#include <QList>

#include <QCoroTask>

#include <functional>

#include <memory>
#include <optional>

namespace zuno {

class Clock;
class StoatClient;

class ZUNO_APP_EXPORT WalletRepository {
public:
    static constexpr int kTransactionLimit = 20;

    WalletRepository(std::shared_ptr<StoatClient> client, InstanceConfig config, Clock &clock);

    const std::shared_ptr<StoatClient> &client() const { return client_; }
    const InstanceConfig &config() const { return config_; }

    // "X-Session-Token": the client's token at the time, "" without one.
    HeaderList _authHeaders() const;

    // Every failure reaches the caller: the HTTP layer's, and JsonTypeError for
    // an answer of the wrong shape.
    QCoro::Task<WalletBalance> fetchBalance();
    // filter: none for all bills, true for income, false for expense.
    QCoro::Task<QList<WalletTransaction>> fetchTransactions(std::optional<bool> filter);
    // Never fails: no address and 0 NFTs stand in for what could not be read.
    // The assets are not asked for once `stillWanted` says the answer is of no use.
    QCoro::Task<ChainWallet> fetchChainWallet(QString userId, std::function<bool()> stillWanted = {});

private:
    QCoro::Task<HttpResponse> _get(QString path, QueryList query = {});

    std::shared_ptr<StoatClient> client_;
    InstanceConfig config_;
    Clock &clock_;
};

} // namespace zuno
