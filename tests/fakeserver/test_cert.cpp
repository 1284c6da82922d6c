/*
 * Runs the openssl command line tool to make a self-signed certificate and its EC key in a
 * temporary directory, then loads both into Qt objects and works out the digest. The first call to
 * shared() does all of this, and later calls return the same object. A failure at any step is
 * thrown as std::runtime_error.
 */
#include "test_cert.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

namespace fake {

namespace {
TestCertificate make()
{
    // Static, because the directory is deleted with its object: certPath has to stay valid after
    // make() returns.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zuno-fake-cert-XXXXXX"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
             QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=zuno.test"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:zuno.test,DNS:*.zuno.test,DNS:localhost,DNS:admin.localhost,IP:127.0.0.1")});
    // False also when openssl cannot be started or runs longer than 30 seconds, so the exit code
    // is read only after a finished run.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error("openssl could not make the test certificate: " +
                                 p.readAllStandardError().toStdString());
    QFile cf(certPath), kf(keyPath);
    if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
        throw std::runtime_error("test certificate files missing");
    TestCertificate t;
    t.certificate = QSslCertificate(cf.readAll(), QSsl::Pem);
    t.key = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
    if (t.certificate.isNull() || t.key.isNull())
        throw std::runtime_error("test certificate unreadable");
    t.sha256 = t.certificate.digest(QCryptographicHash::Sha256);
    t.sha256Hex = t.sha256.toHex();
    t.certPath = certPath;
    return t;
}
} // namespace

const TestCertificate &TestCertificate::shared()
{
    // If make() throws, the static stays uninitialised and the next call tries again.
    static const TestCertificate cert = make();
    return cert;
}

} // namespace fake
