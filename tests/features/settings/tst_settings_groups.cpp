/*
 * Mounts the profile tab in an overlay host and checks its settings tiles end to end: what a tile
 * shows, which row its sheet marks, and what a choice leaves in provider state, in storage, at the
 * fake launcher or at the fake server. A test that needs the tab builds a SettingsFixture, seeds
 * providers, plugins or the session, and then calls open(), which has to come before tiles are
 * read or tapped. Tiles are found by their displayed titles. Effects of a tap arrive through the
 * event loop, so they are waited for rather than read at once. The label and failure text
 * functions are also called directly, without a tab.
 */
#include "../home/home_fixture.h"
#include "../home/settings_ui.h"
#include "../../app/startup_fakes.h"

#include "config/build_texts.h"
#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"
#include "core/platform/desktop_plugins.h"
#include "features/home/choice_sheet.h"
#include "features/home/settings_groups.h"
#include "route_scripts.h"
#include "state/font_scale_controller.h"
#include "state/notification_settings.h"
#include "state/theme_mode_controller.h"
#include "test_main.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

using namespace zuno;
using namespace zuno::test;

namespace {

class FakePackageInfo final : public PackageInfoPlugin {
public:
    PackageInfo packageInfo() const override
    {
        // Counted on every call, so that a test can tell a remembered answer from a fresh lookup.
        ++calls;
        return {QStringLiteral("ZUNO云栖"), QStringLiteral("cn.zuno.yunqi"), version, QStringLiteral("7")};
    }
    // Appears unchanged as the version tile's value and after " v" in the footer.
    QString version = QStringLiteral("1.4.2");
    // Mutable because packageInfo() is const and still has to count. appGroupAndFooter expects 1
    // after a rebuild.
    mutable int calls = 0;
};

// Adds fake launcher and package plugins to the home fixture, along with shortcuts to the two
// places a setting lives: the provider's state and the storage behind it.
struct SettingsFixture : HomeFixture {
    SettingsFixture() : HomeFixture(false)
    {
        // Registered in the constructor, so both plugins are in place before open() builds a tab.
        // noVersion relies on the gap between the two steps to take one out again.
        env.plugins.add<UrlLauncherPlugin>(launcher);
        env.plugins.add<PackageInfoPlugin>(package);
    }
    // Builds the tab and waits until the do-not-disturb tile exists, so that callers can read
    // tiles straight away. Whatever the first build should show must be set before this call. The
    // host is set here as well, so the sheet, dialog and picker helpers need open() first.
    ProfileTab *open()
    {
        tab = new ProfileTab(c());
        host = &show(tab, {1100, 800});
        waitUntil([&] { return tab->tile(QStringLiteral("免打扰时段")) != nullptr; });
        return tab;
    }
    // Returns a copy of the state at the moment of the call. Waiting conditions therefore call it
    // again on each try instead of holding on to one result.
    NotificationSettings settings() { return c().get(notificationSettingsProvider).state(); }
    // Reads the storage itself, past the controllers, so a match proves that a choice was written
    // out and not just applied in memory. The result is an optional, which is why a search in the
    // text needs a fallback.
    std::optional<QString> stored(const QString &key) { return await(c().get(safeStorageProvider).read(key)); }

    // The fixture holds its own reference to each fake, so tests can switch answers and read
    // recorded calls after the plugin has been registered.
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakePackageInfo> package = std::make_shared<FakePackageInfo>();
    // Both pointers stay null until open() has run.
    ProfileTab *tab = nullptr;
    OverlayHost *host = nullptr;
};

// Builds settings with just the quiet window filled in, leaving the other fields at their
// defaults. The ends are minutes after midnight, so 1320 is 22 * 60, or 22:00, and either end may
// be missing.
NotificationSettings window(std::optional<int> start, std::optional<int> end)
{
    NotificationSettings s;
    s.dndStart = start;
    s.dndEnd = end;
    return s;
}

// Answers the open time picker: a time, or none for "Cancel"; a time is
// confirmed with "OK" or, `byEnter`, with the Enter key in the field.
bool answerPicker(OverlayHost &host, std::optional<QTime> time, const QString &expectTitle, QTime expectInitial,
                  bool byEnter = false)
{
    SettingsDialog *picker = waitDialog(host, QStringLiteral("timePicker"));
    if (!picker)
        return false;
    auto *title = picker->findChild<QLabel *>(QStringLiteral("formDialogTitle"));
    auto *edit = picker->findChild<QTimeEdit *>(QStringLiteral("timeEdit"));
    // The title and the starting time are checked before anything is answered. The start and end
    // pickers share one object name, so this is what tells them apart.
    if (!title || title->text() != expectTitle || !edit || edit->time() != expectInitial)
        return false;
    auto *buttons = picker->findChild<QDialogButtonBox *>();
    // The theme's buttons in the app's words, "确定" the default one, without the platform's icons.
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // Both buttons belong to the same button box, so their x values share one origin and can be
    // compared: "取消" must not lie to the right of "确定".
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    if (!ok->isDefault() || !ok->icon().isNull() || ok->text() != QStringLiteral("确定") ||
        cancel->text() != QStringLiteral("取消") || cancel->x() > ok->x())
        return false;
    if (time && byEnter) {
        edit->setFocus();
        edit->setTime(*time);
        // The key goes to the time field and no button is clicked, so this path proves that Enter
        // in the field confirms the dialog.
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (time) {
        edit->setTime(*time);
        click(buttons->button(QDialogButtonBox::Ok));
    } else {
        click(buttons->button(QDialogButtonBox::Cancel));
    }
    // After the start picker is confirmed, the end picker opens under the same name, so the name
    // alone may never be seen to disappear; this picker's own isClosed() covers that case. The
    // lookup by name comes first, so that the pointer is not touched once no picker is open.
    return waitUntil([&] { return !openDialog(host, QStringLiteral("timePicker")) || picker->isClosed(); });
}

} // namespace

// Tests that need a tab each build their own fixture, so launcher answers, recorded links and the
// package call count start afresh.
class TestSettingsGroups : public QObject {
    Q_OBJECT
private slots:
    void labels()
    {
        struct Dnd {
            std::optional<int> start, end;
            QString label;
        };
        // 1410 is 23 * 60 + 30, hence 23:30, and 435 is 7 * 60 + 15, hence 07:15. Zero is midnight
        // and a real value, so 0 and 0 still make a window, while a single missing end is enough
        // for "关闭".
        for (const Dnd &d : QList<Dnd>{{1320, 480, QStringLiteral("22:00 – 08:00")},
                                       {1410, 435, QStringLiteral("23:30 – 07:15")},
                                       {0, 0, QStringLiteral("00:00 – 00:00")},
                                       {1320, std::nullopt, QStringLiteral("关闭")},
                                       {std::nullopt, 480, QStringLiteral("关闭")},
                                       {std::nullopt, std::nullopt, QStringLiteral("关闭")}})
            QCOMPARE(ProfileTab::_dndLabel(window(d.start, d.end)), d.label);
        struct Scale {
            double scale;
            QString label;
        };
        // The four scales on offer have names, and others become a rounded percentage. 1.149 lies
        // close to 1.15 but is not taken for it: 114.9 rounds to "115%" instead of giving "较大".
        for (const Scale &s : QList<Scale>{{0.85, QStringLiteral("较小")},
                                           {1.0, QStringLiteral("标准")},
                                           {1.15, QStringLiteral("较大")},
                                           {1.3, QStringLiteral("特大")},
                                           {1.2, QStringLiteral("120%")},
                                           {0.5, QStringLiteral("50%")},
                                           {1.149, QStringLiteral("115%")}})
            QCOMPARE(ProfileTab::_fontScaleLabel(s.scale), s.label);
    }

    void dndPresetsAndOff()
    {
        SettingsFixture f;
        // Set before the tab is built, so that the first reading of the tile already shows this
        // window.
        await(f.c().get(notificationSettingsProvider).setDnd(1320, 480));
        f.open();
        QCOMPARE(tileValue(f.tab, QStringLiteral("免打扰时段")), QStringLiteral("22:00 – 08:00"));
        IosSheet *sheet = tapForSheet(*f.host, f.tab, QStringLiteral("免打扰时段"));
        QVERIFY(sheet);
        // 1320 to 480 is the first preset's window, so the sheet has to recognise it and mark that
        // row rather than the custom one.
        QVERIFY(checkedRow(sheet, QStringLiteral("dnd_preset_0")));
        QVERIFY(!checkedRow(sheet, QStringLiteral("dnd_off")));
        QVERIFY(!checkedRow(sheet, QStringLiteral("dnd_custom")));
        click(row(sheet, QStringLiteral("dnd_preset_2")));
        // Comparing an optional with 0 fails when it is empty, so a start that was cleared cannot
        // pass for midnight here.
        QVERIFY(waitUntil([&] { return f.settings().dndStart == 0 && f.settings().dndEnd == 480; }));
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("免打扰时段")) == QStringLiteral("00:00 – 08:00"); }));
        // Searches the stored text for the key with its value: a start of zero must be written as
        // 0, not left out as if no start had been set.
        QVERIFY(waitUntil([&] { return f.stored(NotificationSettingsController::kStorageKey).value_or("").contains("\"dndStart\":0"); }));

        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("免打扰时段"));
        click(row(sheet, QStringLiteral("dnd_off")));
        // Switching off clears both ends, not just one, although a single missing end would
        // already read as "关闭".
        QVERIFY(waitUntil([&] { return !f.settings().dndStart && !f.settings().dndEnd; }));
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("免打扰时段")) == QStringLiteral("关闭"); }));
    }

    void dndCustomWindowOrCancel()
    {
        SettingsFixture f;
        // A start without an end counts as off.
        await(f.c().get(notificationSettingsProvider).setDnd(1410, std::nullopt));
        f.open();
        QCOMPARE(tileValue(f.tab, QStringLiteral("免打扰时段")), QStringLiteral("关闭"));
        IosSheet *sheet = tapForSheet(*f.host, f.tab, QStringLiteral("免打扰时段"));
        QVERIFY(checkedRow(sheet, QStringLiteral("dnd_off")));
        sheet->dismiss();
        // Waits for the sheet to go, so that the next tap cannot pick up the old one.
        QVERIFY(waitUntil([&] { return !openSheet(*f.host); }));

        // Cancelling either picker leaves the window as it was.
        for (int cancelAt = 0; cancelAt < 2; ++cancelAt) {
            sheet = tapForSheet(*f.host, f.tab, QStringLiteral("免打扰时段"));
            click(row(sheet, QStringLiteral("dnd_custom")));
            if (cancelAt == 0) {
                // The picker offers 22:00 although the stored start is 1410, or 23:30. Without an
                // end the window counts as off, and the pickers then begin at 22:00 and 08:00.
                QVERIFY(answerPicker(*f.host, std::nullopt, QStringLiteral("开始时间"), QTime(22, 0)));
            } else {
                QVERIFY(answerPicker(*f.host, QTime(23, 30), QStringLiteral("开始时间"), QTime(22, 0)));
                // The end is asked for after the start has been confirmed, so cancelling here must
                // also discard the start just picked.
                QVERIFY(answerPicker(*f.host, std::nullopt, QStringLiteral("结束时间"), QTime(8, 0)));
            }
            // The state is expected not to change, so there is no condition to wait for. Draining
            // the events gives an unwanted write its chance to show before the state is read.
            drainEvents();
            QCOMPARE(f.settings().dndStart, std::optional<int>(1410));
            QCOMPARE(f.settings().dndEnd, std::nullopt);
        }

        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("免打扰时段"));
        click(row(sheet, QStringLiteral("dnd_custom")));
        QVERIFY(answerPicker(*f.host, QTime(23, 30), QStringLiteral("开始时间"), QTime(22, 0)));
        // 07:15 is earlier in the day than 23:30, so the window runs past midnight. It is kept as
        // picked, 1410 and 435, with the ends neither swapped nor shifted by a day.
        QVERIFY(answerPicker(*f.host, QTime(7, 15), QStringLiteral("结束时间"), QTime(8, 0), true));
        QVERIFY(waitUntil([&] { return f.settings().dndStart == 1410 && f.settings().dndEnd == 435; }));
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("免打扰时段")) == QStringLiteral("23:30 – 07:15"); }));
        // A custom window checks no row, "自定义…" included.
        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("免打扰时段"));
        for (const char *name : {"dnd_off", "dnd_preset_0", "dnd_preset_1", "dnd_preset_2", "dnd_custom"})
            QVERIFY2(!checkedRow(sheet, QString::fromLatin1(name)), name);
    }

    void soundThemeAndFont()
    {
        SettingsFixture f;
        // Applied before open(), so the font tile is first built with a scale that has no row of
        // its own.
        await(f.c().get(fontScaleProvider).setScale(1.2));
        f.open();
        QCOMPARE(tileValue(f.tab, QStringLiteral("通知声音")), QStringLiteral("开启"));
        IosSheet *sheet = tapForSheet(*f.host, f.tab, QStringLiteral("通知声音"));
        QVERIFY(checkedRow(sheet, QStringLiteral("sound_on")));
        click(row(sheet, QStringLiteral("sound_off")));
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("通知声音")) == QStringLiteral("关闭"); }));
        // Read without waiting, because the tile has already shown the new value.
        QVERIFY(!f.settings().soundEnabled);

        // Nothing in this test has chosen a mode yet, so this is the one the fixture starts with.
        QCOMPARE(tileValue(f.tab, QStringLiteral("主题模式")), QStringLiteral("暗夜（黑黄）"));
        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("主题模式"));
        QVERIFY(checkedRow(sheet, QStringLiteral("theme_dark")));
        click(row(sheet, QStringLiteral("theme_system")));
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("主题模式")) == QStringLiteral("跟随系统"); }));
        // The mode is stored as a word. The write is waited for separately, since the tile
        // changing does not prove that storage has been reached.
        QVERIFY(waitUntil([&] { return f.stored(ThemeModeController::kStorageKey) == QStringLiteral("system"); }));

        // 1.2 is none of the choices: shown as a percentage, no row checked.
        QCOMPARE(tileValue(f.tab, QStringLiteral("字体大小")), QStringLiteral("120%"));
        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("字体大小"));
        // Row names carry the scale as text, and "1.0" keeps its decimal, so a change in how the
        // number is written would break these lookups.
        for (const char *name : {"font_0.85", "font_1.0", "font_1.15", "font_1.3"})
            QVERIFY2(!checkedRow(sheet, QString::fromLatin1(name)), name);
        click(row(sheet, QStringLiteral("font_1.15")));
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("字体大小")) == QStringLiteral("较大"); }));
        QVERIFY(waitUntil([&] { return f.stored(FontScaleController::kStorageKey) == QStringLiteral("1.15"); }));
        // Opened again because the earlier sheet had no row marked: the check must follow the
        // scale now in force.
        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("字体大小"));
        QVERIFY(checkedRow(sheet, QStringLiteral("font_1.15")));
        sheet->dismiss();
    }

    // The theme tile reads the mode the screen is drawn in, however that mode
    // was set, and a choice in the sheet changes what is drawn.
    void themeTileShowsTheModeInForce()
    {
        SettingsFixture f;
        Theme &theme = f.c().get(themeProvider);
        // Goes straight to the theme and past ThemeModeController, so a tile that read the
        // controller's state could show a different mode.
        theme.setMode(ThemeMode::Light);
        f.open();
        QCOMPARE(tileValue(f.tab, QStringLiteral("主题模式")), QStringLiteral("白天（白黄）"));
        IosSheet *sheet = tapForSheet(*f.host, f.tab, QStringLiteral("主题模式"));
        QVERIFY(checkedRow(sheet, QStringLiteral("theme_light")));
        sheet->dismiss();

        theme.setMode(ThemeMode::Dark);
        // The tab is already on screen, so the tile has to follow the theme's change without being
        // opened again.
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("主题模式")) == QStringLiteral("暗夜（黑黄）"); }));

        sheet = tapForSheet(*f.host, f.tab, QStringLiteral("主题模式"));
        click(row(sheet, QStringLiteral("theme_light")));
        // The theme was dark just before the tap, so reaching Light shows that the sheet's choice
        // gets through to the object that decides the drawing, not just to storage.
        QVERIFY(waitUntil([&] { return theme.mode() == ThemeMode::Light; }));
        QVERIFY(!theme.isDark());
        QVERIFY(waitUntil([&] { return f.stored(ThemeModeController::kStorageKey) == QStringLiteral("light"); }));
    }

    // A choice sheet's rows lie on the sheet itself: nothing inside paints a
    // box of another shade behind them.
    void choiceRowsLieOnTheSheet()
    {
        SettingsFixture f;
        f.open();
        for (const QString &title : {QStringLiteral("主题模式"), QStringLiteral("通知声音")}) {
            IosSheet *sheet = tapForSheet(*f.host, f.tab, title);
            QVERIFY(sheet);
            auto *choices = sheet->findChild<ChoiceSheet *>();
            QVERIFY(choices);
            // findChildren searches the whole tree, so widgets nested inside rows are covered too.
            // The message names the sheet and the widget class, which is enough to find an
            // offender.
            for (QWidget *w : choices->findChildren<QWidget *>())
                QVERIFY2(!w->autoFillBackground(), qPrintable(title + QLatin1Char(' ') + w->metaObject()->className()));
            // Each row's icon and the current row's check are drawn icons, not typed symbols.
            QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("choiceCheck"))->text().isEmpty());
            // Empty text alone would also fit a label showing nothing, hence the second check for
            // a pixmap.
            for (QLabel *icon : sheet->findChildren<QLabel *>(QStringLiteral("choiceIcon")))
                QVERIFY(icon->text().isEmpty() && !icon->pixmap().isNull());
            sheet->dismiss();
            // The next round opens another sheet on the same host, so this one must be gone first.
            QVERIFY(waitUntil([&] { return !openSheet(*f.host); }));
        }
    }

    void appGroupAndFooter()
    {
        SettingsFixture f;
        f.open();
        // Taken from the configuration instead of being written out, so the check holds for
        // whichever instance the fixture sets up.
        const QString host = f.c().get(instanceConfigProvider).peek().host();
        QCOMPARE(tileValue(f.tab, QStringLiteral("当前实例")), host);
        // This tile only informs: it shows a value but offers no action.
        QVERIFY(!f.tab->tile(QStringLiteral("当前实例"))->hasAction());
        QCOMPARE(tileValue(f.tab, QStringLiteral("版本")), QStringLiteral("1.4.2"));
        auto *footer = f.tab->findChild<QLabel *>(QStringLiteral("footerVersion"));
        QCOMPARE(footer->text(), QStringLiteral("ZUNO云栖 v1.4.2"));
        // Asked once, whatever the rebuilds.
        await(f.c().get(notificationSettingsProvider).setSoundEnabled(false));
        // Changing the sound setting is just a way to make the tab update. Waiting for the tile
        // proves that the update has happened before the calls are counted.
        QVERIFY(waitUntil([&] { return tileValue(f.tab, QStringLiteral("通知声音")) == QStringLiteral("关闭"); }));
        QCOMPARE(f.package->calls, 1);

        click(f.tab->tile(QStringLiteral("意见反馈")));
        QVERIFY(waitUntil([&] { return !f.launcher->launched.isEmpty(); }));
        // FullyDecoded turns percent escapes back into characters, so the subject can be compared
        // as readable text.
        QCOMPARE(f.launcher->launched.last().toString(QUrl::FullyDecoded),
                 QStringLiteral("mailto:") + buildTexts().feedbackEmail + QStringLiteral("?subject=ZUNO云栖意见反馈"));
        QVERIFY(!f.snacks().contains(QStringLiteral("无法打开链接")));
        // Without a mail client, or with one that refuses, the tap is told.
        for (auto answer : {FakeUrlLauncher::Answer::Refused, FakeUrlLauncher::Answer::Throws}) {
            f.launcher->answer = answer;
            // Both rounds show the same text, so its mere presence would prove nothing in the
            // second. The count must rise by exactly one for each tap.
            const auto before = f.snacks().count(QStringLiteral("无法打开链接"));
            click(f.tab->tile(QStringLiteral("意见反馈")));
            QVERIFY(waitUntil([&] { return f.snacks().count(QStringLiteral("无法打开链接")) == before + 1; }));
        }
    }

    void noVersion()
    {
        SettingsFixture f;
        // Taken out after the fixture registered it and before the tab is built, so the tab never
        // has a package plugin to ask.
        f.env.plugins.remove<PackageInfoPlugin>();
        f.open();
        // The tile has no value at all, which differs from an empty string, and the footer drops
        // the " v" along with the number.
        QCOMPARE(tileValue(f.tab, QStringLiteral("版本")), std::nullopt);
        QCOMPARE(f.tab->findChild<QLabel *>(QStringLiteral("footerVersion"))->text(), QStringLiteral("ZUNO云栖"));
    }

    void legalLinks()
    {
        SettingsFixture f;
        f.open();
        const QString host = f.c().get(instanceConfigProvider).peek().host();
        click(f.tab->tile(QStringLiteral("用户协议")));
        click(f.tab->tile(QStringLiteral("隐私政策")));
        // Both launches are awaited first, because the links are then compared by position, in the
        // order of the taps.
        QVERIFY(waitUntil([&] { return f.launcher->launched.size() == 2; }));
        QCOMPARE(f.launcher->launched[0], QUrl(QStringLiteral("https://") + host + QStringLiteral("/terms/")));
        QCOMPARE(f.launcher->launched[1], QUrl(QStringLiteral("https://") + host + QStringLiteral("/privacy/")));
        QVERIFY(!f.snacks().contains(QStringLiteral("无法打开链接")));
        for (auto answer : {FakeUrlLauncher::Answer::Refused, FakeUrlLauncher::Answer::Throws}) {
            f.launcher->answer = answer;
            const auto before = f.snacks().count(QStringLiteral("无法打开链接"));
            click(f.tab->tile(QStringLiteral("用户协议")));
            QVERIFY(waitUntil([&] { return f.snacks().count(QStringLiteral("无法打开链接")) == before + 1; }));
        }
        // The disclosure pages are pushed.
        click(f.tab->tile(QStringLiteral("权限调用清单")));
        // A depth of 2 is the page that holds the tab plus the one pushed on top, so going back
        // leads to the settings again.
        QVERIFY(waitUntil([&] { return f.host->navigator().depth() == 2; }));
    }

    void deleteAccountCancelled()
    {
        SettingsFixture f;
        // There has to be a session beforehand, or its presence at the end would say nothing about
        // the cancelled dialog.
        QVERIFY(f.signIn());
        f.open();
        click(f.tab->tile(QStringLiteral("注销账号")));
        SettingsDialog *d = waitDialog(*f.host, QStringLiteral("deleteAccountDialog"));
        QVERIFY(d);
        // A tap beside it does not close it; Escape and "取消" answer no.
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(2, 2));
        drainEvents();
        QVERIFY(!d->isClosed());
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !openDialog(*f.host, QStringLiteral("deleteAccountDialog")); }));
        click(f.tab->tile(QStringLiteral("注销账号")));
        d = waitDialog(*f.host, QStringLiteral("deleteAccountDialog"));
        click(d->findChild<QPushButton *>(QStringLiteral("deleteAccountCancel")));
        drainEvents();
        // Looked at after the events have drained: a cancelled answer that went on regardless
        // would have shown the spinner or sent the request by now.
        QVERIFY(!openDialog(*f.host, QStringLiteral("deleteAccountSpinner")));
        QVERIFY(f.server.requestsTo("POST", "/zuno/auth/account/delete").isEmpty());
        QVERIFY(f.auth().state().session);
    }

    void deleteFailureTexts()
    {
        // The generic lambda takes each exception under its own type, and make_exception_ptr
        // stores that type. A parameter of a common base type would slice it, and the text is
        // chosen by what was thrown.
        auto text = [](auto e) { return deleteAccountFailureText(std::make_exception_ptr(e)); };
        QCOMPARE(text(HttpError(HttpError::Kind::Network, "POST", "/zuno/auth/account/delete")),
                 QStringLiteral("网络连接失败"));
        QCOMPARE(text(HttpError(HttpError::Kind::ReceiveTimeout, "POST", "/x")), QStringLiteral("网络连接失败"));
        // Just the status number reaches the text. The response body is left out, whatever the
        // server put there.
        QCOMPARE(text(HttpError(HttpError::Kind::Status, "POST", "/x", 500, {}, "<b>stack trace</b>")),
                 QStringLiteral("HTTP 500"));
        QCOMPARE(text(ApiNotOpenException()), QStringLiteral("该功能服务即将开放，敬请期待"));
    }

    void deleteAccountFailures()
    {
        struct Case {
            fake::RouteScript script;
            QString text;
        };
        // A 404 is told as a service not yet open, while a 503 is named by its number. Both are
        // wrapped between "注销失败：" and "，请稍后重试".
        const QList<Case> cases = {
            {cannedAnswer(404, "{}", 1), QStringLiteral("注销失败：该功能服务即将开放，敬请期待，请稍后重试")},
            {cannedAnswer(503, "{\"error\":\"<internal detail>\"}", 1), QStringLiteral("注销失败：HTTP 503，请稍后重试")},
        };
        SettingsFixture f;
        QVERIFY(f.signIn());
        f.open();
        for (const Case &c : cases) {
            // Scripted before the dialog is confirmed, as confirming is what sends the request.
            f.server.script("POST", "/zuno/auth/account/delete", c.script);
            click(f.tab->tile(QStringLiteral("注销账号")));
            SettingsDialog *d = waitDialog(*f.host, QStringLiteral("deleteAccountDialog"));
            click(d->findChild<QPushButton *>(QStringLiteral("deleteAccountConfirm")));
            const bool told = waitUntil([&] { return f.snacks().contains(c.text); });
            QVERIFY2(told, qPrintable(f.snacks().join(" | ")));
            // Once the failure is told, the spinner must already be closed, or it would keep
            // covering the page.
            QVERIFY(!openDialog(*f.host, QStringLiteral("deleteAccountSpinner")));
            // A failed deletion keeps the user signed in, which also gives the next case the same
            // starting point.
            QVERIFY(f.auth().state().session);
        }
        // Goes through all the messages shown, not just the expected ones, for text taken from the
        // 503 body.
        for (const QString &s : f.snacks())
            QVERIFY2(!s.contains(QStringLiteral("internal detail")), qPrintable(s));
    }

    void deleteAccountSpinnerThenSignedOut()
    {
        SettingsFixture f;
        QVERIFY(f.signIn());
        f.open();
        // The delayed answer keeps the request pending while keys and taps are tried on the
        // spinner.
        f.server.script("POST", "/zuno/auth/account/delete", slowAnswer(400));
        click(f.tab->tile(QStringLiteral("注销账号")));
        SettingsDialog *d = waitDialog(*f.host, QStringLiteral("deleteAccountDialog"));
        click(d->findChild<QPushButton *>(QStringLiteral("deleteAccountConfirm")));
        SettingsDialog *spinner = waitDialog(*f.host, QStringLiteral("deleteAccountSpinner"));
        QVERIFY(spinner);
        // Neither Escape nor a tap beside it dismisses it.
        QTest::keyClick(spinner, Qt::Key_Escape);
        QTest::mouseClick(spinner, Qt::LeftButton, {}, QPoint(2, 2));
        drainEvents();
        QVERIFY(openDialog(*f.host, QStringLiteral("deleteAccountSpinner")));
        // The tab goes away meanwhile (as when the layout changes); the spinner still closes.
        f.host->navigator().setRoot(new QWidget);
        // The deletion has to finish without the tab that started it, so neither ending the
        // session nor closing the spinner may depend on that widget.
        QVERIFY(waitUntil([&] { return !f.auth().state().session; }));
        QVERIFY(waitUntil([&] { return !openDialog(*f.host, QStringLiteral("deleteAccountSpinner")); }));
        QCOMPARE(f.server.requestsTo("POST", "/zuno/auth/account/delete").size(), 1);
    }
};

// The class using Q_OBJECT is defined in this source file, so the moc output is included after it,
// where the full definition is visible.
ZUNO_TEST_MAIN(TestSettingsGroups)
#include "tst_settings_groups.moc"
