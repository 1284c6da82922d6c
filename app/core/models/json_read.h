// Shared reading of the chat server's JSON by the records' fromJson.
// A missing key and JSON null both take the record's default; a "must be" key of
// the wrong JSON type refuses the whole record with JsonTypeError; an "as text"
// key accepts any value and takes its text form.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace zuno {

// A key of the wrong JSON type; the record is not built.
class JsonTypeError : public std::runtime_error {
public:
    JsonTypeError(const QString &record, const QString &key, const QString &expected);
    const QString &record() const { return record_; }
    const QString &key() const { return key_; }         // dotted for nested keys: "avatar._id"
    const QString &expected() const { return expected_; } // "text", "a list", ...

private:
    QString record_;
    QString key_;
    QString expected_;
};

inline bool jsonIsAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// The text form of any JSON value: a string as it is; a whole number without a
// fraction ("5"); another number in its shortest form ("5.5", "1e+20"); "true" or
// "false"; an object or list as compact JSON; null or a missing value as "".
QString jsonAsText(const QJsonValue &value);
// The text form of an object's key, read through the object's own entry (no
// QJsonValue copy): empty when absent or null.
QString jsonFieldAsText(const QJsonObject &object, QLatin1String key);

// The number as an exact 64-bit integer when the JSON held one (a number with no
// fraction inside the 64-bit range), else none. Doubles beyond 2^53 count too
// when they are whole and in range.
std::optional<qint64> jsonExactInteger(const QJsonValue &value);

// Truncation towards zero, clamped to the 64-bit range; NaN gives 0.
// The one way records turn a JSON double into an integer.
qint64 truncateToInt64(double value);

// An ISO-8601 date and time ("2024-05-01T12:00:00.123456Z", with an offset, or a
// local time without one; digits beyond milliseconds are dropped) in UTC; none
// when the text is not one.
std::optional<QDateTime> parseIsoDateTimeUtc(const QString &text);

// Reads one JSON object for one record, naming the record and key in its errors.
class JsonReader {
public:
    JsonReader(QJsonObject object, const char *record, QString path = {});

    const QJsonObject &json() const { return object_; }
    QJsonValue value(const char *key) const;
    // Present and not null.
    bool has(const char *key) const { return !jsonIsAbsent(value(key)); }

    // must be text
    QString text(const char *key, const QString &fallback) const;
    std::optional<QString> optionalText(const char *key) const;
    // as text
    QString asText(const char *key, const QString &fallback) const;
    std::optional<QString> optionalAsText(const char *key) const;
    // must be a boolean
    bool boolean(const char *key, bool fallback) const;
    // true only for the JSON true; anything else is false, never an error
    bool isTrue(const char *key) const { return value(key) == QJsonValue(true); }
    // must be a number
    double number(const char *key, double fallback) const;
    // must be a list; empty when absent
    QJsonArray list(const char *key) const;
    // must be an object; none when absent
    std::optional<JsonReader> object(const char *key) const;
    // none when absent or not an object (for nested keys whose parent has no type rule)
    std::optional<JsonReader> objectIfAny(const char *key) const;
    // must be a list; elements as text
    QStringList textList(const char *key) const;
    // must be a list whose elements must be text
    QStringList strictTextList(const char *key) const;

    // must be a list; only object elements, each read by R::fromJson, in order
    template <typename R>
    QList<R> records(const char *key) const
    {
        QList<R> out;
        const QJsonArray items = list(key);
        for (const QJsonValue &item : items) {
            if (item.isObject())
                out.append(R::fromJson(item.toObject()));
        }
        return out;
    }

    [[noreturn]] void fail(const char *key, const char *expected) const;

private:
    QJsonObject object_;
    const char *record_;
    QString path_; // "" at the top, "parent." inside a nested object
};

} // namespace zuno
