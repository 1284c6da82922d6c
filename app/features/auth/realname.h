// Real-name verification without the page: the identity-card number rules
// (GB 11643: format, a real birth date, the ISO 7064 MOD 11-2 check character,
// adulthood) and the stored result.
//
// The result belongs to the account that verified: besides the masked name and
// the flag it records that user's id, and any other account counts as not
// verified. Neither the full name nor the number is ever stored or logged.
#pragma once

#include "app_export.h"

#include <QDate>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zuno {

class SafeStorage;

struct ZUNO_APP_EXPORT IdCard {
    // Both trim and upper-case the text first; `today` is the local date.
    static bool valid(const QString &text, const QDate &today);
    // Whole years of age on `today`, or none when the number is not valid.
    static std::optional<int> age(const QString &text, const QDate &today);
    // The eighteenth character that the first seventeen digits call for.
    static QChar checkCharacter(QStringView first17);
};

struct ZUNO_APP_EXPORT RealnameStore {
    static inline const QString kVerifiedKey = QStringLiteral("realname_verified");
    static inline const QString kMaskedNameKey = QStringLiteral("realname_name_masked");
    static inline const QString kUserKey = QStringLiteral("realname_user_id");

    // The first character and one "*" for each further one, counted in code
    // points so that a character outside the basic plane stays whole.
    static QString mask(const QString &name);
    // Writes the masked name, the user's id, then the flag. A write that fails
    // reaches the caller.
    static QCoro::Task<> save(SafeStorage &storage, QString userId, QString name);
    // The masked name when `userId` verified on this device, else none.
    static QCoro::Task<std::optional<QString>> verifiedName(SafeStorage &storage, QString userId);
};

} // namespace zuno
