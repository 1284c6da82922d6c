/*
 * Runs the profile tab inside a real window against a fake service and checks both what the user
 * sees and what the service receives. Most tests sign in, show the tab, wait until its card or
 * tiles exist, click one and follow the dialog or sheet it opens. Results are read back in three
 * places: widget texts, the signed-in user's state and the requests recorded by the server.
 * Failures are scripted on a route before the click that meets them. Since answers arrive through
 * the event loop, checks that depend on one are polled with waitUntil instead of being read once.
 */
#include "../home_fixture.h"
#include "../settings_ui.h"

#include "core/widgets/elided_text.h"
#include "core/widgets/length_limit.h"
#include "features/home/edit_profile_sheet.h"
#include "features/home/profile_tab.h"
#include "route_scripts.h"
#include "test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

using namespace zuno;
using namespace zuno::test;

namespace {

// Takes the newest recorded request to that route. No request and a body that is not a JSON object
// both give an empty object, so callers can poll it before anything was sent, but cannot tell
// those cases apart.
QJsonObject lastBody(HomeFixture &f, const char *method, const char *path)
{
    const auto reqs = f.server.requestsTo(method, QString::fromLatin1(path));
    return reqs.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(reqs.last().body).object();
}

// Looks the name up first as an ElidedText, then as a QLabel, since the card uses both kinds. A
// missing card or label gives an empty string, which lets a waiting loop call this while the card
// is absent.
QString userCardText(ProfileTab *tab, const char *name)
{
    QWidget *card = tab->userCard();
    if (auto *t = card ? card->findChild<ElidedText *>(QString::fromLatin1(name)) : nullptr)
        return t->text();
    auto *l = card ? card->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
    return l ? l->text() : QString();
}

// Needs a signed-in fixture: the user is dereferenced without a check.
const StoatUser &me(HomeFixture &f)
{
    return *f.auth().state().user;
}

// Counts the warnings Qt gives for a paint inside a paint, and for painting a
// widget outside its paint event (what such a nested paint leads to).
struct NestedPaintWarnings {
    // Static because Qt's message handler is a plain function pointer: the lambda can capture
    // nothing and has to reach the count and the old handler this way. Two of these objects must
    // therefore not be alive at once.
    static inline int count = 0;
    static inline QtMessageHandler previous = nullptr;
    NestedPaintWarnings()
    {
        count = 0;
        // From here each Qt message passes through the lambda. Matching relies on the wording of
        // Qt's own warnings, so a reworded warning would go uncounted.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
            if (msg.contains(QLatin1String("Recursive repaint")) ||
                msg.contains(QLatin1String("can only begin as a result of a paintEvent")))
                ++count;
            // Passed on to the handler that was there before, so messages still reach the test
            // log.
            if (previous)
                previous(type, ctx, msg);
        });
    }
    // Puts the old handler back even when a failed check leaves the test early, since QVERIFY and
    // QCOMPARE return from the function.
    ~NestedPaintWarnings() { qInstallMessageHandler(previous); }
};

// The labels of `tab` that show words but have no pixel of their text colour
// in what the window really shows (its backing store, not a grab, which paints
// the widgets again through another path).
QStringList labelsDrawnBlank(QWidget *window, ProfileTab *tab)
{
    // RGB32 drops the alpha channel, leaving plain colours to compare. Widget coordinates are used
    // below as pixel positions in this image, which holds at a device pixel ratio of 1.
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QStringList blank;
    for (QLabel *l : tab->findChildren<QLabel *>()) {
        const QString text = l->text();
        // Chinese characters count as letters here, while a label of digits or signs alone is
        // skipped.
        const bool words = std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetter(); });
        // The visible region is already clipped by the parents, so a label scrolled out of view
        // comes out empty and is not reported as blank.
        const QRect visible = l->visibleRegion().boundingRect();
        if (!words || !l->isVisible() || visible.isEmpty())
            continue;
        const QColor ink = l->palette().color(l->foregroundRole());
        // Moves the visible part into window coordinates and cuts it to the image, so that no
        // pixel outside it is read.
        const QRect area = QRect(l->mapTo(window, visible.topLeft()), visible.size()) & shown.rect();
        int inked = 0;
        // QRect's bottom and right are the last row and column inside it, hence <=. For an empty
        // area they lie before top and left, the loops do not run, and the label counts as blank.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor px = shown.pixelColor(x, y);
                // Tolerates small differences, as smoothed glyph edges are blends of ink and
                // background. With ink (32, 32, 32), a pixel of (50, 50, 50) differs by 18 + 18 +
                // 18 = 54 and counts; (52, 52, 52) differs by 60 and does not.
                if (std::abs(px.red() - ink.red()) + std::abs(px.green() - ink.green()) +
                        std::abs(px.blue() - ink.blue()) < 60)
                    ++inked;
            }
        // One or two matching pixels could be chance, so a label needs at least three to pass as
        // drawn.
        if (inked < 3)
            blank << text;
    }
    return blank;
}

} // namespace

// Each slot that shows the tab builds its own HomeFixture, so scripted answers, recorded requests
// and the signed-in state do not carry over from one test to the next. They pass false for the
// fake clock.
class TestProfileTab : public QObject {
    Q_OBJECT
private slots:
    void presenceTable()
    {
        struct Row {
            std::optional<QString> presence;
            QString label;
            QRgb color;
        };
        // The last two rows pin the fallback: a presence other than the four named ones, and none
        // at all, both read as online.
        const QList<Row> rows = {
            {QStringLiteral("Online"), QStringLiteral("在线"), 0xFF3BA55D},
            {QStringLiteral("Idle"), QStringLiteral("离开"), 0xFFFAA81A},
            {QStringLiteral("Busy"), QStringLiteral("勿扰"), 0xFFED4245},
            {QStringLiteral("Invisible"), QStringLiteral("隐身"), 0xFF747F8D},
            {QStringLiteral("Focus"), QStringLiteral("在线"), 0xFF3BA55D},
            {std::nullopt, QStringLiteral("在线"), 0xFF3BA55D},
        };
        for (const Row &r : rows) {
            QCOMPARE(selfPresenceLabel(r.presence), r.label);
            // fromRgba keeps the top byte as alpha, so opacity is compared too: 0xFFFAA81A is
            // alpha 255, red 250, green 168, blue 26.
            QCOMPARE(selfPresenceColor(r.presence), QColor::fromRgba(r.color));
        }
    }

    // Nobody signs in here, so the parts that need a user must be absent while the rest of the tab
    // still stands.
    void signedOutShowsNoUserParts()
    {
        HomeFixture f(false);
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        drainEvents();
        QVERIFY(!tab->userCard());
        QVERIFY(!tab->tile(QStringLiteral("在线状态")));
        QVERIFY(!tab->tile(QStringLiteral("复制我的 ID")));
        QVERIFY(tab->tile(QStringLiteral("实名认证")));
        QCOMPARE(tileValue(tab, QStringLiteral("编辑资料")), QStringLiteral("头像 / 用户名"));
        // The edit tile exists without a user, but tapping it must not open the sheet.
        click(tab->tile(QStringLiteral("编辑资料")));
        drainEvents();
        QVERIFY(!openSheet(host));
    }

    void userCardAndPresence()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->userCard() != nullptr; }));
        QCOMPARE(userCardText(tab, "userCardStatus"), QStringLiteral("点击设置状态"));
        // Italics mark the text as a prompt rather than a status the user has set.
        QVERIFY(tab->userCard()->findChild<QLabel *>(QStringLiteral("userCardStatus"))->font().italic());
        QCOMPARE(userCardText(tab, "userCardId"), QStringLiteral("ID: ") + f.alice);
        // No presence yet: "在线", and the check on it.
        QCOMPARE(tileValue(tab, QStringLiteral("在线状态")), QStringLiteral("在线"));
        IosSheet *sheet = tapForSheet(host, tab, QStringLiteral("在线状态"));
        QVERIFY(sheet);
        QVERIFY(checkedRow(sheet, QStringLiteral("presence_Online")));
        QVERIFY(!checkedRow(sheet, QStringLiteral("presence_Busy")));
        click(row(sheet, QStringLiteral("presence_Busy")));
        QVERIFY(waitUntil([&] { return tileValue(tab, QStringLiteral("在线状态")) == QStringLiteral("勿扰"); }));
        // The tile and the request are awaited separately, so the test does not depend on which
        // comes first. Until the PATCH arrives, lastBody is empty and the comparison simply fails
        // and is tried again.
        QVERIFY(waitUntil([&] {
            return lastBody(f, "PATCH", "/api/users/@me").value("status").toObject().value("presence") == "Busy";
        }));
        QVERIFY(!openSheet(host));

        // Refused as too frequent: the message, and the previous presence again.
        f.server.script("PATCH", "/api/users/@me", cannedAnswer(429, "{\"type\":\"RateLimited\"}", 1));
        sheet = tapForSheet(host, tab, QStringLiteral("在线状态"));
        QVERIFY(checkedRow(sheet, QStringLiteral("presence_Busy")));
        click(row(sheet, QStringLiteral("presence_Idle")));
        // Awaited before the tile, because the tile read 勿扰 before the tap as well and would prove
        // nothing on its own.
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("切换太频繁，请等几秒再试")); }));
        QVERIFY(waitUntil([&] { return tileValue(tab, QStringLiteral("在线状态")) == QStringLiteral("勿扰"); }));

        // Choosing the current presence again still asks the service.
        const qsizetype before = f.server.requestsTo("PATCH", "/api/users/@me").size();
        sheet = tapForSheet(host, tab, QStringLiteral("在线状态"));
        click(row(sheet, QStringLiteral("presence_Busy")));
        // Only the number of requests can show this: the tile reads 勿扰 before and after the tap.
        QVERIFY(waitUntil([&] { return f.server.requestsTo("PATCH", "/api/users/@me").size() == before + 1; }));
    }

    void statusDialog()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->tile(QStringLiteral("自定义状态")) != nullptr; }));

        click(tab->tile(QStringLiteral("自定义状态")));
        SettingsDialog *dialog = waitDialog(host, QStringLiteral("statusDialog"));
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("statusField"));
        QCOMPARE(lengthLimit(field), 128);
        QCOMPARE(field->placeholderText(), QStringLiteral("正在忙什么？留空则清除状态"));
        // The angle brackets must come back on the card as typed, not be stripped or escaped on
        // the way.
        field->setText(QStringLiteral("写代码 <b>中</b>"));
        click(dialog->findChild<QPushButton *>(QStringLiteral("statusSave")));
        QVERIFY(waitUntil([&] { return userCardText(tab, "userCardStatus") == QStringLiteral("写代码 <b>中</b>"); }));
        QVERIFY(!openDialog(host, QStringLiteral("statusDialog")));

        // A status of spaces clears it.
        click(tab->tile(QStringLiteral("自定义状态")));
        dialog = waitDialog(host, QStringLiteral("statusDialog"));
        // Looked up again for the newly opened dialog; the field found earlier belonged to the one
        // that has closed.
        field = dialog->findChild<QLineEdit *>(QStringLiteral("statusField"));
        QCOMPARE(field->text(), QStringLiteral("写代码 <b>中</b>"));
        field->setText(QStringLiteral("   "));
        click(dialog->findChild<QPushButton *>(QStringLiteral("statusSave")));
        QVERIFY(waitUntil([&] { return userCardText(tab, "userCardStatus") == QStringLiteral("点击设置状态"); }));
        // An unset status and an empty one both count as cleared.
        QVERIFY(!me(f).statusText() || me(f).statusText()->isEmpty());

        // A failure closes the dialog and says so.
        f.server.script("PATCH", "/api/users/@me", cannedAnswer(500, "{}", 1));
        click(tab->tile(QStringLiteral("自定义状态")));
        dialog = waitDialog(host, QStringLiteral("statusDialog"));
        dialog->findChild<QLineEdit *>(QStringLiteral("statusField"))->setText(QStringLiteral("x"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("statusSave"));
        click(save);
        // Read straight after the click, before any waiting: once the answer is handled the dialog
        // closes, and the button with it.
        QCOMPARE(save->text(), QStringLiteral("保存中…"));
        QVERIFY(!save->isEnabled());
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("状态保存失败")); }));
        QVERIFY(!openDialog(host, QStringLiteral("statusDialog")));
    }

    // The settings page is painted on screen with its texts, and never from
    // inside its own paint: at first, and after a saved status rebuilt it.
    void paintsItsTextsOnScreen()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->tile(QStringLiteral("在线状态")) != nullptr; }));
        // Created only once the tab is ready, so just the paints from here on are counted. It must
        // outlive the last repaint below.
        NestedPaintWarnings warnings;
        // repaint draws at once instead of queueing a paint; draining the events afterwards lets
        // updates posted meanwhile run too.
        host.repaint();
        drainEvents();
        QVERIFY(tab->findChild<QLabel *>(QStringLiteral("profileTitle"))->isVisible());
        QCOMPARE(labelsDrawnBlank(&host, tab), QStringList());

        click(tab->tile(QStringLiteral("自定义状态")));
        SettingsDialog *dialog = waitDialog(host, QStringLiteral("statusDialog"));
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("statusField"))->setText(QStringLiteral("写代码"));
        click(dialog->findChild<QPushButton *>(QStringLiteral("statusSave")));
        QVERIFY(waitUntil([&] { return userCardText(tab, "userCardStatus") == QStringLiteral("写代码"); }));
        // The dialog stops counting as open before it has faded from the window, and what is left
        // of it would change the pixels read below.
        QVERIFY(waitUntil([&] { return !openDialog(host, QStringLiteral("statusDialog")); }));
        QTest::qWait(400); // the dialog's fade
        host.repaint();
        drainEvents();
        const QStringList blank = labelsDrawnBlank(&host, tab);
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(u", ")));
        // Makes sure the sign-out button's text is a QLabel inside the tab, since labelsDrawnBlank
        // looks at nothing else and would pass over any other kind of text.
        QVERIFY(!tab->findChild<QWidget *>(QStringLiteral("logoutButton"))->findChildren<QLabel *>().isEmpty());
        QCOMPARE(warnings.count, 0);
    }

    void copyIdAndSignOut()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new ProfileTab(f.c());
        f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->tile(QStringLiteral("复制我的 ID")) != nullptr; }));
        click(tab->tile(QStringLiteral("复制我的 ID")));
        // No wait in between: the click itself has to fill the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), f.alice);
        QVERIFY(f.snacks().contains(QStringLiteral("已复制到剪贴板")));

        auto *logout = tab->findChild<QWidget *>(QStringLiteral("logoutButton"));
        QVERIFY(logout);
        click(logout);
        QVERIFY(waitUntil([&] { return !f.auth().state().session; }));
        // Signing out clears the session first; the open tab must then drop its user parts without
        // being built again by the test.
        QVERIFY(waitUntil([&] { return !tab->userCard() && !tab->tile(QStringLiteral("在线状态")); }));
    }

    // Avatar upload, then save; the name is left alone, so a password account
    // (no stored phone) can save it.
    void avatarUploadAndSave()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("me.png"));
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(png));
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->userCard() != nullptr; }));

        // A cancelled picker changes nothing.
        click(tab->userCard());
        QVERIFY(waitUntil([&] { return openSheet(host) != nullptr; }));
        auto *sheet = openSheet(host)->findChild<EditProfileSheet *>();
        QVERIFY(sheet);
        auto *change = sheet->findChild<QPushButton *>(QStringLiteral("changeAvatarButton"));
        auto *save = sheet->findChild<QPushButton *>(QStringLiteral("saveProfileButton"));
        QCOMPARE(lengthLimit(sheet->findChild<QLineEdit *>(QStringLiteral("usernameField"))), 32);
        // Queues the next answer of the file picker; an empty list stands for a cancelled one.
        f.env.dialogs->openAnswers << QStringList();
        click(change);
        drainEvents();
        QVERIFY(!sheet->pickedPath());
        QVERIFY(f.server.requestsTo("POST", "/autumn/avatars").isEmpty());

        // An upload that fails restores the old avatar and leaves saving possible.
        f.server.script("POST", "/autumn/:tag", cannedAnswer(500, "{}", 1));
        // The script names the route by its pattern, /autumn/:tag, while recorded requests are
        // looked up by the real path, /autumn/avatars.
        f.env.dialogs->openAnswers << QStringList{png};
        click(change);
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("头像上传失败")); }));
        // The message may appear before the sheet has left its uploading state, so that is awaited
        // too before the buttons are checked.
        QVERIFY(waitUntil([&] { return !sheet->uploading(); }));
        QVERIFY(!sheet->pickedPath());
        QVERIFY(save->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("保存"));

        // While the upload runs both buttons are disabled.
        f.server.script("POST", "/autumn/:tag", slowAnswer(300));
        f.env.dialogs->openAnswers << QStringList{png};
        click(change);
        // The slowed answer leaves time to see this state, which could otherwise pass between two
        // polls.
        QVERIFY(waitUntil([&] { return sheet->uploading(); }));
        QCOMPARE(save->text(), QStringLiteral("头像上传中…"));
        QVERIFY(!save->isEnabled() && !change->isEnabled());
        QVERIFY(waitUntil([&] { return sheet->newAvatarId().has_value(); }));
        QVERIFY(save->isEnabled());
        QCOMPARE(lastBody(f, "PATCH", "/api/users/@me"), QJsonObject()); // not saved yet

        // Copied out before saving, because the sheet closes with a successful save and should not
        // be asked afterwards.
        const QString avatarId = *sheet->newAvatarId();
        click(save);
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("资料已保存")); }));
        QCOMPARE(lastBody(f, "PATCH", "/api/users/@me").value("avatar").toString(), avatarId);
        // The name was not edited, so the save sends the avatar alone and never needs the phone
        // number a rename depends on.
        QVERIFY(f.server.requestsTo("POST", "/zuno/auth/profile/username").isEmpty());
        QVERIFY(!openSheet(host));
        QVERIFY(waitUntil([&] { return me(f).avatarId().has_value(); }));
    }

    // Signs in by SMS, because a rename needs the stored phone and a password sign-in leaves none;
    // renameWithoutStoredPhone covers that side.
    void saveErrors()
    {
        HomeFixture f(false);
        QVERIFY(f.signInBySms());
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->userCard() != nullptr; }));
        click(tab->tile(QStringLiteral("编辑资料")));
        QVERIFY(waitUntil([&] { return openSheet(host) != nullptr; }));
        auto *sheet = openSheet(host)->findChild<EditProfileSheet *>();
        auto *name = sheet->findChild<QLineEdit *>(QStringLiteral("usernameField"));
        auto *save = sheet->findChild<QPushButton *>(QStringLiteral("saveProfileButton"));
        auto *errorText = sheet->findChild<QLabel *>(QStringLiteral("profileErrorText"));
        const QString path = QStringLiteral("/zuno/auth/profile/username");

        struct Case {
            fake::RouteScript script;
            QString text;
        };
        // The status code alone picks the message. The bodies carry a marker that must not reach
        // the user, and only the last text shows the code itself, 503.
        const QList<Case> cases = {
            {cannedAnswer(422, "{\"error\":\"<secret>\"}", 1), QStringLiteral("用户名格式不合规或已被占用")},
            {cannedAnswer(429, "{}", 1), QStringLiteral("操作太频繁，请等几秒再试")},
            {cannedAnswer(503, "{\"error\":\"<secret>\"}", 1), QStringLiteral("保存失败（503），请重试")},
        };
        // Each case has to use up its own scripted answer, as the save after the loop expects the
        // normal one.
        for (const Case &c : cases) {
            f.server.script("POST", path, c.script);
            name->setText(QStringLiteral("  alice2  "));
            click(save);
            // The three texts differ, so a message left from the case before cannot satisfy the
            // wait.
            const bool shown = waitUntil([&] { return sheet->errorText() == c.text; });
            QVERIFY2(shown, qPrintable(sheet->errorText().value_or("(none)") + " != " + c.text));
            QCOMPARE(errorText->text(), c.text);
            // Asks only whether the label is hidden within the sheet, whatever the state of the
            // windows around it.
            QVERIFY(errorText->isVisibleTo(sheet));
            QVERIFY(save->isEnabled());
            QVERIFY(openSheet(host)); // stays open with its input
            QCOMPARE(name->text(), QStringLiteral("  alice2  "));
        }
        // The field kept its spaces, yet the name sent is trimmed: "  alice2  " goes out as
        // "alice2".
        QCOMPARE(lastBody(f, "POST", "/zuno/auth/profile/username").value("username").toString(),
                 QStringLiteral("alice2"));
        // Now it works: trimmed name saved, sheet closes.
        click(save);
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("资料已保存")); }));
        // Gives the refreshed user time to arrive; it also passes while the card has no name, so
        // the comparison below is the one that decides.
        QVERIFY(waitUntil([&] { return userCardText(tab, "userCardName").isEmpty() || me(f).username() == "alice2"; }));
        QCOMPARE(me(f).username(), QStringLiteral("alice2"));
    }

    void renameWithoutStoredPhone()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn()); // by password: no phone stored
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->userCard() != nullptr; }));
        click(tab->userCard());
        QVERIFY(waitUntil([&] { return openSheet(host) != nullptr; }));
        auto *sheet = openSheet(host)->findChild<EditProfileSheet *>();
        sheet->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(QStringLiteral("alicia"));
        click(sheet->findChild<QPushButton *>(QStringLiteral("saveProfileButton")));
        // Without a phone the rename ends in an error inside the sheet, which stays open so the
        // same sheet can be used again below.
        QVERIFY(waitUntil([&] {
            return sheet->errorText() == QStringLiteral("本地账号信息丢失，请退出登录后重新登录再试");
        }));
        // The unchanged name goes nowhere, and with no new avatar only the user is refreshed.
        sheet->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(QStringLiteral(" alice "));
        // " alice " trims to the current name, so no rename is attempted and the missing phone no
        // longer stops the save.
        click(sheet->findChild<QPushButton *>(QStringLiteral("saveProfileButton")));
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("资料已保存")); }));
        QVERIFY(f.server.requestsTo("PATCH", "/api/users/@me").isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the definition.
ZUNO_TEST_MAIN(TestProfileTab)
#include "tst_profile_tab.moc"
