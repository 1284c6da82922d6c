// The notification shell around a signed-in session against the fake service,
// on the test clock: which messages make a banner and what it says, its 4 s,
// the connection bars following the socket and the network, the send queue on
// the network's return, the lifecycle, deep links and push taps.
#include "core/deep_link/deep_link_service.h"
#include "core/images/image_cache.h"
#include "core/notifications/connection_bar.h"
#include "core/notifications/message_banner.h"
#include "core/notifications/notification_shell.h"
#include "core/notifications/push_service.h"
#include "core/platform/app_links_plugin.h"
#include "core/platform/connectivity_plugin.h"
#include "features/friends/f2f_add_page.h"
#include "features/chat/chat_page.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "features/wallet/wallet_page.h"
#include "signin_fixture.h"
#include "config/instance_config_provider.h"
#include "state/notification_settings.h"
#include "state/pending_messages_controller.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"
#include "test_main.h"
#include "test_images.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Stands in for the platform's network monitor. A test sets the network with report(), and
// checkConnectivity() answers from the same list, so the first check and the later signals agree
// with each other. Until a test reports something else, the network is Wi-Fi.
class FakeConnectivity final : public ConnectivityPlugin {
public:
    QCoro::Task<QList<ConnectivityType>> checkConnectivity() override
    {
        ++checks;
        if (failCheck)
            throw std::runtime_error("monitor unavailable");
        co_return QList<ConnectivityType>(current);
    }
    // Stores the list before emitting, so a handler that asks checkConnectivity() from within the
    // signal gets the new answer. The signal goes out within the call, which lets tests check the
    // shell on the very next line.
    void report(const QList<ConnectivityType> &types)
    {
        current = types;
        emit connectivityChanged(types);
    }
    QList<ConnectivityType> current{ConnectivityType::Wifi};
    int checks = 0;
    bool failCheck = false;
};

// Stands in for the platform's source of the link that started the client. It can hold its answer
// back on the test clock, so a test decides whether the link is known at start or only after it
// calls advance().
class FakeAppLinks final : public AppLinksPlugin {
public:
    QCoro::Task<std::optional<QString>> getInitialLink() override
    {
        // With no clock or a delay of 0 the coroutine answers without suspending. With 500 it
        // stays suspended until the test clock has moved 500 ms; real waiting does not release it.
        if (clock && delayMs > 0)
            co_await clock->sleep(std::chrono::milliseconds(delayMs));
        // The link is read after the sleep, so a late answer carries the value that holds when the
        // sleep ends.
        co_return std::optional<QString>(initial);
    }
    std::optional<QString> initial;
    // Borrowed, not owned: ShellFixture points it at its own clock.
    Clock *clock = nullptr;
    int delayMs = 0;
};

// Offline is a list holding None, not an empty list.
const QList<ConnectivityType> kOffline{ConnectivityType::None};
const QList<ConnectivityType> kWifi{ConnectivityType::Wifi};

// The fake service, a signed-in alice, and the shell in a window.
struct ShellFixture : SigninFixture {
    // The base fixture is built first, so env and clock() are ready here. The fakes must be
    // registered before start() creates the shell. The fixture keeps its own shared pointers to
    // them, so tests can drive the same objects that the plugins registry holds.
    ShellFixture()
    {
        env.plugins.add<ConnectivityPlugin>(connectivity);
        env.plugins.add<AppLinksPlugin>(links);
        links->clock = &clock();
    }
    // Returns a bool because a QVERIFY in a helper would leave only the helper, not the test.
    // Callers wrap it in QVERIFY so that a failed sign-in ends the test before the null shell is
    // used.
    bool start()
    {
        if (!signInByPassword())
            return false;
        shell = new NotificationShell(c());
        show(shell);
        // Puts the shell in front by hand, whatever state the test platform gives the application.
        // This matters because a shell that is merely inactive makes no banner, as the Background
        // case shows.
        shell->handleLifecycleChange(Qt::ApplicationActive);
        return true;
    }
    // Waits until every consumer has seen the event with this message id.
    bool seen(const QString &messageId)
    {
        // Needed above all where no banner is expected: without the wait, such a check would pass
        // simply because the event had not arrived yet. It works only if watchEvents() ran before
        // the message was sent.
        return waitUntil([&] { return seenIds.contains(messageId); });
    }
    // Call it after start(), so that the recorder subscribes once the shell exists, and before
    // posting, since only events from then on are recorded.
    void watchEvents()
    {
        subs += c().get(lastEventProvider).subscribe([this](const QJsonObject &e) {
            // An event without an "_id" adds an empty string, which matches none of the ids the
            // tests wait for.
            seenIds << e.value(QStringLiteral("_id")).toString();
        });
    }
    // Sends through the fake service's own message route, so the event reaches the client the way
    // a real post does. Returns the new message's id for seen(); extra carries further fields such
    // as attachments.
    QString post(const QString &channel, const QString &author, const QString &content, const QJsonObject &extra = {})
    {
        return signin().postMessage(channel, author, content, extra).value(QStringLiteral("_id")).toString();
    }
    // A frame pushed as it stands (for shapes the fake's routes never write).
    void pushRaw(QJsonObject event)
    {
        // The event is taken by value, so the caller's object stays as it was. A "type" already
        // present is replaced, which is why an event of another type has to be pushed through ws()
        // directly.
        event.insert(QStringLiteral("type"), QStringLiteral("Message"));
        // Only the newest socket gets the frame; one left over from before a reconnect does not.
        ws().push(event, ws().latest());
    }
    WsStatus status() { return c().get(connectionStateProvider).peek(); }
    // A picture of one colour on the fake's file server, loaded into the image
    // cache; its address.
    QString cachedPicture(const QString &name, Qt::GlobalColor colour)
    {
        const QByteArray png = pngOfColour({8, 8}, colour);
        const QString file = state().addFile(QStringLiteral("attachments"), name, QStringLiteral("image/png"), png);
        const QString url = c().get(instanceConfigProvider).peek().fileUrl(QStringLiteral("attachments"), file);
        // Waiting for the load means the picture is in the cache when this returns, so callers can
        // count entries at once. A failed load gives an empty address, which callers must check
        // for.
        if (await(c().get(imageCacheProvider).load(url)).isNull())
            return {};
        return url;
    }

    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    std::shared_ptr<FakeAppLinks> links = std::make_shared<FakeAppLinks>();
    // The window takes the shell over once it is shown, and replacing the navigator's root
    // destroys it. From then on this pointer must not be used.
    NotificationShell *shell = nullptr;
    QStringList seenIds;
    // Declared last so that it is destroyed first: the subscribed lambda writes to seenIds through
    // this, and that list is still alive while the bag goes.
    SubscriptionBag subs;
};

// Each value picks both the preparation and the message sent in bannerFilter(). Cases without a
// branch of their own in its switch send bob's plain greeting to the general channel.
enum class Case {
    SpaceChannel,
    Direct,
    Own,
    OpenChannel,
    UnknownChannel,
    Blocked,
    AttachmentsOnly,
    Empty,
    UnknownAuthor,
    NoAuthor,
    MentionsLevelWithout,
    MentionsLevelWith,
    ChannelMuted,
    DoNotDisturb,
    DoNotDisturbEnded,
    Background,
    NotAMessage,
};

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which has to
// happen at global scope. QTest needs it to carry Case in a data column.
Q_DECLARE_METATYPE(Case)

class TestNotificationShell : public QObject {
    Q_OBJECT

private slots:
    // The values in each row follow the order of the columns. Rows that show no banner leave the
    // texts empty, since the test returns before comparing them.
    void bannerFilter_data()
    {
        // Spelled this way because QFETCH declares a variable with the column's name, and "case"
        // is a keyword.
        QTest::addColumn<Case>("kase");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("body");
        const QString bob = QStringLiteral("bob");
        const QString general = QStringLiteral("#闲聊");
        const QString hi = QStringLiteral("你好");
        QTest::newRow("space channel") << Case::SpaceChannel << true << bob << general << hi;
        QTest::newRow("direct conversation") << Case::Direct << true << bob << QStringLiteral("私信") << hi;
        QTest::newRow("own message") << Case::Own << false << QString() << QString() << QString();
        QTest::newRow("the open channel") << Case::OpenChannel << false << QString() << QString() << QString();
        QTest::newRow("unknown channel") << Case::UnknownChannel << false << QString() << QString() << QString();
        QTest::newRow("blocked author") << Case::Blocked << false << QString() << QString() << QString();
        QTest::newRow("attachments only") << Case::AttachmentsOnly << true << bob << general
                                          << QStringLiteral("[附件消息]");
        // Differs from the row above only in its attachments array, which is present but empty. It
        // must count as having no attachments and get the general placeholder.
        QTest::newRow("no text, no attachments") << Case::Empty << true << bob << general << QStringLiteral("[新消息]");
        // An author id the client cannot resolve and an author field that is absent altogether end
        // in the same fallback title, and neither stops the banner.
        QTest::newRow("unknown author") << Case::UnknownAuthor << true << QStringLiteral("新消息") << general << hi;
        QTest::newRow("no author") << Case::NoAuthor << true << QStringLiteral("新消息") << general << hi;
        QTest::newRow("mentions only, not mentioned") << Case::MentionsLevelWithout << false << QString() << QString()
                                                      << QString();
        // The mention reads as the message view's chip: "@" and the name.
        QTest::newRow("mentions only, mentioned") << Case::MentionsLevelWith << true << bob << general
                                                  << QStringLiteral("@alice 看这里");
        QTest::newRow("channel muted") << Case::ChannelMuted << false << QString() << QString() << QString();
        QTest::newRow("do-not-disturb") << Case::DoNotDisturb << false << QString() << QString() << QString();
        QTest::newRow("do-not-disturb ended at 10:00") << Case::DoNotDisturbEnded << true << bob << general << hi;
        QTest::newRow("in the background") << Case::Background << false << QString() << QString() << QString();
        QTest::newRow("not a message") << Case::NotAMessage << false << QString() << QString() << QString();
    }
    // Prepares the one condition the row is about, sends one message, waits until it has gone
    // through the client, then checks the shell's banner data and the widget drawn from it.
    void bannerFilter()
    {
        QFETCH(Case, kase);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, body);
        ShellFixture f;
        // The block is set in the service before sign-in, so the session begins with it in place.
        if (kase == Case::Blocked)
            f.state().setRelation(f.alice, f.carol, QStringLiteral("Blocked"));
        QVERIFY(f.start());
        f.watchEvents();
        auto &settings = f.c().get(notificationSettingsProvider);
        // The test clock stands at 10:00 (600 minutes).
        if (kase == Case::MentionsLevelWith || kase == Case::MentionsLevelWithout)
            await(settings.setServerLevel(f.space, NotificationLevel::mentions));
        if (kase == Case::ChannelMuted)
            await(settings.setChannelLevel(f.general, NotificationLevel::none));
        // 540 to 660 minutes is 9:00 to 11:00, and 600 lies inside, so the banner is held back.
        if (kase == Case::DoNotDisturb)
            await(settings.setDnd(540, 660));
        // 540 to 600 ends exactly at the clock's 600 minutes. The banner must show, so the end of
        // the span is exclusive.
        if (kase == Case::DoNotDisturbEnded)
            await(settings.setDnd(540, 600));
        if (kase == Case::OpenChannel)
            f.c().get(selectedChannelIdProvider).set(f.general);
        // Inactive is enough to silence banners; the application need not be hidden.
        if (kase == Case::Background)
            f.shell->handleLifecycleChange(Qt::ApplicationInactive);

        const QString hi = QStringLiteral("你好");
        const QString unknownUser = QStringLiteral("01J0000000000000000000000Z");
        QString id;
        switch (kase) {
        case Case::Direct: id = f.post(f.dm, f.bob, hi); break;
        case Case::Own: id = f.post(f.general, f.alice, hi); break;
        case Case::Blocked: id = f.post(f.general, f.carol, hi); break;
        case Case::AttachmentsOnly:
            id = f.post(f.general, f.bob, QString(),
                        QJsonObject{{QStringLiteral("attachments"),
                                     QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("F1")},
                                                            {QStringLiteral("tag"), QStringLiteral("attachments")},
                                                            {QStringLiteral("filename"), QStringLiteral("a.png")},
                                                            {QStringLiteral("content_type"), QStringLiteral("image/png")},
                                                            {QStringLiteral("size"), 10}}}}});
            break;
        case Case::Empty:
            id = f.post(f.general, f.bob, QString(), QJsonObject{{QStringLiteral("attachments"), QJsonArray{}}});
            break;
        // The mention travels as "<@id>" in the content. It serves twice here: it lets the message
        // past the mentions-only level, and it must read as "@alice" in the banner's body.
        case Case::MentionsLevelWith: id = f.post(f.general, f.bob, QStringLiteral("<@%1> 看这里").arg(f.alice)); break;
        case Case::UnknownChannel:
            // A raw frame gets its id from the test, not from the service, so it is fixed here for
            // seen() to wait on.
            id = QStringLiteral("01J00000000000000000000001");
            f.pushRaw(QJsonObject{{QStringLiteral("_id"), id}, {QStringLiteral("channel"), QStringLiteral("01J0000000000000000000CHAN")},
                                  {QStringLiteral("author"), f.bob}, {QStringLiteral("content"), hi}});
            break;
        case Case::UnknownAuthor:
            id = QStringLiteral("01J00000000000000000000002");
            f.pushRaw(QJsonObject{{QStringLiteral("_id"), id}, {QStringLiteral("channel"), f.general},
                                  {QStringLiteral("author"), unknownUser}, {QStringLiteral("content"), hi}});
            break;
        case Case::NoAuthor:
            id = QStringLiteral("01J00000000000000000000003");
            f.pushRaw(QJsonObject{{QStringLiteral("_id"), id}, {QStringLiteral("channel"), f.general},
                                  {QStringLiteral("content"), hi}});
            break;
        case Case::NotAMessage:
            id = QStringLiteral("01J00000000000000000000004");
            // Pushed directly because pushRaw() would turn it into a "Message". It carries an
            // "_id" and new content, so only its type can keep the banner away.
            f.ws().push(QJsonObject{{QStringLiteral("type"), QStringLiteral("MessageUpdate")},
                                    {QStringLiteral("_id"), id},
                                    {QStringLiteral("channel"), f.general},
                                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("content"), hi}}}},
                        f.ws().latest());
            break;
        default: id = f.post(f.general, f.bob, hi); break;
        }
        QVERIFY(f.seen(id));

        // A reference into the shell, not a copy, so it must not be used once the shell has gone.
        const auto &banner = f.shell->banner();
        QCOMPARE(banner.shown, shown);
        QCOMPARE(f.shell->bannerWidget()->isVisible(), shown);
        if (!shown) {
            // A message that was filtered out must not leave the hiding timer running either.
            QVERIFY(!f.shell->bannerTimerActive());
            return;
        }
        QCOMPARE(banner.title, title);
        QCOMPARE(banner.label, label);
        QCOMPARE(banner.body, body);
        QCOMPARE(f.shell->bannerWidget()->titleText(), banner.title);
        QCOMPARE(f.shell->bannerWidget()->labelText(), banner.label);
        QVERIFY(banner.channel.has_value());
        // The banner lies in the window's layer of bars and banners, top right.
        QCOMPARE(f.window->layerOf(f.shell->bannerWidget()), int(OverlayLayer::Bar));
        auto *card = f.shell->bannerWidget();
        // The card slides in, so this first waits for its right edge to come inside the window,
        // and the next line for its resting place. In a window 1200 wide that edge must settle at
        // 1200 - 16 + 6 = 1190, give or take 2.
        QVERIFY(waitUntil([&] { return card->geometry().right() < f.window->width(); }, 2000));
        QVERIFY(waitUntil([&] { return qAbs(card->geometry().right() - (f.window->width() - 16 + 6)) <= 2; }, 2000));
    }

    // The first message arrives at 0 ms and the second at 3000, so the banner has to last until
    // 7000. It is checked at 6000 and 6999, still shown, and at 7000, gone. Had the first
    // message's time kept running, it would have vanished at 4000.
    void newMessageReplacesBannerAndRestartsItsTime()
    {
        ShellFixture f;
        QVERIFY(f.start());
        f.watchEvents();
        QVERIFY(f.seen(f.post(f.general, f.bob, QStringLiteral("第一条"))));
        QCOMPARE(f.shell->banner().body, QStringLiteral("第一条"));
        f.advance(3000);
        QVERIFY(f.shell->banner().shown);

        QVERIFY(f.seen(f.post(f.dm, f.bob, QStringLiteral("第二条"))));
        QCOMPARE(f.shell->banner().body, QStringLiteral("第二条"));
        QCOMPARE(f.shell->banner().label, QStringLiteral("私信"));
        // The target has to change with the text, or a tap on the second message would open the
        // first one's channel.
        QCOMPARE(f.shell->banner().channel->id(), f.dm);
        QCOMPARE(f.shell->bannerWidget()->bodyText(), QStringLiteral("第二条"));
        f.advance(3000); // 6 s after the first, 3 s after the second
        QVERIFY(f.shell->banner().shown);
        f.advance(999);
        QVERIFY(f.shell->banner().shown);
        // The last millisecond of 3000 + 999 + 1 = 4000, which pins the banner's time exactly.
        f.advance(1);
        QVERIFY(!f.shell->banner().shown);
        QVERIFY(!f.shell->bannerWidget()->isVisible());
    }

    void bannerTapAndClose()
    {
        ShellFixture f;
        QVERIFY(f.start());
        f.watchEvents();
        auto &unread = f.c().get(unreadProvider);
        QVERIFY(f.seen(f.post(f.general, f.bob, QStringLiteral("看这里"))));
        QCOMPARE(unread.state().value(f.general), 1);

        // The cross hides it and opens nothing.
        f.shell->bannerWidget()->findChild<QAbstractButton *>(QStringLiteral("bannerClose"))->click();
        QVERIFY(!f.shell->banner().shown);
        QVERIFY(!f.c().get(selectedChannelIdProvider).peek());
        // Closing the banner is not reading: the message still counts as unread.
        QCOMPARE(unread.state().value(f.general), 1);

        // A tap opens the channel, marks it read, and the desktop home shows it.
        QVERIFY(f.seen(f.post(f.general, f.bob, QStringLiteral("再看"))));
        auto *card = f.shell->bannerWidget();
        // The click has to wait until the sliding card lies wholly inside the window.
        QVERIFY(waitUntil([&] { return card->pos().x() + card->width() <= f.window->width(); }, 2000));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(60, card->height() / 2));
        QVERIFY(!f.shell->banner().shown);
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::optional<QString>(f.general));
        // Asks for the entry itself to be gone. value() would give 0 for a missing channel as well
        // as for one left at zero, so it could not tell the two apart.
        QVERIFY(!unread.state().contains(f.general));
        QVERIFY(f.shell->home()->desktop());
        QVERIFY(f.shell->home()->desktop()->chatPage());
        QCOMPARE(f.shell->home()->desktop()->chatPage()->channel().id(), f.general);
        // The channel is open now: its messages make no banner.
        QVERIFY(f.seen(f.post(f.general, f.bob, QStringLiteral("第三条"))));
        QVERIFY(!f.shell->banner().shown);
    }

    // Walks through the bar's texts in order: none, offline, connecting, reconnecting, none. The
    // bar needs a socket that is not connected; the network state then helps decide which text it
    // shows.
    void barsFollowTheSocketAndTheNetwork()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto *bar = f.shell->connectionBar();
        QCOMPARE(f.shell->connectionBarText(), QString());
        QVERIFY(!bar->isVisible());

        // The network goes while the socket still looks connected: no bar yet.
        f.connectivity->report(kOffline);
        QVERIFY(f.shell->offline());
        QVERIFY(!bar->isVisible());

        // The socket drops: now the offline bar.
        f.ws().setWithholdReady(true);
        // Ready is withheld before the socket drops, so no quick reconnect can bring the client
        // back to connected and take the bar away before it is checked.
        f.ws().drop(f.ws().latest());
        QVERIFY(waitUntil([&] { return f.status() == WsStatus::disconnected; }));
        QCOMPARE(f.shell->connectionBarText(), QStringLiteral("当前无网络连接，请检查网络设置"));
        QVERIFY(bar->isVisible());
        QCOMPARE(f.window->layerOf(bar), int(OverlayLayer::Bar));
        QCOMPARE(bar->geometry().top(), 0);
        QCOMPARE(bar->width(), f.window->width());

        // The network is back: the socket reconnects at once and the bar follows it.
        const int handshakes = f.server.wsHandshakes();
        f.connectivity->report(kWifi);
        QVERIFY(!f.shell->offline());
        QVERIFY(waitUntil([&] { return f.server.wsHandshakes() > handshakes; }));
        // The new socket opens but gets no "Ready", so the client stays in this state until its
        // time runs out.
        QVERIFY(waitUntil([&] { return f.status() == WsStatus::connecting; }));
        QCOMPARE(f.shell->connectionBarText(), QStringLiteral("连接中…"));

        // "Ready" never comes: after 15 s the attempt fails and the bar says so.
        f.advance(15'000);
        QVERIFY(waitUntil([&] { return f.status() == WsStatus::disconnected; }));
        QCOMPARE(f.shell->connectionBarText(), QStringLiteral("连接已断开，正在重连…"));

        f.ws().setWithholdReady(false);
        // The moment of the next reconnect is not assumed. Each round moves the test clock by 1 s,
        // then gives the sockets up to 200 ms to finish the handshake. The wait's result is
        // dropped on purpose, since the comparison after the loop reports a client that never
        // connected.
        for (int i = 0; i < 40 && f.status() != WsStatus::connected; ++i) {
            f.advance(1000);
            waitUntil([&] { return f.status() == WsStatus::connected; }, 200);
        }
        QCOMPARE(f.status(), WsStatus::connected);
        QCOMPARE(f.shell->connectionBarText(), QString());
        QVERIFY(!bar->isVisible());
    }

    void networkBackSendsTheQueueInOrder()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &queue = f.c().get(pendingMessagesProvider);
        // The stored queue must be loaded before anything is added, so that loading and enqueueing
        // do not overlap.
        await(queue.whenLoaded());
        // The home flushes the (empty) queue once after its first frame; let that pass.
        QTest::qWait(50);
        QVERIFY(waitUntil([&] { return !queue.flushing(); }));
        const QStringList contents{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        for (int i = 0; i < contents.size(); ++i) {
            PendingMessage m;
            m.channelId = f.general;
            m.content = contents[i];
            m.nonce = QStringLiteral("nonce-%1").arg(i);
            await(queue.enqueue(m));
        }
        f.connectivity->report(kOffline);
        QTest::qWait(50);
        // Neither enqueueing nor the offline report sends anything, so each request found later
        // comes from the network's return.
        QCOMPARE(f.server.count("POST", QStringLiteral("/api/channels/:id/messages")), 0);

        // Two reports in a row: the queue goes out once, in order.
        f.connectivity->report(kWifi);
        // The second list differs from the first but is online too, and it arrives before the
        // event loop has run. A second flush started by it would send messages twice.
        f.connectivity->report({ConnectivityType::Wifi, ConnectivityType::Ethernet});
        QVERIFY(waitUntil([&] { return queue.state().isEmpty() && !queue.flushing(); }));
        // Leaves time for a stray second flush to reach the server before the requests are read.
        QTest::qWait(50);
        const auto sent = f.server.requestsTo("POST", QStringLiteral("/api/channels/:id/messages"));
        QStringList order;
        for (const auto &r : sent)
            order << r.json().toObject().value(QStringLiteral("content")).toString();
        // One comparison covers three faults: a lost message, a repeated one and a wrong order. A
        // queue sent twice would give six entries instead of three.
        QCOMPARE(order, contents);
    }

    // Inactive keeps the image cache, while hidden and suspended each empty it. The picture is
    // loaded again before the second drop, because a count of 0 proves nothing about a cache that
    // was already empty.
    void lifecycle()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &images = f.c().get(imageCacheProvider);
        const QString url = f.cachedPicture(QStringLiteral("a.png"), Qt::red);
        QVERIFY(!url.isEmpty());
        QCOMPARE(images.count(), 1);

        f.shell->handleLifecycleChange(Qt::ApplicationInactive);
        QCOMPARE(images.count(), 1);
        f.shell->handleLifecycleChange(Qt::ApplicationHidden);
        QCOMPARE(images.count(), 0);
        QCOMPARE(f.shell->lifecycleState(), Qt::ApplicationHidden);

        // Back in front with the socket down: it reconnects at once.
        QVERIFY(!await(images.load(url)).isNull());
        f.shell->handleLifecycleChange(Qt::ApplicationSuspended);
        QCOMPARE(images.count(), 0);
        f.ws().setWithholdReady(true);
        f.ws().drop(f.ws().latest());
        QVERIFY(waitUntil([&] { return f.status() == WsStatus::disconnected; }));
        // Counted once the socket is down, so only a later handshake satisfies the wait. The test
        // clock is not advanced here, so a delay counted on it cannot be what brings the
        // reconnect.
        const int handshakes = f.server.wsHandshakes();
        f.shell->handleLifecycleChange(Qt::ApplicationActive);
        QVERIFY(waitUntil([&] { return f.server.wsHandshakes() > handshakes; }));
    }

    // Linux desktops never report the app hidden: a window minimised, or
    // hidden on every screen, counts as hidden, and its return as a resume.
    void minimisedWindowCountsAsHidden_data()
    {
        QTest::addColumn<bool>("minimise"); // else hidden
        QTest::newRow("minimised") << true;
        QTest::newRow("hidden") << false;
    }
    void minimisedWindowCountsAsHidden()
    {
        QFETCH(bool, minimise);
        ShellFixture f;
        QVERIFY(f.start());
        auto &images = f.c().get(imageCacheProvider);
        const QString url = f.cachedPicture(QStringLiteral("b.png"), Qt::blue);
        QVERIFY(!url.isEmpty());
        QCOMPARE(images.count(), 1);

        // A popup coming and going while the window is in sight changes nothing.
        QWidget popup(nullptr, Qt::Popup);
        // The popup is a top-level window of its own, so its showing and hiding must not be taken
        // for the main window's. The full cache afterwards shows that the shell did not go to
        // hidden.
        popup.show();
        popup.hide();
        QTest::qWait(20);
        QCOMPARE(images.count(), 1);

        if (minimise)
            f.window->showMinimized();
        else
            f.window->hide();
        // The shell learns of this from window events, not from a direct call as in lifecycle(),
        // so the state has to be waited for.
        QVERIFY(waitUntil([&] { return f.shell->lifecycleState() == Qt::ApplicationHidden; }));
        QCOMPARE(images.count(), 0);

        // Back in sight with the socket down: what Qt reports again, and a reconnect.
        QVERIFY(!await(images.load(url)).isNull());
        f.ws().setWithholdReady(true);
        f.ws().drop(f.ws().latest());
        QVERIFY(waitUntil([&] { return f.status() == WsStatus::disconnected; }));
        const int handshakes = f.server.wsHandshakes();
        // Brings the window back from both starting points, minimised and hidden.
        f.window->showNormal();
        QVERIFY(waitUntil([&] { return f.shell->lifecycleState() != Qt::ApplicationHidden; }));
        QCOMPARE(f.shell->lifecycleState(), QGuiApplication::applicationState());
        // The return must not empty the cache: the picture loaded while out of sight is still
        // there.
        QCOMPARE(images.count(), 1);
        QVERIFY(waitUntil([&] { return f.shell->lifecycleState() == Qt::ApplicationActive; }));
        QVERIFY(waitUntil([&] { return f.server.wsHandshakes() > handshakes; }));
    }

    // A link that started the client is followed after the first connectivity
    // answer, or at the next return to the front when it became known later.
    void initialLink_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("known before the connectivity answer") << 0;
        QTest::newRow("known after it") << 500;
    }
    void initialLink()
    {
        QFETCH(int, delayMs);
        ShellFixture f;
        // Set before start(), because the shell asks for the link while it is starting.
        f.links->initial = QStringLiteral("zuno://friends/add");
        f.links->delayMs = delayMs;
        QVERIFY(f.start());
        auto &nav = f.window->navigator();
        if (delayMs == 0) {
            // Depth 1 is the shell alone, and 2 means the linked page has been pushed on top of
            // it.
            QVERIFY(waitUntil([&] { return nav.depth() == 2; }));
        } else {
            // Moves the test clock past the sleep in getInitialLink(), which hands the link over
            // after the connectivity answer has already been used.
            f.advance(delayMs);
            QVERIFY(waitUntil([&] { return f.shell->pendingLink().has_value(); }));
            QTest::qWait(50);
            // The late link is kept as pending and opens nothing by itself; only the resume below
            // follows it.
            QCOMPARE(nav.depth(), 1);
            f.shell->handleLifecycleChange(Qt::ApplicationActive);
            QVERIFY(waitUntil([&] { return nav.depth() == 2; }));
        }
        QVERIFY(qobject_cast<F2fAddPage *>(nav.top()));
        QVERIFY(!f.shell->pendingLink());
        // Followed once.
        f.shell->handleLifecycleChange(Qt::ApplicationActive);
        // Gives a second page time to appear if the link had been kept and was followed again.
        QTest::qWait(50);
        QCOMPARE(nav.depth(), 2);
    }

    // First come links that must change nothing: an unknown conversation, a target that opens no
    // page here, and a web address on a foreign host. Then come links to real targets, sent
    // through the same service, which show that it was listening all along.
    void linksWhileRunning()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &nav = f.window->navigator();
        auto &links = f.c().get(deepLinkServiceProvider);

        links.deliver(QStringLiteral("zuno://chat?roomId=01J0000000000000000000NONE"));
        links.deliver(QStringLiteral("zuno://miniapp?id=1"));
        links.deliver(QStringLiteral("https://evil.example/app/wallet"));
        QTest::qWait(50);
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!f.c().get(selectedChannelIdProvider).peek());

        links.deliver(QStringLiteral("zuno://channel?channelId=%1").arg(f.news));
        QVERIFY(waitUntil([&] { return f.c().get(selectedChannelIdProvider).peek() == f.news; }));
        // With both ids present the roomId wins: the selection moves to the direct conversation,
        // although channelId names a valid channel.
        links.deliver(QStringLiteral("zuno://chat?roomId=%1&channelId=%2").arg(f.dm, f.news));
        QVERIFY(waitUntil([&] { return f.c().get(selectedChannelIdProvider).peek() == f.dm; }));

        links.deliver(QStringLiteral("zuno://wallet"));
        QVERIFY(waitUntil([&] { return nav.depth() == 2; }));
        auto *wallet = qobject_cast<WalletPage *>(nav.top());
        QVERIFY(wallet);
        // An absent address means something only after the request has finished; before that, it
        // would be absent in any case.
        QVERIFY(waitUntil([&] { return wallet->addressLoaded(); }));
        QVERIFY(!wallet->address());
        QVERIFY(!f.shell->pendingLink());
    }

    void walletAddress_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        // Status 0 means that no answer is scripted, so the fake's own route replies with the
        // address stored for alice.
        QTest::newRow("an address") << 0 << QByteArray() << QStringLiteral("0xabc123");
        QTest::newRow("server error") << 500 << QByteArray("{}") << QString();
        QTest::newRow("address of the wrong type") << 200 << QByteArray("{\"address\":5}") << QString();
        QTest::newRow("not an object") << 200 << QByteArray("[]") << QString();
    }
    void walletAddress()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        ShellFixture f;
        QVERIFY(f.start());
        // Stored for every row, so in the failing rows the missing address comes from the scripted
        // answer and not from missing data.
        f.state().walletAddresses.insert(f.alice, QStringLiteral("0xabc123"));
        if (status)
            f.server.script("GET", QStringLiteral("/zuno/wallet/:id"), cannedAnswer(status, body));
        f.shell->dispatchDeepLink(QStringLiteral("zuno://wallet"));
        auto &nav = f.window->navigator();
        QVERIFY(waitUntil([&] { return nav.depth() == 2; }));
        auto *wallet = qobject_cast<WalletPage *>(nav.top());
        QVERIFY(waitUntil([&] { return wallet->addressLoaded(); }));
        // No address becomes an empty string here, so one column covers success and failure. A
        // failure does not reach the user as an error: the label shows its waiting text.
        QCOMPARE(wallet->address().value_or(QString()), address);
        QCOMPARE(wallet->findChild<QLabel *>(QStringLiteral("chainAddress"))->text(),
                 address.isEmpty() ? QStringLiteral("地址生成中…") : address);
    }

    void pushTaps()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &push = f.c().get(jpushServiceProvider);
        push._handleOpened(QStringLiteral("{\"cid\":\"%1\"}").arg(f.news));
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::optional<QString>(f.news));
        // A tap for an unknown channel leaves the selection where it was instead of clearing it.
        push._handleOpened(QStringLiteral("{\"cid\":\"01J0000000000000000000NONE\"}"));
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::optional<QString>(f.news));

        // After the shell has gone a tap acts on nothing.
        f.c().get(selectedChannelIdProvider).set(std::nullopt);
        // Replacing the root destroys the shell, though not within this call, hence the wait for
        // it to leave the window's children.
        f.window->navigator().setRoot(new QWidget);
        QVERIFY(waitUntil([&] { return f.window->findChildren<NotificationShell *>().isEmpty(); }));
        // Lets 3 s of timers run out with the shell gone, so a leftover callback would show itself
        // here.
        f.advance(3000);
        // Uses a channel that exists, so the empty selection afterwards cannot be put down to an
        // unknown id.
        push._handleOpened(QStringLiteral("{\"cid\":\"%1\"}").arg(f.general));
        QVERIFY(!f.c().get(selectedChannelIdProvider).peek());
        // The banner and the bar lie in the window's own layer, not inside the shell, so their
        // removal has to be checked separately.
        QVERIFY(f.window->findChildren<MessageBanner *>().isEmpty());
        QVERIFY(f.window->findChildren<ConnectionBar *>().isEmpty());
    }

    void homeLayoutFollowsWidth()
    {
        ShellFixture f;
        QVERIFY(f.start());
        QVERIFY(waitUntil([&] { return !f.shell->home()->waiting(); }));
        QVERIFY(f.shell->home()->desktop());
        // The wide layout begins at exactly 1000: at 999 desktop() is null, and one pixel more
        // brings it back.
        f.window->resize(999, 700);
        QVERIFY(waitUntil([&] { return !f.shell->home()->desktop(); }));
        f.window->resize(1000, 700);
        QVERIFY(waitUntil([&] { return f.shell->home()->desktop() != nullptr; }));
    }
};

// The moc file included after this must stay, because the Q_OBJECT class is defined in this source
// file and not in a header.
ZUNO_TEST_MAIN(TestNotificationShell)
#include "tst_notification_shell.moc"
