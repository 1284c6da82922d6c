/*
 * Checks how host text becomes the host the client talks to, and which service addresses are built
 * from that host. parse() is the forgiving way in: it trims, removes a scheme, cuts off the path
 * and falls back to the default host when nothing is left. fromStored() gives the same results but
 * also swaps the maker's web host for the default one. isBareHost() repairs nothing; it only tells
 * whether a text is already a plain host with an optional port.
 */
#include "config/instance_config.h"
#include "test_main.h"

using namespace zuno;

class TestInstanceConfig : public QObject {
    Q_OBJECT
private:
    // The two hosts differ, so a result shows whether the default was used or the maker's web host
    // slipped through.
    static AppSettings settings()
    {
        AppSettings s;
        s.defaultHost = QStringLiteral("default.example");
        s.makerWebHost = QStringLiteral("www.maker.example");
        return s;
    }

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << "chat.example" << "chat.example";
        // Blanks, scheme and path go, while the port and the letter case of the host stay.
        QTest::newRow("blanks, scheme and path") << "  https://Chat.Example:8443/api/x  " << "Chat.Example:8443";
        QTest::newRow("http") << "http://h.example/" << "h.example";
        QTest::newRow("scheme in capitals") << "HTTPS://h.example" << "h.example";
        QTest::newRow("scheme in mixed case") << "Http://h.example/p" << "h.example";
        QTest::newRow("only one scheme removed") << "https://https://h.example" << "https:";
        QTest::newRow("other scheme kept") << "ftp://h.example" << "ftp:";
        QTest::newRow("empty") << "" << "default.example";
        QTest::newRow("blank") << "   " << "default.example";
        QTest::newRow("scheme only") << "https://" << "default.example";
        // The cut at the first slash leaves nothing, which counts as empty input and gives the
        // default host.
        QTest::newRow("path only") << "/api" << "default.example";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QCOMPARE(InstanceConfig::parse(text, settings()).host(), host);
    }

    void fromStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::newRow("service host keeps its case") << "Chat.Example" << "Chat.Example";
        QTest::newRow("maker web host") << "www.maker.example" << "default.example";
        // The maker's host is recognised after the scheme and path are gone, and without regard to
        // case.
        QTest::newRow("maker web host in capitals, with scheme") << "HTTPS://WWW.Maker.Example/app"
                                                                 << "default.example";
        // The port is part of the comparison, so this address does not match the maker's host and
        // is kept as it is.
        QTest::newRow("maker web host with a port is another host") << "www.maker.example:8443"
                                                                    << "www.maker.example:8443";
        QTest::newRow("empty") << "" << "default.example";
    }
    void fromStored()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QCOMPARE(InstanceConfig::fromStored(text, settings()).host(), host);
    }

    void addresses()
    {
        const InstanceConfig c(QStringLiteral("chat.example:8443"));
        QCOMPARE(c.apiBase(), QStringLiteral("https://chat.example:8443/api"));
        QCOMPARE(c.wsUrl(), QStringLiteral("wss://chat.example:8443/ws"));
        QCOMPARE(c.autumnBase(), QStringLiteral("https://chat.example:8443/autumn"));
        QCOMPARE(c.zunoBase(), QStringLiteral("https://chat.example:8443/zuno"));
        QCOMPARE(c.januaryBase(), QStringLiteral("https://chat.example:8443/january"));
        // The admin service has a subdomain of its own: "admin." goes in front of the host and the
        // port stays behind it.
        QCOMPARE(c.adminApiBase(), QStringLiteral("https://admin.chat.example:8443/api/v1"));
        QCOMPARE(c.fileUrl(QStringLiteral("avatars"), QStringLiteral("01HZX")),
                 QStringLiteral("https://chat.example:8443/autumn/avatars/01HZX"));
        // An id from the server cannot step out of its tag's folder.
        QCOMPARE(c.fileUrl(QStringLiteral("attachments"), QStringLiteral("../x/y")),
                 QStringLiteral("https://chat.example:8443/autumn/attachments/%2E%2E%2Fx%2Fy"));
        // Equality compares the host text exactly, so a different case makes a different
        // configuration.
        QVERIFY(c == InstanceConfig(QStringLiteral("chat.example:8443")));
        QVERIFY(c != InstanceConfig(QStringLiteral("Chat.example:8443")));
    }

    void isBareHost_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bare");
        QTest::newRow("name") << "chat.example" << true;
        QTest::newRow("name and port") << "chat.example:8443" << true;
        QTest::newRow("single label") << "localhost" << true;
        QTest::newRow("ipv4 and port") << "127.0.0.1:80" << true;
        // The colons inside the brackets belong to the address; only the one after the closing
        // bracket starts the port.
        QTest::newRow("ipv6 and port") << "[::1]:443" << true;
        QTest::newRow("idn") << "聊天.example" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("scheme") << "https://chat.example" << false;
        QTest::newRow("path") << "chat.example/api" << false;
        QTest::newRow("user info") << "me@chat.example" << false;
        QTest::newRow("query") << "chat.example?x=1" << false;
        QTest::newRow("fragment") << "chat.example#x" << false;
        QTest::newRow("blank inside") << "chat example" << false;
        // Unlike parse(), this check does not trim, so a blank at either end is enough to refuse
        // the text.
        QTest::newRow("blank around") << " chat.example" << false;
        // In a regular expression "$" also matches just before a final newline, so a pattern
        // anchored that way would accept this text.
        QTest::newRow("trailing newline") << "chat.example\n" << false;
        QTest::newRow("empty label") << "chat..example" << false;
        QTest::newRow("leading hyphen") << "-chat.example" << false;
        QTest::newRow("port zero") << "chat.example:0" << false;
        // Ports end at 65535, and the row above shows that 0 is refused too.
        QTest::newRow("port too big") << "chat.example:70000" << false;
        QTest::newRow("empty port") << "chat.example:" << false;
        QTest::newRow("port not a number") << "chat.example:x" << false;
    }
    void isBareHost()
    {
        QFETCH(QString, text);
        QFETCH(bool, bare);
        QCOMPARE(InstanceConfig::isBareHost(text), bare);
    }
};

ZUNO_TEST_MAIN(TestInstanceConfig)
#include "tst_instance_config.moc"
