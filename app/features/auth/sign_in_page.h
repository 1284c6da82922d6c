// The sign-in page: QR sign-in, SMS code and password.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT SignInPage : public QWidget {
    Q_OBJECT
public:
    explicit SignInPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~SignInPage() override;

private:
    ProviderContainer &container_;
};

} // namespace zuno
