#include "features/spaces/create_space_page.h"

#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"

#include <QVBoxLayout>

namespace zuno {

CreateSpacePage::CreateSpacePage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CreateSpacePage"));
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("创建或加入空间"), QStringLiteral("createSpaceTitle")));
    col->addStretch(1);
}

void showCreateSpaceDialog(QWidget *context, ProviderContainer &)
{
    showSnackBar(context, QStringLiteral("该功能即将开放"));
}

} // namespace zuno

#include "moc_create_space_page.cpp"
