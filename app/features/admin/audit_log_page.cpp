#include "features/admin/audit_log_page.h"

#include "core/widgets/navigator.h"

#include <QVBoxLayout>

namespace zuno {

AuditLogPage::AuditLogPage(ProviderContainer &, const QString &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuditLogPage"));
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("审计日志"), QStringLiteral("auditLogTitle")));
    col->addStretch(1);
}

} // namespace zuno

#include "moc_audit_log_page.cpp"
