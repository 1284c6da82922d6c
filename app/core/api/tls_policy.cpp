/*
 * Builds a certificate pin for a service host, then decides whether a connection's TLS errors may
 * be ignored: the host must be listed and the leaf's SHA-256 must equal the 32-byte pin.
 */
#include "core/api/tls_policy.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QUrl>

namespace zuno {

TlsPolicy TlsPolicy::forServiceHost(const QByteArray &digest, const QString &hostWithPort)
{
    TlsPolicy p;
    p.pinnedSha256 = digest;
    // The scheme lets QUrl split off the port: Example:8443 becomes example.
    const QString host = QUrl(QStringLiteral("https://") + hostWithPort).host().toLower();
    if (!host.isEmpty())
        p.hosts = {host, QStringLiteral("admin.") + host};
    return p;
}

bool TlsPolicy::admits(const QString &host, const QList<QSslError> &errors, const QSslCertificate &peer) const
{
    if (pinnedSha256.size() != 32 || errors.isEmpty())
        return false;
    if (!hosts.contains(host.toLower()))
        return false;
    QSslCertificate leaf = peer;
    if (leaf.isNull()) {
        for (const auto &e : errors)
            if (!e.certificate().isNull()) {
                leaf = e.certificate();
                break;
            }
    }
    if (leaf.isNull())
        return false;
    return leaf.digest(QCryptographicHash::Sha256) == pinnedSha256;
}

} // namespace zuno
