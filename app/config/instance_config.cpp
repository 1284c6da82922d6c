/*
 * Cuts entered or stored text down to a host, and builds file addresses on it. Parsing only cuts;
 * isBareHost is the separate check of form.
 */
#include "config/instance_config.h"

#include <QRegularExpression>
#include <QUrl>

namespace zuno {

InstanceConfig InstanceConfig::parse(const QString &text, const AppSettings &settings)
{
    QString s = text.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    s.remove(scheme);
    const int slash = s.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        s.truncate(slash);
    if (s.isEmpty())
        return InstanceConfig(settings.defaultHost);
    return InstanceConfig(s);
}

InstanceConfig InstanceConfig::fromStored(const QString &text, const AppSettings &settings)
{
    InstanceConfig c = parse(text, settings);
    if (c.host().toLower() == settings.makerWebHost.toLower())
        return InstanceConfig(settings.defaultHost);
    return c;
}

bool InstanceConfig::isBareHost(const QString &text)
{
    // A label has at most 1 + 61 + 1 = 63 characters and no hyphen at either end. \z, unlike $,
    // also refuses a trailing newline.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:(?:[\p{L}\p{N}](?:[\p{L}\p{N}-]{0,61}[\p{L}\p{N}])?)(?:\.[\p{L}\p{N}](?:[\p{L}\p{N}-]{0,61}[\p{L}\p{N}])?)*|\[[0-9A-Fa-f:.]+\])(?::(\d{1,5}))?\z)"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (text.size() > 260)
        return false;
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    if (m.hasCaptured(1)) {
        const int port = m.captured(1).toInt();
        // Five digits can still exceed a port: 65535 passes, 0 and 65536 do not.
        return port >= 1 && port <= 65535;
    }
    return true;
}

QString InstanceConfig::fileUrl(const QString &tag, const QString &id) const
{
    return autumnBase() + QLatin1Char('/') + tag + QLatin1Char('/') + encodePathSegment(id);
}

// "a/b.c" becomes "a%2Fb%2Ec".
QString encodePathSegment(const QString &raw)
{
    // Dots are encoded too, so "." and ".." can never act as path steps.
    return QString::fromLatin1(QUrl::toPercentEncoding(raw, QByteArray(), QByteArray(".")));
}

} // namespace zuno
