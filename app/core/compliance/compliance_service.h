// The user's consent to the user agreement and the privacy policy, asked once
// and remembered in SafeStorage under "compliance_agreed_v1".
#pragma once

#include "app_export.h"

#include <QString>

#include <QCoroTask>

namespace zuno {

class SafeStorage;

class ZUNO_APP_EXPORT ComplianceService {
public:
    static inline const QString kAgreedKey = QStringLiteral("compliance_agreed_v1");

    // True exactly when the stored text is "1". A value that cannot be read
    // counts as not agreed, so a storage error never skips the consent gate.
    static QCoro::Task<bool> isAgreed(SafeStorage &storage);
    // Stores "1"; throws the storage's error when it cannot be written.
    static QCoro::Task<> agree(SafeStorage &storage);
};

} // namespace zuno
