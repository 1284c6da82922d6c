#include "features/wallet/wallet_page.h"

#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "state/auth_controller.h"
#include "state/provider_container.h"
#include "state/session_providers.h"
#include "state/signed_in_account.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

WalletPage::WalletPage(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("WalletPage"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("‹"));
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->popPage(this);
    });
    bar->addWidget(back);
    auto *title = new QLabel(QStringLiteral("钱包"));
    title->setObjectName(QStringLiteral("walletTitle"));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(title, 1);
    col->addLayout(bar);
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
