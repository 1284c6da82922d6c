/*
 * Turns the sharing enums into labels, names and wire strings, converts between channels and share
 * actions, and reads the app ids compiled into the build. The conversions are plain arithmetic on
 * enum values, so they rest on both enums listing the channels in the same order. The remaining
 * helpers check a PNG's size and signature, shorten text without splitting a character pair, and
 * read back an error's message. Nothing here keeps state that changes between calls.
 */
#include "core/sharing/social_share_types.h"

#include "zuno_build_config.h"

namespace zuno {

// Lists the channels by hand, so a new enum value has to be added here too. WorkBuddy is included,
// and callers that do not want it filter it out.
QList<SocialChannel> allSocialChannels()
{
    return {SocialChannel::bilibili, SocialChannel::xiaohongshu, SocialChannel::douyin,
            SocialChannel::wechat,   SocialChannel::kuaishou,    SocialChannel::workbuddy};
}

QString socialChannelLabel(SocialChannel channel)
{
    switch (channel) {
    case SocialChannel::bilibili: return QStringLiteral("哔哩哔哩");
    case SocialChannel::xiaohongshu: return QStringLiteral("小红书");
    case SocialChannel::douyin: return QStringLiteral("抖音");
    case SocialChannel::wechat: return QStringLiteral("微信");
    case SocialChannel::kuaishou: return QStringLiteral("快手");
    case SocialChannel::workbuddy: return QStringLiteral("WorkBuddy");
    }
    return {};
}

QString socialChannelName(SocialChannel channel)
{
    // Goes through the matching action, so a channel and its action share one name and there is a
    // single table to maintain.
    return shareActionName(actionOfChannel(channel));
}

QString shareAvailabilityName(ShareAvailability a)
{
    switch (a) {
    case ShareAvailability::ready: return QStringLiteral("ready");
    case ShareAvailability::notConfigured: return QStringLiteral("notConfigured");
    case ShareAvailability::integrationPending: return QStringLiteral("integrationPending");
    case ShareAvailability::sdkMissing: return QStringLiteral("sdkMissing");
    case ShareAvailability::associationPending: return QStringLiteral("associationPending");
    case ShareAvailability::notInstalled: return QStringLiteral("notInstalled");
    }
    return {};
}

// These strings become part of the sheet items' object names, so they are written out and do not
// follow a renamed enum value by themselves.
QString shareActionName(ShareAction action)
{
    switch (action) {
    case ShareAction::copyLink: return QStringLiteral("copyLink");
    case ShareAction::copyText: return QStringLiteral("copyText");
    case ShareAction::image: return QStringLiteral("image");
    case ShareAction::saveImage: return QStringLiteral("saveImage");
    case ShareAction::system: return QStringLiteral("system");
    case ShareAction::systemImage: return QStringLiteral("systemImage");
    case ShareAction::bilibili: return QStringLiteral("bilibili");
    case ShareAction::xiaohongshu: return QStringLiteral("xiaohongshu");
    case ShareAction::douyin: return QStringLiteral("douyin");
    case ShareAction::wechat: return QStringLiteral("wechat");
    case ShareAction::kuaishou: return QStringLiteral("kuaishou");
    case ShareAction::workbuddy: return QStringLiteral("workbuddy");
    }
    return {};
}

std::optional<SocialChannel> channelOfAction(ShareAction action)
{
    // The channels begin at bilibili, which has the value 6. WeChat's action is 9, and 9 - 6 = 3
    // is SocialChannel::wechat; copyLink is 0 and gives no channel. A new plain action must
    // therefore go before bilibili, since one placed at the end would be taken for a channel.
    const int first = int(ShareAction::bilibili);
    if (int(action) < first)
        return std::nullopt;
    return SocialChannel(int(action) - first);
}

ShareAction actionOfChannel(SocialChannel channel)
{
    // The reverse step: Kuaishou is channel 4, and 6 + 4 = 10 is its action.
    return ShareAction(int(ShareAction::bilibili) + int(channel));
}

QString wireName(WechatShareScene scene)
{
    // Any value other than timeline is sent as a session.
    return scene == WechatShareScene::timeline ? QStringLiteral("timeline") : QStringLiteral("session");
}

QString wireName(DouyinShareScene scene)
{
    return scene == DouyinShareScene::story ? QStringLiteral("story") : QStringLiteral("contacts");
}

bool SocialShareConfig::configured(SocialChannel channel) const
{
    // A missing entry and one made of blanks both count as not configured. The stored id itself is
    // not trimmed.
    const auto it = appIds.constFind(channel);
    return it != appIds.constEnd() && !it->trimmed().isEmpty();
}

SocialShareConfig SocialShareConfig::build()
{
    // WorkBuddy gets no entry, so configured() is false for it. A blank id is still inserted, and
    // configured() sorts it out.
    SocialShareConfig c;
    c.appIds.insert(SocialChannel::bilibili, QStringLiteral(ZUNO_BILIBILI_APP_KEY));
    c.appIds.insert(SocialChannel::xiaohongshu, QStringLiteral(ZUNO_XIAOHONGSHU_APP_ID));
    c.appIds.insert(SocialChannel::douyin, QStringLiteral(ZUNO_DOUYIN_CLIENT_KEY));
    c.appIds.insert(SocialChannel::wechat, QStringLiteral(ZUNO_WECHAT_APP_ID));
    c.appIds.insert(SocialChannel::kuaishou, QStringLiteral(ZUNO_KWAI_APP_ID));
    return c;
}

ShareBuildSettings ShareBuildSettings::build()
{
    // Filled by position, in the order of the struct's fields. They are all strings, so the
    // compiler would not notice two that were swapped.
    return {QStringLiteral(ZUNO_WECHAT_APP_ID), QStringLiteral(ZUNO_DOUYIN_CLIENT_KEY), QStringLiteral(ZUNO_KWAI_APP_ID),
            QStringLiteral(ZUNO_XIAOHONGSHU_APP_ID), QStringLiteral(ZUNO_SHARE_UNIVERSAL_LINK)};
}

QString shareErrorText(const std::exception &e)
{
    // The sharing errors store their QString message as UTF-8 through toStdString, so it has to be
    // read back as UTF-8 to keep the Chinese text intact.
    return QString::fromUtf8(e.what());
}

namespace png {
bool sizeOk(const QByteArray &bytes)
{
    // Both limits are included: 8 bytes and 8,388,608 bytes pass, one byte less or more does not.
    return bytes.size() >= kMinBytes && bytes.size() <= kMaxBytes;
}

bool signatureOk(const QByteArray &bytes)
{
    // The length is given explicitly, so the comparison covers exactly these eight bytes. Shorter
    // data simply fails the test.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.startsWith(signature);
}
} // namespace png

QString firstCodePoints(const QString &text, int count)
{
    // Steps through UTF-16 units, two for a complete surrogate pair and one otherwise, so a lone
    // surrogate counts as one. For "a", an emoji and "b" with a count of 2, i goes 0, 1, 3 and the
    // emoji is kept whole. A count of zero or less gives an empty text, a large one the whole
    // text.
    qsizetype i = 0;
    for (int n = 0; n < count && i < text.size(); ++n)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

} // namespace zuno
