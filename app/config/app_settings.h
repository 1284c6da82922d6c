// Settings of the build, plus the few overrides the host may pass in (a local
// demo service, tests). Nothing here is secret.
#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>

#include <optional>

namespace zuno {

struct AppSettings {
    QString productName = QStringLiteral("ZUNO云栖");
    QString defaultHost;       // fallback service host
    QString makerWebHost;      // the maker's own web host (never a service host)
    QString keychainService;   // one keychain service/account name for all keys
    QString appVersion;        // the package version, e.g. "1.0.0"
    // Where the client runs: "linux", "macos", "windows"; tests play "android" or "ios".
    // Share adapters and voice engines test it.
    QString platform;
    // SHA-256 of the one certificate admitted for the service host although it
    // fails ordinary validation (hex or raw bytes). Empty: ordinary validation only.
    QByteArray pinnedCertSha256;
    // An HTTP proxy for every connection of the client (tests and the local demo,
    // so that "admin." sub-domains reach a service on loopback).
    std::optional<QNetworkProxy> proxy;
    // Where the fallback storage file and caches go; empty means the platform's
    // application-support directory.
    QString dataDir;
    // The build's Agora App ID; every voice token map must name it.
    QString agoraAppId;

    // Build defaults, then the host's overrides from the environment of a dev run.
    static AppSettings defaults();

    // The pin as raw 32 bytes (accepts hex with or without colons).
    QByteArray pinnedDigest() const;
    QString resolvedDataDir() const;
};

} // namespace zuno
