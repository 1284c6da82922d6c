// Matching the phone numbers of the device's address book with the service's
// users. The desktop has no address book, so a matching there ends at once with
// no matches; the invite-contacts page hands in matches it fetched itself.
#pragma once

#include "core/models/stoat_user.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zuno {

struct ContactsFriendsState {
    QList<StoatUser> matched;       // sorted by user name, ignoring case
    QMap<QString, QString> phones;  // user id -> 11-digit phone, for phone-account names
    bool loading = false;
    std::optional<QString> error;   // the last failure's text
    bool operator==(const ContactsFriendsState &) const = default;
};

class ContactsFriendsController : public StateController<ContactsFriendsState> {
public:
    static inline const QString kMatchFailed = QStringLiteral("匹配失败，请稍后重试");

    explicit ContactsFriendsController(ProviderContainer &c);

    // Reads the address book and asks the matching service; does nothing while a
    // matching runs. Never throws: a failure ends in `error`.
    QCoro::Task<> load();
    // Matches found elsewhere; the user cache is not touched.
    void setMatched(QList<StoatUser> users);

    // By user name compared in lower case; equal names keep their order.
    static void sortByName(QList<StoatUser> &users);
    // "u" and exactly 11 digits: those digits.
    static std::optional<QString> phoneOfUsername(const QString &username);
    static QMap<QString, QString> phonesOf(const QList<StoatUser> &users);

private:
    ProviderContainer &c_;
};

inline const Provider<ContactsFriendsController> contactsFriendsProvider{
    "contactsFriendsProvider", [](ProviderContainer &c) { return std::make_unique<ContactsFriendsController>(c); }};

} // namespace zuno
