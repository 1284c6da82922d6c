#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>
#include <QStringList>

namespace zuno {

// Admits one configured certificate, by the SHA-256 of the leaf, for a fixed set
// of hosts (the service host and its "admin." sub-domain) and nowhere else.
struct TlsPolicy {
    QByteArray pinnedSha256; // raw 32 bytes; empty: ordinary validation only
    QStringList hosts;       // lower-case host names the pin applies to

    static TlsPolicy forServiceHost(const QByteArray &digest, const QString &hostWithPort);
    // True when the errors may be ignored for this connection.
    bool admits(const QString &host, const QList<QSslError> &errors, const QSslCertificate &peer) const;
};

} // namespace zuno
