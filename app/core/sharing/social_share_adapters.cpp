/*
 * Hands a share picture to WeChat, Douyin, Kuaishou and Xiaohongshu through their native bridges
 * and turns the string replies into availability and outcome values. The WeChat, Kuaishou and
 * Xiaohongshu adapters follow one path: sharing first awaits the adapter's own availability, then
 * checks the picture, then calls the bridge. A precondition that does not hold is thrown as a
 * state or argument error, while an exception from the bridge is reported as a failed outcome, so
 * a direct caller can tell a refusal from a handover that went wrong.
 */
#include "core/sharing/social_share_adapters.h"

#include "core/platform/method_channel.h"
#include "core/platform/plugin_registry.h"

#include "halvane_douyin_share/halvane_douyin_share.h"
#include "halvane_kwai_share/halvane_kwai_share.h"
#include "halvane_wechat_share/halvane_wechat_share.h"
#include "zuno_xiaohongshu_share/zuno_xiaohongshu_share.h"

#include <QRegularExpression>

namespace zuno {

// The match is exact and case-sensitive: "Android" or an empty string counts as not mobile.
bool isMobilePlatform(const QString &platform)
{
    return platform == QLatin1String("android") || platform == QLatin1String("ios");
}

SocialShareOutcome outcomeOfReply(const std::optional<QString> &reply)
{
    // An optional without a value equals no string, so a missing reply falls through both
    // comparisons to failed without a test of its own.
    if (reply == QStringLiteral("handedOff"))
        return SocialShareOutcome::handedOff;
    if (reply == QStringLiteral("cancelled"))
        return SocialShareOutcome::cancelled;
    return SocialShareOutcome::failed;
}

// ---- WeChat ---------------------------------------------------------------------------------

WechatShareAdapter::WechatShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString appId,
                                       QString universalLink)
    : NativeShareAdapter(plugins, clock, std::move(platform)), appId(std::move(appId)),
      universalLink(std::move(universalLink))
{
}

QCoro::Task<ShareAvailability> WechatShareAdapter::availability()
{
    // Anchored as a whole: "$" alone would also accept a trailing line feed.
    static const QRegularExpression idPattern(QRegularExpression::anchoredPattern(QStringLiteral("wx[0-9a-fA-F]{16}")));
    // A malformed id and a platform without the plug-in get the same answer, and the bridge is not
    // asked in either case. The id needs "wx" and exactly 16 hex digits; with 15 or 17 it does not
    // match.
    if (!idPattern.match(appId).hasMatch() || !isMobilePlatform(platform_))
        co_return ShareAvailability::integrationPending;
    std::optional<QString> reply;
    try {
        reply = co_await HalvaneWechatShare::availability(plugins_, appId, universalLink);
    } catch (...) {
        // An error while asking is treated like an unknown reply: the channel is reported as not
        // ready instead of the exception reaching the caller.
        co_return ShareAvailability::integrationPending;
    }
    if (reply == QStringLiteral("ready"))
        co_return ShareAvailability::ready;
    if (reply == QStringLiteral("notInstalled"))
        co_return ShareAvailability::notInstalled;
    if (reply == QStringLiteral("notConfigured"))
        co_return ShareAvailability::notConfigured;
    co_return ShareAvailability::integrationPending;
}

QCoro::Task<SocialShareOutcome> WechatShareAdapter::share(SocialShareContent content)
{
    // Asks the bridge again at the moment of sharing, since an earlier answer may no longer hold.
    // This check and the next stand outside the try block on purpose of effect: inside it, their
    // exceptions would be swallowed and returned as failed.
    if (co_await availability() != ShareAvailability::ready)
        throw ShareStateError(QStringLiteral("微信分享尚未配置完成"));
    if (!png::sizeOk(content.png) || !png::signatureOk(content.png))
        throw ShareArgumentError(QStringLiteral("微信分享图片无效"));
    try {
        // The scene travels as its wire name, and the ids are the same ones the availability check
        // has just used.
        const auto reply = co_await HalvaneWechatShare::share(plugins_, clock_, appId, universalLink, content.png,
                                                              wireName(content.wechatScene));
        co_return outcomeOfReply(reply);
    } catch (...) {
        co_return SocialShareOutcome::failed;
    }
}

// ---- Douyin ---------------------------------------------------------------------------------

DouyinShareAdapter::DouyinShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString clientKey)
    : NativeShareAdapter(plugins, clock, std::move(platform)), clientKey_(std::move(clientKey))
{
}

// Catches just the two channel errors; another exception leaves the coroutine, and
// SocialShareService::availability then turns it into integrationPending as well. A reply other
// than the two known strings, or none, also ends as integrationPending.
QCoro::Task<ShareAvailability> DouyinShareAdapter::availability()
{
    if (!isMobilePlatform(platform_))
        co_return ShareAvailability::integrationPending;
    std::optional<QString> reply;
    try {
        reply = co_await HalvaneDouyinShare::availability(plugins_);
    } catch (const PluginUnavailable &) {
        co_return ShareAvailability::integrationPending;
    } catch (const PlatformChannelError &) {
        co_return ShareAvailability::integrationPending;
    }
    if (reply == QStringLiteral("ready"))
        co_return ShareAvailability::ready;
    if (reply == QStringLiteral("notInstalled"))
        co_return ShareAvailability::notInstalled;
    co_return ShareAvailability::integrationPending;
}

// An exception from the bridge goes on to the caller; when called through
// SocialShareService::share, it ends there as failed.
QCoro::Task<SocialShareOutcome> DouyinShareAdapter::share(SocialShareContent content)
{
    const auto reply =
        co_await HalvaneDouyinShare::share(plugins_, clock_, content.png, wireName(content.douyinScene), clientKey_);
    co_return outcomeOfReply(reply);
}

// ---- Kuaishou -------------------------------------------------------------------------------

KwaiShareAdapter::KwaiShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString appId,
                                   QString universalLink)
    : NativeShareAdapter(plugins, clock, std::move(platform)), appId(std::move(appId)),
      universalLink(std::move(universalLink))
{
}

// Decides from the app id and the platform alone, without asking the native side, so ready does
// not tell whether the outside app is installed. The id is tested first: a blank one, even of
// spaces only, gives notConfigured on a desktop platform too, not integrationPending.
QCoro::Task<ShareAvailability> KwaiShareAdapter::availability()
{
    if (appId.trimmed().isEmpty())
        co_return ShareAvailability::notConfigured;
    co_return isMobilePlatform(platform_) ? ShareAvailability::ready : ShareAvailability::integrationPending;
}

QCoro::Task<SocialShareOutcome> KwaiShareAdapter::share(SocialShareContent content)
{
    if (co_await availability() != ShareAvailability::ready)
        throw ShareStateError(QStringLiteral("快手分享尚未配置完成"));
    // Size and signature are tested apart so that each has its own message; both come before the
    // bridge call, so a rejected picture is never handed over.
    if (!png::sizeOk(content.png))
        throw ShareArgumentError(QStringLiteral("图片无效"));
    if (!png::signatureOk(content.png))
        throw ShareArgumentError(QStringLiteral("PNG格式无效"));
    try {
        const auto reply = co_await HalvaneKwaiShare::share(plugins_, clock_, appId, universalLink, content.png);
        co_return outcomeOfReply(reply);
    } catch (...) {
        co_return SocialShareOutcome::failed;
    }
}

// ---- Xiaohongshu ----------------------------------------------------------------------------

XiaohongshuShareAdapter::XiaohongshuShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform,
                                                 QString appId, QString universalLink)
    : NativeShareAdapter(plugins, clock, std::move(platform)), appId(std::move(appId)),
      universalLink_(std::move(universalLink))
{
}

// The same order as for Kuaishou: the blank id wins over the platform. With an id set, "ios" gives
// ready and "windows" gives integrationPending.
QCoro::Task<ShareAvailability> XiaohongshuShareAdapter::availability()
{
    if (appId.trimmed().isEmpty())
        co_return ShareAvailability::notConfigured;
    co_return isMobilePlatform(platform_) ? ShareAvailability::ready : ShareAvailability::integrationPending;
}

QCoro::Task<SocialShareOutcome> XiaohongshuShareAdapter::share(SocialShareContent content)
{
    // Thrown before the try block, so a direct caller sees the state error and not a failed
    // outcome.
    if (co_await availability() != ShareAvailability::ready)
        throw ShareStateError(QStringLiteral("小红书分享暂不可用"));
    if (!png::sizeOk(content.png))
        throw ShareArgumentError(QStringLiteral("分享图片无效"));
    if (!png::signatureOk(content.png))
        throw ShareArgumentError(QStringLiteral("分享图片必须是 PNG"));
    try {
        // The one bridge here that takes words along with the picture. Title and text are cut to
        // the limits of 20 and 1000 instead of being refused when too long. The cutting happens
        // inside the try block, so an exception from it would also be returned as failed.
        const auto reply = co_await ZunoXiaohongshuShare::share(
            plugins_, clock_, appId, universalLink_, content.png, firstCodePoints(content.title, kTitleCodePoints),
            firstCodePoints(content.text, kTextCodePoints));
        co_return outcomeOfReply(reply);
    } catch (...) {
        co_return SocialShareOutcome::failed;
    }
}

} // namespace zuno
