// The large account the benchmarks share: a "Ready" of 100 spaces (20 channels
// each, two categories, five coloured roles), 2,000 channels, 20,000 users (a
// third with avatars, every 50th a friend of the first) and 50,000 members (500
// a space, the first user in every space). The first user is the signed-in one.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace bench {

// Builds the account from loop counters alone, with no randomness, so each call gives an equal
// object and runs can be compared. Users come first, then each space with its channels, categories
// and roles, then the memberships. The parts refer to each other only through ids that are
// recomputed from the same numbers, so an id formula changed in one loop must be changed in the
// others too.
constexpr int kSpaces = 100;
constexpr int kChannelsPerSpace = 20;
constexpr int kUsers = 20000;
constexpr int kMembers = 50000;

// Five fixed characters and 21 zero-padded decimal digits make 26 characters, so ids sort as text
// in the order of their numbers. Callers keep the kinds apart by range: users from 0, spaces from
// 1000000, channels from 2000000, roles from 5000000.
inline QString ulid(qint64 n)
{
    return QStringLiteral("01HZX%1").arg(n, 21, 10, QLatin1Char('0'));
}

inline QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The "Ready" frame as an object.
inline QJsonObject generatedReady()
{
    QJsonArray users, servers, channels, members;
    for (int n = 0; n < kUsers; ++n) {
        // Only the last four digits go into the discriminator, so users 3 and 10003 share "0003"
        // and differ by username and id.
        QJsonObject u{{"_id", ulid(n)},
                      {"username", QStringLiteral("user_%1").arg(n)},
                      {"discriminator", QStringLiteral("%1").arg(n % 10000, 4, 10, QLatin1Char('0'))},
                      {"display_name", QStringLiteral("用户 %1").arg(n)},
                      {"status", QJsonObject{{"text", QStringLiteral("今天也要加油")}, {"presence", "Online"}}},
                      {"relationship", n == 0 ? "User" : n % 50 == 0 ? "Friend" : "None"},
                      {"online", n % 2 == 0}};
        if (n % 3 == 0)
            u.insert("avatar", QJsonObject{{"_id", ulid(9000000 + n)},
                                          {"tag", "avatars"},
                                          {"filename", "a.png"},
                                          {"content_type", "image/png"},
                                          {"size", 1024}});
        if (n == 0) {
            QJsonArray relations;
            // Starts at 50, not 0, so that the signed-in user has no relation to itself.
            for (int f = 50; f < kUsers; f += 50)
                relations.append(QJsonObject{{"_id", ulid(f)}, {"status", f % 500 == 0 ? "Blocked" : "Friend"}});
            u.insert("relations", relations);
        }
        users.append(u);
    }
    for (int s = 0; s < kSpaces; ++s) {
        const QString sid = ulid(1000000 + s);
        QJsonArray ids, first, second;
        for (int c = 0; c < kChannelsPerSpace; ++c) {
            // Each space has a block of 100 ids: space 3, channel 7 is 2000307. More than 100
            // channels a space would run into the next block.
            const QString cid = ulid(2000000 + s * 100 + c);
            ids.append(cid);
            (c < kChannelsPerSpace / 2 ? first : second).append(cid);
            QJsonObject ch{{"channel_type", c == kChannelsPerSpace - 1 ? "VoiceChannel" : "TextChannel"},
                           {"_id", cid},
                           {"server", sid},
                           {"name", QStringLiteral("频道 %1").arg(c)},
                           {"description", QStringLiteral("一个频道的介绍文字")},
                           {"last_message_id", ulid(3000000 + s * 100 + c)}};
            // Channels 0, 5, 10 and 15 carry an override for the space's first role, whose id must
            // match the one made in the role loop below.
            if (c % 5 == 0)
                ch.insert("role_permissions", QJsonObject{{ulid(5000000 + s * 10), QJsonObject{{"a", 8388608}, {"d", 0}}}});
            channels.append(ch);
        }
        QJsonObject roles;
        for (int r = 0; r < 5; ++r)
            roles.insert(ulid(5000000 + s * 10 + r), QJsonObject{{"name", QStringLiteral("角色 %1").arg(r)},
                                                                 {"permissions", QJsonObject{{"a", 8191}, {"d", 0}}},
                                                                 {"colour", "#FF8800"},
                                                                 {"hoist", true},
                                                                 {"rank", r}});
        servers.append(QJsonObject{
            {"_id", sid},
            {"owner", ulid((s * 37) % kUsers)},
            {"name", QStringLiteral("空间 %1").arg(s)},
            {"description", QStringLiteral("一个空间")},
            {"channels", ids},
            {"categories", QJsonArray{QJsonObject{{"id", ulid(4000000 + s * 2)}, {"title", "文字"}, {"channels", first}},
                                      QJsonObject{{"id", ulid(4000001 + s * 2)}, {"title", "更多"}, {"channels", second}}}},
            {"roles", roles},
            {"default_permissions", 7340032},
        });
    }
    // 500 memberships a space; the signed-in user is a member of every space.
    const int perSpace = kMembers / kSpaces;
    for (int s = 0; s < kSpaces; ++s) {
        for (int k = 0; k < perSpace; ++k) {
            // The stride 41 shares no factor with 20000, so the users picked for k from 1 up
            // differ from each other within a space. Space 2, k 3 gives 346 + 123 = user 469.
            const int user = k == 0 ? 0 : (s * 173 + k * 41) % kUsers;
            QJsonObject m{{"_id", QJsonObject{{"server", ulid(1000000 + s)}, {"user", ulid(user)}}},
                          {"joined_at", "2026-01-02T03:04:05.000Z"},
                          {"roles", k % 7 == 0 ? QJsonArray{ulid(5000000 + s * 10 + k % 5)} : QJsonArray{}}};
            // Zero passes this test and the role test above, so the signed-in user has a nickname
            // and the first role in every space.
            if (k % 11 == 0)
                m.insert("nickname", QStringLiteral("昵称 %1").arg(k));
            members.append(m);
        }
    }
    const QJsonObject ready{{"type", "Ready"},       {"users", users},     {"servers", servers},
                            {"channels", channels}, {"members", members}, {"emojis", QJsonArray{}}};
    return ready;
}

// Must stay the id of user 0, the one whose relationship is "User" and who holds the relations
// list.
inline QString generatedSelfId()
{
    return ulid(0);
}

} // namespace bench
