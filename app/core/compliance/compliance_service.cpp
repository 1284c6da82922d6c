/*
 * Reads and writes the consent flag as one text value in the SafeStorage that the caller passes
 * in, keeping no state of its own.
 */
#include "core/compliance/compliance_service.h"

#include "core/storage/safe_storage.h"

#include <QDebug>

namespace zuno {

QCoro::Task<bool> ComplianceService::isAgreed(SafeStorage &storage)
{
    try {
        const std::optional<QString> stored = co_await storage.read(kAgreedKey);
        // An empty optional never equals a string, so a missing entry gives false.
        co_return stored == QStringLiteral("1");
    } catch (const std::exception &e) {
        qWarning().noquote() << "[compliance] consent unreadable, asking again:" << e.what();
        co_return false;
    }
}

QCoro::Task<> ComplianceService::agree(SafeStorage &storage)
{
    co_await storage.write(kAgreedKey, QStringLiteral("1"));
}

} // namespace zuno
