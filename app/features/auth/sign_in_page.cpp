#include "features/auth/sign_in_page.h"

#include "state/provider_container.h"

namespace zuno {

SignInPage::SignInPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , container_(container)
{
    setObjectName(QStringLiteral("SignInPage"));
}

SignInPage::~SignInPage() = default;

} // namespace zuno
