#include "features/home/profile_tab.h"

#include <QVBoxLayout>

namespace zuno {

ProfileTab::ProfileTab(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileTab"));
    new QVBoxLayout(this);
}

} // namespace zuno

#include "moc_profile_tab.cpp"
