// Feeds random JSON, as socket events, to the ready-snapshot patcher and builds
// the records and lookups of every snapshot it produces. The input is either
// {"ready": {...}, "self": id, "events": [...]} or, for anything else, one event
// or a list of events applied to a small built-in snapshot. Nothing may throw,
// crash or trip a sanitizer, and a few rules of the patcher must hold.
// Run with `scripts/fuzz.sh fuzz_ready_patch`.

#include "core/models/json_read.h"
#include "state/ready_patch.h"
#include "state/ready_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zuno;

namespace {

// The message goes out before the abort, so the crash output names the broken rule.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The snapshot that lone events act on; an event has to use these ids to hit an existing entry.
// Some values have the wrong type: the 5 among the categories of S1, and the text and the array
// that S2 has as channels and roles. D1 belongs to no space, and a member's id is a pair of server
// and user.
ReadyData builtIn()
{
    const QJsonObject ready{
        {"users", QJsonArray{QJsonObject{{"_id", "U1"}, {"username", "me"}},
                             QJsonObject{{"_id", "U2"}, {"username", "bob"}, {"status", QJsonObject{{"text", "hi"}}}}}},
        {"servers", QJsonArray{QJsonObject{{"_id", "S1"},
                                           {"owner", "U1"},
                                           {"channels", QJsonArray{"C1", "C2"}},
                                           {"categories", QJsonArray{QJsonObject{{"id", "K1"},
                                                                                 {"title", "t"},
                                                                                 {"channels", QJsonArray{"C1", "C2"}}},
                                                                     5}},
                                           {"roles", QJsonObject{{"R1", QJsonObject{{"name", "r"}, {"colour", "#FF0000"}}}}},
                                           {"default_permissions", 3145728}},
                               QJsonObject{{"_id", "S2"}, {"channels", "broken"}, {"roles", QJsonArray{}}}}},
        {"channels", QJsonArray{QJsonObject{{"_id", "C1"}, {"server", "S1"}, {"name", "a"}},
                                QJsonObject{{"_id", "C2"}, {"server", "S1"}, {"name", "b"}},
                                QJsonObject{{"_id", "D1"}, {"channel_type", "DirectMessage"}}}},
        {"members", QJsonArray{QJsonObject{{"_id", QJsonObject{{"server", "S1"}, {"user", "U1"}}}, {"roles", QJsonArray{"R1"}}},
                               QJsonObject{{"_id", QJsonObject{{"server", "S1"}, {"user", "U2"}}}, {"nickname", "b"}}}},
    };
    return ReadyData::fromJson(ready);
}

bool hasId(const QList<QJsonObject> &list, const QString &id)
{
    return snapshot_json::indexOfId(list, id) >= 0;
}

// Everything a screen would build from a snapshot.
void readAll(const ReadyData &ready)
{
    // The lookups take an optional snapshot, so the value is wrapped once for all of them.
    const std::optional<ReadyData> snapshot(ready);
    const UserMap users = usersOf(snapshot);
    const QList<StoatServer> servers = serversOf(snapshot);
    (void)channelsOf(snapshot);
    const MemberMap members = membersOf(snapshot);
    // The names and colours are asked for with the member's own ids, which may point to a user or
    // space the snapshot does not have.
    for (const auto &[key, member] : members) {
        (void)memberDisplayName(members, users, member.server(), member.user());
        (void)memberRoleColor(servers, members, member.server(), member.user());
    }
}

// Replaces ready only when the patcher returns a new snapshot, so later events build on the
// earlier ones and a skipped event leaves it as it was.
void apply(ReadyData &ready, const QJsonValue &value, const std::optional<QString> &self)
{
    if (!value.isObject())
        return;
    const QJsonObject event = value.toObject();
    const std::optional<ReadyData> next = patchReady(ready, event, self);
    // For a type outside the patcher's set, a result is an error. For a type inside it, no result
    // is allowed and simply ends the step.
    if (!isReadyPatchEvent(event)) {
        check(!next, "an event of another type changes nothing");
        return;
    }
    if (!next)
        return;
    const QString type = event.value(QLatin1String("type")).toString();
    const auto id = snapshot_json::idText(event.value(QLatin1String("id")));
    // The rule is tested on the new snapshot and only if the event carries a usable id. It fails
    // while an entry with that id is still found.
    if (type == QLatin1String("ServerDelete") && id)
        check(!hasId(next->servers, *id), "a deleted space is gone");
    if (type == QLatin1String("ChannelDelete") && id)
        check(!hasId(next->channels, *id), "a deleted channel is gone");
    // A created channel is the event itself, so its id is under "_id" and not "id" as in the
    // deletions.
    if (type == QLatin1String("ChannelCreate"))
        check(hasId(next->channels, jsonAsText(event.value(QLatin1String("_id")))), "a created channel is there");
    // Read after each change and not just at the end, so a bad snapshot is caught at the event
    // that made it.
    ready = *next;
    readAll(ready);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The bytes are not copied; the array is valid only while the fuzzer's buffer is, which lasts
    // for this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;

    // The built-in snapshot goes with "U1", its user "me", as self; both are replaced together
    // below.
    ReadyData ready = builtIn();
    std::optional<QString> self = QStringLiteral("U1");
    QJsonArray events;
    // Gives an empty object when the document is an array, so the test below is valid for either
    // form.
    const QJsonObject root = doc.object();
    // An object without an object under "ready" counts as one event: {"type": "ChannelDelete",
    // "id": "C1"} goes to the built-in snapshot.
    if (doc.isObject() && root.value(QLatin1String("ready")).isObject()) {
        ready = ReadyData::fromJson(root.value(QLatin1String("ready")).toObject());
        // May end up without a value, in which case the patcher runs with no known self.
        self = snapshot_json::idText(root.value(QLatin1String("self")));
        // A missing or wrongly typed list becomes an empty array, and then only the starting
        // snapshot is read.
        events = root.value(QLatin1String("events")).toArray();
    } else if (doc.isArray()) {
        events = doc.array();
    } else {
        events.append(root);
    }
    // Covers the starting snapshot, which no event has touched yet.
    readAll(ready);
    int budget = 64;
    for (const QJsonValue &event : std::as_const(events)) {
        // Lets 64 events through; the 65th takes the budget to -1. The limit bounds the time of
        // one input, as a patched snapshot has its lookups built anew.
        if (--budget < 0)
            break;
        apply(ready, event, self);
    }
    return 0;
}
