#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace fake {

// A self-signed certificate for "zuno.test", its sub-domains, localhost and
// 127.0.0.1, made with openssl once per process; nothing is committed.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray sha256;    // raw digest of the leaf
    QByteArray sha256Hex; // the same, as hex
    QString certPath;     // PEM on disk, for tools that want a trust anchor

    static const TestCertificate &shared();
};

} // namespace fake
