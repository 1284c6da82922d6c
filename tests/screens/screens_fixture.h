// The demo service's world for pictures: its data seeded at a fixed instant,
// its ids and codes from a seeded generator, the client's clock stopped at the
// same instant, the demo user signed in, and a window of a fixed size. Two runs
// draw the same pixels.
#pragma once

#include "core/widgets/theme.h"
#include "fake_state.h"
#include "features/home/home_page.h"
#include "screen_check.h"
#include "signin_control.h"
#include "state/font_scale_controller.h"
#include "state/session_providers.h"
#include "test_images.h"
#include "windowed_fixture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QJsonObject>
#include <QTest>

namespace zuno::test {

inline constexpr QSize kDesktopSize{1200, 800};
inline constexpr QSize kPhoneSize{420, 860};
// Long enough for a loaded machine running several of these at once.
inline constexpr int kScreenWait = 30000;

struct ScreensFixture : WindowedFixture {
    static constexpr quint32 kSeed = 20261216;
    static inline const QString kHost = QStringLiteral("zuno.test");

    // `prepare` registers plug-ins or changes settings before the state is built.
    ScreensFixture(QSize size, bool dark, const std::function<void(TestEnv &)> &prepare = {})
        : WindowedFixture(true, size)
    {
        // No pointer over any control: it rests in the screen's far corner,
        // outside every window drawn here.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        // The service by its name alone: its proxy tunnels any port to itself,
        // and the host a screen shows must not carry the port of this run.
        env.settings.defaultHost = kHost;
        if (prepare)
            prepare(env);
        // Shortly after midnight, so the last messages of a channel cross a day.
        clock().setWallTime(QDateTime(QDate(2026, 12, 16), QTime(0, 25)));
        fake::setDeterministic([clock = env.fakeClock.get()] { return clock->nowMs(); }, kSeed);
        me = fake::seedDemo(state(), env.clock().nowMs());
        fake::signinControl(server).deliverEvents();
        ws().setTrackPresence(true); // as the demo service: the signed-in user shows online
        c().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    }
    ~ScreensFixture()
    {
        window.reset();
        if (auto client = c().get(stoatClientProvider).peek())
            waitUntil([&] { return client->http().inFlight() == 0; }, 5000);
        fake::clearDeterministic();
    }

    FakeClock &clock() { return *env.fakeClock; }
    void advance(qint64 ms) { clock().advance(ms); }

    bool signIn()
    {
        return await(auth().login(kHost, QStringLiteral("demo@zuno.test"), QStringLiteral("password"))) &&
               waitUntil([&] { return c().get(connectionStateProvider).peek() == WsStatus::connected; }, kScreenWait);
    }

    // The id of the first row of `table` whose `key` is `value`.
    static QString idOf(const fake::JsonTable &table, const QString &key, const QString &value)
    {
        for (const QString &id : table.ids())
            if (table.value(id).value(key).toString() == value)
                return id;
        qFatal("no row with %s = %s", qPrintable(key), qPrintable(value));
        return {};
    }
    QString user(const QString &name) { return idOf(state().users, QStringLiteral("username"), name); }
    QString space(const QString &name) { return idOf(state().servers, QStringLiteral("name"), name); }
    QString channel(const QString &name) { return idOf(state().channels, QStringLiteral("name"), name); }

    // Adds to the demo's "综合" the rows a channel can show: bold and code
    // markup, a reply quote, a link with its preview card, a picture grid and a
    // file card, around the day's change; returns the channel.
    QString seedChannelShowcase()
    {
        auto &s = state();
        const QString general = channel(QStringLiteral("综合"));
        const qint64 now = env.clock().nowMs();
        const qint64 minute = 60 * 1000;
        const QString release = s.addMessage(general, user(QStringLiteral("Alice")),
                                             QStringLiteral("**新版本**已经发布，安装包在 `release/2.3` 目录"), {},
                                             now - 24 * minute);
        s.addMessage(general, user(QStringLiteral("小博")), QStringLiteral("太好了，今晚就更新"),
                     QJsonObject{{QStringLiteral("replies"), QJsonArray{release}}}, now - 20 * minute);
        const QString link = QStringLiteral("https://zuno.test/app/news");
        s.embeds.insert(link, QJsonObject{{QStringLiteral("type"), QStringLiteral("Website")},
                                          {QStringLiteral("url"), link},
                                          {QStringLiteral("title"), QStringLiteral("ZUNO云栖 2.3 更新说明")},
                                          {QStringLiteral("description"), QStringLiteral("语音房、钱包与小程序中心全面升级")},
                                          {QStringLiteral("site_name"), QStringLiteral("zuno.test")},
                                          {QStringLiteral("colour"), QStringLiteral("#4F7BFF")}});
        s.addMessage(general, user(QStringLiteral("大卫")), QStringLiteral("更新说明在这里 ") + link, {},
                     now - 17 * minute);
        const auto file = [&](const QString &name, const QString &type, const QByteArray &bytes) {
            return s.files.value(s.addFile(QStringLiteral("attachments"), name, type, bytes)).toJson();
        };
        s.addMessage(general, user(QStringLiteral("Carol")), {},
                     QJsonObject{{QStringLiteral("attachments"),
                                  QJsonArray{file(QStringLiteral("晚霞.png"), QStringLiteral("image/png"),
                                                  pngOfColour({640, 300}, QColor(0xF2, 0x8C, 0x38))),
                                             file(QStringLiteral("湖边.png"), QStringLiteral("image/png"),
                                                  pngOfColour({640, 300}, QColor(0x3A, 0x7B, 0xD5)))}}},
                     now - 12 * minute);
        s.addMessage(general, me, QStringLiteral("会议纪要发一下"),
                     QJsonObject{{QStringLiteral("attachments"),
                                  QJsonArray{file(QStringLiteral("会议纪要.pdf"), QStringLiteral("application/pdf"),
                                                  QByteArray(48 * 1024, 'p'))}}},
                     now - 5 * minute);
        return general;
    }

    void setFontScale(double scale)
    {
        c().get(themeProvider).setTextScale(scale);
        await(c().get(fontScaleProvider).setScale(scale));
    }

    // Waits until the service has had no new request for a while (pictures,
    // previews, member lists), then moves the animations on by `ms`: those
    // that end reach their resting frame, those that repeat a fixed phase.
    void settle(int ms = 2000)
    {
        qsizetype seen = -1;
        int quiet = 0;
        for (int round = 0; round < 60 && quiet < 3; ++round) {
            QTest::qWait(100);
            const qsizetype now = server.requests().size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        animate(ms);
    }
    // Moves the animations on by `ms` without waiting for the service.
    static void animate(int ms)
    {
        if (SteppedAnimations::instance)
            SteppedAnimations::instance->step(ms);
        drainEvents();
    }

    // The home signed in as the demo user, shown at `size`; null when sign-in
    // or the home did not come.
    HomePage *home(QSize size)
    {
        if (!signIn())
            return nullptr;
        auto *page = new HomePage(c());
        show(page, size);
        if (!waitUntil([&] { return !page->waiting(); }, kScreenWait))
            return nullptr;
        return page;
    }

    // The desktop home on the demo's own space with `channel` open; null when
    // sign-in or the desktop layout did not come.
    HomePage *desktopHome(const QString &channel)
    {
        if (!signIn())
            return nullptr;
        auto *home = new HomePage(c());
        show(home);
        if (!waitUntil([&] { return !home->waiting() && home->desktop(); }, kScreenWait))
            return nullptr;
        c().get(selectedServerIdProvider).set(space(QStringLiteral("ZUNO 社区")));
        c().get(selectedChannelIdProvider).set(channel);
        return home;
    }

    QString me;
};

} // namespace zuno::test
