// A fake service with a space owned by alice, bob as a member and carol
// outside it; a window to show the administration pages in. `signIn` opens a
// real session (snapshot and socket); `useToken` only gives the REST client a
// token, so nothing reconnects and the test clock alone decides the waits.
#pragma once

#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "route_scripts.h"
#include "windowed_fixture.h"
#include "state/ready_views.h"

#include <QTest>

#include <memory>

namespace zuno::test {

struct AdminFixture : WindowedFixture {
    static inline const QString kAliceMail = QStringLiteral("alice@zuno.test");
    static inline const QString kBobMail = QStringLiteral("bob@zuno.test");
    static inline const QString kPassword = QStringLiteral("pw-Admin-7");

    explicit AdminFixture(bool fakeClock = false) : WindowedFixture(fakeClock, {1000, 760})
    {
        auto &s = state();
        alice = s.addUser(QStringLiteral("alice"), kPassword, kAliceMail, QStringLiteral("13800000001"));
        bob = s.addUser(QStringLiteral("bob"), kPassword, kBobMail, QStringLiteral("13800000002"));
        carol = s.addUser(QStringLiteral("carol"), kPassword, QStringLiteral("carol@zuno.test"),
                          QStringLiteral("13800000003"));
        space = s.addServer(alice, QStringLiteral("测试空间"));
        general = s.addChannel(space, QStringLiteral("综合"));
        lounge = s.addChannel(space, QStringLiteral("语音大厅"), true);
        s.addMember(space, bob);
    }
    ~AdminFixture()
    {
        window.reset();
        if (auth().state().session)
            await(auth().logout());
        env.resetContainer();
        drainEvents();
    }

    bool signIn(const QString &mail = kAliceMail)
    {
        return await(auth().login(server.namedHost(), mail, kPassword)) &&
               connected();
    }
    void useToken(const QString &userId)
    {
        c().get(stoatClientProvider).peek()->sessionToken = state().addSession(userId);
    }

    OverlayHost &host()
    {
        if (!window)
            show(new QWidget);
        return *window;
    }
    QList<fake::FakeRequest> requests(const QByteArray &method, const QString &prefix) const
    {
        QList<fake::FakeRequest> out;
        for (const fake::FakeRequest &r : server.requests())
            if (r.method == method && r.path.startsWith(prefix))
                out << r;
        return out;
    }

    QString alice, bob, carol, space, general, lounge;
};

} // namespace zuno::test
