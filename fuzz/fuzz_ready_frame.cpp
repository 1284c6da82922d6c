// Differential target of the "Ready" frame parsed in parts: whatever the parts
// take, Qt's parse of the whole document must take too and give the same frame
// and snapshot, with or without the records made on the way; those records must
// be the ones the plain build makes from the whole parse, entry for entry, and
// the views prepared from either must be equal. Refusing a frame the whole
// parse takes is allowed (the caller then parses it whole); any other
// difference aborts.
#include "fuzz_check.h"
#include "core/ws/ready_frame.h"
#include "state/ready_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace zuno;

namespace {

// The records of each entry, an entry that refuses its JSON left out, as the
// state layer builds them from a snapshot.
template<class R>
QList<R> plainRecords(const JsonObjectList &list)
{
    QList<R> out;
    for (const QJsonObject &o : list) {
        try {
            out.append(R::fromJson(o));
        } catch (const std::exception &) {
        }
    }
    return out;
}

template<class R>
QList<R> flat(const QList<QList<R>> &parts)
{
    QList<R> out;
    for (const QList<R> &part : parts)
        out.append(part);
    return out;
}

void checkFrame(const ReadyFrame &parts, const QJsonObject &whole, const ReadyData &expected)
{
    // The parts leave the lists of users and members to the snapshot alone.
    QJsonObject frame = whole;
    for (const char *key : {"users", "members"})
        if (frame.value(QLatin1String(key)).isArray())
            frame.remove(QLatin1String(key));
    check(parts.frame == frame, "frame");
    check(parts.ready == expected, "snapshot");
    check(parts.ready.users.size() == expected.users.size() && parts.ready.members.size() == expected.members.size(),
          "entry counts");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<ReadyFrame> plain = parseReadyFrame(bytes, false);
    const std::optional<ReadyFrame> withRecords = parseReadyFrame(bytes, true);
    check(plain.has_value() == withRecords.has_value(), "making records changes whether the frame is taken");
    if (!plain)
        return 0;

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    check(error.error == QJsonParseError::NoError && doc.isObject(), "taken in parts, refused whole");
    const QJsonObject whole = doc.object();
    check(whole.value(QLatin1String("type")) == QLatin1String("Ready"), "taken in parts, not a Ready whole");

    const ReadyData expected = ReadyData::fromJson(whole);
    checkFrame(*plain, whole, expected);
    checkFrame(*withRecords, whole, expected);
    check(!plain->ready.entryRecords, "records made unasked");
    check(bool(withRecords->ready.entryRecords), "records asked for, none made");

    const ReadyEntryRecords &made = *withRecords->ready.entryRecords;
    check(flat(made.users) == plainRecords<StoatUser>(expected.users), "users' records");
    check(flat(made.members) == plainRecords<StoatMember>(expected.members), "members' records");

    // The views, once from the records made on the way and once built plainly.
    ReadyData fromParts = withRecords->ready;
    ReadyData fromWhole = expected;
    const auto a = prepareReadyRecords(fromParts);
    const auto b = prepareReadyRecords(fromWhole);
    check(a->users == b->users, "user map");
    check(a->servers == b->servers, "spaces");
    check(a->channels == b->channels, "channel map");
    check(a->members == b->members, "member map");
    return 0;
}
