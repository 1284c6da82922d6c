/*
 * Fetches the balance, the transactions and the chain wallet over HTTP as coroutines. Requests
 * built here go through _get, which adds the base URL and the session token, and the body's JSON
 * shape is checked before records are made from it. fetchBalance and fetchTransactions let
 * failures out as exceptions, while fetchChainWallet turns them into missing parts of its result.
 */
#include "features/wallet/wallet_repository.h"

#include "core/api/stoat_client.h"
#include "core/models/json_read.h"
#include "core/platform/clock.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace zuno {

namespace {

// Valid JSON that is an array or a bare value fails here too. The field name in the error is empty
// because the body as a whole is meant.
QJsonObject requireObjectBody(const HttpResponse &response, const char *record)
{
    const QJsonDocument doc = response.json();
    if (!doc.isObject())
        throw JsonTypeError(QString::fromLatin1(record), QString(), QStringLiteral("an object"));
    return doc.object();
}

QueryList transactionsQuery(std::optional<bool> filter)
{
    // The optional is dereferenced only after the test for no value, so an absent filter gives
    // "all" and is not mistaken for false, which gives "expense".
    const QString type = !filter ? QStringLiteral("all") : *filter ? QStringLiteral("income") : QStringLiteral("expense");
    return {{QStringLiteral("type"), type}, {QStringLiteral("limit"), QString::number(WalletRepository::kTransactionLimit)}};
}

} // namespace

WalletRepository::WalletRepository(std::shared_ptr<StoatClient> client, InstanceConfig config, Clock &clock)
    : client_(std::move(client)), config_(std::move(config)), clock_(clock)
{
}

HeaderList WalletRepository::_authHeaders() const
{
    // Read anew for each request, so a token set after construction is picked up. Without a client
    // or a token the header is still sent, with an empty value.
    const QString token = client_ ? client_->sessionToken.value_or(QString()) : QString();
    return {{"X-Session-Token", token.toUtf8()}};
}

QCoro::Task<HttpResponse> WalletRepository::_get(QString path, QueryList query)
{
    HttpRequest request = HttpRequest::get(config_.zunoBase() + path, std::move(query));
    request.headers = _authHeaders();
    // The client stays alive while the request runs, whatever replaces it meanwhile.
    std::shared_ptr<StoatClient> client = client_;
    co_return co_await client->sendMain(std::move(request));
}

QCoro::Task<WalletBalance> WalletRepository::fetchBalance()
{
    const HttpResponse r = co_await _get(QStringLiteral("/wallet/me"));
    co_return WalletBalance::fromJson(requireObjectBody(r, "WalletBalance"));
}

QCoro::Task<QList<WalletTransaction>> WalletRepository::fetchTransactions(std::optional<bool> filter)
{
    const HttpResponse r = co_await _get(QStringLiteral("/wallet/transactions"), transactionsQuery(filter));
    const QJsonObject body = requireObjectBody(r, "WalletTransactions");
    const QJsonValue items = body.value(QLatin1String("items"));
    QList<WalletTransaction> out;
    // A missing "items" counts as an empty list; a JSON null there is not undefined and throws
    // below.
    if (items.isUndefined())
        co_return out;
    if (!items.isArray())
        throw JsonTypeError(QStringLiteral("WalletTransactions"), QStringLiteral("items"), QStringLiteral("a list"));
    // One time is taken for the whole list, so the rows are all parsed against the same moment.
    const QDateTime parsedAt = clock_.now();
    const QJsonArray list = items.toArray();
    out.reserve(list.size());
    for (const QJsonValue &item : list) {
        // One bad row rejects the whole answer; no partial list is returned.
        if (!item.isObject())
            throw JsonTypeError(QStringLiteral("WalletTransactions"), QStringLiteral("items[]"),
                                QStringLiteral("an object"));
        out.append(WalletTransaction::fromJson(item.toObject(), parsedAt));
    }
    co_return out;
}

// The address and the NFT count are asked for in turn, each in its own try block, so failing to
// get one does not stop the other.
QCoro::Task<ChainWallet> WalletRepository::fetchChainWallet(QString userId, std::function<bool()> stillWanted)
{
    ChainWallet wallet;
    std::shared_ptr<StoatClient> client = client_;
    try {
        wallet.address = co_await client->fetchWalletAddress(userId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[wallet] address:" << e.what();
        wallet.address.reset();
    } catch (...) {
        wallet.address.reset();
    }
    // An empty function counts as still wanted. When it says no, the address already read is
    // returned without a count.
    if (stillWanted && !stillWanted())
        co_return wallet;
    try {
        const HttpResponse r = co_await _get(QStringLiteral("/wallet/") + HttpClient::pathSegment(userId) +
                                             QStringLiteral("/assets"));
        const QJsonDocument doc = r.json();
        const QJsonValue count = doc.isObject() ? doc.object().value(QLatin1String("nft_count")) : QJsonValue();
        // Anything but a JSON number leaves nftCount at its initial value. A number with no exact
        // integer form goes through truncateToInt64 instead.
        if (count.isDouble())
            wallet.nftCount = jsonExactInteger(count).value_or(truncateToInt64(count.toDouble()));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[wallet] assets:" << e.what();
    } catch (...) {
    }
    co_return wallet;
}

} // namespace zuno
