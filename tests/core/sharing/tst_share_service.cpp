// The share service and the four adapters against scripted native channels:
// availability and outcome per channel, id, platform and reply; the picture
// checks; the cuts of the Xiaohongshu title and text; the arguments sent.
#include "core/sharing/social_share_adapters.h"
#include "core/sharing/social_share_service.h"
#include "halvane_douyin_share/halvane_douyin_share.h"
#include "halvane_kwai_share/halvane_kwai_share.h"
#include "halvane_wechat_share/halvane_wechat_share.h"
#include "share_test_support.h"
#include "test_main.h"
#include "zuno_xiaohongshu_share/zuno_xiaohongshu_share.h"

using namespace zuno;
using namespace zuno::test;

// Qt Test stores the columns of a data table as QVariant, which needs these types declared. The
// macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(zuno::test::ChannelReply)
Q_DECLARE_METATYPE(zuno::SocialChannel)
Q_DECLARE_METATYPE(zuno::ShareAvailability)
Q_DECLARE_METATYPE(zuno::SocialShareOutcome)

namespace {

// "wx" and 16 hexadecimal digits, the form the WeChat adapter accepts. The rows below vary it to
// break that form.
const QString kWechatId = QStringLiteral("wx0123456789abcdef");
const QString kLink = QStringLiteral("https://www.zuno.cn/app/");
// Marks a channel with no entry in the configuration, which is a different case from an entry with
// a blank id.
const QString kNoEntry = QStringLiteral("<none>");

// Maps a channel to the name its plug-in is registered under. Bilibili and WorkBuddy have no
// native channel and give a null pointer, so a caller has to check before using the result as
// text.
const char *channelName(SocialChannel c)
{
    switch (c) {
    case SocialChannel::wechat: return HalvaneWechatShare::kChannel;
    case SocialChannel::douyin: return HalvaneDouyinShare::kChannel;
    case SocialChannel::kuaishou: return HalvaneKwaiShare::kChannel;
    case SocialChannel::xiaohongshu: return ZunoXiaohongshuShare::kChannel;
    default: return nullptr;
    }
}

// A service on the four scripted channels; `channel` gets `appId` (kNoEntry: no
// entry at all), the others their usual ids.
struct ServiceFixture {
    TestEnv env{true};
    // Shared with the plug-in registry, so a test can script the replies and read the calls of the
    // same objects the adapters talk to.
    std::map<SocialChannel, std::shared_ptr<ScriptedChannel>> channels;
    std::unique_ptr<SocialShareService> service;

    // The platform is passed in as text, so phone behaviour can be tested on any machine.
    ServiceFixture(SocialChannel channel, const QString &appId, const QString &platform)
    {
        SocialShareConfig config;
        // The other channels keep usable ids, so a call sent to the wrong one would get through
        // and show up in the total.
        config.appIds = {{SocialChannel::bilibili, QStringLiteral("0123456789abcdef")},
                         {SocialChannel::xiaohongshu, QStringLiteral("xhs-app")},
                         {SocialChannel::douyin, QStringLiteral("abcdefgh12345678")},
                         {SocialChannel::wechat, kWechatId},
                         {SocialChannel::kuaishou, QStringLiteral("ks-app")}};
        // WorkBuddy has no entry in the map above, so removing it changes nothing there. A blank
        // id, in contrast, is stored as an entry.
        if (appId == kNoEntry)
            config.appIds.remove(channel);
        else
            config.appIds[channel] = appId;
        // The four channels with a native side. Bilibili and WorkBuddy get neither a plug-in nor
        // an adapter, which the service has to cope with.
        for (SocialChannel c : {SocialChannel::wechat, SocialChannel::douyin, SocialChannel::kuaishou,
                                SocialChannel::xiaohongshu}) {
            channels[c] = std::make_shared<ScriptedChannel>();
            env.plugins.addNamed(QString::fromLatin1(channelName(c)), channels[c]);
        }
        PluginRegistry &p = env.plugins;
        Clock &clock = env.clock();
        SocialShareService::Adapters adapters;
        adapters[SocialChannel::wechat] = std::make_shared<WechatShareAdapter>(
            p, clock, platform, config.appIds.value(SocialChannel::wechat), kLink);
        // Unlike the other three adapters, the Douyin one takes no universal link.
        adapters[SocialChannel::douyin] = std::make_shared<DouyinShareAdapter>(
            p, clock, platform, config.appIds.value(SocialChannel::douyin));
        adapters[SocialChannel::kuaishou] = std::make_shared<KwaiShareAdapter>(
            p, clock, platform, config.appIds.value(SocialChannel::kuaishou), kLink);
        adapters[SocialChannel::xiaohongshu] = std::make_shared<XiaohongshuShareAdapter>(
            p, clock, platform, config.appIds.value(SocialChannel::xiaohongshu), kLink);
        // The adapters were built from the same configuration, so the service and the adapters
        // judge the same ids.
        service = std::make_unique<SocialShareService>(clock, config, std::move(adapters));
    }
    FakeClock &clock() { return *env.fakeClock; }
    // Throws for a channel without a scripted plug-in, so ask channelName() first when the channel
    // comes from a table.
    ScriptedChannel &channel(SocialChannel c) { return *channels.at(c); }
    // Sums over all four plug-ins. Compared with the calls of one channel, it reveals any call
    // that went elsewhere.
    int totalCalls() const
    {
        int n = 0;
        for (const auto &[c, ch] : channels)
            n += int(ch->calls.size());
        return n;
    }
};

// Content that passes the service's own checks: an https link with a host and a picture that is
// not empty. Tests change single fields of it to provoke one refusal at a time.
SocialShareContent content(QByteArray png = pngBytes(64))
{
    SocialShareContent c;
    c.title = QStringLiteral("alice 的消息");
    c.text = QStringLiteral("alice 的消息\n你好\nhttps://chat.zuno.cn/app/channel/C/M");
    c.link = QUrl(QStringLiteral("https://chat.zuno.cn/app/channel/C/M"));
    c.png = std::move(png);
    return c;
}

} // namespace

// The tests settle each task on the fake clock, so timeouts of 3 s and 190 s cost no real time.
// They look at three layers: the service's checks and outcomes, the adapters' own refusals, and
// the exact calls and arguments that reach the plug-ins.
class TestShareService : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the conditions, the two scripted replies and what must follow. The list of
    // methods matters as much as the outcome, because it shows how far a share got before it was
    // stopped.
    void availabilityAndOutcome_data()
    {
        QTest::addColumn<SocialChannel>("channel");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("platform");
        // The replies are scripted even in rows where the plug-in must not be asked. A call made
        // by mistake would then succeed and be noticed.
        QTest::addColumn<ChannelReply>("availabilityReply");
        QTest::addColumn<ChannelReply>("shareReply");
        QTest::addColumn<ShareAvailability>("availability");
        QTest::addColumn<SocialShareOutcome>("outcome");
        QTest::addColumn<QString>("shareError"); // when the share is refused before any hand-over
        QTest::addColumn<QStringList>("methods");  // the calls the channel saw, availability then share

        const auto W = SocialChannel::wechat, D = SocialChannel::douyin, K = SocialChannel::kuaishou,
                   X = SocialChannel::xiaohongshu, B = SocialChannel::bilibili, U = SocialChannel::workbuddy;
        const auto ready = ChannelReply::of(QStringLiteral("ready"));
        const auto handed = ChannelReply::of(QStringLiteral("handedOff"));
        const auto none = ChannelReply::null();
        const QString android = QStringLiteral("android"), linux = QStringLiteral("linux");
        using A = ShareAvailability;
        using O = SocialShareOutcome;
        // Short names for the two methods, so the expected sequence of calls can be read within a
        // row.
        const QString av = QStringLiteral("availability"), sh = QStringLiteral("shareImage");
        // Every call a channel saw: the lookup, then the share's own lookup (and
        // the WeChat adapter's second one) and the hand-over.
        const QStringList wechatShared{av, av, av, sh};

        QTest::newRow("wechat handed off") << W << kWechatId << android << ready << handed << A::ready << O::handedOff
                                           << QString() << wechatShared;
        QTest::newRow("wechat on ios") << W << kWechatId << QStringLiteral("ios") << ready << handed << A::ready
                                       << O::handedOff << QString() << wechatShared;
        // Giving up in the other app is an outcome of its own and is not counted as a failure.
        QTest::newRow("wechat cancelled") << W << kWechatId << android << ready
                                          << ChannelReply::of(QStringLiteral("cancelled")) << A::ready << O::cancelled
                                          << QString() << wechatShared;
        // An empty answer to the hand-over is no proof of success, so it ends as failed. The row
        // below does the same for a text the adapter does not know.
        QTest::newRow("wechat null reply") << W << kWechatId << android << ready << none << A::ready << O::failed
                                           << QString() << wechatShared;
        QTest::newRow("wechat other text") << W << kWechatId << android << ready << ChannelReply::of(QStringLiteral("ok"))
                                           << A::ready << O::failed << QString() << wechatShared;
        QTest::newRow("wechat share error") << W << kWechatId << android << ready << ChannelReply::error() << A::ready
                                            << O::failed << QString() << wechatShared;
        // The plug-in accepts the hand-over and stays silent. The share must end by its own time
        // limit instead of waiting for good.
        QTest::newRow("wechat silent 190 s") << W << kWechatId << android << ready << ChannelReply::never() << A::ready
                                             << O::failed << QString() << wechatShared;
        // Two lookups and no hand-over: the first comes from the availability test, the second
        // from the share, which stops at that answer and throws.
        QTest::newRow("wechat not installed") << W << kWechatId << android << ChannelReply::of(QStringLiteral("notInstalled"))
                                              << handed << A::notInstalled << O::failed << QStringLiteral("微信尚未接通")
                                              << QStringList{av, av};
        QTest::newRow("wechat native not configured")
            << W << kWechatId << android << ChannelReply::of(QStringLiteral("notConfigured")) << handed
            << A::notConfigured << O::failed << QStringLiteral("微信尚未接通") << QStringList{av, av};
        // A lookup without a usable answer is treated as not connected yet. Null, an error and
        // silence all lead to the same state.
        QTest::newRow("wechat availability null") << W << kWechatId << android << none << handed << A::integrationPending
                                                  << O::failed << QStringLiteral("微信尚未接通") << QStringList{av, av};
        QTest::newRow("wechat availability error") << W << kWechatId << android << ChannelReply::error() << handed
                                                   << A::integrationPending << O::failed << QStringLiteral("微信尚未接通")
                                                   << QStringList{av, av};
        QTest::newRow("wechat silent past 3 s") << W << kWechatId << android << ChannelReply::never() << handed
                                                << A::integrationPending << O::failed << QStringLiteral("微信尚未接通")
                                                << QStringList{av, av};
        // The platform is checked before the plug-in: even a ready plug-in is not called on Linux,
        // so the list is empty.
        QTest::newRow("wechat on linux") << W << kWechatId << linux << ready << handed << A::integrationPending
                                         << O::failed << QStringLiteral("微信尚未接通") << QStringList();
        // One digit short, 15 instead of 16. An id that is present but malformed counts as
        // pending, while a blank one counts as not configured.
        QTest::newRow("wechat id of wrong form") << W << QStringLiteral("wx0123456789abcde") << android << ready << handed
                                                 << A::integrationPending << O::failed << QStringLiteral("微信尚未接通")
                                                 << QStringList();
        // In many regular expressions "$" also matches before a final line feed, so a plain
        // pattern would let this id through.
        QTest::newRow("wechat id with a line feed") << W << kWechatId + QLatin1Char('\n') << android << ready << handed
                                                    << A::integrationPending << O::failed
                                                    << QStringLiteral("微信尚未接通") << QStringList();
        QTest::newRow("wechat blank id") << W << QString() << android << ready << handed << A::notConfigured << O::failed
                                         << QStringLiteral("微信尚未接通") << QStringList();
        // White space alone counts as blank, so the result is the same as for the empty id above
        // and not the one for a malformed id.
        QTest::newRow("wechat white-space id") << W << QStringLiteral(" \t ") << android << ready << handed
                                               << A::notConfigured << O::failed << QStringLiteral("微信尚未接通")
                                               << QStringList();
        // Two lookups here instead of the three of WeChat: one from the test's own question, one
        // from the share, then the hand-over.
        QTest::newRow("douyin handed off") << D << QStringLiteral("abcdefgh12345678") << android << ready << handed
                                           << A::ready << O::handedOff << QString() << QStringList{av, av, sh};
        QTest::newRow("douyin share error") << D << QStringLiteral("abcdefgh12345678") << android << ready
                                            << ChannelReply::error() << A::ready << O::failed << QString()
                                            << QStringList{av, av, sh};
        QTest::newRow("douyin silent 190 s") << D << QStringLiteral("abcdefgh12345678") << android << ready
                                             << ChannelReply::never() << A::ready << O::failed << QString()
                                             << QStringList{av, av, sh};
        QTest::newRow("douyin not installed") << D << QStringLiteral("abcdefgh12345678") << android
                                              << ChannelReply::of(QStringLiteral("notInstalled")) << handed
                                              << A::notInstalled << O::failed << QStringLiteral("抖音尚未接通")
                                              << QStringList{av, av};
        QTest::newRow("douyin availability error") << D << QStringLiteral("abcdefgh12345678") << android
                                                   << ChannelReply::error() << handed << A::integrationPending
                                                   << O::failed << QStringLiteral("抖音尚未接通") << QStringList{av, av};
        QTest::newRow("douyin on linux") << D << QStringLiteral("abcdefgh12345678") << linux << ready << handed
                                         << A::integrationPending << O::failed << QStringLiteral("抖音尚未接通")
                                         << QStringList();
        QTest::newRow("kuaishou blank") << K << QString() << android << ready << handed << A::notConfigured << O::failed
                                        << QStringLiteral("快手尚未接通") << QStringList();
        // Kuaishou's plug-in is not asked for availability. The id and the platform decide, so the
        // hand-over is the single call. Xiaohongshu works the same way below.
        QTest::newRow("kuaishou with an id") << K << QStringLiteral("ks-app") << android << ready << handed << A::ready
                                             << O::handedOff << QString() << QStringList{sh};
        QTest::newRow("kuaishou with an id on linux") << K << QStringLiteral("ks-app") << linux << ready << handed
                                                      << A::integrationPending << O::failed
                                                      << QStringLiteral("快手尚未接通") << QStringList();
        QTest::newRow("xiaohongshu blank") << X << QStringLiteral("  ") << android << ready << handed << A::notConfigured
                                           << O::failed << QStringLiteral("小红书尚未接通") << QStringList();
        QTest::newRow("xiaohongshu cancelled") << X << QStringLiteral("xhs-app") << android << ready
                                               << ChannelReply::of(QStringLiteral("cancelled")) << A::ready
                                               << O::cancelled << QString() << QStringList{sh};
        // A key alone does not make a channel usable: without an adapter it stays pending,
        // whatever the platform.
        QTest::newRow("bilibili has no adapter") << B << QStringLiteral("0123456789abcdef") << android << ready << handed
                                                 << A::integrationPending << O::failed
                                                 << QStringLiteral("哔哩哔哩尚未接通") << QStringList();
        QTest::newRow("bilibili blank key") << B << QString() << android << ready << handed << A::notConfigured
                                            << O::failed << QStringLiteral("哔哩哔哩尚未接通") << QStringList();
        // Having no entry at all gives the same state as a blank id.
        QTest::newRow("workbuddy has no entry") << U << kNoEntry << android << ready << handed << A::notConfigured
                                                << O::failed << QStringLiteral("WorkBuddy尚未接通") << QStringList();
    }
    // First asks for availability, then shares on the same service. A share ends in one of two
    // ways: it returns an outcome, or it is refused with a ShareStateError before any hand-over.
    void availabilityAndOutcome()
    {
        QFETCH(SocialChannel, channel);
        QFETCH(QString, appId);
        QFETCH(QString, platform);
        QFETCH(ChannelReply, availabilityReply);
        QFETCH(ChannelReply, shareReply);
        QFETCH(ShareAvailability, availability);
        QFETCH(SocialShareOutcome, outcome);
        QFETCH(QString, shareError);
        QFETCH(QStringList, methods);

        ServiceFixture f(channel, appId, platform);
        // All four plug-ins get the same script, so a call to the wrong channel would not fail by
        // itself. The count at the end is what exposes it.
        for (auto &[c, ch] : f.channels) {
            ch->replies[QStringLiteral("availability")] = availabilityReply;
            ch->replies[QStringLiteral("shareImage")] = shareReply;
        }

        // Receives how far the fake clock had to be moved before the task finished.
        qint64 waited = 0;
        QCOMPARE(settle(f.clock(), f.service->availability(channel), &waited), availability);
        // Only a silent adapter makes the service wait, and then 3 s exactly.
        QCOMPARE(waited, availabilityReply.kind == ChannelReply::Never && methods.contains(QStringLiteral("availability"))
                             ? 3000 : 0);

        try {
            const SocialShareOutcome got = settle(f.clock(), f.service->share(channel, content()), &waited);
            // Reached when nothing was thrown, so the row must not expect a refusal. The opposite
            // case is caught below, where the thrown text is compared with an empty expectation.
            QVERIFY2(shareError.isEmpty(), "the share should have been refused");
            QCOMPARE(got, outcome);
            // Exactly 190 s on the fake clock: an earlier end would cut off a slow user, and a
            // later one would mean that the limit is not kept.
            if (shareReply.kind == ChannelReply::Never)
                QCOMPARE(waited, 190000);
        } catch (const ShareStateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), shareError);
        }

        // Bilibili and WorkBuddy have no plug-in to look up, so their list is empty by definition.
        const QStringList seen = channelName(channel) ? f.channel(channel).methods() : QStringList();
        QCOMPARE(seen, methods);
        // No other channel is ever touched.
        QCOMPARE(f.totalCalls(), int(seen.size()));
    }

    // What each bridge sends: the method, every argument key and "privacyConsent" true.
    void argumentMapsSent()
    {
        // One picture for all four blocks, so its bytes can be compared with what arrives. Each
        // block has its own fixture and thus a fresh list of calls.
        const QByteArray png = pngBytes(100);
        const QString android = QStringLiteral("android");
        {
            ServiceFixture f(SocialChannel::wechat, kWechatId, android);
            auto &ch = f.channel(SocialChannel::wechat);
            ch.replies[QStringLiteral("availability")] = ChannelReply::of(QStringLiteral("ready"));
            ch.replies[QStringLiteral("shareImage")] = ChannelReply::of(QStringLiteral("handedOff"));
            SocialShareContent c = content(png);
            // The scene comes from the content and must arrive under its wire name, here
            // "timeline".
            c.wechatScene = WechatShareScene::timeline;
            QCOMPARE(settle(f.clock(), f.service->share(SocialChannel::wechat, c)), SocialShareOutcome::handedOff);
            // The lookup must carry the same id and link as the hand-over. Comparing whole maps
            // also catches an extra key, not just a missing or wrong one.
            QCOMPARE(ch.lastArguments(QStringLiteral("availability")),
                     (QVariantMap{{QStringLiteral("appId"), kWechatId}, {QStringLiteral("universalLink"), kLink}}));
            QCOMPARE(ch.lastArguments(QStringLiteral("shareImage")),
                     (QVariantMap{{QStringLiteral("appId"), kWechatId},
                                  {QStringLiteral("universalLink"), kLink},
                                  {QStringLiteral("png"), png},
                                  {QStringLiteral("scene"), QStringLiteral("timeline")},
                                  {QStringLiteral("privacyConsent"), true}}));
        }
        {
            ServiceFixture f(SocialChannel::douyin, QStringLiteral("abcdefgh12345678"), android);
            auto &ch = f.channel(SocialChannel::douyin);
            ch.replies[QStringLiteral("availability")] = ChannelReply::of(QStringLiteral("ready"));
            ch.replies[QStringLiteral("shareImage")] = ChannelReply::of(QStringLiteral("handedOff"));
            SocialShareContent c = content(png);
            c.douyinScene = DouyinShareScene::story;
            QCOMPARE(settle(f.clock(), f.service->share(SocialChannel::douyin, c)), SocialShareOutcome::handedOff);
            // The first call is the lookup. Douyin's takes no arguments, so the variant must be
            // invalid and not merely an empty map.
            QVERIFY(!ch.calls.front().argument.isValid());
            // Douyin names its id "clientKey", not "appId", and gets no universal link.
            QCOMPARE(ch.lastArguments(QStringLiteral("shareImage")),
                     (QVariantMap{{QStringLiteral("png"), png},
                                  {QStringLiteral("scene"), QStringLiteral("story")},
                                  {QStringLiteral("clientKey"), QStringLiteral("abcdefgh12345678")},
                                  {QStringLiteral("privacyConsent"), true}}));
        }
        {
            ServiceFixture f(SocialChannel::kuaishou, QStringLiteral("ks-app"), android);
            auto &ch = f.channel(SocialChannel::kuaishou);
            // No reply for the lookup is scripted, because this adapter goes straight to the
            // hand-over.
            ch.replies[QStringLiteral("shareImage")] = ChannelReply::of(QStringLiteral("handedOff"));
            QCOMPARE(settle(f.clock(), f.service->share(SocialChannel::kuaishou, content(png))),
                     SocialShareOutcome::handedOff);
            QCOMPARE(ch.lastArguments(QStringLiteral("shareImage")),
                     (QVariantMap{{QStringLiteral("appId"), QStringLiteral("ks-app")},
                                  {QStringLiteral("universalLink"), kLink},
                                  {QStringLiteral("png"), png},
                                  {QStringLiteral("privacyConsent"), true}}));
        }
        {
            ServiceFixture f(SocialChannel::xiaohongshu, QStringLiteral("xhs-app"), android);
            auto &ch = f.channel(SocialChannel::xiaohongshu);
            ch.replies[QStringLiteral("shareImage")] = ChannelReply::of(QStringLiteral("handedOff"));
            SocialShareContent c = content(png);
            // 25 characters, the first an emoji: 20 code points are 21 UTF-16 units.
            c.title = QStringLiteral("😀一二三四五六七八九十abcdefghijklmn");
            // Guards the sample itself: 25 characters, of which the emoji takes two UTF-16 units,
            // make 26.
            QCOMPARE(c.title.size(), 26);
            c.text = QString(1200, QLatin1Char('x'));
            QCOMPARE(settle(f.clock(), f.service->share(SocialChannel::xiaohongshu, c)), SocialShareOutcome::handedOff);
            const QVariantMap args = ch.lastArguments(QStringLiteral("shareImage"));
            // The emoji, ten Chinese characters and "abcdefghi" are 1 + 10 + 9 = 20 code points. A
            // cut after 20 UTF-16 units would have lost the "i".
            QCOMPARE(args.value(QStringLiteral("title")).toString(), QStringLiteral("😀一二三四五六七八九十abcdefghi"));
            // The text is cut from 1200 to 1000 characters. Too long a text is shortened and does
            // not fail the share.
            QCOMPARE(args.value(QStringLiteral("text")).toString(), QString(1000, QLatin1Char('x')));
            // QVariantMap keeps its keys sorted, so the expected list is in alphabetical order,
            // not in the order of insertion.
            QCOMPARE(args.keys(), (QStringList{QStringLiteral("appId"), QStringLiteral("png"),
                                               QStringLiteral("privacyConsent"), QStringLiteral("text"),
                                               QStringLiteral("title"), QStringLiteral("universalLink")}));
            QCOMPARE(args.value(QStringLiteral("privacyConsent")), QVariant(true));
        }
    }

    // The picture checks of three adapters: bounds inclusive, signature, one text each.
    void pictureChecks_data()
    {
        QTest::addColumn<SocialChannel>("channel");
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QString>("error");

        // Valid in length, with the first byte of the PNG signature changed from 0x89 to 0x88, so
        // only the signature check can refuse it.
        QByteArray wrongFirst = pngBytes(64);
        wrongFirst[0] = char(0x88);
        // Both limits are tested from either side: 8 bytes, the length of a PNG signature, and 8
        // MiB, which is 8388608 bytes, pass. One byte less or one more does not.
        const QByteArray seven = pngBytes(7), eight = pngBytes(8), max = pngBytes(8 * 1024 * 1024),
                         over = pngBytes(8 * 1024 * 1024 + 1);
        // The expected error texts of one channel. WeChat has a single text for both faults, the
        // other two tell size and signature apart.
        struct Texts {
            SocialChannel c;
            const char *name;
            QString size, signature;
        };
        const Texts texts[] = {
            {SocialChannel::wechat, "wechat", QStringLiteral("微信分享图片无效"), QStringLiteral("微信分享图片无效")},
            {SocialChannel::kuaishou, "kuaishou", QStringLiteral("图片无效"), QStringLiteral("PNG格式无效")},
            {SocialChannel::xiaohongshu, "xiaohongshu", QStringLiteral("分享图片无效"),
             QStringLiteral("分享图片必须是 PNG")},
        };
        // Three channels with five pictures each give 15 rows. An empty error text means that the
        // picture is accepted.
        for (const Texts &t : texts) {
            QTest::addRow("%s 7 bytes", t.name) << t.c << seven << t.size;
            QTest::addRow("%s 8 bytes", t.name) << t.c << eight << QString();
            QTest::addRow("%s 8 MiB", t.name) << t.c << max << QString();
            QTest::addRow("%s 8 MiB + 1", t.name) << t.c << over << t.size;
            QTest::addRow("%s wrong first byte", t.name) << t.c << wrongFirst << t.signature;
        }
    }
    // Calls the adapter directly first, because the service turns the adapter's exception into a
    // plain failed outcome and the text would be lost.
    void pictureChecks()
    {
        QFETCH(SocialChannel, channel);
        QFETCH(QByteArray, png);
        QFETCH(QString, error);
        // The WeChat id has to fit its pattern or the adapter would refuse before it looks at the
        // picture. The other two take any id that is not blank.
        const QString id = channel == SocialChannel::wechat ? kWechatId : QStringLiteral("app-id");
        ServiceFixture f(channel, id, QStringLiteral("android"));
        auto &ch = f.channel(channel);
        ch.replies[QStringLiteral("availability")] = ChannelReply::of(QStringLiteral("ready"));
        ch.replies[QStringLiteral("shareImage")] = ChannelReply::of(QStringLiteral("handedOff"));
        SocialShareAdapter &adapter = *f.service->adapters.at(channel);
        try {
            QCOMPARE(settle(f.clock(), adapter.share(content(png))), SocialShareOutcome::handedOff);
            QVERIFY(error.isEmpty());
        } catch (const ShareArgumentError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
            // Looks for the hand-over alone, since the WeChat adapter may already have asked for
            // availability before it checked the picture.
            QVERIFY(!ch.methods().contains(QStringLiteral("shareImage")));
        }
        // Through the service every adapter error is a failed share.
        if (!error.isEmpty())
            QCOMPARE(settle(f.clock(), f.service->share(channel, content(png))), SocialShareOutcome::failed);
    }

    // The adapters refuse a share on their own when they are not ready.
    void adaptersRefuseWhenNotReady()
    {
        // All ids are in place, so the platform is the one reason for the refusals below.
        ServiceFixture f(SocialChannel::wechat, kWechatId, QStringLiteral("linux"));
        const std::pair<SocialChannel, QString> cases[] = {
            {SocialChannel::wechat, QStringLiteral("微信分享尚未配置完成")},
            {SocialChannel::kuaishou, QStringLiteral("快手分享尚未配置完成")},
            {SocialChannel::xiaohongshu, QStringLiteral("小红书分享暂不可用")},
        };
        for (const auto &[channel, text] : cases) {
            try {
                settle(f.clock(), f.service->adapters.at(channel)->share(content()));
                // Reached when the adapter did not throw, so a share that slips through fails the
                // test instead of passing silently.
                QFAIL("shared although not ready");
            } catch (const ShareStateError &e) {
                // The adapters have texts of their own, different from the service's message for a
                // channel that is not connected. This shows which layer refused.
                QCOMPARE(QString::fromUtf8(e.what()), text);
            }
        }
        // Checked once after the loop: no adapter touched its plug-in before refusing.
        QCOMPARE(f.totalCalls(), 0);
    }

    // Three bad links and one empty picture. In each row the other part is valid, so it cannot be
    // the cause of the refusal.
    void badMaterialIsRefusedBeforeHandOver_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("png");
        QTest::newRow("http") << QStringLiteral("http://chat.zuno.cn/app/") << pngBytes(64);
        // The scheme is right but the host is empty, so a check of the scheme alone would accept
        // it.
        QTest::newRow("no host") << QStringLiteral("https:///app/") << pngBytes(64);
        QTest::newRow("not a link") << QStringLiteral("zuno") << pngBytes(64);
        QTest::newRow("empty png") << QStringLiteral("https://chat.zuno.cn/app/") << QByteArray();
    }
    // The service checks the material itself and lets this exception through to the caller, unlike
    // errors raised inside an adapter, which become a failed outcome.
    void badMaterialIsRefusedBeforeHandOver()
    {
        QFETCH(QString, link);
        QFETCH(QByteArray, png);
        // A configured channel on a phone is ready, so the refusal cannot come from availability.
        ServiceFixture f(SocialChannel::kuaishou, QStringLiteral("ks-app"), QStringLiteral("android"));
        SocialShareContent c = content(png);
        c.link = QUrl(link);
        try {
            settle(f.clock(), f.service->share(SocialChannel::kuaishou, c));
            QFAIL("bad material was handed over");
        } catch (const ShareArgumentError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("分享素材无效"));
        }
        QCOMPARE(f.totalCalls(), 0);
    }

    // The service checks at construction that every adapter serves the channel it is filed under.
    // Otherwise a share meant for one app could go out through another.
    void adapterUnderAnotherChannelIsRefused()
    {
        TestEnv env{true};
        SocialShareService::Adapters adapters;
        // A WeChat adapter with valid settings, filed under Douyin: the key is the single thing
        // wrong.
        adapters[SocialChannel::douyin] = std::make_shared<WechatShareAdapter>(
            env.plugins, env.clock(), QStringLiteral("android"), kWechatId, kLink);
        try {
            SocialShareService service(env.clock(), SocialShareConfig::build(), adapters);
            QFAIL("constructed with a mismatched adapter");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("分享适配器与渠道不匹配"));
        }
    }

    // The build's service on this desktop: nothing can be handed over, and no
    // channel is asked (the host registers none).
    void desktopBuild()
    {
        // The host's platform is checked first, because all the expected states below depend on
        // it.
        TestEnv env{true};
        QCOMPARE(env.settings.platform, QStringLiteral("linux"));
        auto service = SocialShareService::forBuild(env.plugins, env.clock(), env.settings.platform);
        // These three channels have an id in the build and are still not usable on this platform,
        // which is why they are expected as pending and not as ready.
        QVERIFY(service->config.configured(SocialChannel::wechat));
        QVERIFY(service->config.configured(SocialChannel::douyin));
        QVERIFY(service->config.configured(SocialChannel::bilibili));
        // The table splits by configuration: channels with an id are pending, those without one
        // are not configured.
        const std::pair<SocialChannel, ShareAvailability> expected[] = {
            {SocialChannel::bilibili, ShareAvailability::integrationPending},
            {SocialChannel::xiaohongshu, ShareAvailability::notConfigured},
            {SocialChannel::douyin, ShareAvailability::integrationPending},
            {SocialChannel::wechat, ShareAvailability::integrationPending},
            {SocialChannel::kuaishou, ShareAvailability::notConfigured},
            {SocialChannel::workbuddy, ShareAvailability::notConfigured},
        };
        for (const auto &[channel, availability] : expected)
            QCOMPARE(settle(*env.fakeClock, service->availability(channel)), availability);
        // The build's ids have the forms the adapters and the sheet expect.
        const ShareBuildSettings s = ShareBuildSettings::build();
        // An id of the wrong form would not fail at build time but leave the channel pending on
        // every phone, so the forms are checked here.
        QVERIFY(QRegularExpression(QStringLiteral("^wx[0-9a-fA-F]{16}$")).match(s.wechatAppId).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9]{16}$")).match(s.douyinClientKey).hasMatch());
        // Parsed as a URL, so scheme and path are compared separately and the host is left open.
        QVERIFY(QUrl(s.universalLink).scheme() == QLatin1String("https"));
        QVERIFY(QUrl(s.universalLink).path() == QLatin1String("/app/"));
    }

    // Covers the small mapping functions that the sheet, the service and the plug-ins share.
    void channelsLabelsAndActions()
    {
        QStringList labels;
        // Each channel must survive the way to its action and back. The labels are collected in
        // the order of allSocialChannels(), so the comparison below fixes that order too.
        for (SocialChannel c : allSocialChannels()) {
            labels << socialChannelLabel(c);
            QCOMPARE(channelOfAction(actionOfChannel(c)), std::optional<SocialChannel>(c));
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("哔哩哔哩"), QStringLiteral("小红书"), QStringLiteral("抖音"),
                                      QStringLiteral("微信"), QStringLiteral("快手"), QStringLiteral("WorkBuddy")}));
        // An action that belongs to no channel gives no value, so callers must handle the empty
        // case.
        QCOMPARE(channelOfAction(ShareAction::systemImage), std::nullopt);
        QCOMPARE(shareActionName(ShareAction::copyLink), QStringLiteral("copyLink"));
        // These names go to the plug-ins as the "scene" argument, so changing one would break the
        // agreement with the native side.
        QCOMPARE(wireName(WechatShareScene::session), QStringLiteral("session"));
        QCOMPARE(wireName(DouyinShareScene::contacts), QStringLiteral("contacts"));
        // Two code points are three UTF-16 units here. A cut after two units would leave half of
        // the emoji's surrogate pair.
        QCOMPARE(firstCodePoints(QStringLiteral("a😀b"), 2), QStringLiteral("a😀"));
    }
};

ZUNO_TEST_MAIN(TestShareService)
#include "tst_share_service.moc"
