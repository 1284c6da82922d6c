// A fake service with two accounts in a space, an environment on the test
// clock pointing at it, and a window (overlay host) to show pages in.
#pragma once

#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "fake_state.h"
#include "route_scripts.h"
#include "signin_control.h"
#include "state/auth_controller.h"
#include "windowed_fixture.h"
#include "ws_control.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace zuno::test {

// Empty when the icon is drawn, and drawn in `color` alone (a colour emoji
// ignores the colour it is given); else what is wrong with it.
inline QString iconDrawnIn(const QIcon &icon, const QColor &color)
{
    const QImage image = icon.pixmap(QSize(18, 18), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            // Faint edge pixels lose their colour's precision to the alpha.
            if (px.alpha() < 96)
                continue;
            ++drawn;
            if (qAbs(px.red() - color.red()) > 6 || qAbs(px.green() - color.green()) > 6
                || qAbs(px.blue() - color.blue()) > 6)
                return QStringLiteral("a pixel in %1, not %2").arg(px.name(), color.name());
        }
    return drawn >= 10 ? QString() : QStringLiteral("nothing drawn");
}

// The icon of a field's action (0: the first added).
inline QIcon fieldIcon(QLineEdit *field, int index = 0)
{
    const auto actions = field ? field->actions() : QList<QAction *>();
    return index < actions.size() ? actions.at(index)->icon() : QIcon();
}

struct SigninFixture : WindowedFixture {
    static inline const QString kPassword = QStringLiteral("pw-Secret-91");
    static inline const QString kPhone = QStringLiteral("13800001111");
    static inline const QString kEmail = QStringLiteral("alice@zuno.test");

    explicit SigninFixture(bool fakeClock = true) : WindowedFixture(fakeClock, {1100, 800})
    {
        auto &s = state();
        alice = s.addUser(QStringLiteral("alice"), kPassword, kEmail, kPhone);
        bob = s.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("bob@zuno.test"));
        carol = s.addUser(QStringLiteral("carol"), QStringLiteral("carol-pw"), QStringLiteral("carol@zuno.test"));
        s.setRelation(alice, bob, QStringLiteral("Friend"));
        space = s.addServer(alice, QStringLiteral("花园"));
        general = s.addChannel(space, QStringLiteral("闲聊"));
        news = s.addChannel(space, QStringLiteral("公告"));
        s.addMember(space, bob);
        s.addMember(space, carol);
        dm = s.addDm(alice, bob);
        // Somebody else holds a session, so the socket checks tokens against the state.
        s.addSession(bob, QStringLiteral("bob's phone"));
        signin().deliverEvents();
    }
    ~SigninFixture()
    {
        window.reset();
    }

    fake::SigninControl &signin() { return fake::signinControl(server); }
    FakeClock &clock() { return *env.fakeClock; }
    void advance(qint64 ms) { clock().advance(ms); }

    bool signInByPassword()
    {
        return await(auth().login(server.namedHost(), kEmail, kPassword)) &&
               connected();
    }

    QString alice, bob, carol, space, general, news, dm;
};

} // namespace zuno::test
