// The body of a message: attachment kinds, the preview colour and target, the
// parts laid out from text and attachments, pictures and previews arriving from
// the fake service, what a tap on each part does, and the picture viewer; and
// message text outside the view, its mentions read as the view's chips.
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "fake_state.h"
#include "features/chat/image_viewer.h"
#include "features/chat/mention_text.h"
#include "features/chat/message_content.h"
#include "overlay_window.h"
#include "screenshots.h"
#include "state/embed_cache.h"
#include "config/instance_config_provider.h"
#include "test_env.h"
#include "test_main.h"
#include "test_images.h"

#include <QBuffer>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QToolButton>

#include <QCoroTimer>

#include <stdexcept>

using namespace zuno;
using namespace zuno::test;

namespace {

// Stands in for the system's link opener. An address is noted before the answer is given, so a
// refused or throwing launch can be counted like a successful one.
class RecordingLauncher final : public UrlLauncherPlugin {
public:
    enum class Answer { Opened, Refused, Throws };
    // Says yes throughout, so the outcome in a test depends on launch() alone.
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url;
        if (answer == Answer::Throws)
            throw std::runtime_error("no handler");
        co_return answer == Answer::Opened;
    }
    QList<QUrl> launched;
    // Set by a test before the tap. Refused returns false, while Throws raises from the awaited
    // task; callers have to handle both.
    Answer answer = Answer::Opened;
};

// No type and an empty type are different inputs, hence the optional. A local path belongs to a
// row still being sent, which the tests give an empty id.
StoatAttachment attachment(const QString &id, const QString &name, std::optional<QString> type,
                           std::optional<QString> localPath = std::nullopt)
{
    return StoatAttachment({.id = id, .filename = name, .contentType = std::move(type), .localPath = std::move(localPath)});
}

// The id, channel and author are the same for each message made here, so results can differ only
// through text and attachments.
StoatMessage message(const QString &content, QList<StoatAttachment> attachments = {})
{
    return StoatMessage({.id = QStringLiteral("01HMSG0000000000000000000A"),
                         .channel = QStringLiteral("chan"),
                         .author = QStringLiteral("author"),
                         .content = content,
                         .attachments = std::move(attachments)});
}

QByteArray png(QSize size, QColor colour = Qt::darkCyan)
{
    return pngOfColour(size, colour);
}

// Lays the content out at the given width and returns the parts of one kind in the order of the
// layout. The rectangles are valid for that width alone, so hitTest() and paint() must be given
// the same one.
QList<ContentHit> partsOf(MessageContent &c, ContentHit::Kind kind, int width = 600)
{
    QList<ContentHit> out;
    for (const ContentHit &h : c.parts(width)) {
        if (h.kind == kind)
            out << h;
    }
    return out;
}

// A window on a fresh container pointed at the fake service.
struct Fixture {
    // Members are destroyed in reverse order, so the service outlives the environment whose
    // requests go to it.
    fake::FakeServer server;
    TestEnv env;
    std::unique_ptr<OverlayHost> host;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();

    Fixture()
    {
        if (!server.listen())
            qFatal("fake server cannot listen");
        env.useServer(server);
        // The service and the launcher are set up before the container is used for the window, so
        // nothing is created against the real ones.
        env.plugins.add<UrlLauncherPlugin>(launcher);
        host = shownOverlayHost(env.container(), QSize(800, 700));
        // An empty page at the bottom lets a viewer be pushed on top and leaves something beneath
        // it after it closes.
        host->navigator().setRoot(new QWidget);
    }
    // The window goes first, since its pages use objects owned by the container.
    ~Fixture() { host.reset(); }

    fake::FakeState &state() { return server.ext<fake::FakeState>(); }
    ProviderContainer &c() { return env.container(); }
    // The result points into the fixture's container, so a content made with it must be destroyed
    // before the fixture. The tests ensure that by declaring the content after it. The signed-in
    // user is "me", and without names a mention falls back to the raw id.
    MessageContentContext context(std::function<std::optional<QString>(const QString &)> names = {})
    {
        return {&c().get(themeProvider), c().get(instanceConfigProvider).peek(), QStringLiteral("me"),
                std::move(names), &c().get(imageCacheProvider), &c().get(embedProvider)};
    }
    // Built from the same configuration as the content uses, so it serves both as the expected
    // address and as the key into the image cache.
    QString fileUrl(const QString &id) { return c().get(instanceConfigProvider).peek().fileUrl("attachments", id); }
};

// Starts the content's loads (as the list does near the viewport) and waits
// for the n-th change.
bool waitForChanges(MessageContent &content, int n = 1)
{
    // Connected before the loads start, or a change signalled early would be missed.
    QSignalSpy spy(&content, &MessageContent::changed);
    content.heightForWidth(600);
    // A load whose work was done before it was awaited ends inside
    // startLoads, which then says so instead of signalling.
    const int atOnce = content.startLoads() ? 1 : 0;
    // A true answer from startLoads() stands for one change, even if several loads ended in it.
    // With n = 2 and one load done at once, a single signal is enough. After ten seconds the
    // result is false.
    return QTest::qWaitFor([&] { return spy.size() + atOnce >= n; }, 10000);
}

} // namespace

// Most tests follow one pattern: lay the content out, start its loads, wait for changes, then look
// at the parts. Layout, loading and painting are separate calls, and several tests check that one
// does not set off another.
class TestMessageContent : public QObject {
    Q_OBJECT
private slots:
    void attachmentKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        // The name here says audio and the type says picture. The type decides; the extension
        // matters only in the rows where the type does not settle the kind.
        QTest::newRow("picture") << "image/png" << "a.mp3" << int(AttachmentKind::Picture);
        QTest::newRow("video") << "video/mp4" << "a.m4a" << int(AttachmentKind::Video);
        QTest::newRow("audio by type") << "audio/aac" << "voice" << int(AttachmentKind::Audio);
        QTest::newRow("audio by name, any case") << "" << "VOICE.OPUS" << int(AttachmentKind::Audio);
        // Looking for the extension anywhere in the name would wrongly make this zip file audio.
        QTest::newRow("audio extension must end the name") << "application/zip" << "a.m4a.zip"
                                                           << int(AttachmentKind::File);
        // A null string marks a missing type, while the empty string above is a type that is
        // present but blank. The test body turns null into nullopt, so both cases are covered.
        QTest::newRow("no type") << QString() << "report.pdf" << int(AttachmentKind::File);
    }
    void attachmentKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(int, kind);
        const auto t = type.isNull() ? std::nullopt : std::optional<QString>(type);
        QCOMPARE(int(attachmentKind(attachment("f", name, t))), kind);
    }

    void previewColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "" for none
        QTest::newRow("six digits") << "#FF7A00" << "#ff7a00";
        QTest::newRow("lower case") << "#00aa11" << "#00aa11";
        // The digits are read as one hexadecimal number and the lowest 24 bits are used:
        // 0x80112233 leaves 0x112233.
        QTest::newRow("eight digits drop the top byte") << "#80112233" << "#112233";
        // Unlike in CSS, digits are not doubled. The number 0xabc is 0x000abc, a very dark blue,
        // and not #aabbcc.
        QTest::newRow("three digits are a number") << "#abc" << "#000abc";
        QTest::newRow("hash alone") << "#" << "";
        QTest::newRow("name") << "red" << "";
        QTest::newRow("no hash") << "FF7A00" << "";
        QTest::newRow("0x after hash") << "#0xff" << "";
        QTest::newRow("blank before") << "# ff" << "";
        QTest::newRow("blank after") << "#ff " << "";
        QTest::newRow("sign") << "#-ff" << "";
        QTest::newRow("full-width digit") << u"#\uFF11"_qs << "";
        QTest::newRow("not hex") << "#GG0000" << "";
        // The value itself would fit in 64 bits, as its leading digits are zeros, so it is the
        // count of digits that rules it out. The next row shows that sixteen are still accepted.
        QTest::newRow("seventeen digits") << "#00000000000ff0000" << "";
        QTest::newRow("sixteen digits") << "#ffffffffff00ff00" << "#00ff00";
    }
    void previewColour()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QColor> c = parsePreviewColor(text);
        QCOMPARE(c ? c->name() : QString(), expected);
        // The top byte of an eight-digit value must not come back as transparency.
        if (c)
            QCOMPARE(c->alpha(), 255);
    }

    void previewTarget_data()
    {
        QTest::addColumn<QJsonValue>("url");
        QTest::addColumn<QString>("expected");
        const QString matched = QStringLiteral("https://matched.cn/a");
        QTest::newRow("https") << QJsonValue("https://page.cn/x") << "https://page.cn/x";
        // The scheme is compared without regard to case, yet the address is returned as the page
        // wrote it.
        QTest::newRow("http, upper-case scheme") << QJsonValue("HTTP://page.cn") << "HTTP://page.cn";
        // A page can state what it likes as its own address. Anything but http or https with a
        // host is replaced by the address found in the message, so a tap cannot open a local file
        // or another application's scheme.
        QTest::newRow("file") << QJsonValue("file:///etc/passwd") << matched;
        QTest::newRow("custom scheme") << QJsonValue("zuno://wallet") << matched;
        QTest::newRow("javascript") << QJsonValue("javascript:alert(1)") << matched;
        QTest::newRow("no host") << QJsonValue("https:///x") << matched;
        QTest::newRow("number") << QJsonValue(5) << matched;
        // Undefined stands for a missing key. The test body then leaves the key out of the object
        // instead of inserting it.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << matched;
    }
    void previewTarget()
    {
        QFETCH(QJsonValue, url);
        QFETCH(QString, expected);
        QJsonObject preview{{"type", "Website"}};
        if (!url.isUndefined())
            preview.insert("url", url);
        // Qualified because the test slot has the same name and would otherwise be found first.
        QCOMPARE(zuno::previewTarget(preview, QStringLiteral("https://matched.cn/a")), expected);
    }

    // A message without text or attachments must have height 0, or it would leave a gap in the
    // list.
    void emptyContentTakesNoRoom()
    {
        Fixture f;
        MessageContent empty(message({}), f.context());
        QVERIFY(empty.isEmpty());
        QCOMPARE(empty.heightForWidth(400), 0);
        QVERIFY(empty.parts(400).isEmpty());

        // Attachments only: no text area.
        MessageContent file(message({}, {attachment("f1", "a.pdf", "application/pdf")}), f.context());
        QVERIFY(!file.isEmpty());
        QVERIFY(partsOf(file, ContentHit::Kind::Text).isEmpty());
        QCOMPARE(partsOf(file, ContentHit::Kind::File).size(), 1);
        QVERIFY(file.heightForWidth(400) > 0);
    }

    void textBlocksAndChips()
    {
        Fixture f;
        // Knows u1 alone, so u2 exercises the fallback to the raw id.
        const auto names = [](const QString &id) -> std::optional<QString> {
            if (id == u"u1")
                return QStringLiteral("小明");
            return std::nullopt;
        };
        // The same words as paragraph and as heading, so a difference in height can come only from
        // the heading's style.
        MessageContent paragraph(message("标题"), f.context(names));
        MessageContent heading(message("# 标题"), f.context(names));
        QVERIFY(heading.heightForWidth(400) > paragraph.heightForWidth(400));

        // Wrapping: a long text is taller in a narrow width, and the last width is kept.
        MessageContent longText(message(QString(200, u'字')), f.context(names));
        // Measured at 600, then 120, then 600 again. A stored layout must be tied to its width, or
        // the last call would return the narrow height.
        const int wide = longText.heightForWidth(600);
        QVERIFY(longText.heightForWidth(120) > wide);
        QCOMPARE(longText.heightForWidth(600), wide);

        MessageContent chips(message("hi <@u1> and <@u2> @here"), f.context(names));
        const QList<ContentHit> mentions = partsOf(chips, ContentHit::Kind::Mention);
        QCOMPARE(mentions.size(), 2);
        QCOMPARE(mentions[0].userId, "u1");
        QCOMPARE(mentions[1].userId, "u2");
        QCOMPARE(partsOf(chips, ContentHit::Kind::Everyone).size(), 1);
        // A press on a chip is the chip; elsewhere on the text it is the text.
        QCOMPARE(chips.hitTest(mentions[1].rect.center(), 600).userId, "u2");
        // A chip is also part of the text, so code that asks whether a press was on text gets yes
        // here as well.
        QVERIFY(chips.hitTest(mentions[1].rect.center(), 600).onText());
        QCOMPARE(chips.hitTest(QPoint(2, 5), 600).kind, ContentHit::Kind::Text);
        // Ten pixels below the content, outside every part.
        QCOMPARE(chips.hitTest(QPoint(590, chips.heightForWidth(600) + 10), 600).kind, ContentHit::Kind::None);
        // The known name is wider than the raw id of the unknown user would be.
        QVERIFY(mentions[0].rect.width() > 20);

        // The natural size is the unwrapped width; laid out there, nothing wraps.
        MessageContent shortText(message("短"), f.context(names));
        const QSize natural = longText.naturalSize();
        QVERIFY(shortText.naturalSize().width() < natural.width());
        QCOMPARE(natural.height(), longText.heightForWidth(natural.width()));

        // A mention of the signed-in user stands out more than another's.
        MessageContent both(message("<@me> <@u2>"), f.context(names));
        const QList<ContentHit> pair = partsOf(both, ContentHit::Kind::Mention);
        // The chips are compared by painting them, because their colours are not visible in the
        // parts.
        QImage canvas(600, both.heightForWidth(600), QImage::Format_ARGB32_Premultiplied);
        const QColor bg = f.c().get(themeProvider).colors().background;
        canvas.fill(bg);
        QPainter painter(&canvas);
        both.paint(painter, QPoint(0, 0), 600);
        painter.end();
        // Adds up how far the three channels lie from the background; a pixel of 60, 30, 20 on 20,
        // 20, 20 gives 50. It samples two pixels in from the left edge at mid-height, to meet the
        // chip's fill and not a letter.
        const auto distance = [&](const ContentHit &h) {
            const QColor px = canvas.pixelColor(h.rect.left() + 2, h.rect.center().y());
            return std::abs(px.red() - bg.red()) + std::abs(px.green() - bg.green()) + std::abs(px.blue() - bg.blue());
        };
        QCOMPARE(pair[0].userId, "me");
        QVERIFY(distance(pair[0]) > distance(pair[1]));
        QVERIFY(distance(pair[1]) > 0);

        // The text scale sizes every font; invalidate() picks it up.
        const int before = longText.heightForWidth(300);
        // A larger scale makes lines taller and also makes them wrap sooner. The factor of 1.3
        // below is therefore a loose lower bound for a scale of 1.5.
        f.c().get(themeProvider).setTextScale(1.5);
        // The stored layout for width 300 was made with the old fonts and has to be thrown away
        // first.
        longText.invalidate();
        QVERIFY(longText.heightForWidth(300) > before * 1.3);
        // Put back so that the content built below is measured at the normal scale.
        f.c().get(themeProvider).setTextScale(1.0);

        // Markup only in text outside code.
        MessageContent code(message("```\n<@u1>\n```"), f.context(names));
        QVERIFY(partsOf(code, ContentHit::Kind::Mention).isEmpty());
    }

    void mentionsOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString id = QStringLiteral("01M9X8B0V0CE2SKX0FK5CBMDVG");
        QTest::newRow("known user") << "hi <@u1>!" << "hi @爱丽丝!";
        QTest::newRow("unknown user") << "<@" + id + "> 在吗" << "@" + id + " 在吗";
        // Neighbouring mentions are replaced one by one with nothing put between them. The unknown
        // u2 keeps its id after the at sign.
        QTest::newRow("several") << "<@u1><@u2> 和 <@u1>" << "@爱丽丝@u2 和 @爱丽丝";
        QTest::newRow("everyone and here stay") << "@everyone <@u1> @here" << "@everyone @爱丽丝 @here";
        QTest::newRow("empty token") << "<@>" << "<@>";
        QTest::newRow("unclosed token") << "<@abc" << "<@abc";
        // An id consists of letters and digits, so a hyphen or a blank stops the text from being a
        // mention and it stays as typed.
        QTest::newRow("not an id") << "<@a-b> <@ u1>" << "<@a-b> <@ u1>";
        // Line breaks and tabs inside a user's name become blanks, so a name cannot break the
        // one-line text it is put into.
        QTest::newRow("name on one line") << "<@lines>" << "@多 行 名";
        // As the view draws them: block markers stay, code shows the token.
        QTest::newRow("quote, item and heading") << "> <@u1>\n- <@u1>\n## <@u1>" << "> @爱丽丝\n- @爱丽丝\n## @爱丽丝";
        // Text in a code span or a fence keeps the raw token, while the mention between the two is
        // replaced.
        QTest::newRow("inside code") << "`<@u1>` <@u1>\n```\n<@u1>\n```" << "`<@u1>` @爱丽丝\n```\n<@u1>\n```";
    }
    void mentionsOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const UserNameLookup names = [](const QString &id) -> std::optional<QString> {
            if (id == u"u1")
                return QStringLiteral("爱丽丝");
            if (id == u"lines")
                return QStringLiteral("多\n行\t名");
            return std::nullopt;
        };
        // There are two overloads, one taking a lookup function and one taking the users map. Both
        // must give the same text for the same users.
        QCOMPARE(mentionsAsNames(text, names), shown);
        // The users map names them by username, as the view's chips do.
        UserMap users;
        users.insert(QStringLiteral("u1"), StoatUser::fromJson(QJsonObject{{"_id", "u1"}, {"username", "爱丽丝"}}));
        users.insert(QStringLiteral("lines"),
                     StoatUser::fromJson(QJsonObject{{"_id", "lines"}, {"username", "多\n行\t名"}}));
        QCOMPARE(mentionsAsNames(text, users), shown);
    }

    // Emoji of a message draw from the colour face wherever its text puts
    // them; a character whose default is text stays in the text face. The sun
    // rows count any clear colour (the text and the background are grey); the
    // chips are of the primary colour, so theirs count red (the heart) only.
    void emojiDrawInColour_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("redOnly");
        QTest::addColumn<bool>("colour");
        // U+FE0F asks for the colour form of the character before it. Without it, the sun in the
        // next row defaults to text and must stay grey.
        QTest::newRow("sun with selector") << QStringLiteral("早上好 \u2600\uFE0F") << QString() << false << true;
        QTest::newRow("bare sun") << QStringLiteral("早上好 \u2600") << QString() << false << false;
        // The moon has colour as its default, so it needs no selector.
        QTest::newRow("moon") << QStringLiteral("晚安 \U0001F319") << QString() << false << true;
        QTest::newRow("bold") << QStringLiteral("**早上好 \u2600\uFE0F**") << QString() << false << true;
        QTest::newRow("heading") << QStringLiteral("# 早上好 \u2600\uFE0F") << QString() << false << true;
        QTest::newRow("quote") << QStringLiteral("> 早上好 \u2600\uFE0F") << QString() << false << true;
        QTest::newRow("code block") << QStringLiteral("```\n\u2600\uFE0F\n```") << QString() << false << true;
        QTest::newRow("file name") << QString() << QStringLiteral("早上好\u2600\uFE0F.pdf") << false << true;
        QTest::newRow("bare sun file name") << QString() << QStringLiteral("早上好\u2600.pdf") << false << false;
        // The ids are turned into names by the lookup in the test body: heart gets a selector
        // after its symbol, bare does not. The emoji therefore comes from the user's name and not
        // from the message.
        QTest::newRow("name in a chip") << QStringLiteral("<@heart>") << QString() << true << true;
        QTest::newRow("bare name in a chip") << QStringLiteral("<@bare>") << QString() << true << false;
    }
    void emojiDrawInColour()
    {
        QFETCH(QString, content);
        QFETCH(QString, fileName);
        QFETCH(bool, redOnly);
        QFETCH(bool, colour);
        Fixture f;
        // Fixed to dark, where the grey text stands on a dark background. The brightness limit
        // below leaves out near-black pixels, whose saturation says little.
        f.c().get(themeProvider).setMode(ThemeMode::Dark);
        const auto names = [](const QString &id) -> std::optional<QString> {
            if (id == u"heart")
                return QStringLiteral("小\u2665\uFE0F");
            if (id == u"bare")
                return QStringLiteral("小\u2665");
            return std::nullopt;
        };
        QList<StoatAttachment> files;
        // A row has either text or a file name. With an empty name there is no attachment, and the
        // text alone is painted.
        if (!fileName.isEmpty())
            files << attachment("f1", fileName, "application/pdf");
        MessageContent c(message(content, files), f.context(names));
        const int width = 400;
        QImage canvas(width, c.heightForWidth(width), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(f.c().get(themeProvider).colors().background);
        QPainter painter(&canvas);
        c.paint(painter, QPoint(0, 0), width);
        painter.end();
        int coloured = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const QColor px = canvas.pixelColor(x, y);
                // Hues run from 0 to 359 and red lies at both ends, hence the two ranges below.
                // Grey gives -1, which would pass the first range, but the saturation test has
                // already ruled it out.
                const int hue = px.hsvHue();
                if (px.hsvSaturation() > 100 && px.value() > 60 && (!redOnly || hue < 20 || hue > 340))
                    ++coloured;
            }
        // More than 20 pixels are wanted, so a stray one does not count as a picture. For the grey
        // rows a single coloured pixel is a failure.
        if (colour)
            QVERIFY2(coloured > 20, qPrintable(QStringLiteral("%1 coloured pixels").arg(coloured)));
        else
            QCOMPARE(coloured, 0);
    }

    // A message of emoji alone is as tall as a line of text, its sun in colour
    // where it sits beside text.
    void emojiAloneKeepsTheLine()
    {
        Fixture f;
        f.c().get(themeProvider).setMode(ThemeMode::Dark);
        // Returns the height of the painted message with the first and last row that hold a
        // clearly coloured pixel, or -1 for both rows if there is none.
        const auto sunRows = [&](const QString &text) {
            MessageContent c(message(text), f.context());
            QImage canvas(300, c.heightForWidth(300), QImage::Format_ARGB32_Premultiplied);
            canvas.fill(f.c().get(themeProvider).colors().background);
            QPainter painter(&canvas);
            c.paint(painter, QPoint(0, 0), 300);
            painter.end();
            int first = -1, last = -1;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (canvas.pixelColor(x, y).hsvSaturation() > 100 && canvas.pixelColor(x, y).value() > 60) {
                        // The first row found is kept, while the last one moves down with each
                        // further hit.
                        first = first < 0 ? y : first;
                        last = y;
                        // One pixel is enough for a row, so the rest of it is skipped. This leaves
                        // the inner loop only.
                        break;
                    }
            return std::tuple(canvas.height(), first, last);
        };
        const auto alone = sunRows(QStringLiteral("\u2600\uFE0F"));
        // Without this, two messages painted with no colour at all would both give -1 and compare
        // as equal.
        QVERIFY(std::get<1>(alone) >= 0);
        // Equal tuples mean the same line height and the same rows for the sun, so neither the
        // height nor its position depends on the text beside it.
        QCOMPARE(alone, sunRows(QStringLiteral("月\u2600\uFE0F")));
    }

    void pictureGrid()
    {
        Fixture f;
        QList<StoatAttachment> five;
        for (int i = 0; i < 5; ++i)
            five << attachment(QStringLiteral("p%1").arg(i), QStringLiteral("p%1.png").arg(i), "image/png");
        // The list is now p0, p1, the video, p2, p3, p4, which gives pictures and other
        // attachments different counts to tell apart.
        five.insert(2, attachment("v", "clip.mp4", "video/mp4"));
        // The context has a theme and a configuration but no caches, so no picture can arrive and
        // the tiles keep their loading size.
        MessageContent grid(message({}, five), MessageContentContext{&f.c().get(themeProvider), InstanceConfig("h.cn")});
        const QList<ContentHit> cells = partsOf(grid, ContentHit::Kind::Picture);
        // There are five pictures and the grid stops at four, so p4 has no cell.
        QCOMPARE(cells.size(), 4);
        // For a picture the index counts among the pictures: p3 is number 3, though it stands at
        // place 4 of the attachments.
        QCOMPARE(cells[3].index, 3);
        QCOMPARE(cells[3].url, "https://h.cn/autumn/attachments/p3");
        QCOMPARE(cells[3].fileName, "p3.png");
        // Loading tiles, side by side while they fit, wrapping after.
        QCOMPARE(cells[0].rect.size(), QSize(120, 120));
        // Tiles are 120 wide with a gap of 4, so the second starts at 124. Four of them need 4 x
        // 120 + 3 x 4 = 492 and fit into 600.
        QCOMPARE(cells[1].rect.left(), 124);
        const QList<ContentHit> narrow = [&] {
            QList<ContentHit> out;
            for (const ContentHit &h : grid.parts(200))
                if (h.kind == ContentHit::Kind::Picture)
                    out << h;
            return out;
        }();
        // Two tiles would need 244 pixels and there are 200, so the second moves to the next row
        // at 120 + 4 = 124.
        QCOMPARE(narrow[1].rect.topLeft(), QPoint(0, 124));
        // The video comes after the pictures.
        const QList<ContentHit> video = partsOf(grid, ContentHit::Kind::Video);
        QCOMPARE(video.size(), 1);
        // The video's index is its place in the attachment list, unlike the index of a picture.
        QCOMPARE(video[0].index, 2);
        QVERIFY(video[0].rect.top() > cells[3].rect.bottom());
        QCOMPARE(video[0].rect.size(), QSize(240, 130));
    }

    void picturesArriveFromTheService()
    {
        Fixture f;
        const QString wide = f.state().addFile("attachments", "wide.png", "image/png", png(QSize(800, 400)));
        MessageContent one(message("看图", {attachment(wide, "wide.png", "image/png")}), f.context());
        QCOMPARE(partsOf(one, ContentHit::Kind::Picture)[0].rect.size(), QSize(120, 120));
        // Laying out asks for nothing; the loads start when asked to.
        QTest::qWait(50);
        // Counted after the layout above and a pause, so a request made by laying out would have
        // shown by now.
        QCOMPARE(f.server.count("GET", "/autumn/:tag/:id"), 0);
        QVERIFY(waitForChanges(one));
        // Decoded within 280 x 320 (the cell in device pixels), shown at that size.
        QCOMPARE(partsOf(one, ContentHit::Kind::Picture)[0].rect.size(), QSize(280, 140));

        const QString small = f.state().addFile("attachments", "s.png", "image/png", png(QSize(50, 80)));
        MessageContent two(message({}, {attachment(small, "s.png", "image/png"), attachment("missing", "m.png", "image/png")}),
                           f.context());
        // Two changes are expected, as a failed picture also tells the layout that it is settled.
        QVERIFY(waitForChanges(two, 2));
        const QList<ContentHit> cells = partsOf(two, ContentHit::Kind::Picture);
        QCOMPARE(cells[0].rect.size(), QSize(50, 80)); // never enlarged
        QCOMPARE(cells[1].rect.size(), QSize(120, 120)); // the failure tile

        // Already in memory: laid out at its size at once, with no change to wait for.
        MessageContent again(message({}, {attachment(wide, "wide.png", "image/png")}), f.context());
        QSignalSpy spy(&again, &MessageContent::changed);
        // The size is right on the first layout, because the cache still holds this picture from
        // the first message.
        QCOMPARE(partsOf(again, ContentHit::Kind::Picture)[0].rect.size(), QSize(280, 140));
        QVERIFY(!again.startLoads()); // nothing new for the layout
        // Gives a late signal the time to appear before the count of zero is trusted.
        QTest::qWait(50);
        QCOMPARE(spy.size(), 0);

        // Dropped from memory (the application was hidden): the cell keeps its
        // size, shows the loading look, and the picture is decoded again.
        ImageCache &cache = f.c().get(imageCacheProvider);
        // Read before clearing, so that the decode caused by painting can be counted on its own.
        const int decodes = cache.decodesStarted();
        cache.clear();
        // Watched from before the paint, since the repaint can be asked for while paint() is still
        // running.
        QSignalSpy repaints(&again, &MessageContent::repaintNeeded);
        QImage canvas(600, again.heightForWidth(600), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&canvas);
            // Painting is what notices the missing picture and starts the decode. startLoads() is
            // not called again here.
            again.paint(painter, QPoint(0, 0), 600);
        }
        // (A decode done before it is awaited repaints during the paint itself.)
        QTRY_VERIFY_WITH_TIMEOUT(!repaints.isEmpty(), 10000);
        // Exactly one more: further paints or layouts while it runs must not start a second
        // decode.
        QCOMPARE(cache.decodesStarted(), decodes + 1);
        QCOMPARE(partsOf(again, ContentHit::Kind::Picture)[0].rect.size(), QSize(280, 140));
        // The cache is asked by address and bounding size together, so this must be the limit the
        // content itself asked with.
        const std::optional<QImage> decoded = cache.peek(f.fileUrl(wide), QSize(280, 320));
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), QSize(280, 140)); // drawn unscaled
        // The picture came back at the size already laid out, so a repaint was enough and the list
        // need not move.
        QCOMPARE(spy.size(), 0);
    }

    void localPicturesOfARowBeingSent()
    {
        Fixture f;
        const QString path = f.env.dataDir.filePath("local.png");
        QImage tall(300, 900, QImage::Format_RGB32);
        tall.fill(Qt::red);
        QVERIFY(tall.save(path));
        // These attachments have no id, just a path. The second file was never written, so one
        // load succeeds and one fails.
        MessageContent sending(message({}, {attachment({}, "local.png", "image/png", path),
                                            attachment({}, "gone.png", "image/png", f.env.dataDir.filePath("gone.png"))}),
                               f.context());
        // Read and decoded off the UI thread: the loading tile until then.
        QCOMPARE(partsOf(sending, ContentHit::Kind::Picture)[0].rect.size(), QSize(120, 120));
        QVERIFY(waitForChanges(sending, 2));
        const QList<ContentHit> cells = partsOf(sending, ContentHit::Kind::Picture);
        // The picture of 300 by 900 is held to a height of 200 here: 300 x 200 / 900 is 66.7,
        // rounded to 67.
        QCOMPARE(cells[0].rect.size(), QSize(67, 200));
        QCOMPARE(cells[1].rect.size(), QSize(120, 120));
        // A file that is still on this device is not asked for from the service.
        QCOMPARE(f.server.count("GET", "/autumn/:tag/:id"), 0);

        // Once per file and size: a new content of the same row (any rebuild of
        // the list) takes it from the cache.
        ImageCache &cache = f.c().get(imageCacheProvider);
        const int decodes = cache.decodesStarted();
        MessageContent rebuilt(message({}, {attachment({}, "local.png", "image/png", path),
                                            attachment({}, "gone.png", "image/png", f.env.dataDir.filePath("gone.png"))}),
                               f.context());
        QCOMPARE(partsOf(rebuilt, ContentHit::Kind::Picture)[0].rect.size(), QSize(67, 200));
        // The new content found the decoded picture in the cache, so the count has not moved.
        QCOMPARE(cache.decodesStarted(), decodes);
        // Only the file that failed is read again.
        QVERIFY(waitForChanges(rebuilt, 1));
        // A failure is not remembered: the missing file is tried again, while the good one costs
        // nothing.
        QCOMPARE(cache.decodesStarted(), decodes + 1);
        QCOMPARE(partsOf(rebuilt, ContentHit::Kind::Picture)[0].rect.size(), QSize(67, 200));
    }

    void previewCard()
    {
        Fixture f;
        const QString page = QStringLiteral("https://page.cn/post");
        // The service answers a preview request by address. An address without an entry here, such
        // as other.cn, has no card to offer.
        f.state().embeds.insert(page, QJsonObject{{"type", "Website"},
                                                  {"url", "file:///etc/passwd"},
                                                  {"title", "标题"},
                                                  {"site_name", "站点"},
                                                  {"colour", "#123456"}});
        // Two addresses in one message: only the first becomes the preview.
        MessageContent content(message("先 https://page.cn/post 后 https://other.cn"), f.context());
        QCOMPARE(content.previewUrl(), page);
        QVERIFY(partsOf(content, ContentHit::Kind::Preview).isEmpty()); // nothing while loading
        QVERIFY(waitForChanges(content));
        const QList<ContentHit> card = partsOf(content, ContentHit::Kind::Preview);
        QCOMPARE(card.size(), 1);
        QCOMPARE(card[0].url, page); // a "file:" address is never opened
        QCOMPARE(card[0].rect.width(), 320);

        // Not a website: no card, and the content does not change.
        MessageContent none(message("https://page.cn/a.png"), f.context());
        QSignalSpy spy(&none, &MessageContent::changed);
        none.heightForWidth(600);
        none.startLoads();
        // No change is signalled when there is no card, so the wait is on the preview's own state.
        // Checking the spy before the answer came would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return !f.c().get(embedProvider)("https://page.cn/a.png").peek().loading; }, 10000));
        QVERIFY(partsOf(none, ContentHit::Kind::Preview).isEmpty());
        QCOMPARE(spy.size(), 0);

        // A page's own address opens; an empty card still has its bar and room.
        f.state().embeds.insert("https://bare.cn", QJsonObject{{"type", "Website"}, {"url", "https://bare.cn/home"}});
        MessageContent bare(message("https://bare.cn"), f.context());
        QVERIFY(waitForChanges(bare));
        const QList<ContentHit> bareCard = partsOf(bare, ContentHit::Kind::Preview);
        QCOMPARE(bareCard[0].url, "https://bare.cn/home");
        QVERIFY(bareCard[0].rect.height() > 0);
        // The three are the post, the picture address and bare.cn. The second address of the first
        // message was not fetched, and repeated layouts fetched nothing again.
        QCOMPARE(f.server.count("GET", "/january/embed"), 3); // one fetch per address

        // The page's picture: room while it loads, none once it failed.
        f.state().embeds.insert("https://pic.cn", QJsonObject{{"type", "Website"},
                                                            {"title", "有图"},
                                                            {"image", QJsonObject{{"url", f.fileUrl("missing")}}}});
        MessageContent withPicture(message("https://pic.cn"), f.context());
        // Kept for both stages: the first change is the card arriving, the second its picture
        // failing.
        QSignalSpy changes(&withPicture, &MessageContent::changed);
        withPicture.heightForWidth(600);
        withPicture.startLoads();
        QVERIFY(QTest::qWaitFor([&] { return changes.size() >= 1; }, 10000));
        // The same title without a picture gives the height of the text alone, to compare with.
        f.state().embeds.insert("https://nopic.cn", QJsonObject{{"type", "Website"}, {"title", "有图"}});
        MessageContent noPicture(message("https://nopic.cn"), f.context());
        QVERIFY(waitForChanges(noPicture));
        const int textOnly = partsOf(noPicture, ContentHit::Kind::Preview)[0].rect.height();
        // The failure may already have arrived while the other card was loading. The reserved
        // room, a gap of 6 and 140 for the picture, is there to measure only while a single change
        // has been seen.
        if (changes.size() == 1)
            QCOMPARE(partsOf(withPicture, ContentHit::Kind::Preview)[0].rect.height(), textOnly + 6 + 140);
        QVERIFY(QTest::qWaitFor([&] { return changes.size() >= 2; }, 10000));
        // After the failure the room is given up, and the card is as tall as one that never had a
        // picture.
        QCOMPARE(partsOf(withPicture, ContentHit::Kind::Preview)[0].rect.height(), textOnly);
    }

    void tapsOnParts()
    {
        Fixture f;
        const QString pic = f.state().addFile("attachments", "p.png", "image/png", png(QSize(40, 40)));
        // The loads are not started. A tap works on the laid-out part, so the picture can be
        // opened while its tile still shows as loading.
        MessageContent content(message("<@u1>", {attachment(pic, "p.png", "image/png"),
                                                 attachment("v1", "clip.mp4", "video/mp4"),
                                                 attachment("f1", "a.zip", "application/zip")}),
                               f.context());
        const ContentHit video = partsOf(content, ContentHit::Kind::Video)[0];
        // The return value says whether the tap was used. File and text parts give false below,
        // which leaves the tap to the caller.
        QVERIFY(MessageContent::activate(video, f.host.get(), f.c()));
        // The launch runs in a task, so the address may be recorded only after activate() has
        // returned.
        QTRY_COMPARE(f.launcher->launched.size(), 1);
        QCOMPARE(f.launcher->launched[0].toString(), f.fileUrl("v1"));

        QVERIFY(!MessageContent::activate(partsOf(content, ContentHit::Kind::File)[0], f.host.get(), f.c()));
        QVERIFY(!MessageContent::activate(partsOf(content, ContentHit::Kind::Text)[0], f.host.get(), f.c()));

        QVERIFY(MessageContent::activate(partsOf(content, ContentHit::Kind::Mention)[0], f.host.get(), f.c()));
        QTRY_VERIFY(f.host->findChild<IosSheet *>() != nullptr);

        const ContentHit cell = partsOf(content, ContentHit::Kind::Picture)[0];
        QVERIFY(MessageContent::activate(cell, f.host.get(), f.c()));
        // The viewer becomes the top page of the same window the tap was given.
        QTRY_VERIFY(qobject_cast<ImageViewer *>(f.host->navigator().top()) != nullptr);
        auto *viewer = qobject_cast<ImageViewer *>(f.host->navigator().top());
        QCOMPARE(viewer->url(), f.fileUrl(pic));
        QCOMPARE(viewer->fileName(), "p.png");
        // The viewer fetches the picture for itself, as nothing was loaded by the content.
        QTRY_VERIFY(viewer->loaded());
    }

    // A video or preview link the system cannot open is told over the window.
    void unopenedLinksAreTold_data()
    {
        // The enums travel through the table as plain integers and are cast back in the test body.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("told");
        const int video = int(ContentHit::Kind::Video), preview = int(ContentHit::Kind::Preview);
        using A = RecordingLauncher::Answer;
        QTest::newRow("video opens") << video << int(A::Opened) << false;
        QTest::newRow("video refused") << video << int(A::Refused) << true;
        QTest::newRow("video, no handler") << video << int(A::Throws) << true;
        QTest::newRow("preview opens") << preview << int(A::Opened) << false;
        QTest::newRow("preview refused") << preview << int(A::Refused) << true;
        QTest::newRow("preview, no handler") << preview << int(A::Throws) << true;
    }
    void unopenedLinksAreTold()
    {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QFETCH(bool, told);
        Fixture f;
        f.launcher->answer = RecordingLauncher::Answer(answer);
        f.state().embeds.insert("https://page.cn/post", QJsonObject{{"type", "Website"}, {"title", "标题"}});
        MessageContent content(message("https://page.cn/post", {attachment("v1", "clip.mp4", "video/mp4")}),
                               f.context());
        content.heightForWidth(600);
        content.startLoads();
        // The preview part exists only once its card has arrived, so both kinds wait for it before
        // the part is picked.
        QTRY_VERIFY_WITH_TIMEOUT(!partsOf(content, ContentHit::Kind::Preview).isEmpty(), 10000);
        const QList<ContentHit> hits = partsOf(content, ContentHit::Kind(kind));
        QCOMPARE(hits.size(), 1);
        QVERIFY(MessageContent::activate(hits[0], f.host.get(), f.c()));
        // True for the failing answers too, because the launcher notes the address first. It also
        // makes sure the launch was reached before the messages are read.
        QTRY_COMPARE(f.launcher->launched.size(), 1);
        // The message follows the launcher's answer, so pending events are run first. Without this
        // the rows that expect no message could pass too early.
        drainEvents();
        QStringList snacks;
        for (const auto &r : f.host->snackBars().log())
            snacks << r.text;
        // A refusal and an exception lead to the same single message, and a success to none.
        QCOMPARE(snacks, told ? QStringList{QStringLiteral("无法打开链接")} : QStringList());
    }

    void viewerGestures()
    {
        Fixture f;
        const QString pic = f.state().addFile("attachments", "p.png", "image/png", png(QSize(200, 100)));
        auto *viewer = new ImageViewer(f.c(), f.fileUrl(pic), "p.png");
        QPointer<ImageViewer> guard(viewer);
        // The task is let go and not awaited, because the test has to work with the viewer while
        // it is open.
        detach(f.host->navigator().push(viewer));
        // The picture's rectangle, from which the points below are worked out, depends on the
        // loaded size.
        QTRY_VERIFY(viewer->loaded());
        QTRY_VERIFY(viewer->hasFocus());
        auto *canvas = viewer->findChild<QWidget *>("imageViewerCanvas");
        QVERIFY(canvas);

        // Double click: 2.5 about the point, which stays put; again: back.
        const QPoint at = viewer->pictureRect().center().toPoint() + QPoint(30, 10);
        QTest::mouseDClick(canvas, Qt::LeftButton, {}, at);
        QVERIFY(viewer->zoomed());
        QCOMPARE(viewer->viewTransform().m11(), 2.5);
        // The point under the pointer maps to itself. At a scale of 2.5 that takes a shift of -1.5
        // times its position.
        QCOMPARE(viewer->viewTransform().map(QPointF(at)), QPointF(at));
        QTest::mouseDClick(canvas, Qt::LeftButton, {}, at);
        QVERIFY(!viewer->zoomed());

        // The wheel zooms about the pointer, never below the whole picture.
        QWheelEvent in(QPointF(at), canvas->mapToGlobal(QPointF(at)), {}, QPoint(0, 240), Qt::NoButton, {},
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &in);
        QVERIFY(viewer->viewTransform().m11() > 1.3);
        // Scaling and shifting back leave small rounding errors, so the point is compared with a
        // tolerance.
        QVERIFY((viewer->viewTransform().map(QPointF(at)) - QPointF(at)).manhattanLength() < 0.01);
        // Twenty notches out, far more than needed, to show that the scale stops at the whole
        // picture.
        QWheelEvent out(QPointF(at), canvas->mapToGlobal(QPointF(at)), {}, QPoint(0, -2400), Qt::NoButton, {},
                        Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &out);
        QVERIFY(!viewer->zoomed());

        // A touchpad pinch.
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(at),
                                  QPointF(at), canvas->mapToGlobal(QPointF(at)), 0.5, QPointF(), 0);
        QApplication::sendEvent(canvas, &pinch);
        QCOMPARE(viewer->viewTransform().m11(), 1.5);

        // A drag pans the zoomed picture, and is no tap.
        const qreal dxBefore = viewer->viewTransform().dx();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        // The move comes in two steps, as a drag by hand does. Of the 40 pixels more than 20 must
        // show, which leaves room for a distance that passes before panning begins.
        QTest::mouseMove(canvas, at + QPoint(20, 0));
        QTest::mouseMove(canvas, at + QPoint(40, 0));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(40, 0));
        QVERIFY(viewer->viewTransform().dx() > dxBefore + 20);
        QCOMPARE(viewer->viewTransform().m11(), 1.5);

        // A click on the picture does nothing; beside it, it closes.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, viewer->pictureRect().center().toPoint());
        // Longer than the double-click interval. A close held back to wait for a second click
        // would have happened by now, and the next click cannot pair with this one.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(guard);
        // The lower left corner lies beside the picture, even at the present zoom.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(3, canvas->height() - 3));
        // The guard is asked first, because the viewer may already be deleted. Leaving the top of
        // the navigator counts as closed too.
        QTRY_VERIFY(!guard || f.host->navigator().top() != viewer);
    }

    void viewerEscapeAndSave()
    {
        Fixture f;
        // The service has no such file, so the picture fails to load. Saving must remain possible
        // even then.
        auto *viewer = new ImageViewer(f.c(), f.fileUrl("nothing"), "n.png");
        QPointer<ImageViewer> guard(viewer);
        // A save that waits until told, to press twice while it runs.
        int saves = 0;
        bool release = false;
        // Replaces the real save, so no dialog opens. It refers to the two local variables, so it
        // has to finish before the test returns.
        viewer->setSaveFunction([&](QWidget *, QString, QString) -> QCoro::Task<bool> {
            ++saves;
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return true;
        });
        detach(f.host->navigator().push(viewer));
        QTRY_VERIFY(viewer->failed());
        auto *save = viewer->findChild<QToolButton *>("saveButton");
        QCOMPARE(save->toolTip(), "另存为");
        QTest::mouseClick(save, Qt::LeftButton);
        // The second press comes while the first save is still running and must start nothing;
        // saves stays at 1.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(viewer->saving());
        QVERIFY(!save->isEnabled());
        release = true;
        QTRY_VERIFY(!viewer->saving());
        QCOMPARE(saves, 1);
        QVERIFY(save->isEnabled());

        // The key goes to the viewer itself, with no focus on its save button needed.
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(f.host->navigator().top() != viewer);
    }

    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(bool, dark);
        Fixture f;
        Theme &theme = f.c().get(themeProvider);
        theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        // One text with every kind of block and inline piece, a known, an unknown and the
        // signed-in user, and an address with a preview, so a single picture shows them together.
        const QString text = QStringLiteral(
            "# 一级标题\n## 二级标题\n普通段落，有 **粗体**、*斜体*、~~删除线~~ 和 `行内代码`。\n"
            "> 引用一段话 <@u1>\n- 列表项\n12. 有序项 @everyone\n\n```cpp\nint main() { return 0; }\n```\n"
            "提到 <@me> 和 <@u404>，链接 https://page.cn/post");
        f.state().embeds.insert("https://page.cn/post",
                                QJsonObject{{"type", "Website"}, {"url", "https://page.cn/post"}, {"title", "一个很长的标题"},
                                            {"site_name", "站点"}, {"description", "页面的描述文字"}, {"colour", "#FF7A00"}});
        const QString pic = f.state().addFile("attachments", "p.png", "image/png", png(QSize(640, 360)));
        const auto names = [](const QString &id) -> std::optional<QString> {
            if (id == u"u1")
                return QStringLiteral("小明");
            if (id == u"me")
                return QStringLiteral("我");
            return std::nullopt;
        };
        MessageContent content(message(text, {attachment(pic, "p.png", "image/png"), attachment("v", "视频.mp4", "video/mp4"),
                                              attachment("a", "语音.m4a", "audio/mp4"), attachment("f", "文档.pdf", {})}),
                               f.context(names));
        // Two things arrive for the layout, the picture and the preview card. The video, audio and
        // file parts need no load to be drawn.
        QVERIFY(waitForChanges(content, 2));
        const int width = 460;
        // Leaves a margin of 16 on each side: a content 460 wide gives a picture 492 wide. The
        // paint below starts at 16, 16 to match.
        QImage shot(QSize(width + 32, content.heightForWidth(width) + 32), QImage::Format_ARGB32_Premultiplied);
        shot.fill(theme.colors().background);
        QPainter p(&shot);
        content.paint(p, QPoint(16, 16), width);
        p.end();
        const QString file = artifactsDir("chat") + "/message_content_" + themeName(dark) + ".png";
        QVERIFY(shot.save(file));
    }
};

ZUNO_TEST_MAIN(TestMessageContent)
#include "tst_message_content.moc"
