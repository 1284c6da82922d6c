#include "core/models/ulid.h"

namespace zuno {

std::optional<QDateTime> ulidToDate(const QString &id)
{
    static constexpr char16_t kAlphabet[] = u"0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    if (id.size() < 10)
        return std::nullopt;
    // Ten base-32 digits are at most 2^50 - 1: no overflow.
    qint64 value = 0;
    for (qsizetype i = 0; i < 10; ++i) {
        const char16_t c = id.at(i).toUpper().unicode();
        qint64 position = -1;
        for (qint64 p = 0; p < 32; ++p) {
            if (kAlphabet[p] == c) {
                position = p;
                break;
            }
        }
        if (position < 0)
            return std::nullopt;
        value = value * 32 + position;
    }
    if (value < 1)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(value, Qt::LocalTime);
}

} // namespace zuno
