/*
 * Turns address-book phones into a name-sorted list of matched users, with the phone read back out
 * of each phone-account name. load() publishes a loading state, waits for the address book and
 * then for the server, adds unknown users to the shared user cache and publishes the result.
 * setMatched() builds the same sorted state from users it is handed.
 */
#include "state/contacts_match.h"

#include "core/platform_utils.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace zuno {

ContactsFriendsController::ContactsFriendsController(ProviderContainer &c) : c_(c) {}

void ContactsFriendsController::sortByName(QList<StoatUser> &users)
{
    std::stable_sort(users.begin(), users.end(), [](const StoatUser &a, const StoatUser &b) {
        return a.username().toLower() < b.username().toLower();
    });
}

std::optional<QString> ContactsFriendsController::phoneOfUsername(const QString &username)
{
    // The length test comes first, so at(0) is never reached on an empty name. "u01234567890"
    // gives "01234567890"; "u0123" or a letter among the digits gives none.
    if (username.size() != 12 || username.at(0) != QLatin1Char('u'))
        return std::nullopt;
    for (qsizetype i = 1; i < username.size(); ++i) {
        // An explicit range accepts ASCII digits only, whereas QChar::isDigit would also take
        // digits of other scripts.
        const char16_t ch = username.at(i).unicode();
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    }
    return username.mid(1);
}

QMap<QString, QString> ContactsFriendsController::phonesOf(const QList<StoatUser> &users)
{
    QMap<QString, QString> phones;
    for (const StoatUser &u : users)
        if (const auto phone = phoneOfUsername(u.username()))
            phones.insert(u.id(), *phone);
    return phones;
}

void ContactsFriendsController::setMatched(QList<StoatUser> users)
{
    sortByName(users);
    // Starting from a default state also clears the loading flag and any earlier error.
    ContactsFriendsState s;
    s.phones = phonesOf(users);
    s.matched = std::move(users);
    setState(std::move(s));
}

QCoro::Task<> ContactsFriendsController::load()
{
    if (state().loading)
        co_return;
    // The controller may be destroyed during either wait, so self is tested after each one, and in
    // the handler, before any member is used.
    QPointer<ContactsFriendsController> self(this);
    ContactsFriendsState running;
    running.loading = true;
    setState(running);

    ContactsFriendsState done;
    try {
        const QStringList phones = co_await readDeviceContactPhones(c_.plugins());
        if (!self)
            co_return;
        if (phones.isEmpty()) {
            setState(done);
            co_return;
        }
        auto client = c_.get(stoatClientProvider).peek();
        QList<StoatUser> users = co_await client->matchContacts(phones);
        if (!self)
            co_return;

        // Only users missing from both maps are added, so an entry already held is not overwritten
        // by the match result. The cache is set once, after the loop, and not at all when nothing
        // was new.
        auto &cache = c_.get(userCacheProvider);
        const UserMap &known = c_.get(usersProvider).peek();
        UserMap next = cache.peek();
        bool added = false;
        for (const StoatUser &u : users) {
            if (!known.contains(u.id()) && !next.contains(u.id())) {
                next.insert(u.id(), u);
                added = true;
            }
        }
        if (added)
            cache.set(std::move(next));

        sortByName(users);
        done.phones = phonesOf(users);
        done.matched = std::move(users);
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // Drops whatever was filled in before the exception, so a failure shows no partial
        // matches.
        done = ContactsFriendsState{};
        done.error = kMatchFailed;
    }
    setState(std::move(done));
}

} // namespace zuno
