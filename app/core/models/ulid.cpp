/*
 * Reads an id's creation time from its first ten characters: ulidToMSecs decodes them through a
 * table built at compile time, and ulidToDate turns its result into local time.
 */
#include "core/models/ulid.h"

#include <array>

namespace zuno {

std::optional<QDateTime> ulidToDate(const QString &id)
{
    if (const auto ms = ulidToMSecs(id))
        return QDateTime::fromMSecsSinceEpoch(*ms, Qt::LocalTime);
    return std::nullopt;
}

std::optional<qint64> ulidToMSecs(QStringView id)
{
    // Crockford's alphabet, either case; -1 for anything else.
    static constexpr auto kDigit = [] {
        std::array<qint8, 128> t{};
        t.fill(-1);
        constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
        for (qint8 p = 0; p < 32; ++p) {
            t[static_cast<unsigned char>(kAlphabet[p])] = p;
            if (kAlphabet[p] >= 'A')
                t[static_cast<unsigned char>(kAlphabet[p] - 'A' + 'a')] = p;
        }
        return t;
    }();
    if (id.size() < 10)
        return std::nullopt;
    // Ten base-32 digits are at most 2^50 - 1: no overflow.
    qint64 value = 0;
    for (qsizetype i = 0; i < 10; ++i) {
        const char16_t c = id.at(i).unicode();
        // The bound is tested first, because a char16_t can lie far beyond the table's 128
        // entries.
        const qint8 digit = c < kDigit.size() ? kDigit[c] : qint8(-1);
        if (digit < 0)
            return std::nullopt;
        // The first digit weighs most: eight zeros followed by "1A" give 1 * 32 + 10 = 42.
        value = value * 32 + digit;
    }
    if (value < 1)
        return std::nullopt;
    return value;
}

} // namespace zuno
