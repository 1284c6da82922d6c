// Alice signed in against the fake service, with a window to open sheets in.
//
// The world: alice owns a space whose members are bob (her friend, with a chain
// wallet), carol and dave (no relation); she blocked erin, and frank blocked
// her; ghost shares nothing with her, so the snapshot does not hold him.
// Relationship changes reach alice's socket as the chat server pushes them.
#pragma once

#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "route_scripts.h"
#include "state/auth_controller.h"
#include "state/friends_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "service_fixture.h"
#include "ws_control.h"

#include <QJsonObject>
#include <QTest>

#include <memory>

namespace zuno::test {

// A double click as a user makes it: press, release, the double-click press, release.
inline void doubleClick(QWidget *w)
{
    QTest::mousePress(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
    QTest::mouseDClick(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
}

struct ProfileFixture : ServiceFixture {
    static inline const QString kPassword = QStringLiteral("pw-Alice-77");
    static inline const QString kBobWallet = QStringLiteral("0x5a1b2c3d4e5f60718293a4b5c6d7e8f901234567");

    ProfileFixture()
    {
        auto &s = state();
        alice = s.addUser(QStringLiteral("alice"), kPassword, QStringLiteral("alice@zuno.test"));
        bob = s.addUser(QStringLiteral("bob"));
        carol = s.addUser(QStringLiteral("carol"));
        dave = s.addUser(QStringLiteral("dave"));
        erin = s.addUser(QStringLiteral("erin"));
        frank = s.addUser(QStringLiteral("frank"));
        ghost = s.addUser(QStringLiteral("ghost"));
        bobToken = s.addSession(bob, QStringLiteral("bob's phone"));
        s.setRelation(alice, bob, QStringLiteral("Friend"));
        s.setRelation(alice, erin, QStringLiteral("Blocked"));
        s.setRelation(frank, alice, QStringLiteral("Blocked"));
        const QString space = s.addServer(alice, QStringLiteral("花园"));
        s.addChannel(space, QStringLiteral("闲聊"));
        for (const QString &id : {bob, carol, dave})
            s.addMember(space, id);
        s.walletAddresses.insert(bob, kBobWallet);

        // Bob is online and busy, with a status text; dave has no discriminator.
        QJsonObject b = s.users.value(bob);
        b.insert(QStringLiteral("online"), true);
        b.insert(QStringLiteral("status"),
                 QJsonObject{{QStringLiteral("text"), QStringLiteral("在开会，稍后回复")},
                             {QStringLiteral("presence"), QStringLiteral("Busy")}});
        s.users.insert(bob, b);
        QJsonObject d = s.users.value(dave);
        d.remove(QStringLiteral("discriminator"));
        d.insert(QStringLiteral("status"), QJsonObject{{QStringLiteral("text"), QString()}});
        s.users.insert(dave, d);

        // The stores listen before the first event arrives.
        c().get(friendsProvider);
        host = std::make_unique<OverlayHost>(c());
        host->resize(900, 700);
    }
    ~ProfileFixture() { host.reset(); }

    FriendsMap friends() { return c().get(friendsProvider).state(); }

    bool signIn()
    {
        if (!await(c().get(authProvider).login(server.namedHost(), QStringLiteral("alice@zuno.test"), kPassword)))
            return false;
        if (!waitUntil([&] { return c().get(connectionStateProvider).peek() == WsStatus::connected; }, 10000))
            return false;
        return waitUntil([&] { return c().get(allUsersProvider).peek().contains(bob); }, 10000);
    }

    bool show()
    {
        host->show();
        return QTest::qWaitForWindowExposed(host.get());
    }

    QStringList snackTexts() const
    {
        QStringList out;
        for (const SnackRecord &r : host->snackBars().log())
            out << r.text;
        return out;
    }

    std::unique_ptr<OverlayHost> host;
    QString alice, bob, carol, dave, erin, frank, ghost, bobToken;
};

} // namespace zuno::test
