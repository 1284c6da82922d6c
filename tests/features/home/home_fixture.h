// A fake service with alice (signed in here), bob and carol; alice's space
// "花园" with two text channels and a voice channel, a second space "x-ray" of
// bob's, a direct conversation with bob; and a window to show the home in.
#pragma once

#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "route_scripts.h"
#include "test_images.h"
#include "windowed_fixture.h"
#include "signin_control.h"
#include "state/auth_controller.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <memory>

namespace zuno::test {

template<class T>
T *child(QWidget *w, const char *name)
{
    return w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// A PNG of one colour stored on the fake file server as an avatar.
inline fake::FakeFile storedAvatar(fake::FakeState &state, const QString &filename, QColor color, QSize size = {16, 16})
{
    const QByteArray png = pngOfColour(size, color, QImage::Format_ARGB32);
    const QString id = state.addFile(QStringLiteral("avatars"), filename, QStringLiteral("image/png"), png);
    return state.files.value(id);
}

struct HomeFixture : WindowedFixture {
    static inline const QString kPassword = QStringLiteral("pw-Secret-91");
    static inline const QString kEmail = QStringLiteral("alice@zuno.test");
    static inline const QString kPhone = QStringLiteral("13800001111");

    explicit HomeFixture(bool fakeClock = true) : WindowedFixture(fakeClock, {999, 700})
    {
        auto &s = state();
        alice = s.addUser(QStringLiteral("alice"), kPassword, kEmail, kPhone);
        bob = s.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("bob@zuno.test"));
        carol = s.addUser(QStringLiteral("carol"), QStringLiteral("carol-pw"), QStringLiteral("carol@zuno.test"));
        space = s.addServer(alice, QStringLiteral("花园"));
        general = s.addChannel(space, QStringLiteral("闲聊"), false, QStringLiteral("随便聊聊"));
        news = s.addChannel(space, QStringLiteral("公告"));
        voice = s.addChannel(space, QStringLiteral("语音"), true);
        s.addMember(space, bob);
        s.addMember(space, carol);
        other = s.addServer(bob, QStringLiteral("x-ray"));
        otherChannel = s.addChannel(other, QStringLiteral("大厅"));
        s.addMember(other, alice);
        dm = s.addDm(alice, bob);
        fake::signinControl(server).deliverEvents();
    }
    ~HomeFixture()
    {
        window.reset();
        // Requests still running (a wallet balance, pictures) end while the
        // service answers: one resumed after the environment has gone would
        // find its clock dead.
        if (auto client = c().get(stoatClientProvider).peek())
            waitUntil([&] { return client->http().inFlight() == 0; }, 5000);
    }

    FakeClock &clock() { return *env.fakeClock; }
    void advance(qint64 ms) { clock().advance(ms); }

    bool signIn() { return await(auth().login(server.namedHost(), kEmail, kPassword)) && connected(); }
    bool signInBySms()
    {
        state().smsCodes.insert(kPhone, QStringLiteral("123456"));
        return await(auth().loginByPhone(server.namedHost(), kPhone, QStringLiteral("123456"))) && connected();
    }

    QString alice, bob, carol, space, general, news, voice, other, otherChannel, dm;
};

} // namespace zuno::test
