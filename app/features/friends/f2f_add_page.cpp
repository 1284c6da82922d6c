#include "features/friends/f2f_add_page.h"

#include "core/widgets/navigator.h"

#include <QVBoxLayout>

namespace zuno {

F2fAddPage::F2fAddPage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("F2fAddPage"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("面对面加好友"), QStringLiteral("f2fTitle")));
    col->addStretch(1);
}

} // namespace zuno
