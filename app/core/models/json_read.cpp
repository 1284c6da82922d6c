/*
 * Turns JSON values into the C++ values that records need, and reports a wrong type by throwing.
 * JsonReader's getters fetch through value() and treat a missing key like null; the strict ones
 * then check the type and call fail(), while the lenient ones hand whatever they find to
 * jsonAsText(). Nested readers carry the record name and a growing dotted path, so an error deep
 * inside still names the whole key. The free functions do the number, text and date conversions
 * and keep no state.
 */
#include "core/models/json_read.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

namespace zuno {

namespace {
// 2^63 exactly as a double; doubles at or above it do not fit qint64.
constexpr double kTwoPow63 = 9223372036854775808.0;
} // namespace

JsonTypeError::JsonTypeError(const QString &record, const QString &key, const QString &expected)
    : std::runtime_error(QStringLiteral("%1: \"%2\" must be %3").arg(record, key, expected).toStdString()),
      record_(record), key_(key), expected_(expected)
{
}

std::optional<qint64> jsonExactInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers parsed from JSON text are kept as 64-bit integers, not doubles.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    const double d = value.toDouble();
    // The lower bound is inclusive and the upper one exclusive, because -2^63 is a qint64 and 2^63
    // is not. 5.0 passes, 5.5 fails the trunc test and 1e20 the range test. The cast below is
    // undefined for a value out of range, so this check must come first.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwoPow63 || d >= kTwoPow63)
        return std::nullopt;
    return static_cast<qint64>(d);
}

qint64 truncateToInt64(double value)
{
    // NaN compares false with everything, so it would slip past both range checks and reach the
    // cast.
    if (std::isnan(value))
        return 0;
    // The largest qint64, 2^63 - 1, has no exact double, so the test uses 2^63 itself. 1e20 is
    // clamped here, while -2.7 goes on to the cast and gives -2.
    if (value >= kTwoPow63)
        return std::numeric_limits<qint64>::max();
    if (value <= -kTwoPow63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates towards zero; in range here
}

QString jsonFieldAsText(const QJsonObject &object, QLatin1String key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return QString();
    return it->isString() ? it->toString() : jsonAsText(*it);
}

QString jsonAsText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Trying the exact integer first keeps long whole numbers out of exponent form; 1e20 does
        // not fit 64 bits and falls through to the shortest form.
        if (const auto i = jsonExactInteger(value))
            return QString::number(*i);
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

std::optional<QDateTime> parseIsoDateTimeUtc(const QString &text)
{
    // Text without an offset is taken as local time, so its UTC result depends on the machine's
    // time zone; "2024-05-01T12:00:00+02:00" gives 10:00 UTC everywhere.
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

JsonReader::JsonReader(QJsonObject object, const char *record, QString path)
    : object_(std::move(object)), record_(record), path_(std::move(path))
{
}

QJsonValue JsonReader::value(const char *key) const
{
    return object_.value(QLatin1String(key));
}

void JsonReader::fail(const char *key, const char *expected) const
{
    // The path prefix makes the key complete: "username" read inside "recipient" is reported as
    // "recipient.username".
    throw JsonTypeError(QString::fromLatin1(record_), path_ + QString::fromLatin1(key), QString::fromLatin1(expected));
}

QString JsonReader::text(const char *key, const QString &fallback) const
{
    // The fallback replaces only a missing or null value; an empty string in the JSON stays empty.
    return optionalText(key).value_or(fallback);
}

std::optional<QString> JsonReader::optionalText(const char *key) const
{
    const QJsonValue v = value(key);
    if (jsonIsAbsent(v))
        return std::nullopt;
    if (!v.isString())
        fail(key, "text");
    return v.toString();
}

QString JsonReader::asText(const char *key, const QString &fallback) const
{
    return optionalAsText(key).value_or(fallback);
}

std::optional<QString> JsonReader::optionalAsText(const char *key) const
{
    const QJsonValue v = value(key);
    // Checked before the conversion, since jsonAsText() turns null into "" and the caller could no
    // longer tell none from empty text.
    if (jsonIsAbsent(v))
        return std::nullopt;
    return jsonAsText(v);
}

bool JsonReader::boolean(const char *key, bool fallback) const
{
    const QJsonValue v = value(key);
    if (jsonIsAbsent(v))
        return fallback;
    if (!v.isBool())
        fail(key, "a boolean");
    return v.toBool();
}

double JsonReader::number(const char *key, double fallback) const
{
    const QJsonValue v = value(key);
    if (jsonIsAbsent(v))
        return fallback;
    if (!v.isDouble())
        fail(key, "a number");
    return v.toDouble();
}

QJsonArray JsonReader::list(const char *key) const
{
    const QJsonValue v = value(key);
    if (jsonIsAbsent(v))
        return QJsonArray();
    if (!v.isArray())
        fail(key, "a list");
    return v.toArray();
}

std::optional<JsonReader> JsonReader::object(const char *key) const
{
    const QJsonValue v = value(key);
    if (jsonIsAbsent(v))
        return std::nullopt;
    if (!v.isObject())
        fail(key, "an object");
    // The record name is passed on as a bare pointer, so it must outlive the nested readers too.
    return JsonReader(v.toObject(), record_, path_ + QString::fromLatin1(key) + QLatin1Char('.'));
}

std::optional<JsonReader> JsonReader::objectIfAny(const char *key) const
{
    const QJsonValue v = value(key);
    // A wrong type is treated like a missing key here, where object() would throw.
    if (!v.isObject())
        return std::nullopt;
    return JsonReader(v.toObject(), record_, path_ + QString::fromLatin1(key) + QLatin1Char('.'));
}

QStringList JsonReader::textList(const char *key) const
{
    const QJsonArray items = list(key);
    QStringList out;
    out.reserve(items.size());
    // A null element becomes "" instead of being dropped, so the result has as many entries as the
    // JSON list.
    for (const QJsonValue &item : items)
        out.append(jsonAsText(item));
    return out;
}

QStringList JsonReader::strictTextList(const char *key) const
{
    const QJsonArray items = list(key);
    QStringList out;
    out.reserve(items.size());
    for (const QJsonValue &item : items) {
        // One element that is not a string, null included, refuses the whole record; the error
        // names the list's key, not the position.
        if (!item.isString())
            fail(key, "a list of texts");
        out.append(item.toString());
    }
    return out;
}

} // namespace zuno
