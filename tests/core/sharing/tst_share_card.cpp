// The share records built by the three factories, and the card drawn from them:
// its size, its QR code read back by zbarimg, and the cut of long texts.
#include "core/sharing/share_card.h"
#include "core/sharing/social_share_types.h"
#include "core/sharing/zuno_share_data.h"
#include "test_env.h"
#include "test_main.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zuno;
using namespace zuno::test;

// Lets a message be a column of a data table, which stores its values as QVariant. It has to stand
// outside any namespace and after the header that defines the type.
Q_DECLARE_METATYPE(zuno::StoatMessage)

namespace {

// A `type` of nullopt stands for an attachment without a content type, which leaves the file name
// as the only hint to its kind.
StoatAttachment attachment(const QString &name, std::optional<QString> type)
{
    StoatAttachment::Data d;
    d.id = QStringLiteral("f1");
    d.filename = name;
    d.contentType = std::move(type);
    return StoatAttachment(d);
}

// The ids are fixed because the channel and message ids return in the links the tests expect.
StoatMessage message(const QString &content, QList<StoatAttachment> attachments = {})
{
    StoatMessage::Data d;
    d.id = QStringLiteral("01HMSG0000000000000000000M");
    d.channel = QStringLiteral("01HCHN0000000000000000000C");
    d.author = QStringLiteral("01HUSR0000000000000000000U");
    d.content = content;
    d.attachments = std::move(attachments);
    return StoatMessage(d);
}

// What zbarimg reads from the picture; empty when it finds no code.
QString decodeQr(const QByteArray &png)
{
    // The directory and the picture in it are removed when the function returns, on every path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.png"));
    QFile f(path);
    // Failures come back as text in angle brackets, not as an empty string. A card without a QR
    // code expects an empty result, so an empty failure value would pass there unnoticed.
    if (!f.open(QIODevice::WriteOnly) || f.write(png) != png.size())
        return QStringLiteral("<cannot write>");
    // Closing flushes the buffered bytes; otherwise zbarimg could read an incomplete picture.
    f.close();
    QProcess zbar;
    // With `--raw` the output is the bare content without the code type in front, so it can be
    // compared with the link. The line break zbarimg adds is trimmed below.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // Also false when the program could not be started, so that case gives the same marker.
    if (!zbar.waitForFinished(30000))
        return QStringLiteral("<zbarimg hung>");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class TestShareCard : public QObject {
    Q_OBJECT
private slots:
    void messageRecords_data()
    {
        QTest::addColumn<StoatMessage>("message");
        QTest::addColumn<QString>("body");

        // White space at both ends is dropped, the line break inside is kept.
        QTest::newRow("text only") << message(QStringLiteral("  你好\n世界 \n")) << QStringLiteral("你好\n世界");
        // With no text the body starts directly with the first attachment, without an empty line.
        QTest::newRow("attachments only")
            << message(QString(), {attachment(QStringLiteral("a.png"), QStringLiteral("image/png")),
                                   attachment(QStringLiteral("b.bin"), std::nullopt)})
            << QStringLiteral("[图片] a.png\n[附件] b.bin");
        QTest::newRow("white space only") << message(QStringLiteral(" \n\t ")) << QString();
        QTest::newRow("text and attachments")
            << message(QStringLiteral("看这个"), {attachment(QStringLiteral("v.mp4"), QStringLiteral("video/mp4"))})
            << QStringLiteral("看这个\n[视频] v.mp4");
        // The content type decides where it names a kind, so "pic" is a picture without any
        // suffix. Otherwise the suffix decides, in any letter case: "song.MP3" has no type and
        // "note.mp3" only a general one, yet both are voice. "mp3.txt" shows that only the end of
        // the name counts.
        QTest::newRow("kind words")
            << message(QString(), {attachment(QStringLiteral("clip.mov"), QStringLiteral("video/quicktime")),
                                   attachment(QStringLiteral("voice.m4a"), QStringLiteral("audio/mp4")),
                                   attachment(QStringLiteral("song.MP3"), std::nullopt),
                                   attachment(QStringLiteral("note.mp3"), QStringLiteral("application/octet-stream")),
                                   attachment(QStringLiteral("mp3.txt"), std::nullopt),
                                   attachment(QStringLiteral("pic"), QStringLiteral("image/webp")),
                                   attachment(QStringLiteral("x.pdf"), QStringLiteral("application/pdf"))})
            << QStringLiteral("[视频] clip.mov\n[语音] voice.m4a\n[语音] song.MP3\n[语音] note.mp3\n[附件] mp3.txt\n"
                              "[图片] pic\n[附件] x.pdf");
    }
    void messageRecords()
    {
        QFETCH(StoatMessage, message);
        QFETCH(QString, body);
        const auto data = ZunoShareData::message(QStringLiteral("alice"), InstanceConfig(QStringLiteral("chat.zuno.cn")),
                                                 message);
        QCOMPARE(data.kind(), ZunoShareKind::message);
        QCOMPARE(data.title(), QStringLiteral("alice 的消息"));
        QCOMPARE(data.body(), body);
        const QString link =
            QStringLiteral("https://chat.zuno.cn/app/channel/01HCHN0000000000000000000C/01HMSG0000000000000000000M");
        QCOMPARE(data.linkText(), link);
        // An empty body keeps its line: the white space row expects the title, an empty line and
        // then the link.
        QCOMPARE(data.text(), QStringLiteral("alice 的消息\n") + body + QLatin1Char('\n') + link);
    }

    void otherRecords()
    {
        // A host with a port keeps it in the link.
        const auto msg = ZunoShareData::message(QStringLiteral("bob"), InstanceConfig(QStringLiteral("zuno.test:8443")),
                                                message(QStringLiteral("x")));
        QCOMPARE(msg.linkText(), QStringLiteral("https://zuno.test:8443/app/channel/01HCHN0000000000000000000C/"
                                                "01HMSG0000000000000000000M"));

        // The invitation link is taken over unchanged; only title and body are built from the
        // name.
        const auto invite =
            ZunoShareData::invitation(QStringLiteral("读书会"), QStringLiteral("https://chat.zuno.cn/invite/Ab12Cd"));
        QCOMPARE(invite.kind(), ZunoShareKind::invitation);
        QCOMPARE(invite.title(), QStringLiteral("邀请加入 读书会"));
        QCOMPARE(invite.body(), QStringLiteral("我在 ZUNO云栖的「读书会」，一起加入吧！"));
        QCOMPARE(invite.linkText(), QStringLiteral("https://chat.zuno.cn/invite/Ab12Cd"));

        // The application record links to the root of the host, with the closing slash.
        const auto app = ZunoShareData::application(InstanceConfig(QStringLiteral("chat.zuno.cn")));
        QCOMPARE(app.kind(), ZunoShareKind::application);
        QCOMPARE(app.title(), QStringLiteral("ZUNO云栖"));
        QCOMPARE(app.body(), QStringLiteral("和好友聊天，一起加入社区、交流和语音互动。"));
        QCOMPARE(app.linkText(), QStringLiteral("https://chat.zuno.cn/"));
        QCOMPARE(app.text(), QStringLiteral("ZUNO云栖\n和好友聊天，一起加入社区、交流和语音互动。\nhttps://chat.zuno.cn/"));
    }

    void cards_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withQr");
        // Three kinds with and without QR make six rows, with tags such as "message with QR",
        // which also name the saved pictures.
        for (int kind = 0; kind < 3; ++kind)
            for (bool qr : {true, false})
                QTest::addRow("%s %s", kind == 0 ? "message" : kind == 1 ? "invitation" : "application",
                              qr ? "with QR" : "without QR")
                    << kind << qr;
    }
    void cards()
    {
        QFETCH(int, kind);
        QFETCH(bool, withQr);
        const InstanceConfig config(QStringLiteral("chat.zuno.cn"));
        const ZunoShareData data =
            kind == 0 ? ZunoShareData::message(QStringLiteral("alice"), config,
                                               message(QStringLiteral("今天的读书会改到晚上八点，Room 302。\n记得带书"),
                                                       {attachment(QStringLiteral("封面.png"), QStringLiteral("image/png"))}))
            : kind == 1 ? ZunoShareData::invitation(QStringLiteral("读书会"), QStringLiteral("https://chat.zuno.cn/invite/Ab12Cd"))
                        : ZunoShareData::application(config);
        const QByteArray png = await(renderZunoShareCard(data, withQr));
        QVERIFY(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
        QVERIFY(png::sizeOk(png));
        // The format is given, so only PNG data can decode. On failure the image is null and the
        // size check below stops the test before any pixel is read.
        const QImage image = QImage::fromData(png, "png");
        QCOMPARE(image.size(), QSize(1080, 1560));
        // The strip at the top, white below it.
        QCOMPARE(image.pixel(540, 6), QColor(0xFFFFC107).rgb());
        // Column 540 is the middle of 1080. Together with the row 6 check this places the lower
        // edge of the strip somewhere after row 6 and no later than row 30.
        QCOMPARE(image.pixel(540, 30), qRgb(255, 255, 255));
        // The replacement binds to the file name alone, so spaces in the directory stay as they
        // are: "message with QR" is saved as card_message_with_QR.png. Saving comes before the QR
        // check, so the picture is there to look at even when that check fails or is skipped.
        const QString saved = artifactsDir(QStringLiteral("share")) + QStringLiteral("/card_%1.png").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QFile out(saved);
        if (out.open(QIODevice::WriteOnly))
            out.write(png);

        // The skip comes this late so that size and colours are still checked on a machine without
        // zbarimg.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps.sh)");
        // Without a QR code the reader must find nothing, so an empty output is the expected
        // result and not an error.
        QCOMPARE(decodeQr(png), withQr ? data.linkText() : QString());
    }

    // A long link still fits the 92-unit square at the smallest version that holds it.
    void longLinkDecodes()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps.sh)");
        // 28 characters of address and 200 of code make 228. The whole link is compared, so one
        // that was shortened to fit would fail.
        const QString link = QStringLiteral("https://chat.zuno.cn/invite/") + QString(200, QLatin1Char('A'));
        const auto data = ZunoShareData::invitation(QStringLiteral("长链接"), link);
        QCOMPARE(decodeQr(await(renderZunoShareCard(data, true))), link);
    }

    void longTextsAreCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("maxLines");
        // `drawn` is the expected number of lines, `maxLines` the limit handed to the drawing;
        // `ellipsis` tells whether the last line must end in "…".
        QTest::addColumn<int>("drawn");
        QTest::addColumn<bool>("ellipsis");
        QTest::newRow("title of three lines") << QStringLiteral("第一行\n第二行\n第三行") << 22 << 2 << 2 << true;
        QStringList ten;
        for (int i = 1; i <= 10; ++i)
            ten << QStringLiteral("第%1行 line %1").arg(i);
        QTest::newRow("body of ten lines") << ten.join(QLatin1Char('\n')) << 15 << 8 << 8 << true;
        // Exactly at the limit: eight lines fill all eight places, nothing is left out, and so no
        // ellipsis may appear.
        QTest::newRow("body of eight lines") << ten.mid(0, 8).join(QLatin1Char('\n')) << 15 << 8 << 8 << false;
        // No line break in the text, so the width must cut it: at 22 units a character about 14
        // fit into 312, and 80 would need about six lines where two are allowed.
        QTest::newRow("one long title line") << QString(80, QChar(0x5B57)) << 22 << 2 << 2 << true;
        // There is no space to wrap at, so the word itself has to be broken to fill both lines.
        QTest::newRow("one unbroken Latin word") << QString(200, QLatin1Char('w')) << 22 << 2 << 2 << true;
        QTest::newRow("emoji at the cut") << QString(60, QChar(0x5B57)) + QStringLiteral("😀😀😀\n下一行") << 15 << 1 << 1
                                          << true;
    }
    void longTextsAreCut()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(int, maxLines);
        QFETCH(int, drawn);
        QFETCH(bool, ellipsis);
        QImage scratch(1080, 1560, QImage::Format_RGB32);
        QPainter p(&scratch);
        // Coordinates below are in card units of three pixels. The picture is 360 units wide, and
        // text starting at 24 with a width of 312 leaves 24 on the right as well.
        p.scale(3, 3);
        const QStringList lines = drawShareCardText(p, text, {24, 105}, 312, size, maxLines, 400, Qt::black);
        // This check also guards the next one: last() needs a non-empty list, every row expects at
        // least one line, and a mismatch ends the test here.
        QCOMPARE(lines.size(), drawn);
        QCOMPARE(lines.last().endsWith(QStringLiteral("…")), ellipsis);
        QFontMetricsF m([&] {
            QFont f;
            f.setPixelSize(size);
            return f;
        }(), &scratch);
        // The loop variable must be a reference, since the last line is recognised by its address.
        // There the ellipsis is the final character, so the one before it is examined: in "第二行…",
        // of size 4, that is index 2.
        for (const QString &line : lines) {
            // Has to come before the surrogate check, which would index outside an empty line.
            QVERIFY(!line.isEmpty());
            // No half of a surrogate pair is left at the cut.
            QVERIFY(!line.at(line.size() - (ellipsis && &line == &lines.last() ? 2 : 1)).isHighSurrogate());
        }
        // Matches only the three-line row, as the numbered rows begin with "第1行". The ellipsis is
        // added to a second line that fits by itself, because it marks the third line left out.
        if (text.startsWith(QStringLiteral("第一行")))
            QCOMPARE(lines, (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行…")}));
    }
};

ZUNO_TEST_MAIN(TestShareCard)
#include "tst_share_card.moc"
