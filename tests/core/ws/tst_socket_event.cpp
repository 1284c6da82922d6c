// The fields an event's consumers read are taken from the frame's bytes; they
// must read exactly as the decoded object would give them, whatever the frame
// looks like, and the scan must leave to the object what it cannot be sure of.
#include "core/ws/event_client.h"
#include "core/ws/socket_event.h"
#include "test_main.h"

#include <QJsonDocument>

using namespace zuno;

namespace {

// The fields the scan looks for. The tests count over this list, so the numbers in the data rows
// are out of these six.
constexpr SocketEvent::Field kFields[] = {SocketEvent::Field::type,   SocketEvent::Field::channel,
                                          SocketEvent::Field::channelId, SocketEvent::Field::author,
                                          SocketEvent::Field::content, SocketEvent::Field::id};

} // namespace

class TestSocketEvent : public QObject {
    Q_OBJECT

private slots:
    void fieldsReadAsTheObjectGivesThem_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // A field that does not occur counts as settled once the scan has read the whole object,
        // because its absence is then certain. That is why the empty object gives six.
        QTest::addColumn<int>("decided"); // how many of the six the scan settles

        QTest::newRow("a message") << QByteArray("{\"type\":\"Message\",\"_id\":\"01HZX0000000000000000000AB\",\"nonce\":\"n1\","
                                                 "\"channel\":\"c1\",\"author\":\"u1\",\"content\":\"第 1 条消息，大家好\"}")
                                   << 6;
        // The message names its channel by "channel_id" here, and blanks stand in all the places
        // JSON allows them.
        QTest::newRow("spaces everywhere")
            << QByteArray(" \n{ \"type\" :\t\"Message\" ,\r\n \"channel_id\" : \"c2\" , \"author\":\"u\" } \n") << 6;
        QTest::newRow("empty object") << QByteArray("{}") << 6;
        QTest::newRow("empty texts") << QByteArray("{\"type\":\"\",\"channel\":\"\",\"content\":\"\"}") << 6;
        QTest::newRow("escapes in a value") << QByteArray("{\"type\":\"Message\",\"content\":\"a\\\"b\\\\c\\nd\\u00e9 \\ud83d\\ude00\"}")
                                            << 5;
        // An escaped key could spell any of the names, so nothing can be settled, not even the
        // plainly written channel.
        QTest::newRow("an escaped key") << QByteArray("{\"typ\\u0065\":\"Message\",\"channel\":\"c1\"}") << 0;
        // Which of the two values counts is left to the object, so channel is open and the other
        // five are settled.
        QTest::newRow("a key twice") << QByteArray("{\"channel\":\"first\",\"type\":\"Message\",\"channel\":\"second\"}") << 5;
        // Five of the fields are present without being strings and are left to the object. The
        // absent "channel_id" is the one settled.
        QTest::newRow("not strings") << QByteArray("{\"type\":7,\"author\":-1.5e3,\"channel\":null,\"content\":true,\"_id\":false}")
                                     << 1;
        // The inner "type" and "channel" belong to the author object and must not be taken for the
        // event's own. The "}]" inside a string must not end the list early. Author and channel
        // stay open, which leaves four.
        QTest::newRow("objects and lists")
            << QByteArray("{\"author\":{\"type\":\"x\",\"channel\":\"inner\"},\"channel\":[\"a\",{\"b\":\"}]\"}],\"type\":\"Message\","
                          "\"mentions\":[\"u1\",\"u2\"],\"embeds\":[[],{}],\"content\":\"ok\"}")
            << 4;
        // The content looks like fields but is one string, left open for its escapes. The value of
        // "x" ends in an escaped backslash, so the quote after it does close the string;
        // misreading that would swallow "channel".
        QTest::newRow("names inside strings")
            << QByteArray("{\"content\":\"\\\"type\\\":\\\"Fake\\\", \\\"channel\\\":\\\"x\\\"\",\"type\":\"Message\",\"x\":\"\\\\\",\"channel\":\"c\"}")
            << 5;
        QTest::newRow("numbers before the fields") << QByteArray("{\"n\":-0.5E+2,\"t\":true,\"f\":null,\"type\":\"Pong\"}") << 6;
    }
    void fieldsReadAsTheObjectGivesThem()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, decided);
        QString error;
        EventFields fields;
        const auto object = EventClient::decodeTextFrame(QString::fromUtf8(frame), &error, &fields);
        QVERIFY2(object, qPrintable(error));
        int settled = 0;
        for (const auto f : kFields)
            settled += fields.decided(f);
        // Without this count a scan that settled nothing would pass, since each field would then
        // be read from the object anyway.
        QCOMPARE(settled, decided);

        // One event reads the settled fields from the scan and the rest from the object, the other
        // reads the object alone. They must agree on all six.
        const SocketEvent scanned(*object, fields);
        const SocketEvent plain(*object);
        for (const auto f : kFields)
            QCOMPARE(scanned.text(f), plain.text(f));
        QCOMPARE(scanned.channel(), plain.channel());
        QCOMPARE(scanned.isMessage(), plain.isMessage());
        QCOMPARE(scanned.json(), *object);
    }

    // What the consumers read of events made from objects, as the tests and the
    // cache path make them.
    void fieldsOfAnObject()
    {
        const SocketEvent a(QJsonObject{{"type", "Message"}, {"channel", "c1"}, {"author", "u1"}});
        QVERIFY(a.isMessage());
        QCOMPARE(a.channel(), QStringLiteral("c1"));
        QCOMPARE(a.author(), QStringLiteral("u1"));

        // Without "channel" the event falls back on "channel_id", and an author given as a number
        // reads as its digits.
        const SocketEvent b(QJsonObject{{"type", "Message"}, {"channel_id", "c2"}, {"author", 7}});
        QCOMPARE(b.channel(), QStringLiteral("c2"));
        QCOMPARE(b.author(), QStringLiteral("7"));

        const SocketEvent typing(QJsonObject{{"type", "ChannelStartTyping"}, {"id", "c3"}, {"user", "u3"}});
        QCOMPARE(typing.type(), QStringLiteral("ChannelStartTyping"));
        QVERIFY(!typing.isMessage());
        // The "id" of a typing event is not taken for a channel.
        QVERIFY(typing.channel().isEmpty());

        // The type alone does not make a message: a null or empty channel is not enough.
        QVERIFY(!SocketEvent(QJsonObject{{"type", "Message"}, {"channel", QJsonValue::Null}}).isMessage());
        QVERIFY(!SocketEvent(QJsonObject{{"type", "Message"}, {"channel", ""}}).isMessage());

        // Empty, default-made and moved-from events read as the empty object.
        SocketEvent moved(QJsonObject{{"type", "Message"}});
        const SocketEvent to = std::move(moved);
        for (const SocketEvent &e : {SocketEvent(), SocketEvent(QJsonObject{}), moved}) {
            QVERIFY(e.isEmpty());
            QVERIFY(e.type().isEmpty());
            QVERIFY(!e.isMessage());
        }
        QCOMPARE(to.type(), QStringLiteral("Message"));

        // Copies share what was read; each equals the object it carries.
        const SocketEvent copy = a;
        // Equal addresses, not just equal texts: the copy refers to the same stored string.
        QCOMPARE(&copy.author(), &a.author());
        QCOMPARE(copy, a);
        QVERIFY(!(copy == b));
    }

    // Frames the parser refuses give no event and no fields, whatever the scan
    // would have made of them.
    void refusedFramesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // Only the closing brace is absent, so a scan could have read both fields before the end
        // showed the frame to be broken.
        QTest::newRow("cut short") << QByteArray("{\"type\":\"Message\",\"channel\":\"c1\"");
        QTest::newRow("a list") << QByteArray("[{\"type\":\"Message\"}]");
        QTest::newRow("trailing comma") << QByteArray("{\"type\":\"Message\",}");
        QTest::newRow("text") << QByteArray("Message");
    }
    void refusedFramesGiveNothing()
    {
        QFETCH(QByteArray, frame);
        QString error;
        EventFields fields;
        QVERIFY(!EventClient::decodeTextFrame(QString::fromUtf8(frame), &error, &fields));
        QVERIFY(!error.isEmpty());
        // Fields left behind by a refused frame could be mistaken for those of a valid event.
        for (const auto f : kFields)
            QVERIFY(!fields.decided(f));
    }
};

ZUNO_TEST_MAIN(TestSocketEvent)
#include "tst_socket_event.moc"
