// Feeds random bytes, read as JSON, to every record decoder, the permission
// parser, the ULID decoder and the permission resolution. A type error refusing a
// record is expected; any other exception, crash or sanitizer report is a bug.
// Round trips that must hold are checked too.

#include "core/models/json_read.h"
#include "core/models/stoat_attachment.h"
#include "core/models/stoat_category.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_member.h"
#include "core/models/stoat_message.h"
#include "core/models/stoat_permission_override.h"
#include "core/models/stoat_role.h"
#include "core/models/stoat_server.h"
#include "core/models/stoat_user.h"
#include "core/models/ulid.h"
#include "core/permissions/channel_permission_set.h"
#include "core/permissions/permission_bits.h"
#include "features/wallet/wallet_format.h"
#include "features/wallet/wallet_records.h"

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

// Catches JsonTypeError alone; another exception leaves the target and ends the process. A refusal
// skips the rest of f, so callers wrap each record by itself to keep one refusal from hiding the
// others.
template <typename F>
void refusable(F &&f)
{
    try {
        f();
    } catch (const JsonTypeError &) {
        // the record is refused: expected for wrong types
    }
}

// Runs outside refusable, so even a JsonTypeError from these parsers is a failure. Results that
// are thrown away are computed only to see that nothing breaks.
void feedText(const QString &text)
{
    (void)ulidToDate(text);
    // The bits are compared and not the texts, so the input may be spelled differently from what
    // the formatter writes. A formatted text that does not parse fails too.
    if (const auto bits = parsePermissionBits(text))
        check(parsePermissionBits(formatPermissionBits(*bits)) == bits, "permission text round trip");
    (void)parseIsoDateTimeUtc(text);
}

// Like feedText, not wrapped in refusable: these readers must cope with a value of any JSON type
// without throwing.
void feedValue(const QJsonValue &value)
{
    (void)jsonAsText(value);
    (void)jsonExactInteger(value);
    // JSON numbers can lie far outside the 64-bit range, 1e300 for example, where a plain cast
    // would be undefined.
    if (value.isDouble())
        (void)truncateToInt64(value.toDouble());
    if (const auto bits = parsePermissionBits(value))
        check(parsePermissionBits(formatPermissionBits(*bits)) == bits, "permission value round trip");
    if (const auto o = StoatPermissionOverride::fromJson(value))
        (void)o->applyTo(permissionBitsAll);
    (void)StoatMessage::parseReactions(value);
    // Text inside the document thus reaches the ULID and date parsers as well.
    if (value.isString())
        feedText(value.toString());
}

void feedWallet(const QJsonObject &json)
{
    refusable([&] {
        const WalletBalance b = WalletBalance::fromJson(json);
        // Taking the symbol out of the long form must leave exactly the short one, for each of the
        // three amounts.
        for (qint64 cents : {b.availableCents, b.frozenCents, b.totalIncomeCents})
            check(formatYuan(cents).remove(QStringLiteral("¥")) == formatYuan(cents, false), "yuan with and without the symbol");
    });
    refusable([&] {
        // A fixed instant in place of the current time, so that an input gives the same result on
        // every run.
        const WalletTransaction t = WalletTransaction::fromJson(json, QDateTime::fromMSecsSinceEpoch(0));
        check(t.createdAt.isValid(), "a bill always has a time");
        (void)formatSignedYuan(t.amountCents);
        (void)formatTxTime(t.createdAt, QDateTime::fromMSecsSinceEpoch(0));
    });
    (void)WalletTxType::parse(json.value(QStringLiteral("type")));
}

// Hands one object to all the decoders, whatever it looks like. Most fields will be missing or of
// the wrong type for most of them, so the refusal paths get as much use as the accepting ones.
void feedObject(const QJsonObject &json)
{
    feedWallet(json);
    refusable([&] { (void)StoatUser::fromJson(json).copyWith(QStringLiteral("Online")); });
    refusable([&] { (void)StoatServer::fromJson(json); });
    refusable([&] { (void)StoatChannel::fromJson(json); });
    refusable([&] {
        const StoatMessage m = StoatMessage::fromJson(json);
        (void)m.sentAt();
        for (const StoatAttachment &a : m.attachments())
            (void)(a.isAudio() || a.isImage() || a.isVideo());
    });
    refusable([&] { (void)StoatAttachment::fromJson(json).isAudio(); });
    refusable([&] {
        const StoatMember m = StoatMember::fromJson(json);
        (void)m.isTimedOut(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    });
    refusable([&] {
        const StoatCategory c = StoatCategory::fromJson(json);
        // Records are compared, not JSON, so keys that the decoder ignores may be lost on the way.
        check(StoatCategory::fromJson(c.toJson()) == c, "category round trip");
    });
    refusable([&] {
        // The id is passed beside the JSON, so the second reading must be given the same one for
        // the two roles to be equal.
        const StoatRole r = StoatRole::fromJson(QStringLiteral("r"), json);
        check(StoatRole::fromJson(r.id(), r.toJson()) == r, "role round trip");
    });
}

// Resolution over records taken from the document: "server", "channel" and
// "member" when present, else the root itself; the user from "user" or the owner.
void feedResolution(const QJsonObject &root)
{
    // Falls back to the root: for {"owner": "U1"} the space, the channel and the member are all
    // read from that one object, and the user is its owner.
    auto part = [&](const char *key) {
        const QJsonValue v = root.value(QLatin1String(key));
        return v.isObject() ? v.toObject() : root;
    };
    // One wrapper around all three records, since the resolution needs them together; if one is
    // refused, nothing is resolved.
    refusable([&] {
        const StoatServer server = StoatServer::fromJson(part("server"));
        const StoatChannel channel = StoatChannel::fromJson(part("channel"));
        const StoatMember member = StoatMember::fromJson(part("member"));
        const QJsonValue user = root.value(QLatin1String("user"));
        // Only an absent key selects the owner; an explicit null goes through jsonAsText.
        const QString userId = user.isUndefined() ? server.owner() : jsonAsText(user);
        // Resolves once with the member and once with none. The cast gives both list elements the
        // same type, without which the loop would not compile.
        for (const StoatMember *m : {&member, static_cast<const StoatMember *>(nullptr)}) {
            const ChannelPermissionSet s = resolveServerPermissions(userId, m, server);
            const ChannelPermissionSet c = resolveChannelPermissions(channel, userId, m, server);
            check(s.known() == c.known(), "channel known follows server known");
            // -1 and 64 lie just outside the positions 0 to 63 of a 64-bit value, where an
            // unguarded shift would be undefined.
            for (int bit = -1; bit <= 64; ++bit)
                (void)c.allows(bit);
            (void)(c.canManageRoles() || c.canSendMessage() || c.canViewAuditLogs());
            (void)topRoleRank(server, m);
        }
    });
}

// The budget is shared by the whole tree through the reference, while depth counts only the
// current path. Both limits are needed: one for wide documents, the other for the recursion.
void walk(const QJsonValue &value, int depth, int &budget)
{
    // With a budget of 2000 the 2001st value is turned away. Depth 64 is still visited, 65 is not.
    if (--budget < 0 || depth > 64)
        return;
    feedValue(value);
    if (value.isObject()) {
        // Held in a local so that begin and end come from the same object.
        const QJsonObject o = value.toObject();
        feedObject(o);
        for (auto it = o.begin(); it != o.end(); ++it) {
            feedText(it.key());
            walk(it.value(), depth + 1, budget);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            walk(v, depth + 1, budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Before the JSON parse, so input that is not JSON still exercises the text parsers.
    feedText(QString::fromUtf8(bytes));

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    int budget = 2000;
    if (doc.isObject()) {
        walk(doc.object(), 0, budget);
        // Done once for the root and not in walk, so its cost does not grow with the number of
        // nested objects.
        feedResolution(doc.object());
    } else if (doc.isArray()) {
        walk(doc.array(), 0, budget);
    }
    return 0;
}
