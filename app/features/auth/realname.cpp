/*
 * Checks identity-card numbers and keeps the verification result in SafeStorage. valid() and age()
 * both go through birthDate(), which runs the format, date and check-character tests in turn, so a
 * number that fails one of them has no age either. save() and verifiedName() share three keys, and
 * the flag counts only together with the matching user id.
 */
#include "features/auth/realname.h"

#include "core/storage/safe_storage.h"

#include <QRegularExpression>

namespace zuno {

namespace {
constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char kCheck[] = "10X98765432";

std::optional<QDate> birthDate(const QString &text, const QDate &today)
{
    const QString t = text.trimmed().toUpper();
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{17}[0-9X]$"));
    if (!shape.match(t).hasMatch())
        return std::nullopt;
    const int y = t.mid(6, 4).toInt();
    const int m = t.mid(10, 2).toInt();
    const int d = t.mid(12, 2).toInt();
    const QDate date(y, m, d);
    // QDate refuses days that do not exist, such as 30 February.
    if (!date.isValid() || date.year() != y || date.month() != m || date.day() != d)
        return std::nullopt;
    // Both ends are inclusive: a birth date equal to today passes and gives age 0.
    if (y < 1900 || date > today)
        return std::nullopt;
    if (t.at(17) != IdCard::checkCharacter(QStringView(t).left(17)))
        return std::nullopt;
    return date;
}
} // namespace

// Returns a null QChar for a wrong length or a non-digit.
QChar IdCard::checkCharacter(QStringView first17)
{
    if (first17.size() != 17)
        return {};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        const QChar c = first17.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
        sum += (c.unicode() - '0') * kWeights[i];
    }
    // Sixteen zeros and a final 1 give the sum 1 * 2 = 2, and index 2 of kCheck is 'X'.
    return QLatin1Char(kCheck[sum % 11]);
}

bool IdCard::valid(const QString &text, const QDate &today)
{
    return birthDate(text, today).has_value();
}

std::optional<int> IdCard::age(const QString &text, const QDate &today)
{
    const auto birth = birthDate(text, today);
    if (!birth)
        return std::nullopt;
    int years = today.year() - birth->year();
    // Born on 15 June 2008, a person is 17 on 14 June 2026 and 18 the day after. A 29 February
    // birthday counts from 1 March in common years.
    if (today.month() < birth->month() || (today.month() == birth->month() && today.day() < birth->day()))
        --years;
    return years;
}

QString RealnameStore::mask(const QString &name)
{
    const QList<uint> points = name.toUcs4();
    if (points.size() <= 1)
        return name;
    QString out = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 1);
    out += QString(points.size() - 1, QLatin1Char('*'));
    return out;
}

QCoro::Task<> RealnameStore::save(SafeStorage &storage, QString userId, QString name)
{
    co_await storage.write(kMaskedNameKey, mask(name));
    co_await storage.write(kUserKey, userId);
    // Written last, so where no flag was stored before, a save that breaks off still reads as not
    // verified.
    co_await storage.write(kVerifiedKey, QStringLiteral("1"));
}

QCoro::Task<std::optional<QString>> RealnameStore::verifiedName(SafeStorage &storage, QString userId)
{
    if (userId.isEmpty())
        co_return std::nullopt;
    const std::optional<QString> flag = co_await storage.read(kVerifiedKey);
    if (flag != QStringLiteral("1"))
        co_return std::nullopt;
    const std::optional<QString> owner = co_await storage.read(kUserKey);
    if (owner != userId)
        co_return std::nullopt;
    co_return co_await storage.read(kMaskedNameKey);
}

} // namespace zuno
