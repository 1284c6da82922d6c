/*
 * Fills the settings from build macros, and derives the certificate digest and data directory from
 * the stored fields on each call.
 */
#include "config/app_settings.h"

#include "zuno_build_config.h"

#include <QDir>
#include <QStandardPaths>

namespace zuno {

AppSettings AppSettings::defaults()
{
    AppSettings s;
    s.defaultHost = QStringLiteral(ZUNO_DEFAULT_HOST);
    s.makerWebHost = QStringLiteral(ZUNO_MAKER_WEB_HOST);
    s.keychainService = QStringLiteral(ZUNO_KEYCHAIN_SERVICE);
    s.appVersion = QStringLiteral(ZUNO_APP_VERSION);
    s.platform = QStringLiteral(ZUNO_PLATFORM);
    s.agoraAppId = QStringLiteral(ZUNO_AGORA_APP_ID);
    return s;
}

QByteArray AppSettings::pinnedDigest() const
{
    // Length alone decides: 32 bytes count as raw and are never decoded as hex.
    if (pinnedCertSha256.size() == 32)
        return pinnedCertSha256;
    QByteArray hex = pinnedCertSha256;
    hex.replace(':', "");
    hex = hex.trimmed();
    const QByteArray raw = QByteArray::fromHex(hex);
    // 64 hex digits, or 95 characters with colons, give 32 bytes; other decoded lengths give an
    // empty array.
    return raw.size() == 32 ? raw : QByteArray();
}

QString AppSettings::resolvedDataDir() const
{
    if (!dataDir.isEmpty())
        return dataDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace zuno
