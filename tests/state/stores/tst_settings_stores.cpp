/*
 * Drives the notification settings, favourites, theme mode and text scale through a test container
 * and checks both their state and the text they leave in the keychain. Each test owns a TestEnv.
 * Notification settings and favourites load when their provider is first fetched, so stored text
 * has to be placed in keychain->items before that; theme and text scale keep their starting value
 * until restore() is awaited. Restarts are played by resetContainer(), which keeps the keychain
 * and builds the stores anew. The last tests swap in a keychain whose reads wait for release(), to
 * check how changes made during loading are merged.
 */
#include "state/favorite_channels.h"
#include "state/font_scale_controller.h"
#include "state/notification_settings.h"
#include "state/theme_mode_controller.h"
#include "store_test_util.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace zuno;
using namespace zuno::test;

// Both optional types are used as test data columns, and addColumn and QFETCH pass values through
// Qt's meta-type system, which has to know them. The macro has to stand at global scope, outside
// the namespace below.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Lets a data row write -1 for a bound that is not set. Zero stays a real value, so opt(0) means
// midnight while opt(-1) means no bound.
std::optional<int> opt(int v)
{
    return v < 0 ? std::nullopt : std::optional<int>(v);
}

// Parses stored text so that a test can compare its content without depending on key order. Text
// that is not a JSON object gives an empty object and no error, so callers notice bad text by the
// comparison that follows.
QJsonObject storedObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data supplies
// rows, and the slot of the same name without that ending runs once per row.
class TestSettingsStores : public QObject {
    Q_OBJECT

private slots:
    // ---- notification rules ---------------------------------------------------
    void levelRules_data()
    {
        // The rows pin the lookup order: the channel's own level, then the space's level if a
        // space id is passed, then "all". Notify and unread are then judged from that level
        // together with whether the user was mentioned.
        QTest::addColumn<QString>("channelLevel"); // "" = no entry
        QTest::addColumn<QString>("serverLevel");  // "" = no entry
        QTest::addColumn<bool>("withServerId");
        QTest::addColumn<bool>("mentioned");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("unread");

        // The space's "none" is not consulted once the channel has a level. "mentions" without a
        // mention gives neither a notification nor an unread count; the next row differs just by
        // the mention and gives both.
        QTest::newRow("channel beats space") << "mentions" << "none" << true << false << "mentions" << false << false;
        QTest::newRow("channel mention") << "mentions" << "none" << true << true << "mentions" << true << true;
        QTest::newRow("space level") << "" << "none" << true << true << "none" << false << false;
        // The space's "none" is stored here as well, but the query passes no space id, so it
        // cannot be found and the level falls back to "all".
        QTest::newRow("space ignored without id") << "" << "none" << false << false << "all" << true << true;
        QTest::newRow("neither") << "" << "" << true << false << "all" << true << true;
        QTest::newRow("no space id, no level") << "" << "" << false << false << "all" << true << true;
        // A level outside the known words is handed back as it is. It does not notify, even on a
        // mention, yet the message still counts as unread, so nothing goes missing silently.
        QTest::newRow("unknown level") << "loud" << "" << true << true << "loud" << false << true;
    }
    void levelRules()
    {
        QFETCH(QString, channelLevel);
        QFETCH(QString, serverLevel);
        QFETCH(bool, withServerId);
        QFETCH(bool, mentioned);
        TestEnv env(true);
        auto &settings = env.container().get(notificationSettingsProvider);
        // An empty cell skips the setter, so the row tests a missing entry and not a stored empty
        // level.
        if (!channelLevel.isEmpty())
            await(settings.setChannelLevel(QStringLiteral("c1"), channelLevel));
        if (!serverLevel.isEmpty())
            await(settings.setServerLevel(QStringLiteral("s1"), serverLevel));
        const std::optional<QString> server = withServerId ? std::optional(QStringLiteral("s1")) : std::nullopt;

        QFETCH(QString, effective);
        QFETCH(bool, notify);
        QFETCH(bool, unread);
        QCOMPARE(settings.effectiveLevel(QStringLiteral("c1"), server), effective);
        QCOMPARE(settings.shouldNotify(QStringLiteral("c1"), mentioned, server), notify);
        QCOMPARE(settings.countUnread(QStringLiteral("c1"), mentioned, server), unread);
    }

    void dndWindow_data()
    {
        // Bounds are minutes since midnight. The start belongs to the window and the end does not:
        // with 540 to 1020, 09:00 is inside, while 17:00 (1020) is already outside.
        QTest::addColumn<std::optional<int>>("start");
        QTest::addColumn<std::optional<int>>("end");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("inside");

        // 1320 is 22:00 and 480 is 08:00. The start is larger than the end, so the window runs
        // across midnight: a time is inside if it is at or after the start, or before the end.
        const auto night = [](const char *name, QTime t, bool inside) {
            QTest::newRow(name) << opt(1320) << opt(480) << t << inside;
        };
        night("night 23:30", QTime(23, 30), true);
        // Seconds are not rounded up: 07:59:59 is minute 479, still before 480. In the same way
        // 21:59:59 is minute 1319 and remains outside.
        night("night 07:59", QTime(7, 59, 59), true);
        night("night 00:00", QTime(0, 0), true);
        night("night 08:00", QTime(8, 0), false);
        night("night 21:59", QTime(21, 59, 59), false);
        night("night 22:00", QTime(22, 0), true);
        QTest::newRow("day 09:00") << opt(540) << opt(1020) << QTime(9, 0) << true;
        QTest::newRow("day 17:00") << opt(540) << opt(1020) << QTime(17, 0) << false;
        QTest::newRow("day 08:59") << opt(540) << opt(1020) << QTime(8, 59) << false;
        // Equal bounds mean no window at all, not a full day.
        QTest::newRow("empty window") << opt(600) << opt(600) << QTime(10, 0) << false;
        // A single bound makes no window. The start of 0 also shows that midnight by itself is not
        // mistaken for a complete setting.
        QTest::newRow("start only") << opt(0) << opt(-1) << QTime(10, 0) << false;
        QTest::newRow("end only") << opt(-1) << opt(1439) << QTime(10, 0) << false;
    }
    void dndWindow()
    {
        QFETCH(std::optional<int>, start);
        QFETCH(std::optional<int>, end);
        QFETCH(QTime, time);
        QFETCH(bool, inside);
        TestEnv env(true);
        auto &settings = env.container().get(notificationSettingsProvider);
        // Channel "m" gets its own level while "c" has none and so counts as "all". The two
        // together show that the window acts on differing levels alike.
        await(settings.setChannelLevel(QStringLiteral("m"), NotificationLevel::mentions));
        await(settings.setDnd(start, end));
        // The time is set after the window is stored, so inDnd() has to read the clock when it is
        // asked; a result worked out inside setDnd() would be wrong here.
        env.fakeClock->setWallTime(QDateTime(QDate(2026, 3, 1), time));

        QCOMPARE(settings.inDnd(), inside);
        // The window silences every level but leaves unread counting alone.
        QCOMPARE(settings.shouldNotify(QStringLiteral("c"), false, std::nullopt), !inside);
        QCOMPARE(settings.shouldNotify(QStringLiteral("m"), true, std::nullopt), !inside);
        QVERIFY(settings.countUnread(QStringLiteral("c"), false, std::nullopt));
        QVERIFY(settings.countUnread(QStringLiteral("m"), true, std::nullopt));
        // Turned down by the "mentions" level, not by the window, so the result is the same for
        // rows inside and outside it.
        QVERIFY(!settings.countUnread(QStringLiteral("m"), false, std::nullopt));
    }

    void dndFollowsTheClock()
    {
        TestEnv env(true);
        env.fakeClock->setWallTime(QDateTime(QDate(2026, 3, 1), QTime(21, 59)));
        auto &settings = env.container().get(notificationSettingsProvider);
        await(settings.setDnd(1320, 480));
        QVERIFY(!settings.inDnd());
        // One minute takes 21:59 to 22:00, the first minute inside. The ten hours that follow end
        // at 08:00, the first minute outside. No setter runs in between, so the answer follows the
        // clock alone.
        env.fakeClock->advance(60 * 1000);
        QVERIFY(settings.inDnd());
        env.fakeClock->advance(10 * 60 * 60 * 1000);
        QVERIFY(!settings.inDnd()); // 08:00 next morning
    }

    // ---- stored form and loading ----------------------------------------------
    void storedForm()
    {
        TestEnv env(true);
        auto &settings = env.container().get(notificationSettingsProvider);
        await(settings.setDnd(1320, 480));
        await(settings.setChannelLevel(QStringLiteral("c1"), NotificationLevel::none));
        // Comparing the raw text fixes the stored format, key order included. Empty maps are
        // written out too, and the second comparison shows that unset bounds are stored as null
        // and not left out.
        QCOMPARE(env.keychain->items.value(QStringLiteral("notification_settings")),
                 QStringLiteral(R"({"server":{},"channel":{"c1":"none"},"dndStart":1320,"dndEnd":480,)"
                                R"("sound":true,"vibration":true})"));
        await(settings.setDnd(std::nullopt, std::nullopt));
        await(settings.setSoundEnabled(false));
        QCOMPARE(env.keychain->items.value(QStringLiteral("notification_settings")),
                 QStringLiteral(R"({"server":{},"channel":{"c1":"none"},"dndStart":null,"dndEnd":null,)"
                                R"("sound":false,"vibration":true})"));
        // Passing no level removes the entry altogether; it does not store "all". The channel can
        // then follow its space again.
        await(settings.setChannelLevel(QStringLiteral("c1"), std::nullopt));
        QVERIFY(settings.state().channelLevel.isEmpty());
    }

    void loadsStoredSettings()
    {
        TestEnv env(true);
        // Has to be in place before the provider is fetched below, since that is when the store
        // reads it. The values are loose on purpose: a number as a level and a fractional minute.
        env.keychain->items[QStringLiteral("notification_settings")] = QStringLiteral(
            R"({"server":{"s1":"mentions"},"channel":{"c1":"none","c2":7},"dndStart":1320.9,"dndEnd":480,)"
            R"("sound":false,"vibration":false})");
        const NotificationSettings s = env.container().get(notificationSettingsProvider).state();
        QCOMPARE(s.serverLevel.value(QStringLiteral("s1")), QStringLiteral("mentions"));
        QCOMPARE(s.channelLevel.value(QStringLiteral("c1")), QStringLiteral("none"));
        // A level that is not text is turned into text and kept, so 7 becomes "7" and does not
        // spoil the other entries.
        QCOMPARE(s.channelLevel.value(QStringLiteral("c2")), QStringLiteral("7"));
        // The fraction is cut off, not rounded: 1320.9 gives 1320, where rounding would give 1321.
        QCOMPARE(s.dndStart, std::optional<int>(1320));
        QCOMPARE(s.dndEnd, std::optional<int>(480));
        QVERIFY(!s.soundEnabled);
        QVERIFY(!s.vibrationEnabled);
    }

    void unreadableSettingsStillMigrate_data()
    {
        // Each row fails in its own way: broken syntax, an array at the top, or a field of the
        // wrong type. Reading is all or nothing, so in the last row the well-formed entry for "x"
        // is dropped together with the bad switch.
        QTest::addColumn<QString>("stored");
        QTest::newRow("bad json") << "{\"server\":";
        QTest::newRow("not an object") << "[1,2]";
        QTest::newRow("server not an object") << R"({"server":["a"]})";
        QTest::newRow("window end not a number") << R"({"dndStart":"60"})";
        QTest::newRow("switch not a truth value") << R"({"channel":{"x":"all"},"sound":1})";
    }
    void unreadableSettingsStillMigrate()
    {
        QFETCH(QString, stored);
        TestEnv env(true);
        env.keychain->items[QStringLiteral("notification_settings")] = stored;
        // The older muted list must still be taken over when the settings cannot be read, so it is
        // present in each row.
        env.keychain->items[QStringLiteral("muted_channels")] = QStringLiteral("a");
        const NotificationSettings s = env.container().get(notificationSettingsProvider).state();

        // Default settings plus the one migrated channel. Anything kept from the unreadable text,
        // such as "x", would make the comparison fail.
        NotificationSettings expected;
        expected.channelLevel.insert(QStringLiteral("a"), NotificationLevel::none);
        QCOMPARE(s, expected);
        // The merged result must be stored as well as held in memory, because the old list is gone
        // afterwards and could not be merged a second time.
        QCOMPARE(NotificationSettings::fromJson(
                     storedObject(env.keychain->items.value(QStringLiteral("notification_settings")))),
                 expected);
        QCOMPARE(env.keychain->items.value(QStringLiteral("muted_channels")), QString());
    }

    void legacyMutingMigratesOnce()
    {
        TestEnv env(true);
        env.keychain->items[QStringLiteral("notification_settings")] = QStringLiteral(R"({"channel":{"b":"all"}})");
        // The empty piece between the commas is skipped, so two channels result and not three. "b"
        // already has a level of its own, and that level wins over the old muting.
        env.keychain->items[QStringLiteral("muted_channels")] = QStringLiteral("a,,b");
        {
            auto &settings = env.container().get(notificationSettingsProvider);
            QVERIFY(settings.loaded());
            QCOMPARE(settings.effectiveLevel(QStringLiteral("a"), std::nullopt), QStringLiteral("none"));
            QCOMPARE(settings.effectiveLevel(QStringLiteral("b"), std::nullopt), QStringLiteral("all"));
            QCOMPARE(settings.state().channelLevel.size(), 2);
            // The muted set holds the channels whose own level is "none", so "b" at "all" is left
            // out although the old list named it.
            QCOMPARE(env.container().get(mutedChannelsProvider).get(), QSet<QString>{QStringLiteral("a")});
        }
        QVERIFY(env.keychain->log.contains(QStringLiteral("write notification_settings")));
        QCOMPARE(env.keychain->items.value(QStringLiteral("muted_channels")), QString());

        // A second start finds nothing to merge and leaves the settings as stored.
        const QString storedBefore = env.keychain->items.value(QStringLiteral("notification_settings"));
        // Destroys the stores, so a reference fetched earlier must not be used again; the block
        // above keeps the first one out of reach. The next fetch loads from the same keychain.
        env.resetContainer();
        // Drops the write made by the first migration, so that the check below sees just what the
        // second start does.
        env.keychain->log.clear();
        auto &again = env.container().get(notificationSettingsProvider);
        QCOMPARE(again.state().channelLevel.size(), 2);
        QVERIFY(!env.keychain->log.contains(QStringLiteral("write notification_settings")));
        QCOMPARE(env.keychain->items.value(QStringLiteral("notification_settings")), storedBefore);
    }

    void mutedChannelsFollowTheSettings()
    {
        TestEnv env(true);
        auto &settings = env.container().get(notificationSettingsProvider);
        auto &muted = env.container().get(mutedChannelsProvider);
        int notified = 0;
        auto sub = muted.watch([&](const QSet<QString> &) { ++notified; });

        await(settings.setChannelLevel(QStringLiteral("a"), NotificationLevel::none));
        // A silenced space does not make its channels muted, and "mentions" on the next channel is
        // not muting either. Neither call changes the set, so neither is announced.
        await(settings.setServerLevel(QStringLiteral("s"), NotificationLevel::none));
        await(settings.setChannelLevel(QStringLiteral("b"), NotificationLevel::mentions));
        QCOMPARE(muted.get(), QSet<QString>{QStringLiteral("a")});
        await(settings.setChannelLevel(QStringLiteral("a"), std::nullopt));
        QVERIFY(muted.get().isEmpty());
        // Four settings changed but the set changed twice: "a" came in and "a" went out.
        QCOMPARE(notified, 2);
    }

    // ---- favourites, theme, text scale ---------------------------------------
    void favourites()
    {
        TestEnv env(true);
        env.keychain->items[QStringLiteral("favorite_channels")] = QStringLiteral(",b,");
        auto &favs = env.container().get(favoriteChannelsProvider);
        // The empty pieces around the commas are dropped on loading, so they do not become
        // channels without an id.
        QCOMPARE(favs.state(), QStringList{QStringLiteral("b")});

        await(favs.toggle(QStringLiteral("a")));
        // A new favourite goes to the end, so the list keeps the order of adding and is stored in
        // that order.
        QCOMPARE(favs.state(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(env.keychain->items.value(QStringLiteral("favorite_channels")), QStringLiteral("b,a"));

        env.keychain->log.clear();
        await(favs.toggle(QStringLiteral("c")));
        await(favs.toggle(QStringLiteral("c")));
        // Adding and removing "c" ends where it began, yet each toggle is stored. A store that
        // wrote only the final difference would fail here.
        QCOMPARE(env.keychain->log.count(QStringLiteral("write favorite_channels")), 2);
        QCOMPARE(env.keychain->items.value(QStringLiteral("favorite_channels")), QStringLiteral("b,a"));

        await(favs.toggle(QStringLiteral("b")));
        QCOMPARE(favs.state(), QStringList{QStringLiteral("a")});
    }

    void themeRestore_data()
    {
        // Just the exact lower-case words are recognised. Other text, empty text and a missing key
        // all end in Dark, which is also the starting mode.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << std::optional(QStringLiteral("light")) << ThemeMode::Light;
        QTest::newRow("system") << std::optional(QStringLiteral("system")) << ThemeMode::System;
        QTest::newRow("dark") << std::optional(QStringLiteral("dark")) << ThemeMode::Dark;
        QTest::newRow("other case") << std::optional(QStringLiteral("Light")) << ThemeMode::Dark;
        QTest::newRow("empty") << std::optional(QString()) << ThemeMode::Dark;
        QTest::newRow("missing") << std::optional<QString>() << ThemeMode::Dark;
    }
    void themeRestore()
    {
        QFETCH(std::optional<QString>, stored);
        TestEnv env(true);
        // With no value the key stays absent, which is a different case from a key with empty
        // text.
        if (stored)
            env.keychain->items[QStringLiteral("theme_mode")] = *stored;
        auto &theme = env.container().get(themeModeProvider);
        // Fetching the provider does not apply the stored mode; the change comes with restore().
        QCOMPARE(theme.state(), ThemeMode::Dark);
        QFETCH(ThemeMode, mode);
        await(theme.restore());
        QCOMPARE(theme.state(), mode);
    }

    void fontScaleRestore_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        // Starting from 2.0 keeps the outcomes apart: text that does not parse gives 1.0, a
        // missing key or a value that is not finite leaves 2.0, and finite numbers are held
        // between 0.5 and 3.0. So 40 gives 3.0 and -2 gives 0.5.
        QTest::addColumn<double>("expected"); // starting from 2.0
        QTest::newRow("decimal") << std::optional(QStringLiteral("1.15")) << 1.15;
        QTest::newRow("whole") << std::optional(QStringLiteral("1")) << 1.0;
        QTest::newRow("not a number") << std::optional(QStringLiteral("big")) << 1.0;
        QTest::newRow("empty") << std::optional(QString()) << 1.0;
        QTest::newRow("missing") << std::optional<QString>() << 2.0;
        QTest::newRow("nan") << std::optional(QStringLiteral("nan")) << 2.0;
        QTest::newRow("infinity") << std::optional(QStringLiteral("inf")) << 2.0;
        QTest::newRow("too large") << std::optional(QStringLiteral("40")) << 3.0;
        QTest::newRow("too small") << std::optional(QStringLiteral("0.1")) << 0.5;
        QTest::newRow("negative") << std::optional(QStringLiteral("-2")) << 0.5;
    }
    void fontScaleRestore()
    {
        QFETCH(std::optional<QString>, stored);
        TestEnv env(true);
        auto &scale = env.container().get(fontScaleProvider);
        QCOMPARE(scale.state(), 1.0);
        await(scale.setScale(2.0));
        // setScale() has just stored 2.0, so the key must be overwritten or removed here.
        // Otherwise the "missing" row would read its own 2.0 back and prove nothing.
        if (stored)
            env.keychain->items[QStringLiteral("font_scale")] = *stored;
        else
            env.keychain->items.remove(QStringLiteral("font_scale"));
        QFETCH(double, expected);
        await(scale.restore());
        QCOMPARE(scale.state(), expected);
    }

    void fontScaleText()
    {
        // Whole values keep one decimal, so 1 is stored as "1.0", and other values are written
        // without padding or rounding noise.
        QCOMPARE(FontScaleController::text(1.0), QStringLiteral("1.0"));
        QCOMPARE(FontScaleController::text(1.15), QStringLiteral("1.15"));
        QCOMPARE(FontScaleController::text(2), QStringLiteral("2.0"));
        QCOMPARE(FontScaleController::text(0.85), QStringLiteral("0.85"));

        // Set as given, without bounds; only a value that is no number is refused.
        TestEnv env(true);
        auto &scale = env.container().get(fontScaleProvider);
        await(scale.setScale(5.0));
        QCOMPARE(env.keychain->items.value(QStringLiteral("font_scale")), QStringLiteral("5.0"));
        // The refusal leaves the state and the stored text at 5.0. That 5.0 was accepted at all
        // shows that the range of 0.5 to 3.0 belongs to restore() and not to setting.
        await(scale.setScale(std::nan("")));
        QCOMPARE(scale.state(), 5.0);
        QCOMPARE(env.keychain->items.value(QStringLiteral("font_scale")), QStringLiteral("5.0"));
    }

    void settingsSurviveRestart()
    {
        TestEnv env(true);
        {
            auto &c = env.container();
            auto &settings = c.get(notificationSettingsProvider);
            await(settings.setChannelLevel(QStringLiteral("c1"), NotificationLevel::mentions));
            await(settings.setServerLevel(QStringLiteral("s1"), NotificationLevel::none));
            await(settings.setSoundEnabled(false));
            await(settings.setDnd(60, 120));
            // Added in reverse alphabetical order, so a list that came back sorted would be
            // noticed.
            await(c.get(favoriteChannelsProvider).toggle(QStringLiteral("f2")));
            await(c.get(favoriteChannelsProvider).toggle(QStringLiteral("f1")));
            await(c.get(themeModeProvider).setMode(ThemeMode::Light));
            await(c.get(fontScaleProvider).setScale(1.0));
        }
        QCOMPARE(env.keychain->items.value(QStringLiteral("theme_mode")), QStringLiteral("light"));
        // 1.0 is also the starting scale, yet setting it still writes it.
        QCOMPARE(env.keychain->items.value(QStringLiteral("font_scale")), QStringLiteral("1.0"));
        // A copy, because the store it comes from is destroyed by the reset below.
        const NotificationSettings before = env.container().get(notificationSettingsProvider).state();

        env.resetContainer();
        auto &c = env.container();
        QCOMPARE(c.get(notificationSettingsProvider).state(), before);
        // Shows that the snapshot holds the changed values; without these checks two default
        // states would compare equal and pass.
        QCOMPARE(before.dndStart, std::optional<int>(60));
        QVERIFY(!before.soundEnabled);
        QVERIFY(before.vibrationEnabled);
        QCOMPARE(c.get(favoriteChannelsProvider).state(), (QStringList{QStringLiteral("f2"), QStringLiteral("f1")}));
        await(c.get(themeModeProvider).restore());
        QCOMPARE(c.get(themeModeProvider).state(), ThemeMode::Light);
        await(c.get(fontScaleProvider).restore());
        QCOMPARE(c.get(fontScaleProvider).state(), 1.0);
    }

    // ---- changes made while the stored values are still being read ------------
    void writesRacingTheLoadAreKept()
    {
        TestEnv env(true);
        auto keychain = std::make_shared<GatedKeychain>();
        // Must happen before the first env.container() call, so that the stores are built on the
        // gated keychain. Its reads stay open until release(), which holds each store in the
        // loading phase.
        env.plugins.add<KeychainPlugin>(keychain);
        keychain->items[QStringLiteral("notification_settings")] =
            QStringLiteral(R"({"channel":{"x":"mentions"},"sound":false})");
        keychain->items[QStringLiteral("muted_channels")] = QStringLiteral("m");
        keychain->items[QStringLiteral("favorite_channels")] = QStringLiteral("a");
        keychain->items[QStringLiteral("theme_mode")] = QStringLiteral("system");

        auto &c = env.container();
        auto &settings = c.get(notificationSettingsProvider);
        auto &favs = c.get(favoriteChannelsProvider);
        auto &theme = c.get(themeModeProvider);
        QVERIFY(!settings.loaded());
        QVERIFY(!favs.loaded());
        // Started before setMode() below, so its late result "system" arrives after the user's
        // choice and must not replace it.
        auto restored = follow(theme.restore());

        // follow() starts the work and records its end in done and error. Awaiting here would not
        // finish, since release() comes further down in this same function.
        auto level = follow(settings.setChannelLevel(QStringLiteral("y"), NotificationLevel::none));
        auto dnd = follow(settings.setDnd(0, 60));
        auto fav = follow(favs.toggle(QStringLiteral("b")));
        auto mode = follow(theme.setMode(ThemeMode::Light));
        // The change shows at once, but nothing partial is stored meanwhile.
        QCOMPARE(settings.effectiveLevel(QStringLiteral("y"), std::nullopt), QStringLiteral("none"));
        QCOMPARE(favs.state(), QStringList{QStringLiteral("b")});
        QVERIFY(!keychain->log.contains(QStringLiteral("write notification_settings")));
        QVERIFY(!keychain->log.contains(QStringLiteral("write favorite_channels")));

        keychain->release();
        QVERIFY(waitUntil([&] { return level->done && dnd->done && fav->done && mode->done && restored->done; }));
        QVERIFY(!level->error && !dnd->error && !fav->error && !mode->error && !restored->error);

        // The merge by origin: "x" and the switched-off sound come from the stored settings, "y"
        // and the window from the calls made during loading, and "m" from the old muted list.
        NotificationSettings expected;
        expected.channelLevel = {{QStringLiteral("x"), QStringLiteral("mentions")},
                                 {QStringLiteral("y"), QStringLiteral("none")},
                                 {QStringLiteral("m"), QStringLiteral("none")}};
        // Zero is midnight and has to survive the merge as a set bound, not as a missing one.
        expected.dndStart = 0;
        expected.dndEnd = 60;
        expected.soundEnabled = false;
        QCOMPARE(settings.state(), expected);
        QCOMPARE(NotificationSettings::fromJson(
                     storedObject(keychain->items.value(QStringLiteral("notification_settings")))),
                 expected);
        // The stored list comes first and the channel added during loading is placed behind it.
        QCOMPARE(favs.state(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(keychain->items.value(QStringLiteral("favorite_channels")), QStringLiteral("a,b"));
        QCOMPARE(theme.state(), ThemeMode::Light);
        QCOMPARE(keychain->items.value(QStringLiteral("theme_mode")), QStringLiteral("light"));
    }

    void togglesBeforeTheLoadKeepWhatTheUserSaw()
    {
        TestEnv env(true);
        auto keychain = std::make_shared<GatedKeychain>();
        env.plugins.add<KeychainPlugin>(keychain);
        keychain->items[QStringLiteral("favorite_channels")] = QStringLiteral("a,b");
        auto &favs = env.container().get(favoriteChannelsProvider);
        // Before the stored list arrives every channel shows as no favourite:
        // tapping "a" and "c" adds them, tapping "d" twice leaves it out.
        auto taps = {follow(favs.toggle(QStringLiteral("a"))), follow(favs.toggle(QStringLiteral("c"))),
                     follow(favs.toggle(QStringLiteral("d"))), follow(favs.toggle(QStringLiteral("d")))};
        // "d" was added and removed again, so it is absent here although it was tapped.
        QCOMPARE(favs.state(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
        keychain->release();
        QVERIFY(waitUntil([&] { return std::all_of(taps.begin(), taps.end(), [](auto &t) { return t->done; }); }));
        // Replaying the taps as plain toggles on the stored "a,b" would remove "a". The merge
        // keeps the outcome of each tap instead: "a" stays, the untouched "b" comes back and "c"
        // is added.
        QCOMPARE(favs.state(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(keychain->items.value(QStringLiteral("favorite_channels")), QStringLiteral("a,b,c"));
    }
};

ZUNO_TEST_MAIN(TestSettingsStores)
#include "tst_settings_stores.moc"
