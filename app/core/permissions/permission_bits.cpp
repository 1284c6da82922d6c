/*
 * Converts permission values between text or JSON and a 64-bit mask. A JSON number is handled in
 * parseValue and other JSON goes on as text to parseText, which the QString reader calls directly.
 * Input that gives no mask returns none, with a separate flag raised if it was a number too large
 * for 64 signed bits. Only parsePermissionDeny acts on that flag.
 */
#include "core/permissions/permission_bits.h"

#include "core/models/json_read.h"

#include <cmath>

namespace zuno {

namespace {

// A double holds 2^63 exactly, whereas INT64_MAX would be rounded up to this same value.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr quint64 kMagnitudeLimit = quint64(1) << 63; // |INT64_MIN|

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'f')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        d = u - u'A' + 10;
    // A character that is no digit keeps -1 here, and 'a' (10) is refused in base 10 but accepted
    // in base 16.
    return d < base ? d : -1;
}

// Reads the text form; *outOfRange tells a well-formed integer beyond the
// signed 64-bit range from text that is no integer at all.
std::optional<PermissionBits> parseText(const QString &input, bool *outOfRange)
{
    const QString text = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt; // empty, a bare sign or a bare "0x"

    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return std::nullopt;
        // Tested before multiplying, so the next line cannot pass 2^63 or wrap. In base 10,
        // 922337203685477580 followed by 8 meets the bound exactly and gives 2^63; followed by 9
        // the bound is 922337203685477579, so it is refused.
        if (magnitude > (kMagnitudeLimit - quint64(d)) / quint64(base)) {
            // Beyond 2^63 already: out of range if the rest are digits too.
            for (++i; i < text.size(); ++i) {
                if (digitValue(text[i], base) < 0)
                    return std::nullopt;
            }
            *outOfRange = true;
            return std::nullopt;
        }
        magnitude = magnitude * quint64(base) + quint64(d);
    }
    if (negative)
        return PermissionBits(0) - magnitude; // two's complement; -2^63 fits
    if (magnitude == kMagnitudeLimit) {
        *outOfRange = true; // 2^63 is one beyond the largest signed value
        return std::nullopt;
    }
    return magnitude;
}

std::optional<PermissionBits> parseValue(const QJsonValue &value, bool *outOfRange)
{
    if (jsonIsAbsent(value))
        return std::nullopt;
    if (value.isDouble()) {
        if (const auto exact = jsonExactInteger(value))
            return static_cast<PermissionBits>(*exact);
        const double t = std::trunc(value.toDouble());
        if (std::isnan(t))
            return std::nullopt;
        // The range is half open because -2^63 fits a qint64 and 2^63 does not. It must come
        // before the cast, which is undefined for a double out of range.
        if (t < -kTwoPow63 || t >= kTwoPow63) {
            *outOfRange = true;
            return std::nullopt;
        }
        return static_cast<PermissionBits>(static_cast<qint64>(t));
    }
    return parseText(jsonAsText(value), outOfRange);
}

} // namespace

std::optional<PermissionBits> parsePermissionBits(const QString &text)
{
    bool outOfRange = false;
    return parseText(text, &outOfRange);
}

std::optional<PermissionBits> parsePermissionBits(const QJsonValue &value)
{
    bool outOfRange = false;
    return parseValue(value, &outOfRange);
}

std::optional<PermissionBits> parsePermissionDeny(const QJsonValue &value)
{
    bool outOfRange = false;
    const auto bits = parseValue(value, &outOfRange);
    // The flag comes with an empty result, so it is tested first: "9223372036854775808" denies
    // everything, while "abc" stays none.
    if (outOfRange)
        return ~PermissionBits(0);
    return bits;
}

QString formatPermissionBits(PermissionBits bits)
{
    // The signed cast writes a mask with all 64 bits set as "-1".
    return QString::number(static_cast<qint64>(bits));
}

} // namespace zuno
