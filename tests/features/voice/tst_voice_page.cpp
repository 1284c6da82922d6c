// The voice page offscreen: titles, the grid, the four controls, the menu's
// entries by case, a permission change and the page closing itself.
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "features/voice/voice_page.h"
#include "screenshots.h"
#include "state/ready_store.h"
#include "state/ready_sync.h"
#include "state/ready_views.h"
#include "test_images.h"
#include "test_main.h"
#include "../../state/voice/voice_fixture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

namespace {

// The snapshot the menu reads: users, spaces, channels and members of the fake.
void loadSnapshot(VoiceFixture &f)
{
    // Builds the snapshot as f.me would receive it and replaces what readyProvider held. It copies
    // the fake's state once, so servers, roles and members a test needs have to be added before
    // the call. Only me, bob and carol go in as users: anyone else in the room, such as dora
    // below, stays unknown to the page until another source brings the record.
    ReadyData ready;
    for (const QString &u : {f.me, f.bob, f.carol})
        ready.users.append(f.state().userFor(f.me, u));
    ready.servers = f.state().servers.values();
    for (const QString &id : f.state().channels.ids())
        ready.channels.append(f.state().channelFor(f.me, id));
    for (const QString &sv : f.state().servers.ids())
        ready.members += f.state().members.value(sv).values();
    f.c().get(readyProvider).set(ready);
}

// Keeps the menu's order, so comparing the result with a list also checks the order of the
// entries.
QStringList labels(const QList<IosContextAction> &actions)
{
    QStringList out;
    for (const auto &a : actions)
        out << a.label;
    return out;
}

// The result points into the participant list of `s`, so it may be used only while that state
// lives and its list is unchanged. It is null when nobody in the call has that identity.
const VoiceParticipant *participant(const VoiceState &s, const QString &id)
{
    for (const auto &p : s.participants)
        if (p.identity == id)
            return &p;
    return nullptr;
}

// The line under the avatar as drawn: the name (and the icons before it).
QImage nameLine(ParticipantTile *tile)
{
    // The image starts transparent and the render flags leave out the window background, so
    // whatever is opaque in the result was drawn by the tile. The image is made at the tile's own
    // size, so its pixels match widget coordinates, which the crop below relies on.
    QImage shot(tile->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    tile->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Cuts the avatar away: with its bottom edge at 67, the copy starts at row 73. Two tiles can
    // then be compared by name and icons alone, whatever picture either one shows.
    const int top = tile->avatar()->geometry().bottom() + 6;
    return shot.copy(0, top, shot.width(), shot.height() - top);
}

} // namespace

// Checks the voice page against a scripted call: the tests feed engine, room or socket events into
// the fixture, let them reach the shared voice state and user data, then read what the page, its
// tiles and its menus make of them. The snapshot has to be loaded before a join wherever names,
// ranks or menus matter. Tile identity is checked as closely as content, since a press, a running
// fade and a loaded picture live in the tile widget. Colours and positions are judged from
// rendered pixels, and moderation also by what reaches the server and the room.
class TstVoicePage : public QObject {
    Q_OBJECT
private slots:
    void titlesGridAndControls()
    {
        VoiceFixture f;
        f.signIn();
        loadSnapshot(f);
        await(f.vc().join(f.channel(f.voice)));
        // Ties engine uid 5 to bob's identity. The volume event below names its speaker by uid
        // alone, so this has to come first for the speaking flag to land on bob's tile.
        f.engineEvents().onUserInfoUpdated(5, f.bob);
        f.engineEvents().onUserInfoUpdated(6, "stranger");
        f.engineEvents().onAudioVolumeIndication({{5, 60}});
        f.engineEvents().onStreamMessage(5, 7, R"({"type":"hand","identity":")" + f.bob.toUtf8()
                                                   + R"(","raised":true,"topic":"zuno-mod"})");
        drainEvents();
        VoicePage page(f.c());
        page.resize(420, 640);
        page.show();
        QCOMPARE(page.title(), QStringLiteral("语音大厅"));
        // Three are me, bob and the stranger. The one raised hand is bob's, from the stream
        // message; raising my own further down makes it two.
        QCOMPARE(page.subtitle(), QStringLiteral("3 人在语音中 · ✋ 1 人举手"));
        const auto tiles = page.tiles();
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles[1]->displayName(), QStringLiteral("bob"));
        QVERIFY(tiles[1]->handRaised());
        QVERIFY(tiles[1]->participant().speaking);
        QCOMPARE(tiles[2]->displayName(), QStringLiteral("stranger")); // unknown user, no name: the id
        QCOMPARE(tiles[0]->width(), 110);

        auto *mic = page.findChild<CtrlButton *>("voiceCtrlMic");
        auto *hand = page.findChild<CtrlButton *>("voiceCtrlHand");
        auto *speaker = page.findChild<CtrlButton *>("voiceCtrlSpeaker");
        auto *hangUp = page.findChild<CtrlButton *>("voiceCtrlHangUp");
        QCOMPARE(mic->label(), QStringLiteral("静音"));
        QCOMPARE(hand->label(), QStringLiteral("举手"));
        QCOMPARE(speaker->label(), QStringLiteral("扬声器开"));
        QCOMPARE(hangUp->label(), QStringLiteral("挂断"));
        QVERIFY(hangUp->danger());
        QVERIFY(QDir().mkpath(artifactsDir("voice")));
        QVERIFY(saveScreenshot(&page, artifactsDir("voice") + "/page.png"));

        // Aims 28 pixels below the control's top, the middle of its round button, which is also
        // the height marksReadWell samples. The centre of the whole widget would depend on the
        // label's height too.
        QTest::mouseClick(mic, Qt::LeftButton, {}, QPoint(mic->width() / 2, 28));
        QVERIFY(waitUntil([&] { return !f.vs().micEnabled; }));
        QCOMPARE(mic->label(), QStringLiteral("取消静音"));
        QVERIFY(mic->dimmed());
        QTest::mouseClick(hand, Qt::LeftButton, {}, QPoint(hand->width() / 2, 28));
        // Read straight after the click with no wait, unlike the microphone above: the hand's
        // label has to change within the click itself.
        QCOMPARE(hand->label(), QStringLiteral("放下"));
        QCOMPARE(page.subtitle(), QStringLiteral("3 人在语音中 · ✋ 2 人举手"));
    }

    // Tiles are updated in place: a tile held down for its long press while the
    // room changes is the same tile when released. The grid reflows with the width.
    void tilesStayAcrossChangesAndReflowWhenResized()
    {
        VoiceFixture f;
        f.signIn();
        loadSnapshot(f);
        await(f.vc().join(f.channel(f.voice)));
        f.engineEvents().onUserInfoUpdated(5, f.bob);
        f.engineEvents().onUserInfoUpdated(6, f.carol);
        drainEvents();
        VoicePage page(f.c());
        page.resize(300, 640);
        page.show();
        QCOMPARE(page.tiles().size(), 3);
        // A QPointer turns null when its tile is destroyed. A plain pointer would not be enough,
        // as a rebuilt tile could be allocated at the same address and pass the comparison below.
        QPointer<ParticipantTile> bobTile = page.tiles()[1];
        QSignalSpy menu(bobTile.data(), &ParticipantTile::menuRequested);
        const QPoint centre = bobTile->rect().center();
        QTest::mousePress(bobTile, Qt::LeftButton, {}, centre);
        // Changes the room while the button is down. If the page rebuilt its tiles here, the
        // pressed widget and its long press would be gone and menuRequested would never come.
        f.engineEvents().onAudioVolumeIndication({{5, 60}});
        drainEvents();
        QVERIFY(bobTile);
        QCOMPARE(page.tiles()[1], bobTile.data());
        QVERIFY(bobTile->participant().speaking);
        // Holds the button for longer than the tile's long press takes. The count of 1 after the
        // release also shows that letting go does not ask for the menu a second time.
        QTest::qWait(550);
        QTest::mouseRelease(bobTile, Qt::LeftButton, {}, centre);
        QCOMPARE(menu.count(), 1);

        // Two to a row at 300 wide, all three on one row at 500.
        const auto tiles = page.tiles();
        // At the 110 pixels checked in the first test, three tiles need 330 before any gaps, so
        // the third cannot fit beside the others at 300 but can at 500. The layout settles in the
        // event loop, hence the retrying checks.
        QTRY_VERIFY(tiles[2]->y() > tiles[0]->y());
        page.resize(500, 640);
        QTRY_COMPARE(tiles[2]->y(), tiles[0]->y());
        // Compares the widgets themselves and their order, so the reflow must move the existing
        // tiles and not make new ones.
        QCOMPARE(page.tiles(), tiles);

        // Someone leaving takes only their own tile.
        f.engineEvents().onUserOffline(6);
        drainEvents();
        QTRY_COMPARE(page.tiles().size(), 2);
        QCOMPARE(page.tiles()[1], bobTile.data());
    }

    // A tile follows its user as well as the room: a profile that arrives after
    // the participant joined brings the name and the picture, and a rename shows
    // at once, with no voice event in between.
    void tilesFollowTheirUsers()
    {
        VoiceFixture f;
        f.signIn();
        f.c().get(readySyncProvider); // applies the socket's events to the snapshot, as at sign-in
        loadSnapshot(f);
        // Added after loadSnapshot on purpose: the snapshot has no record of dora, so her tile has
        // to start from the bare id.
        const QString dora = f.state().addUser(QStringLiteral("dora"));
        await(f.vc().join(f.channel(f.voice)));
        f.engineEvents().onUserInfoUpdated(5, f.bob);
        f.engineEvents().onUserInfoUpdated(6, dora);
        drainEvents();
        VoicePage page(f.c());
        page.resize(420, 640);
        page.show();
        QCOMPARE(page.tiles().size(), 3);
        QPointer<ParticipantTile> doraTile = page.tiles()[2];
        QPointer<ParticipantTile> bobTile = page.tiles()[1];
        QCOMPARE(doraTile->displayName(), dora); // not known yet: the id
        QCOMPARE(doraTile->avatar()->shownInitial(), avatarInitial(dora));

        // What a tile of the same participant draws when made afresh.
        const auto drawnAsNew = [&](ParticipantTile *tile, TileUser user) {
            // Everything but the user comes from the tile under test, so the two name lines can
            // differ only if that tile kept something stale, such as the old name or its old
            // position.
            ParticipantTile fresh(f.c(), tile->participant(), std::move(user), tile->handRaised(), tile->locallyMuted());
            return nameLine(&fresh);
        };

        const QColor green(0x20, 0xC0, 0x40);
        const QString pic = f.state().addFile(QStringLiteral("avatars"), QStringLiteral("dora.png"),
                                              QStringLiteral("image/png"), pngOfColour({16, 16}, green));
        // Starts from the record the fake would serve for dora and adds the uploaded file as her
        // avatar, so name and picture arrive together in one update.
        QJsonObject record = f.state().userFor(f.me, dora);
        record.insert(QStringLiteral("avatar"), f.state().files.value(pic).toJson());
        // Puts dora into the user cache alone, leaving the snapshot and the call untouched. The
        // checks that follow do not wait, so the tile has to take the new name during this call.
        f.c().get(userCacheProvider).set(UserMap{{dora, StoatUser::fromJson(record)}});
        QVERIFY(doraTile);
        QCOMPARE(page.tiles()[2], doraTile.data());
        QCOMPARE(doraTile->displayName(), QStringLiteral("dora"));
        QCOMPARE(nameLine(doraTile), drawnAsNew(doraTile, {QStringLiteral("dora"), pic}));
        // The name is there at once but the picture loads in its own time. The pixel is read only
        // after this, and since the file is one flat green, a single point at the avatar's centre
        // is enough to recognise it.
        QVERIFY(waitUntil([&] { return doraTile->avatar()->hasPicture(); }));
        const QImage avatar = doraTile->grab().toImage();
        const QPoint centre = doraTile->avatar()->geometry().center();
        QCOMPARE(avatar.pixelColor(centre).rgb(), green.rgb());

        // bob renames himself: the event patches the snapshot, and the tile follows.
        f.c().get(lastEventProvider)
            .publish(QJsonObject{{"type", "UserUpdate"}, {"id", f.bob}, {"data", QJsonObject{{"username", "bobby"}}}});
        // Lets the published event pass through the sync, which patches the snapshot, before the
        // tile is read. Without the readySyncProvider fetched at the top of the test, nothing
        // would apply it.
        drainEvents();
        QVERIFY(bobTile);
        QCOMPARE(page.tiles()[1], bobTile.data());
        QCOMPARE(bobTile->displayName(), QStringLiteral("bobby"));
        QCOMPARE(bobTile->avatar()->shownInitial(), QStringLiteral("B"));
        QCOMPARE(nameLine(bobTile), drawnAsNew(bobTile, {QStringLiteral("bobby"), std::nullopt}));
    }

    // In both themes: the hang-up icon stands out light on its red circle, and a
    // muted participant's microphone mark sits right before the centred name.
    void marksReadWell_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void marksReadWell()
    {
        QFETCH(bool, dark);
        VoiceFixture f;
        Theme &theme = f.c().get(themeProvider);
        // The mode is set before the colours are taken and before any control is drawn, so that
        // the pixels and the scheme they are compared with belong to the same theme.
        theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        const ColorScheme &c = theme.colors();

        CtrlButton hangUp(theme, QStringLiteral("hangUp"));
        hangUp.resize(hangUp.sizeHint());
        hangUp.set(Icon::CallEnd, QStringLiteral("挂断"), false, true, [] {});
        const QImage button = hangUp.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // grab() returns device pixels, so widget coordinates have to be scaled. At a ratio of 2,
        // the circle's centre at y 28 is row 56, and the 24 by 24 square around it covers 48 by 48
        // pixels.
        const double dpr = button.devicePixelRatio();
        const QPoint centre(int(hangUp.width() / 2.0 * dpr), int(28 * dpr));
        // The icon's pixels: those in the circle's middle that are not its fill.
        double inkLightness = 0;
        int ink = 0;
        for (int y = centre.y() - int(12 * dpr); y < centre.y() + int(12 * dpr); ++y)
            for (int x = centre.x() - int(12 * dpr); x < centre.x() + int(12 * dpr); ++x) {
                const QColor px = button.pixelColor(x, y);
                // Sums the distance from the fill over the three channels. A pixel 30 off in each
                // gives 90 and still counts as fill, while 31 off in each gives 93 and counts as
                // icon, so faint blends at the icon's edge are left out.
                if (std::abs(px.red() - c.error.red()) + std::abs(px.green() - c.error.green()) +
                        std::abs(px.blue() - c.error.blue()) > 90) {
                    inkLightness += px.lightness();
                    ++ink;
                }
            }
        // Requires a real amount of icon before averaging; it also keeps the division below from
        // running on zero pixels.
        QVERIFY(ink > 20);
        // Lightness runs from 0 to 255. For a fill of lightness 120, say, the icon's average has
        // to be above 160, which a dark icon on the red would fail.
        QVERIFY2(inkLightness / ink > c.error.lightness() + 40,
                 qPrintable(QStringLiteral("icon %1 on %2").arg(inkLightness / ink).arg(c.error.lightness())));

        VoiceParticipant muted;
        muted.identity = QStringLiteral("u1");
        muted.muted = true;
        // Made directly, with no call or sign-in. The two false values are the raised hand and the
        // local mute, so the microphone mark is the only icon that can stand before the name.
        ParticipantTile tile(f.c(), muted, {QStringLiteral("bob"), std::nullopt}, false, false);
        const QImage line = nameLine(&tile).convertToFormat(QImage::Format_ARGB32);
        const auto reddish = [&](QColor px) {
            return px.alpha() > 200 && px.red() > 170 && px.green() < 120 && px.blue() < 120;
        };
        // The limits start crossed, left at the far right and right at -1, so the first matching
        // pixel sets both. A right limit still at -1 means no mark was found.
        int markLeft = line.width(), markRight = -1;
        for (int y = 0; y < 20 && y < line.height(); ++y)
            for (int x = 0; x < line.width(); ++x)
                if (reddish(line.pixelColor(x, y))) {
                    markLeft = std::min(markLeft, x);
                    markRight = std::max(markRight, x);
                }
        QVERIFY(markRight >= 0);
        // Needs the finished right edge of the mark, hence a second pass: it looks only to the
        // right of the mark and takes fairly opaque pixels that are not red. The first of them is
        // where the name starts.
        int textLeft = line.width(), textRight = -1;
        for (int y = 0; y < 20 && y < line.height(); ++y)
            for (int x = markRight + 1; x < line.width(); ++x) {
                const QColor px = line.pixelColor(x, y);
                if (px.alpha() > 128 && !reddish(px)) {
                    textLeft = std::min(textLeft, x);
                    textRight = std::max(textRight, x);
                }
            }
        QVERIFY(textRight >= 0);
        // A mark ending at column 40 allows the name to start at 46 at the latest; at 47 the gap
        // is 7 and the check fails.
        QVERIFY2(textLeft - markRight <= 6, qPrintable(QStringLiteral("mark ends at %1, name starts at %2")
                                                            .arg(markRight)
                                                            .arg(textLeft)));
        // Mark and name together are centred under the avatar.
        QVERIFY(std::abs((markLeft + textRight) / 2.0 - line.width() / 2.0) <= 3);
    }

    void menuCases_data()
    {
        QTest::addColumn<QString>("who");      // the tile's user: bob, carol, me
        QTest::addColumn<bool>("ownSpace");    // the call's space is mine (I am host and owner)
        QTest::addColumn<bool>("noSpace");     // a group call
        QTest::addColumn<bool>("equalRank");   // carol and I share one moderating role
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("own tile") << "me" << true << false << false << QStringList{"查看资料"};
        QTest::newRow("no space") << "bob" << false << true << false << QStringList{"查看资料", "本地静音"};
        QTest::newRow("member, no rank") << "carol" << false << false << false << QStringList{"查看资料", "本地静音"};
        QTest::newRow("equal rank") << "carol" << false << false << true << QStringList{"查看资料", "本地静音"};
        QTest::newRow("owner and host")
            << "bob" << true << false << false
            << QStringList{"查看资料", "本地静音", "关闭 bob 的麦克风", "关闭 bob 的收听", "请求对方静音", "请对方离开语音"};
    }
    void menuCases()
    {
        QFETCH(QString, who);
        QFETCH(bool, ownSpace);
        QFETCH(bool, noSpace);
        QFETCH(bool, equalRank);
        QFETCH(QStringList, entries);
        VoiceFixture f;
        f.signIn();
        QString channel = f.voice;
        if (ownSpace) {
            const QString mine = f.state().addServer(f.me, QStringLiteral("mine"));
            f.state().addMember(mine, f.bob);
            f.state().addMember(mine, f.carol);
            channel = f.state().addChannel(mine, QStringLiteral("语音"), true);
        }
        if (equalRank) {
            // The 64-bit constants are needed, as shifting a plain int by 33 or 34 is undefined.
            // The same role goes to me and to carol, which is what makes the ranks equal.
            const QString role = f.state().addRole(f.space, QStringLiteral("mod"), (1LL << 33) | (1LL << 34), 1);
            f.state().addMember(f.space, f.me, {role});
            f.state().addMember(f.space, f.carol, {role});
        }
        // Has to follow the servers, members and roles added above, because the menu is worked out
        // from this snapshot.
        loadSnapshot(f);
        if (noSpace) {
            // A group call runs on the scripted room, so bob joins through it as a remote
            // participant. Calls in a space run on the engine, where the others appear through its
            // user events.
            await(f.vc().join(f.channel(f.group)));
            f.room()->addRemote(RoomParticipant{f.bob, "bob", false, false});
        } else {
            await(f.vc().join(f.channel(channel)));
            f.engineEvents().onUserInfoUpdated(5, f.bob);
            f.engineEvents().onUserInfoUpdated(6, f.carol);
        }
        drainEvents();
        VoicePage page(f.c());
        const QString id = who == "me" ? f.me : who == "bob" ? f.bob : f.carol;
        const VoiceParticipant *p = participant(f.vs(), id);
        // A null here means the person never made it into the call, which is a failure of the
        // setup and not of the menu.
        QVERIFY(p);
        const auto menu = page.menuFor(*p);
        QCOMPARE(labels(menu), entries);
        for (const IosContextAction &a : menu)
            QVERIFY2(!a.icon.isNull(), qPrintable(a.label));
    }

    // A tile stays while its participant does, and its ring fades in over 150 ms.
    void speakingRingFades()
    {
        VoiceFixture f;
        f.signIn();
        loadSnapshot(f);
        await(f.vc().join(f.channel(f.voice)));
        f.engineEvents().onUserInfoUpdated(5, f.bob);
        drainEvents();
        VoicePage page(f.c());
        page.resize(420, 640);
        page.show();
        QCOMPARE(page.tiles().size(), 2);
        QPointer<ParticipantTile> bob = page.tiles()[1];
        QCOMPARE(bob->displayName(), QStringLiteral("bob"));
        QCOMPARE(bob->ringOpacity(), 0.0);

        QElapsedTimer since;
        // Started before the volume event, so the time measured covers the whole fade and can only
        // be longer than it. The limit of 140 ms leaves 10 ms for timer rounding.
        since.start();
        f.engineEvents().onAudioVolumeIndication({{5, 60}});
        QVERIFY(waitUntil([&] { return bob && bob->participant().speaking; }));
        QCOMPARE(page.tiles()[1], bob.data());
        // Read as soon as the speaking flag is seen: a ring that jumped straight to full would
        // already be at 1.0. The wait below then needs the fade to end on exactly 1.0.
        QVERIFY(bob->ringOpacity() < 1.0);
        QVERIFY(waitUntil([&] { return bob->ringOpacity() == 1.0; }));
        QVERIFY2(since.elapsed() >= 140, qPrintable(QString::number(since.elapsed())));
    }

    void permissionChangeAsksTheServerAndTellsTheRoom()
    {
        VoiceFixture f;
        f.signIn();
        // The space is mine, so the menu for bob holds the moderation entries, as in the owner row
        // of menuCases.
        const QString mine = f.state().addServer(f.me, QStringLiteral("mine"));
        f.state().addMember(mine, f.bob);
        const QString channel = f.state().addChannel(mine, QStringLiteral("语音"), true);
        loadSnapshot(f);
        await(f.vc().join(f.channel(channel)));
        f.engineEvents().onUserInfoUpdated(5, f.bob);
        drainEvents();
        VoicePage page(f.c());
        const auto menu = page.menuFor(*participant(f.vs(), f.bob));
        // Found by its full label, which contains the display name, so the snapshot must know bob
        // by name.
        const auto it = std::find_if(menu.begin(), menu.end(),
                                     [](const IosContextAction &a) { return a.label == "关闭 bob 的麦克风"; });
        QVERIFY(it != menu.end());
        it->onTap();
        // One tap has two effects, a message to the room and an edit on the server. Waiting for
        // the message alone is enough only if the edit has been received by then, since the
        // requests are read below without another wait.
        QVERIFY(waitUntil([&] { return f.engines->log->sent.size() == 1; }));
        QVERIFY(f.engines->log->sent.first().contains("\"type\":\"force_mute\""));
        QVERIFY(f.engines->log->sent.first().contains("\"muted\":true"));
        const auto edits = f.server.requestsTo("PATCH", "/api/servers/:id/members/:uid");
        QCOMPARE(edits.size(), 1);
        // Compares the whole body, so the edit may touch nothing but this permission. It is the
        // message's flag turned round: muted is true, can_publish is false.
        QCOMPARE(edits.first().json().toObject(), (QJsonObject{{"can_publish", false}}));
    }

    void closesItselfWhenTheCallEnds()
    {
        VoiceFixture f(QStringLiteral("linux"));
        f.signIn();
        await(f.vc().join(f.channel(f.group)));
        Navigator nav;
        // The root counts as depth 1, so the opened page makes it 2 and closing it brings it back
        // to 1.
        nav.setRoot(new QWidget);
        nav.resize(400, 600);
        nav.show();
        VoicePage::open(nav.root(), f.c());
        QVERIFY(waitUntil([&] { return nav.depth() == 2; }));
        QPointer<QWidget> page = nav.top();
        // The connection is lost from the room's side, with no hang-up pressed, so the page has to
        // notice the end of the call and leave by itself. The reason stays in the voice state
        // after the page has gone.
        f.room()->dropConnection();
        QVERIFY(waitUntil([&] { return nav.depth() == 1; }));
        QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("语音连接已断开，请重新加入"));
    }
};

ZUNO_TEST_MAIN(TstVoicePage)
#include "tst_voice_page.moc"
