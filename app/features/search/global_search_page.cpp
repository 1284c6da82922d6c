#include "features/search/global_search_page.h"

#include "core/widgets/navigator.h"
#include "core/widgets/ui_kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zuno {

GlobalSearchPage::GlobalSearchPage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GlobalSearchPage"));
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("搜索消息"), QStringLiteral("globalSearchTitle")));
    col->addStretch(1);
}

} // namespace zuno

#include "moc_global_search_page.cpp"
