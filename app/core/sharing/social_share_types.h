// The vocabulary of sharing to outside apps: the channels and their labels, what
// a channel can do right now, how a hand-over ended, the choices of the share
// sheet, the scenes of WeChat and Douyin, what one share hands over, and which
// channels have an app id in this build.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace zuno {

// In this order; the channel values of ShareAction follow it.
enum class SocialChannel { bilibili, xiaohongshu, douyin, wechat, kuaishou, workbuddy };

QList<SocialChannel> allSocialChannels();
// The label every message about the channel uses ("微信", "抖音", ...).
QString socialChannelLabel(SocialChannel channel);
QString socialChannelName(SocialChannel channel); // "wechat", ...

enum class ShareAvailability { ready, notConfigured, integrationPending, sdkMissing, associationPending, notInstalled };
QString shareAvailabilityName(ShareAvailability a);

enum class SocialShareOutcome { handedOff, cancelled, failed };

// Six plain actions, then the six channels in the order of SocialChannel.
enum class ShareAction {
    copyLink,
    copyText,
    image,
    saveImage,
    system,
    systemImage,
    bilibili,
    xiaohongshu,
    douyin,
    wechat,
    kuaishou,
    workbuddy,
};

// "copyLink", ..., "wechat": the names in the keys of the sheet's items.
QString shareActionName(ShareAction action);
std::optional<SocialChannel> channelOfAction(ShareAction action);
ShareAction actionOfChannel(SocialChannel channel);

enum class WechatShareScene { session, timeline };
enum class DouyinShareScene { contacts, story };
// The scene's name on the wire.
QString wireName(WechatShareScene scene);
QString wireName(DouyinShareScene scene);

// What one share hands over.
struct SocialShareContent {
    QString title;
    QString text;
    QUrl link;
    QByteArray png;
    DouyinShareScene douyinScene = DouyinShareScene::contacts;
    WechatShareScene wechatScene = WechatShareScene::session;
};

// Which channels have an app id. The build's map comes from its settings;
// tests build others.
struct SocialShareConfig {
    QMap<SocialChannel, QString> appIds;

    // True when the channel has an entry that is not blank.
    bool configured(SocialChannel channel) const;
    // The build's ids: Bilibili, Xiaohongshu, Douyin, WeChat and Kuaishou; none for WorkBuddy.
    static SocialShareConfig build();
};

// Ids and the universal link of the build, as the adapters need them.
struct ShareBuildSettings {
    QString wechatAppId;
    QString douyinClientKey;
    QString kwaiAppId;
    QString xiaohongshuAppId;
    QString universalLink;
    static ShareBuildSettings build();
};

// A share that cannot start in the present state (a channel not ready).
class ShareStateError : public std::runtime_error {
public:
    explicit ShareStateError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A share refused for its material (bad link or picture).
class ShareArgumentError : public std::invalid_argument {
public:
    explicit ShareArgumentError(const QString &message) : std::invalid_argument(message.toStdString()) {}
};

// The text of an error thrown while sharing.
QString shareErrorText(const std::exception &e);

namespace png {
inline constexpr qsizetype kMinBytes = 8;
inline constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;
// The byte count lies within kMinBytes..kMaxBytes.
bool sizeOk(const QByteArray &bytes);
// The first eight bytes are the PNG signature.
bool signatureOk(const QByteArray &bytes);
} // namespace png

// The first `count` code points of `text` (a surrogate pair counts once).
QString firstCodePoints(const QString &text, int count);

} // namespace zuno

Q_DECLARE_METATYPE(zuno::ShareAction)
