#include "features/wallet/wallet_page.h"

#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "state/auth_controller.h"
#include "state/provider_container.h"
#include "state/session_providers.h"
#include "state/signed_in_account.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zuno {

WalletPage::WalletPage(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("WalletPage"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("钱包"), QStringLiteral("walletTitle")));
    addressLabel_ = new QLabel(QStringLiteral("链上钱包加载中…"));
    addressLabel_->setObjectName(QStringLiteral("chainAddress"));
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setAlignment(Qt::AlignCenter);
    col->addWidget(addressLabel_);
    col->addStretch(1);
    detach(_loadAddress(), QStringLiteral("[wallet] address:"));
}

QCoro::Task<> WalletPage::_loadAddress()
{
    QPointer<WalletPage> self(this);
    std::optional<QString> address;
    // Any error, also one raised before the request goes out, means no address.
    try {
        const std::optional<QString> userId = signedInUserId(container_.get(authProvider).state());
        if (userId) {
            std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
            address = co_await client->fetchWalletAddress(*userId);
        }
    } catch (...) {
        address.reset();
    }
    if (!self)
        co_return;
    address_ = address;
    loaded_ = true;
    addressLabel_->setText(address ? QStringLiteral("链上钱包地址：") + *address : QStringLiteral("暂无链上钱包"));
}

} // namespace zuno
