// A fake service seeded with a small world, and a StoatClient signed in to it
// through the service's proxy (so the "admin." host is reachable too).
#pragma once

#include "core/api/stoat_client.h"
#include "fake_state.h"
#include "test_env.h"

#include <QHash>
#include <QString>

#include <memory>

namespace zuno::test {

// A fixture owns a whole world of its own: service, settings, seeded ids and client. Tests may
// change the state directly or through the client, and nothing carries over to the next fixture.
struct ApiFixture {
    explicit ApiFixture(bool fakeClock = false, StoatClientTimeouts timeouts = {}) : env(fakeClock)
    {
        // Listening comes first, because useServer() below points the settings at a running
        // service. A failure here ends the whole process, since no later check would mean
        // anything.
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server, true);
        seed();
        client = std::make_unique<StoatClient>(InstanceConfig(env.settings.defaultHost), env.settings, env.clock(),
                                               timeouts);
        // The token is read out of ids, so seed() has to run before this. Setting it directly
        // signs the client in without sending a sign-in request.
        client->sessionToken = ids.value(QStringLiteral("token"));
        // The callback keeps this, so the fixture must stay at its address for as long as the
        // client lives.
        client->onUnauthorized = [this] { ++unauthorized; };
    }

    fake::FakeState &state() { return server.ext<fake::FakeState>(); }
    // An unknown name gives an empty string and no error, so a misspelt name shows up only in the
    // check that uses the id.
    QString id(const char *name) const { return ids.value(QLatin1String(name)); }

    // Replaces every "{name}" by the seeded id of that name.
    QString fill(QString text) const
    {
        // The hash has no fixed order, but the braces belong to the search text, so "{role}"
        // cannot match inside "{role2}". A placeholder whose name is not in ids stays in the text
        // as it is.
        for (auto it = ids.begin(); it != ids.end(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
        return text;
    }
    QByteArray fill(const QByteArray &text) const { return fill(QString::fromUtf8(text)).toUtf8(); }

    // Builds the world top down, since later entries refer to the ids returned by earlier ones.
    // Ids that tests need are stored under a short name with put().
    void seed()
    {
        auto &s = state();
        auto put = [this](const char *name, const QString &value) { ids.insert(QLatin1String(name), value); };
        const QString me = s.addUser(QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("me@zuno.test"),
                                     QStringLiteral("13900000000"));
        const QString bob = s.addUser(QStringLiteral("bob"), QStringLiteral("pw"), {}, QStringLiteral("13900000001"));
        const QString carol = s.addUser(QStringLiteral("carol"));
        const QString dave = s.addUser(QStringLiteral("dave"));
        const QString eve = s.addUser(QStringLiteral("eve"));
        put("me", me);
        put("bob", bob);
        put("carol", carol);
        put("dave", dave);
        put("eve", eve);
        put("token", s.addSession(me));
        s.setRelation(me, bob, QStringLiteral("Friend"));
        // This relation is set from carol's side: her request is outgoing, so "me" sees her as
        // "Incoming". With bob and eve that makes three relations for "me".
        s.setRelation(carol, me, QStringLiteral("Outgoing"));
        s.setRelation(me, eve, QStringLiteral("Blocked"));

        const QString server = s.addServer(me, QStringLiteral("home"));
        const QString text = s.addChannel(server, QStringLiteral("general"));
        const QString voice = s.addChannel(server, QStringLiteral("lobby"), true);
        s.addCategory(server, QStringLiteral("chat"), {text, voice});
        const QString role = s.addRole(server, QStringLiteral("mod"), fake::perm::bit(fake::perm::KickMembers), 1);
        const QString role2 = s.addRole(server, QStringLiteral("member"), 0, 2);
        // Bob holds only role2, which grants no permissions (0). Tests rely on this when they sign
        // in as him to see administration refused.
        s.addMember(server, bob, {role2});
        s.addMember(server, dave);
        s.bans[server].insert(eve, QJsonObject{{"_id", QJsonObject{{"server", server}, {"user", eve}}},
                                               {"reason", QStringLiteral("spam")}});
        s.headerLinks.insert(server, QStringLiteral("  https://zuno.test/h  "));
        put("server", server);
        put("text", text);
        put("voice", voice);
        put("role", role);
        put("role2", role2);

        // "me" joins this space without owning it, while the space of carol further down has no
        // membership for "me" at all. The three spaces so cover owner, plain member and outsider.
        const QString other = s.addServer(bob, QStringLiteral("bob's"));
        s.addChannel(other, QStringLiteral("talk"));
        s.addMember(other, me);
        put("other", other);
        const QString foreign = s.addServer(carol, QStringLiteral("carol's"));
        const QString foreignText = s.addChannel(foreign, QStringLiteral("hall"));
        s.invites.insert(QStringLiteral("JOINME1"),
                         QJsonObject{{"type", "Server"}, {"_id", "JOINME1"}, {"server", foreign}, {"creator", carol},
                                     {"channel", foreignText}});
        s.invites.insert(QStringLiteral("INV1"), QJsonObject{{"type", "Server"}, {"_id", "INV1"}, {"server", server},
                                                             {"creator", me}, {"channel", text}});
        put("foreign", foreign);

        // The order of these calls is the order of the history: m1 is the oldest and m3 the
        // newest. Paging tests count on exactly three seeded messages.
        const QString m1 = s.addMessage(text, bob, QStringLiteral("hello world"));
        const QString m2 = s.addMessage(text, me, QStringLiteral("mine"), QJsonObject{{"pinned", true}});
        const QString m3 = s.addMessage(text, bob, QStringLiteral("third hello"));
        put("m1", m1);
        put("m2", m2);
        put("m3", m3);
        put("dm", s.addDm(me, bob));

        put("avatarFile", s.addFile(QStringLiteral("avatars"), QStringLiteral("a.png"), QStringLiteral("image/png"), "A"));
        put("iconFile", s.addFile(QStringLiteral("icons"), QStringLiteral("i.png"), QStringLiteral("image/png"), "I"));
        put("bannerFile", s.addFile(QStringLiteral("banners"), QStringLiteral("b.png"), QStringLiteral("image/png"), "B"));
        put("attachFile",
            s.addFile(QStringLiteral("attachments"), QStringLiteral("f.txt"), QStringLiteral("text/plain"), "F"));

        s.addAudit(server, me, QJsonObject{{"type", "ChannelCreate"}, {"name", "general"}}, text);
        // The id is taken from the last log entry, so this has to follow addAudit() directly,
        // before anything else can append to the log.
        put("audit", s.auditLogs[server].last().value("_id").toString());

        s.smsCodes.insert(QStringLiteral("13900000000"), QStringLiteral("123456"));
        fake::QrTicket ticket;
        ticket.ticket = QStringLiteral("TICKET1");
        s.qrTickets.insert(ticket.ticket, ticket);
        // The token must be stored before the next line, where bob's scan looks it up by its text.
        s.f2fTokens.insert(QStringLiteral("TOK1"), fake::F2fToken{QStringLiteral("TOK1"), me, true});
        put("f2f", s.f2fScan(QStringLiteral("TOK1"), bob, 31.2, 121.5));
        s.walletAddresses.insert(me, QStringLiteral("0xabc"));
        s.voiceUids.insert(42, bob);
    }

    // Members are destroyed from the last to the first, so the client goes before the settings and
    // clock it was given, and the service goes last.
    fake::FakeServer server;
    TestEnv env;
    QHash<QString, QString> ids;
    std::unique_ptr<StoatClient> client;
    int unauthorized = 0;
};

} // namespace zuno::test
