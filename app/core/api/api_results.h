// Small records that StoatClient's calls give back, and the inputs of the
// one-call space setup.
#pragma once

#include "core/models/stoat_user.h"

#include <QString>

#include <optional>

namespace zuno {

// What joining a call answers: the media server's token and address.
struct CallJoinInfo {
    QString token;
    QString url;
    bool operator==(const CallJoinInfo &) const = default;
};

// A sign-in QR ticket and its lifetime in seconds.
struct QrTicket {
    QString ticket;
    qint64 expiresIn = 300;
    bool operator==(const QrTicket &) const = default;
};

// A face-to-face friend code.
struct F2fQrToken {
    QString qrContent;
    QString tokenId;
    qint64 expiresIn = 30;       // seconds
    qint64 refreshInterval = 20; // seconds
    bool operator==(const F2fQrToken &) const = default;
};

struct F2fPositionResult {
    QString status;
    std::optional<qint64> distM;
    std::optional<qint64> failCode;
    bool operator==(const F2fPositionResult &) const = default;
};

struct CreatedServer {
    QString serverId;
    std::optional<QString> firstChannelId;
    bool operator==(const CreatedServer &) const = default;
};

struct InviteEntry {
    QString code; // the invite's "_id"
    std::optional<QString> channel;
    std::optional<QString> creator;
    bool operator==(const InviteEntry &) const = default;
};

struct BanEntry {
    QString userId;
    std::optional<QString> reason;
    std::optional<StoatUser> user; // none when the answer did not include the user
    bool operator==(const BanEntry &) const = default;
};

// A channel and a role of a space set up from a template.
struct TemplateChannel {
    QString name;
    bool voice = false;
};
struct TemplateRole {
    QString name;
    std::optional<QString> colour; // null when none
};

} // namespace zuno
