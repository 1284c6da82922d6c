// Pages of their own: the wallet, the voice room page and the voice bar on a
// scripted room, the invitation's share card and the social share sheet, the
// mini-app centre and the face-to-face page on its own code.
#include "core/async/task_util.h"
#include "core/sharing/share_card.h"
#include "core/sharing/social_share_sheet.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "features/friends/f2f_add_page.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "features/miniapp/miniapp_page.h"
#include "features/spaces/space_common.h"
#include "features/voice/voice_bar.h"
#include "features/voice/voice_page.h"
#include "features/wallet/wallet_page.h"
#include "scripted_voice_room.h"
#include "screens_fixture.h"
#include "screens_main.h"
#include "screenshots.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/voice_state.h"

using namespace zuno;
using namespace zuno::test;

namespace {

// The demo world with the scripted room client: a call in the group
// "周末小分队" with Alice speaking and 大卫 muted.
struct CallPlugins {
    // Held by shared pointers, because the plug-in registry gets them too while the test goes on
    // scripting the same objects.
    std::shared_ptr<ScriptedRoomPlugin> rooms = std::make_shared<ScriptedRoomPlugin>();
    std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
};

// (The plug-ins come first, so they exist when the fixture registers them.)
struct CallFixture : CallPlugins, ScreensFixture {
    // Bases are built in the order they are declared, so `rooms` and `permissions` are ready
    // whenever the fixture's constructor runs this function. With the two bases swapped, it would
    // read members that do not exist yet.
    CallFixture(QSize size)
        : ScreensFixture(size, true, [this](TestEnv &env) {
              env.plugins.add<VoiceRoomPlugin>(rooms);
              env.plugins.add<PermissionsPlugin>(permissions);
          })
    {
    }

    // Signs in, joins the group's call and fills the room. It returns true only if the voice state
    // ends up with all three participants, so a test that goes on has the full call to draw.
    bool joinCall()
    {
        if (!signIn())
            return false;
        // The local participant is set before the join, so the room has it from the start.
        rooms->log->local = RoomParticipant{me, QStringLiteral("云栖体验官"), false, false};
        const QString group = idOf(state().channels, QStringLiteral("name"), QStringLiteral("周末小分队"));
        const auto channel = c().get(channelsProvider).get().find(group);
        if (!channel)
            return false;
        await(c().get(voiceProvider).join(*channel));
        // `last` is a weak reference: it gives null if no room is alive after the join, and that
        // counts as a failure.
        ScriptedVoiceRoom *room = rooms->last.lock().get();
        if (!room)
            return false;
        room->addRemote(RoomParticipant{user(QStringLiteral("Alice")), QStringLiteral("Alice"), true, false});
        room->addRemote(RoomParticipant{user(QStringLiteral("大卫")), QStringLiteral("大卫"), false, true});
        // Lets the pending events run, so that both arrivals have reached the voice state before
        // they are counted.
        drainEvents();
        // The local user and the two remote ones.
        return c().get(voiceProvider).state().participants.size() == 3;
    }
};

} // namespace

// Each slot shows one page on its own fixture and compares it with a reference once it has
// settled. The two voice tests use CallFixture and must have joined the call before they build
// their page, so that the page starts with the call running. The invitation card is the exception:
// it is painted straight into an image and needs no window.
class TestScreensPages : public QObject {
    Q_OBJECT

private slots:
    void wallet()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(f.signIn());
        f.show(new WalletPage(f.c()));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("wallet-dark"));
    }

    void voicePage()
    {
        CallFixture f(kPhoneSize);
        QVERIFY(f.joinCall());
        f.show(new VoicePage(f.c()));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("voice-page-dark"));
    }

    // The bar under the desktop's channel panel while the call runs.
    void voiceBar()
    {
        CallFixture f(kDesktopSize);
        QVERIFY(f.joinCall());
        auto *home = new HomePage(f.c());
        f.show(home);
        // The home must be past its waiting state and have its desktop scaffold, since the lines
        // below use desktop() unchecked.
        QVERIFY(waitUntil([&] { return !home->waiting() && home->desktop(); }, kScreenWait));
        f.c().get(selectedServerIdProvider).set(f.space(QStringLiteral("ZUNO 社区")));
        f.c().get(selectedChannelIdProvider).set(f.channel(QStringLiteral("综合")));
        // The bar may be missing or merely hidden at first; the pointer is tested before
        // isVisible() is called on it.
        QVERIFY(waitUntil([&] { return home->desktop()->voiceBar() && home->desktop()->voiceBar()->isVisible(); }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("voice-bar-dark"));
    }

    // The card itself, at half its size.
    void invitationCard()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(f.signIn());
        // The card is a plain image, so nothing has to settle, and checkScreen() is called
        // directly because CHECK_SCREEN takes a window.
        const QImage card = paintZunoShareCard(
            ZunoShareData::invitation(QStringLiteral("ZUNO 社区"), QStringLiteral("https://zuno.test/invite/zUn0Demo")),
            true);
        // The full size is checked here because the comparison sees only the halved picture, 540 x
        // 780.
        QCOMPARE(card.size(), QSize(1080, 1560));
        const auto verdict = checkScreen(card.scaled(card.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                         QStringLiteral("share-card-invitation"));
        QVERIFY2(verdict.pass, qPrintable(verdict.message));
    }

    void socialShareSheet()
    {
        ScreensFixture f(kPhoneSize, true);
        QVERIFY(f.signIn());
        auto *page = new QWidget;
        f.show(page);
        // Followed, not awaited: nothing is chosen in the sheet, which must still be open when the
        // picture is taken.
        auto shown = follow(ZunoShare::show(
            page, ZunoShareData::invitation(QStringLiteral("ZUNO 社区"), QStringLiteral("https://zuno.test/invite/zUn0Demo"))));
        QVERIFY(waitUntil([&] { return f.window->findChild<SocialShareSheet *>() != nullptr; }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("social-share-sheet-dark"));
    }

    void miniappCentre()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(f.signIn());
        f.show(new MiniappPage(f.c()));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("miniapp-centre-dark"));
    }

    void faceToFace()
    {
        ScreensFixture f(kPhoneSize, true);
        QVERIFY(f.signIn());
        auto *page = new F2fAddPage(f.c());
        f.show(page);
        page->setCurrentTab(0);
        // The code's content may arrive after the page is shown; a picture taken earlier could
        // lack it.
        QVERIFY(waitUntil([&] { return page->qrContent().has_value(); }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("face-to-face-dark"));
    }
};

ZUNO_SCREENS_MAIN(TestScreensPages)

#include "tst_screens_pages.moc"
