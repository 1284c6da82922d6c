// Stand-in for the read-only wallet page until the wallet lands: its title and
// the signed-in user's chain wallet address, when there is one.
#pragma once

#include "app_export.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT WalletPage : public QWidget {
    Q_OBJECT
public:
    explicit WalletPage(ProviderContainer &container, QWidget *parent = nullptr);
    bool addressLoaded() const { return loaded_; }
    const std::optional<QString> &address() const { return address_; }

private:
    QCoro::Task<> _loadAddress();

    ProviderContainer &container_;
    QLabel *addressLabel_ = nullptr;
    std::optional<QString> address_;
    bool loaded_ = false;
};

} // namespace zuno
