// The chat's screens: the message actions menu, the emoji picker, the member
// drawer and its moderation sheet, global search with results, the channel's
// search and its pinned sheet, and pictures in messages and in the composer.
#include "core/async/task_util.h"
#include "core/widgets/emoji_picker.h"
#include "core/widgets/ios_search_bar.h"
#include "features/chat/channel_search_page.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/chat/member_drawer.h"
#include "features/chat/member_moderation.h"
#include "features/chat/message_list_model.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "features/search/global_search_page.h"
#include "features/spaces/space_common.h"
#include "screens_fixture.h"
#include "screens_main.h"
#include "screenshots.h"
#include "state/ready_records.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// `id` must already be among the provider's channels, since the lookup's result is dereferenced as
// it is. chatOn() calls this only after signIn() has returned true.
StoatChannel channelRecord(ScreensFixture &f, const QString &id)
{
    return *f.c().get(channelsProvider).get().find(id);
}

// A chat page of its own (the phone's form unless `embedded`) on `channel`, loaded.
ChatPage *chatOn(ScreensFixture &f, const QString &channel, bool embedded)
{
    // These helpers report failure with nullptr because QVERIFY expands to a plain `return;` and
    // so fits only functions returning void. The calling test checks the pointer itself.
    if (!f.signIn())
        return nullptr;
    // The space is selected before the page is built, so the page finds it in place from its first
    // load on.
    f.c().get(selectedServerIdProvider).set(f.space(QStringLiteral("ZUNO 社区")));
    auto *page = new ChatPage(f.c(), channelRecord(f, channel), embedded);
    f.show(page);
    if (!waitUntil([&] { return !page->chatView()->loading(); }, kScreenWait))
        return nullptr;
    return page;
}

// The desktop home with `channel` open.
ChatPage *desktopOn(ScreensFixture &f, const QString &channel)
{
    // Two waits in a fixed order: first the scaffold must have a chat page, then that page must
    // finish loading. The second condition dereferences `chat`, which the first one sets; `||`
    // keeps the second from running when the first times out.
    HomePage *home = f.desktopHome(channel);
    if (!home)
        return nullptr;
    ChatPage *chat = nullptr;
    if (!waitUntil([&] { return (chat = home->desktop()->chatPage()) != nullptr; }, kScreenWait) ||
        !waitUntil([&] { return !chat->chatView()->loading(); }, kScreenWait))
        return nullptr;
    return chat;
}

// The newest message of `channel` on the service whose content contains `part`.
QString messageWith(ScreensFixture &f, const QString &channel, const QString &part)
{
    // Walking from the back finds the newest match first, which relies on the service listing a
    // channel's messages oldest first. With no match the id is empty, and the caller has to check
    // what its lookup returns.
    const auto all = f.state().channelMessages(channel);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->value(QStringLiteral("content")).toString().contains(part))
            return it->value(QStringLiteral("_id")).toString();
    return {};
}

// A photo-like picture: a sky, a sun and hills, so that its scaling shows.
QByteArray landscape(QSize size, const char *format, int hue)
{
    // RGB32 has no transparency, so the JPEG and the PNG versions are both opaque.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 240));
    sky.setColorAt(1, QColor::fromHsv(hue, 40, 255));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 210, 90));
    // Every shape is placed by fractions of the size, so the scene keeps its layout at any
    // resolution. At 1600 x 1200 the sun's centre is (1152, 360) and its radius 144.
    p.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.3), size.height() * 0.12, size.height() * 0.12);
    // The hills stand a third of the colour circle away from the sky. The remainder keeps the hue
    // within the 0 to 359 that fromHsv() takes: a sky of 280 gives 400 % 360 = 40.
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 150, 140));
    QPainterPath hills;
    hills.moveTo(0, size.height());
    // The ridge runs from the bottom left corner to the right edge at 0.6 of the height (y = 720
    // of 1200). The line after it drops to the bottom right corner, and filling closes the path
    // along the bottom.
    hills.cubicTo(size.width() * 0.3, size.height() * 0.45, size.width() * 0.6, size.height() * 0.95, size.width(),
                  size.height() * 0.6);
    hills.lineTo(size.width(), size.height());
    p.drawPath(hills);
    // Painting has to be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the encoding from, so `format` must name it.
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Each slot builds its own ScreensFixture, opens one part of the chat, waits for the state that
// the picture needs, lets the window settle and compares it with a reference picture. The desktop
// tests go through desktopOn(), which opens the channel inside the home, and the phone tests
// through chatOn(), which shows a chat page alone. Global search needs no chat and pushes its own
// page. Content that a test adds to the service goes in before the chat is opened, so that it is
// part of the first load.
class TestScreensChat : public QObject {
    Q_OBJECT

private slots:
    void messageActions()
    {
        ScreensFixture f(kDesktopSize, true);
        // Seeded before the desktop opens, so the showcase messages are there when the channel
        // loads.
        const QString general = f.seedChannelShowcase();
        ChatPage *chat = desktopOn(f, general);
        QVERIFY(chat);
        f.settle();
        // The id comes from the service's record, while the message itself must be found in the
        // view's own model, so the check on `m` also proves that the view has loaded it.
        const QString id = messageWith(f, general, QStringLiteral("你看到新版本了吗"));
        const StoatMessage *m = chat->chatView()->messages().find(id);
        QVERIFY(m);
        // A fixed point puts the menu at the same place in each run.
        chat->chatView()->showMessageActions(*m, QPoint(640, 420));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("message-actions-dark"));
    }

    void emojiPicker()
    {
        ScreensFixture f(kDesktopSize, true);
        ChatPage *chat = desktopOn(f, f.channel(QStringLiteral("综合")));
        QVERIFY(chat);
        // The task is followed and not awaited: the test picks no emoji, and the picker has to
        // stay open for the picture.
        auto picked = follow(showEmojiPicker(chat));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("emoji-picker-dark"));
    }

    void memberDrawer()
    {
        ScreensFixture f(kPhoneSize, true);
        ChatPage *chat = chatOn(f, f.channel(QStringLiteral("综合")), false);
        // The button is checked along with the page, because the next line clicks it.
        QVERIFY(chat && chat->membersButton());
        QTest::mouseClick(chat->membersButton(), Qt::LeftButton);
        // The drawer need not exist as soon as the click returns, so its pointer is polled.
        QVERIFY(waitUntil([&] { return chat->memberDrawer() != nullptr; }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("member-drawer-dark"));
    }

    void moderationSheet()
    {
        ScreensFixture f(kPhoneSize, true);
        ChatPage *chat = chatOn(f, f.channel(QStringLiteral("综合")), false);
        QVERIFY(chat && chat->membersButton());
        QTest::mouseClick(chat->membersButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return chat->memberDrawer() != nullptr; }, kScreenWait));
        const QString space = f.space(QStringLiteral("ZUNO 社区"));
        // The sheet is handed the container, the space and the user, but no member record. The
        // test therefore waits until the provider holds the one for this pair, keyed by space and
        // user together.
        QVERIFY(waitUntil([&] {
            return f.c().get(membersProvider).get().contains(memberKey(space, f.user(QStringLiteral("小博"))));
        }, kScreenWait));
        // Both records are copies taken after the wait.
        const StoatServer server = *spaces::latestSpace(f.c(), space);
        const StoatUser bob = *f.c().get(usersProvider).get().find(f.user(QStringLiteral("小博")));
        // Detached, since the sheet stays open and the test has no use for its result.
        detach(showMemberManageSheet(chat->memberDrawer(), f.c(), server, bob));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("moderation-sheet-dark"));
    }

    void globalSearch()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(f.signIn());
        // An empty page goes in first, so the navigator has something to push the search page
        // onto.
        f.show(new QWidget);
        auto *page = new GlobalSearchPage(f.c());
        detach(f.window->navigator().push(page));
        QVERIFY(waitUntil([&] { return f.window->navigator().top() == page; }, kScreenWait));
        // setText() does not emit textEdited(), which Qt keeps for edits by the user. The signal
        // is emitted by hand so that the page reacts as it would to typing, and submit() then
        // stands in for the Enter key.
        QLineEdit *field = page->searchBar()->field();
        field->setText(QStringLiteral("游戏"));
        emit field->textEdited(field->text());
        page->submit(field->text());
        // loading() alone is not enough, as it can also be false before a search has begun;
        // searched() tells the two cases apart.
        QVERIFY(waitUntil([&] { return page->searched() && !page->loading(); }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("global-search-dark"));
    }

    void channelSearch()
    {
        ScreensFixture f(kDesktopSize, true);
        ChatPage *chat = desktopOn(f, f.channel(QStringLiteral("综合")));
        QVERIFY(chat);
        auto pushed = follow(chat->_openSearch());
        ChannelSearchPage *search = nullptr;
        // The cast gives null as long as another kind of page is on top, so the wait ends just
        // when the search page has arrived, and leaves it in `search`.
        QVERIFY(waitUntil([&] {
            return (search = qobject_cast<ChannelSearchPage *>(f.window->navigator().top())) != nullptr;
        }, kScreenWait));
        // As in globalSearch(), the edit signal has to be emitted by hand after setText().
        QLineEdit *field = search->searchBar()->field();
        field->setText(QStringLiteral("周末"));
        emit field->textEdited(field->text());
        search->submit(field->text());
        QVERIFY(waitUntil([&] { return search->searched() && !search->loading(); }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("channel-search-dark"));
    }

    void pinnedSheet()
    {
        ScreensFixture f(kDesktopSize, true);
        ChatPage *chat = desktopOn(f, f.channel(QStringLiteral("公告")));
        QVERIFY(chat);
        auto shown = follow(chat->_showPinnedSheet());
        PinnedMessagesSheet *sheet = nullptr;
        // The sheet is looked up afresh on each pass because it may not exist yet, and the null
        // check has to come before loading().
        QVERIFY(waitUntil([&] {
            sheet = f.window->findChild<PinnedMessagesSheet *>();
            return sheet && !sheet->loading();
        }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("pinned-sheet-dark"));
    }

    // A message with two pictures, each decoded at its cell's size, and a
    // picture staged in the composer.
    void pictures()
    {
        ScreensFixture f(kDesktopSize, true);
        const QString games = f.channel(QStringLiteral("游戏"));
        QJsonArray attachments;
        // The two files differ in encoding and in hue (200 and 30, so their hills get 320 and
        // 150), which keeps the pictures apart on screen.
        for (const auto &[name, type, format, hue] :
             {std::tuple{"peak.jpg", "image/jpeg", "JPEG", 200}, std::tuple{"lake.png", "image/png", "PNG", 30}}) {
            // The file is stored with the service first; the message then carries the JSON of the
            // stored record, so its id leads back to these bytes.
            const QString id = f.state().addFile(QStringLiteral("attachments"), QString::fromLatin1(name),
                                                 QString::fromLatin1(type), landscape(QSize(1600, 1200), format, hue));
            attachments.append(f.state().files.value(id).toJson());
        }
        // Dated 60000 ms, one minute, before the fixture's clock, and added before the channel is
        // opened.
        f.state().addMessage(games, f.user(QStringLiteral("小博")), QStringLiteral("周末爬山拍的两张"),
                             QJsonObject{{QStringLiteral("attachments"), attachments}}, f.env.clock().nowMs() - 60000);
        ChatPage *chat = desktopOn(f, games);
        QVERIFY(chat);
        const QString staged = f.env.dataDir.filePath(QStringLiteral("sunset.png"));
        QFile file(staged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This one is upright, 900 x 1200, while the two in the message are wide.
        file.write(landscape(QSize(900, 1200), "PNG", 280));
        // Closing writes out what is still buffered, so the composer reads a complete file.
        file.close();
        await(chat->chatView()->onFilesDropped({staged}));
        // A tile can exist before its picture is decoded, so the wait also asks for the tile's
        // `pictureShown` property. The size check comes first and guards `tiles[0]`.
        QVERIFY(waitUntil([&] {
            const QList<QWidget *> tiles = chat->chatView()->inputBar()->tiles();
            return tiles.size() == 1 && tiles[0]->property("pictureShown").toBool();
        }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("chat-pictures-dark"));
    }
};

// Expands to main(), so it can stand only once in a program. It sets the time zone, font and
// platform variables before building QApplication, as they have to be in place when Qt starts.
ZUNO_SCREENS_MAIN(TestScreensChat)

#include "tst_screens_chat.moc"
