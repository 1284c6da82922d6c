// A fake service with alice (signed in here), bob and carol in alice's space with
// two channels and a direct conversation, the socket delivering events, and a
// window to show chat views and pages in.
#pragma once

#include "chat_test_util.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "route_scripts.h"
#include "windowed_fixture.h"
#include "signin_control.h"
#include "state/auth_controller.h"
#include "state/ready_views.h"

#include <QTest>

#include <memory>

namespace zuno::test {

// The constructor fills the service but signs nobody in. A test that needs the session calls
// signIn() itself, and can add more state before that.
struct ChatFixture : WindowedFixture {
    static inline const QString kPassword = QStringLiteral("pw-Secret-91");
    static inline const QString kEmail = QStringLiteral("alice@zuno.test");

    explicit ChatFixture(bool fakeClock = true) : WindowedFixture(fakeClock, {1000, 700})
    {
        auto &s = state();
        alice = s.addUser(QStringLiteral("alice"), kPassword, kEmail);
        bob = s.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("bob@zuno.test"));
        carol = s.addUser(QStringLiteral("carol"), QStringLiteral("carol-pw"), QStringLiteral("carol@zuno.test"));
        space = s.addServer(alice, QStringLiteral("花园"));
        general = s.addChannel(space, QStringLiteral("闲聊"), false, QStringLiteral("随便聊聊"));
        news = s.addChannel(space, QStringLiteral("公告"));
        s.addMember(space, bob);
        s.addMember(space, carol);
        dm = s.addDm(alice, bob);
        bobToken = s.addSession(bob, QStringLiteral("bob's phone"));
        // Switched on last, when the users, channels, conversation and bob's session are already
        // in place.
        fake::signinControl(server).deliverEvents();
    }
    // Runs before the base class and its members are destroyed, so the views in the window go
    // while the container and the service they use still exist.
    ~ChatFixture() { window.reset(); }

    // Dereferences env.fakeClock, so this and advance() are meant for a fixture built with
    // fakeClock true.
    FakeClock &clock() { return *env.fakeClock; }
    void advance(qint64 ms) { clock().advance(ms); }

    bool signIn()
    {
        // The socket is waited for only when the login succeeded; a failed login returns false
        // without that wait.
        return await(auth().login(server.namedHost(), kEmail, kPassword)) &&
               connected();
    }

    // `n` messages in `channel` by `author`, one a minute from `startMs`; ids oldest first.
    QStringList seed(const QString &channel, int n, const QString &author = {}, qint64 startMs = 0)
    {
        // A startMs of 0 selects a start in the recent past by the machine's clock. With n = 3 it
        // lies 8 minutes back and the messages are 8, 7 and 6 minutes old, so none is in the
        // future.
        const qint64 start = startMs ? startMs : QDateTime::currentMSecsSinceEpoch() - qint64(n + 5) * 60000;
        QStringList ids;
        for (int i = 0; i < n; ++i)
            ids << state().addMessage(channel, author.isEmpty() ? bob : author, QStringLiteral("消息 %1").arg(i), {},
                                      start + qint64(i) * 60000);
        return ids;
    }

    StoatChannel channel(const QString &id)
    {
        // Prefers the client's own copy, read without subscribing. Before that copy exists, the
        // channel is built from the JSON the service holds for alice.
        if (const StoatChannel *ch = c().get(channelsProvider).peek().find(id))
            return *ch;
        return StoatChannel::fromJson(state().channelFor(alice, id));
    }

    int pageRequests(const QString &channel) const
    {
        // Counts requests for this channel's message list, so a test can tell whether scrolling or
        // reopening fetched again.
        return server.count("GET", QStringLiteral("/api/channels/") + channel + QStringLiteral("/messages"));
    }
    // The same requests as pageRequests() counts, returned whole for checks on their contents.
    QList<fake::FakeRequest> pages(const QString &channel) const
    {
        return server.requestsTo("GET", QStringLiteral("/api/channels/") + channel + QStringLiteral("/messages"));
    }

    // Ids given out by the fake service in the constructor. bobToken belongs to a session of
    // bob's, for acting as him from outside this client.
    QString alice, bob, carol, space, general, news, dm, bobToken;
};

} // namespace zuno::test
