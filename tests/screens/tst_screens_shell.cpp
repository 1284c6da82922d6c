// The screens a user meets first and the home in both layouts: the consent
// gate, the password sign-in, the desktop with a channel open, with the member
// panel and with the profile panel (light and dark), the phone home's four tabs,
// and the profile at the largest text size.
#include "core/compliance/compliance_gate.h"
#include "features/auth/sign_in_page.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/message_items.h"
#include "features/desktop/desktop_rail.h"
#include "features/home/community_tab.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "screens_fixture.h"
#include "screens_main.h"
#include "screenshots.h"
#include "state/ready_store.h"
#include "state/session_providers.h"

#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Gives each theme a reference of its own: the screen's name, a hyphen and the theme's name.
QString named(const char *screen, bool dark)
{
    return QString::fromLatin1(screen) + QLatin1Char('-') + themeName(dark);
}

// The desktop with "综合" open, its showcase rows loaded and somebody typing.
ChatPage *openDesktopChannel(ScreensFixture &f, HomePage *&page)
{
    // The rows are seeded before the home is built, so the channel's first load brings them. The
    // home goes back through `page` and the chat as the result, because some callers need both;
    // nullptr means that a step failed or timed out.
    const QString general = f.seedChannelShowcase();
    page = f.home(kDesktopSize);
    if (!page || !page->desktop())
        return nullptr;
    f.c().get(selectedServerIdProvider).set(f.space(QStringLiteral("ZUNO 社区")));
    f.c().get(selectedChannelIdProvider).set(general);
    ChatPage *chat = nullptr;
    // The second wait uses the `chat` that the first one sets, so their order matters.
    if (!waitUntil([&] { return (chat = page->desktop()->chatPage()) != nullptr; }, kScreenWait) ||
        !waitUntil([&] { return !chat->chatView()->loading(); }, kScreenWait))
        return nullptr;
    // The typing notice goes in as an event of the kind the service sends, once the chat has
    // loaded and right before settling, so that its row is in the picture.
    f.c().get(lastEventProvider).publish(QJsonObject{{QStringLiteral("type"), QStringLiteral("ChannelStartTyping")},
                                                     {QStringLiteral("id"), general},
                                                     {QStringLiteral("user"), f.user(QStringLiteral("Carol"))}});
    f.settle();
    return chat;
}

} // namespace

// The first two slots check the ground the pictures stand on: which fonts the process sees, and
// that stray font files are kept out. The others each bring up one screen and compare it with its
// reference. Those with a `_data` partner run once per row, for the themes or for the phone's
// tabs, and the row also decides the reference's name. The desktop channel and member panel tests
// share openDesktopChannel(), while the profile and phone tests start from the fixture's home.
class TestScreensShell : public QObject {
    Q_OBJECT

private slots:
    // The pictures are drawn with the install script's fonts and no others.
    void onlyTheInstalledFontsDraw()
    {
        // Qt names the generic families too.
        const QSet<QString> admitted{QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Serif"),
                                     QStringLiteral("Material Icons"), QStringLiteral("Sans Serif"),
                                     QStringLiteral("Serif"), QStringLiteral("Monospace")};
        // The space that ends each prefix makes it match whole words: "Noto Sans CJK SC" passes by
        // the first one. There must be no bar at the end, because split() would then yield an
        // empty prefix, which every family name starts with, and the test would admit any font.
        const QString prefixes = QStringLiteral("Noto Sans CJK |Noto Sans Mono CJK |Noto Serif CJK ");
        for (const QString &family : QFontDatabase::families()) {
            bool known = admitted.contains(family);
            for (const QString &prefix : prefixes.split(QLatin1Char('|')))
                known = known || family.startsWith(prefix);
            QVERIFY2(known, qPrintable(family + QStringLiteral(" is not a font of the install script")));
        }
        // The loop above would also pass with fonts missing, so two families that have to be there
        // are asked for by name.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
    }

    // A font file of any name or kind that no package of the install script
    // brings stays out (a developer's machine has more fonts than a fresh one).
    void strayFontFilesStayOut()
    {
        // fc-list prints the fonts that fontconfig admits under a given configuration, so the
        // rules can be tested without drawing anything.
        const QString fcList = QStandardPaths::findExecutable(QStringLiteral("fc-list"));
        QVERIFY2(!fcList.isEmpty(), "fc-list is missing (scripts/install-deps.sh installs fontconfig)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The strays are copies of a font that is itself admitted, so their contents cannot be
        // what keeps them out, only their names or their place.
        const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        QVERIFY(QFile::exists(source));
        const QStringList strays{QStringLiteral("C059-Roman.t1"), QStringLiteral("Stray.pfb"),
                                 QStringLiteral("Stray.ttf"), QStringLiteral("stray")};
        for (const QString &name : strays)
            QVERIFY(QFile::copy(source, dir.filePath(name)));
        QFile conf(dir.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The configuration includes the tests' own rules and then adds the temporary directory as
        // a font directory; without that, the strays would be absent for the wrong reason. The
        // cache goes into the same directory and disappears with it. Passing both values to one
        // arg() call fills them in a single pass, so a percent sign in a path is not taken for a
        // placeholder.
        conf.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig><include>%1</include><dir>%2</dir><cachedir>%2/cache</cachedir>"
                                  "</fontconfig>\n")
                       .arg(QStringLiteral(ZUNO_SCREENS_FONTS_CONF), dir.path())
                       .toUtf8());
        // The file must be written out before fc-list reads it.
        conf.close();

        QProcess list;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child process gets this configuration; the test's own fonts stay as they were
        // set at its start.
        env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
        list.setProcessEnvironment(env);
        // The doubled backslash passes the two characters \n on to fc-list, which turns them into
        // a line break after each file.
        list.start(fcList, {QStringLiteral("--format"), QStringLiteral("%{file}\\n")});
        QVERIFY(list.waitForFinished(60000));
        const QStringList files = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Shows that the listing worked at all: with no output, the loop below would have nothing
        // to reject and would pass.
        QVERIFY(files.contains(source));
        for (const QString &file : files)
            QVERIFY2(!file.startsWith(dir.path()), qPrintable(file + QStringLiteral(" was admitted")));
    }

    // Supplies the rows for the slot of the same name, which fetches their `dark` column.
    void consentGate_data() { addThemeRows(); }
    void consentGate()
    {
        QFETCH(bool, dark);
        ScreensFixture f(kDesktopSize, dark);
        // The gate's callback does nothing, as the test never gives consent.
        auto &window = f.show(new ComplianceGate(f.c(), [] {}));
        f.settle();
        CHECK_SCREEN(&window, named("consent", dark));
    }

    void passwordSignIn_data() { addThemeRows(); }
    void passwordSignIn()
    {
        QFETCH(bool, dark);
        ScreensFixture f(kDesktopSize, dark);
        auto *page = new SignInPage(f.c());
        auto &window = f.show(page);
        // The page begins with the QR sign-in. Waiting until its code is pending keeps a late
        // change of status from falling into the steps below.
        QVERIFY(waitUntil([&] { return page->qrStatus() == QLatin1String("pending"); }, kScreenWait));
        // The password form is two steps away, first to the SMS form and then across to the
        // password, so the order of the clicks matters. passwordMode() confirms the result before
        // the fields are filled.
        page->findChild<QPushButton *>(QStringLiteral("toSmsButton"))->click();
        page->findChild<QPushButton *>(QStringLiteral("switchModeButton"))->click();
        QVERIFY(page->passwordMode());
        page->findChild<QLineEdit *>(QStringLiteral("accountInput"))->setText(QStringLiteral("demo@zuno.test"));
        page->findChild<QLineEdit *>(QStringLiteral("passwordInput"))->setText(QStringLiteral("password"));
        f.settle();
        CHECK_SCREEN(&window, named("signin-password", dark));
    }

    void desktopChannel_data() { addThemeRows(); }
    void desktopChannel()
    {
        QFETCH(bool, dark);
        ScreensFixture f(kDesktopSize, dark);
        HomePage *page = nullptr;
        ChatPage *chat = openDesktopChannel(f, page);
        QVERIFY(chat);
        // Checked apart from the picture, so that a missing typing row is reported by name.
        QVERIFY(chat->chatView()->typingIndicator()->isVisible());
        // A space is shown: only its icon is drawn as chosen, not the friends button.
        auto *friends = f.window->findChild<RailCircleButton *>(QStringLiteral("railFriends"));
        QVERIFY(friends);
        const QImage shown = shownPicture(f.window.get());
        // The button's rectangle in window coordinates, which are then used as pixel positions in
        // the picture.
        const QRect cell(friends->mapTo(f.window.get(), QPoint(0, 0)), friends->size());
        const QColor primary = f.c().get(themeProvider).colors().primary;
        int filled = 0;
        // QRect's bottom() and right() are the last row and column inside it, hence `<=`.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                filled += QColor(shown.pixel(x, y)) == primary;
        // Up to 99 such pixels are let through, so a few in that colour do not fail the test,
        // while a button filled with it would.
        QVERIFY2(filled < 100, qPrintable(QStringLiteral("the friends button is drawn as chosen (%1 pixels)").arg(filled)));
        CHECK_SCREEN(f.window.get(), named("desktop-channel", dark));
    }

    void desktopMembers_data() { addThemeRows(); }
    void desktopMembers()
    {
        QFETCH(bool, dark);
        ScreensFixture f(kDesktopSize, dark);
        HomePage *page = nullptr;
        ChatPage *chat = openDesktopChannel(f, page);
        QVERIFY(chat);
        QTest::mouseClick(chat->membersButton(), Qt::LeftButton);
        // There is no wait here: the panel's flag has to be set by the time the click returns.
        QVERIFY(page->desktop()->showMembers());
        f.settle();
        CHECK_SCREEN(f.window.get(), named("desktop-members", dark));
    }

    void desktopProfile_data() { addThemeRows(); }
    void desktopProfile()
    {
        QFETCH(bool, dark);
        ScreensFixture f(kDesktopSize, dark);
        HomePage *page = f.home(kDesktopSize);
        QVERIFY(page && page->desktop());
        page->desktop()->onTab(DesktopScaffold::Me);
        f.settle();
        CHECK_SCREEN(f.window.get(), named("desktop-profile", dark));
    }

    // The largest text size: every text of the profile still whole.
    void desktopProfileLargest()
    {
        ScreensFixture f(kDesktopSize, true);
        // Set before the home is built, so its first layout already uses the larger text.
        f.setFontScale(1.3);
        HomePage *page = f.home(kDesktopSize);
        QVERIFY(page && page->desktop());
        page->desktop()->onTab(DesktopScaffold::Me);
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("desktop-profile-largest-dark"));
    }

    // The row's name is also part of the reference's name: "friends" carries tab 1 and is compared
    // with phone-friends-dark.
    void phoneTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("community") << 0;
        QTest::newRow("friends") << 1;
        QTest::newRow("messages") << 2;
        QTest::newRow("profile") << 3;
    }
    void phoneTabs()
    {
        QFETCH(int, tab);
        // The profile keeps its two columns at any width; it is seen in a
        // window narrowed just below the desktop layout.
        const QSize size = tab == 3 ? QSize(960, 800) : kPhoneSize;
        // The fixture and home() get the same size, as the width decides the layout; the check on
        // phone() below proves that 960 still gives the phone's.
        ScreensFixture f(size, true);
        HomePage *page = f.home(size);
        QVERIFY(page && page->phone());
        page->setTab(tab);
        // Only the community tab gets a space selected; the other three are drawn without this
        // step.
        if (tab == 0)
            f.c().get(selectedServerIdProvider).set(f.space(QStringLiteral("ZUNO 社区")));
        f.settle();
        CHECK_SCREEN(f.window.get(),
                     QStringLiteral("phone-%1-dark").arg(QString::fromLatin1(QTest::currentDataTag())));
    }
};

ZUNO_SCREENS_MAIN(TestScreensShell)

#include "tst_screens_shell.moc"
