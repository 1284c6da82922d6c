// The adapters of the four outside apps that have a native share component.
// Each checks its preconditions (platform, app id, picture) before its bridge
// sends anything, and maps the native reply to an outcome.
#pragma once

#include "core/sharing/social_share_adapter.h"

namespace zuno {

class Clock;
class PluginRegistry;

// Where the native share plug-ins exist.
bool isMobilePlatform(const QString &platform);
// "handedOff" and "cancelled"; anything else, none included, is a failure.
SocialShareOutcome outcomeOfReply(const std::optional<QString> &reply);

// What every adapter holds: the plug-ins its bridge goes through, the clock of
// the bridge's time-outs and the platform it runs on.
class NativeShareAdapter : public SocialShareAdapter {
protected:
    NativeShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform)
        : plugins_(plugins), clock_(clock), platform_(std::move(platform))
    {
    }

    PluginRegistry &plugins_;
    Clock &clock_;
    QString platform_;
};

class WechatShareAdapter final : public NativeShareAdapter {
public:
    WechatShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString appId, QString universalLink);
    SocialChannel channel() const override { return SocialChannel::wechat; }
    QCoro::Task<ShareAvailability> availability() override;
    QCoro::Task<SocialShareOutcome> share(SocialShareContent content) override;

    const QString appId;
    const QString universalLink;
};

class DouyinShareAdapter final : public NativeShareAdapter {
public:
    DouyinShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString clientKey);
    SocialChannel channel() const override { return SocialChannel::douyin; }
    QCoro::Task<ShareAvailability> availability() override;
    QCoro::Task<SocialShareOutcome> share(SocialShareContent content) override;

private:
    QString clientKey_;
};

class KwaiShareAdapter final : public NativeShareAdapter {
public:
    KwaiShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString appId, QString universalLink);
    SocialChannel channel() const override { return SocialChannel::kuaishou; }
    // A blank app id: notConfigured. Otherwise ready where the native plug-in exists.
    QCoro::Task<ShareAvailability> availability() override;
    QCoro::Task<SocialShareOutcome> share(SocialShareContent content) override;

    const QString appId;
    const QString universalLink;
};

class XiaohongshuShareAdapter final : public NativeShareAdapter {
public:
    static constexpr int kTitleCodePoints = 20;
    static constexpr int kTextCodePoints = 1000;

    XiaohongshuShareAdapter(PluginRegistry &plugins, Clock &clock, QString platform, QString appId,
                            QString universalLink);
    SocialChannel channel() const override { return SocialChannel::xiaohongshu; }
    // A blank app id: notConfigured. Otherwise ready where the native plug-in exists.
    QCoro::Task<ShareAvailability> availability() override;
    QCoro::Task<SocialShareOutcome> share(SocialShareContent content) override;

    const QString appId;

private:
    QString universalLink_;
};

} // namespace zuno
