/*
 * Turns a link into an intent kind and its query parameters, or into nothing when the link is not
 * recognised. Custom-scheme and web links are first reduced to the same route text, so one lookup
 * serves both.
 */
#include "core/deep_link/deep_intent.h"

#include <QUrl>
#include <QUrlQuery>

namespace zuno {

namespace {

// Matches the whole route with case, so "chat/1" or "Chat" gives nothing.
std::optional<QString> kindOfRoute(const QString &route)
{
    if (route == QLatin1String("friends/add"))
        return QStringLiteral("addFriend");
    if (route == QLatin1String("chat"))
        return QStringLiteral("openChat");
    if (route == QLatin1String("channel"))
        return QStringLiteral("openChannel");
    if (route == QLatin1String("wallet"))
        return QStringLiteral("wallet");
    if (route == QLatin1String("miniapp"))
        return QStringLiteral("openMiniapp");
    return std::nullopt;
}

// Query parameters as a form decodes them ("+" is a space); the first of a
// repeated key wins.
QMap<QString, QString> queryParameters(const QUrl &url)
{
    QMap<QString, QString> out;
    QString query = url.query(QUrl::FullyEncoded);
    // Done while the query is still encoded, so that a real plus sign, written %2B, survives the
    // decoding below.
    query.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery q(query);
    for (const auto &[key, value] : q.queryItems(QUrl::FullyDecoded))
        if (!out.contains(key))
            out.insert(key, value);
    return out;
}

QString hostNameOf(const QString &hostSetting)
{
    // The added scheme lets QUrl split the setting, which drops a port: "example.com:8443" gives
    // "example.com".
    return QUrl(QStringLiteral("https://") + hostSetting).host().toLower();
}

} // namespace

std::optional<DeepIntent> parseDeepLink(const QString &link, const QString &webHost)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    QString route;
    if (scheme == QLatin1String("zuno")) {
        route = url.host();
        const QString path = url.path();
        const QString rest = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
        if (!rest.isEmpty())
            route += QLatin1Char('/') + rest;
    } else if (scheme == QLatin1String("https")) {
        const QString path = url.path();
        const QString web = hostNameOf(webHost);
        // An empty setting matches no link.
        if (web.isEmpty() || url.host().toLower() != web || !path.startsWith(QLatin1String("/app")))
            return std::nullopt;
        route = path;
        // "/app/chat" becomes "chat". A bare "/app" is emptied by the second step and then finds
        // no kind.
        if (const qsizetype i = route.indexOf(QLatin1String("/app/")); i >= 0)
            route.remove(i, 5);
        if (const qsizetype i = route.indexOf(QLatin1String("/app")); i >= 0)
            route.remove(i, 4);
    } else {
        return std::nullopt;
    }
    const auto kind = kindOfRoute(route);
    if (!kind)
        return std::nullopt;
    return DeepIntent{*kind, queryParameters(url)};
}

} // namespace zuno
