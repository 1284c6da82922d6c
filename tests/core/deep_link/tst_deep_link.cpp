// Deep links: which links become which intents, the link that started the
// program, and links handed over while nobody listens yet.
#include "core/deep_link/deep_link_service.h"
#include "core/platform/app_links_plugin.h"
#include "test_env.h"
#include "test_main.h"

using namespace zuno;
using namespace zuno::test;

namespace {

// Handed to parse() directly, so the table of links below does not depend on any setting.
const QString kWebHost = QStringLiteral("chat.zuno.cn");

// Plays the part of the operating system. initial is the link that started the program, or
// nothing, and hand() emits a link as if it had arrived while the program was running.
class FakeAppLinks final : public AppLinksPlugin {
public:
    QCoro::Task<std::optional<QString>> getInitialLink() override { co_return std::optional<QString>(initial); }
    std::optional<QString> initial;
    void hand(const QString &link) { emit linkReceived(link); }
};

using Params = QMap<QString, QString>;

} // namespace

class TestDeepLink : public QObject {
    Q_OBJECT
private slots:
    // Accepted and rejected links share one table, where an empty kind means that parse() must
    // return nothing.
    void parse_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("kind"); // empty: no intent
        QTest::addColumn<Params>("params");

        QTest::newRow("channel by id") << "zuno://channel?channelId=abc" << "openChannel"
                                       << Params{{"channelId", "abc"}};
        QTest::newRow("chat keeps both ids") << "zuno://chat?roomId=x&channelId=y" << "openChat"
                                             << Params{{"roomId", "x"}, {"channelId", "y"}};
        QTest::newRow("friend adding") << "zuno://friends/add" << "addFriend" << Params{};
        QTest::newRow("wallet") << "zuno://wallet" << "wallet" << Params{};
        QTest::newRow("mini-app") << "zuno://miniapp?id=1" << "openMiniapp" << Params{{"id", "1"}};
        QTest::newRow("scheme and host in capitals") << "ZUNO://Wallet" << "wallet" << Params{};
        // Escapes are decoded after the query is split: %20 and + become spaces, and %26 becomes
        // an & that belongs to the value instead of starting a new parameter.
        QTest::newRow("decoded parameters") << "zuno://chat?roomId=a%20b+c%26d" << "openChat"
                                            << Params{{"roomId", "a b c&d"}};
        QTest::newRow("trailing slash is another route") << "zuno://wallet/" << "wallet" << Params{};
        QTest::newRow("unknown route") << "zuno://settings" << "" << Params{};
        // A known first part is not enough: extra segments make the link unknown, and no channel
        // is opened from a partial match.
        QTest::newRow("route with more segments") << "zuno://channel/abc/def" << "" << Params{};
        QTest::newRow("qr sign-in payload is not a route") << "zuno://qr-login?ticket=t" << "" << Params{};

        QTest::newRow("web friend adding") << "https://chat.zuno.cn/app/friends/add" << "addFriend" << Params{};
        QTest::newRow("web chat") << "https://chat.zuno.cn/app/chat?roomId=r" << "openChat"
                                  << Params{{"roomId", "r"}};
        QTest::newRow("web host in capitals") << "https://CHAT.zuno.cn/app/wallet" << "wallet" << Params{};
        QTest::newRow("web message link not followed")
            << "https://chat.zuno.cn/app/channel/01HCHANNEL/01HMESSAGE" << "" << Params{};
        // This and the next three rows each miss the web form in one point. The host must match
        // exactly, so a sub-domain fails too, the scheme must be https and the path must begin
        // with /app.
        QTest::newRow("web link on another host") << "https://evil.example/app/wallet" << "" << Params{};
        QTest::newRow("web link on a sub-domain") << "https://admin.chat.zuno.cn/app/wallet" << "" << Params{};
        QTest::newRow("plain http on the web host") << "http://chat.zuno.cn/app/wallet" << "" << Params{};
        QTest::newRow("web path outside /app") << "https://chat.zuno.cn/wallet" << "" << Params{};
        QTest::newRow("other scheme") << "mailto:someone@zuno.cn" << "" << Params{};
        QTest::newRow("not a link") << "wallet" << "" << Params{};
        QTest::newRow("empty") << "" << "" << Params{};
        // %zz is not a valid escape, so a malformed address gives no intent and no error.
        QTest::newRow("broken") << "zuno://%zz" << "" << Params{};
    }
    void parse()
    {
        QFETCH(QString, link);
        QFETCH(QString, kind);
        QFETCH(Params, params);
        const auto intent = DeepLinkService::parse(link, kWebHost);
        if (kind.isEmpty()) {
            // intent is empty when this check passes, so the message tests it before reading kind.
            QVERIFY2(!intent, qPrintable(intent ? intent->kind : QString()));
            return;
        }
        QVERIFY(intent);
        QCOMPARE(intent->kind, kind);
        QCOMPARE(intent->params, params);
    }

    // The web host is the build's default host; the chosen service host does not count.
    void webHostComesFromTheDefaultHostSetting()
    {
        TestEnv env;
        // The setting carries a port and the accepted link does not, so the match is on the host
        // name without the port.
        env.settings.defaultHost = QStringLiteral("web.zuno.test:8443");
        DeepLinkService &service = env.container().get(deepLinkServiceProvider);
        QVERIFY(service.parse(QStringLiteral("https://web.zuno.test/app/wallet")));
        // The host that the table above accepts is refused here, which shows that it is not built
        // into the service.
        QVERIFY(!service.parse(QStringLiteral("https://chat.zuno.cn/app/wallet")));
    }

    void initialLinkFromThePlugin()
    {
        TestEnv env;
        DeepLinkService &without = env.container().get(deepLinkServiceProvider);
        // Without the plugin the answer is "no link" and not an error.
        QCOMPARE(await(without.getInitialLink()), std::nullopt);

        // A new environment gives a new service; the one above was created while no plugin was
        // registered.
        TestEnv env2;
        auto links = std::make_shared<FakeAppLinks>();
        links->initial = QStringLiteral("zuno://wallet");
        env2.plugins.add<AppLinksPlugin>(links);
        DeepLinkService &service = env2.container().get(deepLinkServiceProvider);
        QCOMPARE(await(service.getInitialLink()), std::optional<QString>(QStringLiteral("zuno://wallet")));
    }

    // Links handed over before anyone listens wait for the first listener; later
    // links reach every listener at once, in order.
    void handedOverLinksWaitForAListener()
    {
        TestEnv env;
        auto links = std::make_shared<FakeAppLinks>();
        env.plugins.add<AppLinksPlugin>(links);
        // Fetched before the first hand(), since a signal emitted with nothing connected to it is
        // lost. Links can wait only once the service exists.
        DeepLinkService &service = env.container().get(deepLinkServiceProvider);

        links->hand(QStringLiteral("zuno://wallet"));
        links->hand(QStringLiteral("zuno://chat?roomId=1"));
        links->hand(QString()); // a bare "bring to front" carries no link
        // Three were handed over and two are waiting: the empty one is dropped on arrival.
        QCOMPARE(service.waitingLinks(), 2);

        QStringList first;
        Subscription a = service.listen([&](const QString &l) { first << l; });
        // The waiting links arrive inside listen(), in the order they came, before it returns. The
        // callback must therefore be ready to run at once.
        QCOMPARE(first, (QStringList{"zuno://wallet", "zuno://chat?roomId=1"}));
        QCOMPARE(service.waitingLinks(), 0);

        QStringList second;
        Subscription b = service.listen([&](const QString &l) { second << l; });
        // The first listener emptied the queue, so a later one does not get old links a second
        // time.
        QVERIFY(second.isEmpty());
        links->hand(QStringLiteral("zuno://friends/add"));
        QCOMPARE(first.last(), QStringLiteral("zuno://friends/add"));
        QCOMPARE(second, QStringList{"zuno://friends/add"});

        // With every listener gone (the shell was dropped), links wait again.
        a.reset();
        // Dropping a Subscription ends the listening, so its holder has to keep it for as long as
        // links are wanted.
        b.reset();
        links->hand(QStringLiteral("zuno://wallet"));
        // Still the two waiting links and the one sent live: the last link did not reach the
        // dropped listener.
        QCOMPARE(first.size(), 3);
        QCOMPARE(service.waitingLinks(), 1);
    }
};

ZUNO_TEST_MAIN(TestDeepLink)
#include "tst_deep_link.moc"
