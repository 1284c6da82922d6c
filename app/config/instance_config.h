// The chosen service host and every base address built from it.
#pragma once

#include "config/app_settings.h"

#include <QString>

namespace zuno {

class InstanceConfig {
public:
    InstanceConfig() = default;
    explicit InstanceConfig(QString host) : host_(std::move(host)) {}

    // Trims, drops one leading "http://" or "https://" (any case) and everything
    // from the first "/"; an empty result gives the default host.
    static InstanceConfig parse(const QString &text, const AppSettings &settings);
    // parse(), then the maker's own web host is replaced by the default host.
    static InstanceConfig fromStored(const QString &text, const AppSettings &settings);

    // A host name, IPv4 or bracketed IPv6 address with an optional port, and
    // nothing else (no scheme, user, path, query or blanks).
    static bool isBareHost(const QString &text);

    const QString &host() const { return host_; }
    bool isEmpty() const { return host_.isEmpty(); }

    QString apiBase() const { return QStringLiteral("https://") + host_ + QStringLiteral("/api"); }
    QString wsUrl() const { return QStringLiteral("wss://") + host_ + QStringLiteral("/ws"); }
    QString autumnBase() const { return QStringLiteral("https://") + host_ + QStringLiteral("/autumn"); }
    QString zunoBase() const { return QStringLiteral("https://") + host_ + QStringLiteral("/zuno"); }
    QString januaryBase() const { return QStringLiteral("https://") + host_ + QStringLiteral("/january"); }
    QString adminApiBase() const { return QStringLiteral("https://admin.") + host_ + QStringLiteral("/api/v1"); }
    // tag: "avatars", "icons", "banners" or "attachments".
    QString fileUrl(const QString &tag, const QString &id) const;

    bool operator==(const InstanceConfig &) const = default;

private:
    QString host_;
};

// One path segment, percent-encoded so that no text can add segments or dots
// (HttpClient::pathSegment).
QString encodePathSegment(const QString &raw);

} // namespace zuno
