/*
 * Checks how permission values get from JSON to yes/no answers: numbers and text become 64-bit
 * sets, allow/deny pairs become overrides, and a space, a member and a channel are combined into
 * one resolved set. Resolution starts from the space's defaults, ORs in the member's roles, then
 * applies the channel's default override and finally its role overrides, smallest rank last; the
 * owner starts from the full set instead. Slots ending in _data supply rows to the slot of the
 * same name, which Qt Test runs once per row. The resolving tests share space() and memberWith(),
 * so changing a rank, a permission or an id there shifts the expected bits in several tests.
 */
#include "core/models/stoat_permission_override.h"
#include "core/permissions/channel_permission_set.h"
#include "core/permissions/permission_bits.h"
#include "test_json.h"
#include "test_main.h"

#include <QJsonDocument>

#include <limits>

using namespace zuno;
using zuno::test::obj;

namespace {

// The one is widened to PermissionBits before the shift, because shifting a plain int would
// overflow for the high bits used here, such as 62 and 63. n must lie in 0..63; bit(20) is 1048576
// and bit(22) is 4194304, the numbers written out in the JSON below.
constexpr PermissionBits bit(int n)
{
    return PermissionBits(1) << n;
}

// A space with roles r1 (rank 1, bit 6), r2 (rank 2, bit 7), r3 (rank 0, text that is no number).
StoatServer space(const char *defaults = "'1048576'")
{
    // The three roles cover a number, a number as text, and text that cannot be read. Ranks and
    // permissions are independent: r3 adds no bits but still has rank 0, which topRank() relies
    // on.
    QByteArray json = "{'_id': 'S', 'owner': 'owner-1', 'roles': {"
        " 'r1': {'rank': 1, 'permissions': 64},"
        " 'r2': {'rank': 2, 'permissions': '128'},"
        " 'r3': {'rank': 0, 'permissions': 'lots'}}";
    // A null pointer leaves the key out altogether, which makes a space whose permissions are
    // unknown; that differs from defaults of 0, which are known and empty. The argument is pasted
    // in as raw JSON, so text needs its own quotes, as in the default '1048576' (bit 20).
    if (defaults)
        json += QByteArray(", 'default_permissions': ") + defaults;
    json += "}";
    return StoatServer::fromJson(obj(json.constData()));
}

// The user is fixed to "U", so callers pass "U" as the user id too, and it differs from the owner
// "owner-1". The order of roles is kept because it decides between roles of equal rank.
StoatMember memberWith(QStringList roles)
{
    StoatMember::Data d;
    d.server = QStringLiteral("S");
    d.user = QStringLiteral("U");
    d.roles = std::move(roles);
    return StoatMember(d);
}

} // namespace

class TestPermissions : public QObject {
    Q_OBJECT
private slots:
    // The "some" column tells whether a value is expected at all. Where it is false, the 0 in
    // "bits" is a filler that parse() does not compare, so a refused value stays distinct from a
    // readable zero.
    void parse_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("some");
        QTest::addColumn<quint64>("bits");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("null") << QJsonValue() << false << quint64(0);
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << false << quint64(0);
        QTest::newRow("empty text") << QJsonValue("") << false << quint64(0);
        QTest::newRow("blank text") << QJsonValue("   ") << false << quint64(0);
        QTest::newRow("letters and punctuation") << QJsonValue("ab,c!") << false << quint64(0);
        QTest::newRow("digits then letters") << QJsonValue("12ab") << false << quint64(0);
        QTest::newRow("inner blank") << QJsonValue("1 2") << false << quint64(0);
        QTest::newRow("fraction text") << QJsonValue("12.5") << false << quint64(0);
        QTest::newRow("non-ascii digits") << QJsonValue(QStringLiteral("１２")) << false << quint64(0);
        QTest::newRow("bare sign") << QJsonValue("-") << false << quint64(0);
        QTest::newRow("bare 0x") << QJsonValue("0x") << false << quint64(0);
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << false << quint64(0);
        QTest::newRow("list") << QJsonValue(QJsonArray{1}) << false << quint64(0);
        QTest::newRow("true") << QJsonValue(true) << false << quint64(0);
        QTest::newRow("integer") << QJsonValue(42) << true << quint64(42);
        QTest::newRow("zero") << QJsonValue(0) << true << quint64(0);
        QTest::newRow("12.9 truncated") << QJsonValue(12.9) << true << quint64(12);
        // Fractions are cut toward zero, so -12.9 gives -12 and not -13. The negative number is
        // then kept as its two's complement pattern, which as a quint64 is 2^64 - 12.
        QTest::newRow("-12.9 truncated") << QJsonValue(-12.9) << true << quint64(-12);
        QTest::newRow("text with blanks") << QJsonValue(" 42\t\n") << true << quint64(42);
        QTest::newRow("plus sign") << QJsonValue("+7") << true << quint64(7);
        QTest::newRow("minus one keeps every bit") << QJsonValue("-1") << true << ~quint64(0);
        QTest::newRow("hex") << QJsonValue("0x1F") << true << quint64(31);
        QTest::newRow("hex upper prefix") << QJsonValue(" 0XfF ") << true << quint64(255);
        QTest::newRow("negative hex") << QJsonValue("-0x10") << true << quint64(-16);
        // Hex digits count only after a 0x prefix; without it the text is a malformed decimal and
        // is refused whole, not read up to the "1".
        QTest::newRow("hex digit in decimal") << QJsonValue("1f") << false << quint64(0);
        // 31 characters long yet only 42 in value: the range check has to judge the value and not
        // the number of digits.
        QTest::newRow("leading zeros") << QJsonValue("0000000000000000000000000000042") << true << quint64(42);
        // 9007199254740991 is 2^53 - 1, so permissionBitsAll covers bits 0 to 52. It is also the
        // end of the range in which a double holds each integer exactly.
        QTest::newRow("all 53 bits number") << QJsonValue(9007199254740991.0) << true << permissionBitsAll;
        QTest::newRow("int64 max text") << QJsonValue("9223372036854775807") << true << quint64(INT64_MAX);
        // The smallest signed value has just its top bit set, so it reads as bit 63.
        QTest::newRow("int64 min text") << QJsonValue("-9223372036854775808") << true << bit(63);
        // One above the int64 maximum. It would fit an unsigned 64-bit integer, but the accepted
        // range is the signed one, so bit 63 can be written only through a negative number.
        QTest::newRow("2^63 text refused") << QJsonValue("9223372036854775808") << false << quint64(0);
        QTest::newRow("20 digits refused") << QJsonValue("18446744073709551615") << false << quint64(0);
        QTest::newRow("below int64 min refused") << QJsonValue("-9223372036854775809") << false << quint64(0);
        // Hex text obeys the same signed limit: 0x8000000000000000 is 2^63 and is not
        // reinterpreted as a negative pattern.
        QTest::newRow("hex 2^63 refused") << QJsonValue("0x8000000000000000") << false << quint64(0);
        QTest::newRow("hex int64 max") << QJsonValue("0x7fffffffffffffff") << true << quint64(INT64_MAX);
        // Built from a qint64, the value keeps its exact digits. As a double it would round up to
        // 2^63, which the next row expects to be refused.
        QTest::newRow("int64 number") << QJsonValue(qint64(INT64_MAX)) << true << quint64(INT64_MAX);
        QTest::newRow("2^63 number refused") << QJsonValue(9223372036854775808.0) << false << quint64(0);
        // The bounds are not symmetric: -2^63 is inside the signed range while +2^63 is outside,
        // and a double holds both exactly.
        QTest::newRow("-2^63 number") << QJsonValue(-9223372036854775808.0) << true << bit(63);
        QTest::newRow("1e300 refused") << QJsonValue(1e300) << false << quint64(0);
        // NaN compares false with both bounds, so a check that merely asks "too small or too
        // large?" would let it through to an undefined conversion.
        QTest::newRow("nan refused") << QJsonValue(nan) << false << quint64(0);
        QTest::newRow("inf refused") << QJsonValue(inf) << false << quint64(0);
        QTest::newRow("-inf refused") << QJsonValue(-inf) << false << quint64(0);
    }
    void parse()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, some);
        QFETCH(quint64, bits);
        const auto parsed = parsePermissionBits(value);
        QCOMPARE(parsed.has_value(), some);
        if (some)
            QCOMPARE(*parsed, bits);
        // Text can also be parsed through the QString overload. Comparing the two optionals makes
        // both agree on refusals as well as on values.
        if (value.isString())
            QCOMPARE(parsePermissionBits(value.toString()), parsed);
    }

    void parseFromJsonText()
    {
        // Numbers as the JSON parser hands them over.
        const QJsonObject o = obj("{'a': 9223372036854775807, 'b': 9223372036854775808, 'c': 18446744073709551616,"
            " 'd': 1e2, 'e': -0.5}");
        // Survives exactly, so the parser must have kept it as an integer; the next two numbers
        // lie beyond int64 and have to be refused.
        QCOMPARE(parsePermissionBits(o.value("a")), std::optional<PermissionBits>(INT64_MAX));
        QVERIFY(!parsePermissionBits(o.value("b")));
        QVERIFY(!parsePermissionBits(o.value("c")));
        QCOMPARE(parsePermissionBits(o.value("d")), std::optional<PermissionBits>(100));
        // -0.5 is cut to 0, and the result is a present zero, not a missing value.
        QCOMPARE(parsePermissionBits(o.value("e")), std::optional<PermissionBits>(0));
    }

    // Bits are written as signed decimal text, which keeps them inside the range the parser
    // accepts. Bit 62 is the highest single bit that prints as a positive number; with bit 63 set
    // the text turns negative, and all 64 bits print as -1.
    void formatReadsBack_data()
    {
        QTest::addColumn<quint64>("bits");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64(0) << "0";
        QTest::newRow("view") << bit(20) << "1048576";
        QTest::newRow("all") << permissionBitsAll << "9007199254740991";
        QTest::newRow("bit 62") << bit(62) << "4611686018427387904";
        QTest::newRow("bit 63") << bit(63) << "-9223372036854775808";
        QTest::newRow("every bit") << ~quint64(0) << "-1";
    }
    void formatReadsBack()
    {
        QFETCH(quint64, bits);
        QFETCH(QString, text);
        QCOMPARE(formatPermissionBits(bits), text);
        // Parsing the expected text must restore the same bits, so a change to the format has to
        // be matched in the parser.
        QCOMPARE(parsePermissionBits(text), std::optional<PermissionBits>(bits));
    }

    // "a" holds the allow bits and "d" the deny bits. An override exists as soon as one side can
    // be read, and the other side then counts as 0; if neither can be read there is no override.
    void overrideFromJson_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("some");
        QTest::addColumn<quint64>("allow");
        QTest::addColumn<quint64>("deny");
        QTest::newRow("allow only") << QJsonValue(QJsonObject{{"a", 5}}) << true << quint64(5) << quint64(0);
        QTest::newRow("deny only") << QJsonValue(QJsonObject{{"d", "6"}}) << true << quint64(0) << quint64(6);
        QTest::newRow("both") << QJsonValue(QJsonObject{{"a", 1}, {"d", 2}}) << true << quint64(1) << quint64(2);
        // A readable zero is enough to make an override, unlike the empty object in the next row,
        // although both sides are 0 in either case.
        QTest::newRow("zeros") << QJsonValue(QJsonObject{{"a", 0}, {"d", 0}}) << true << quint64(0) << quint64(0);
        QTest::newRow("empty object") << QJsonValue(QJsonObject{}) << false << quint64(0) << quint64(0);
        QTest::newRow("unreadable sides") << QJsonValue(QJsonObject{{"a", "x"}, {"d", true}}) << false << quint64(0)
                                          << quint64(0);
        QTest::newRow("one unreadable side") << QJsonValue(QJsonObject{{"a", "x"}, {"d", 3}}) << true << quint64(0)
                                             << quint64(3);
        QTest::newRow("number") << QJsonValue(5) << false << quint64(0) << quint64(0);
        QTest::newRow("null") << QJsonValue() << false << quint64(0) << quint64(0);
        QTest::newRow("list") << QJsonValue(QJsonArray{1, 2}) << false << quint64(0) << quint64(0);
    }
    void overrideFromJson()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, some);
        QFETCH(quint64, allow);
        QFETCH(quint64, deny);
        const auto o = StoatPermissionOverride::fromJson(value);
        QCOMPARE(o.has_value(), some);
        if (some)
            QCOMPARE(*o, StoatPermissionOverride(allow, deny));
    }

    // A deny the client cannot hold in 64 bits must fail closed; an allow it cannot
    // hold grants nothing. Well-formed values inside the range read as they are.
    void overrideDenyOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("some");
        QTest::addColumn<quint64>("allow");
        QTest::addColumn<quint64>("deny");
        // All 64 bits, wider than permissionBitsAll, which stops at bit 52.
        const quint64 every = ~quint64(0);
        QTest::newRow("2^63 text") << QByteArray("{'d': '9223372036854775808'}") << true << quint64(0) << every;
        QTest::newRow("2^64-1 text") << QByteArray("{'d': '18446744073709551615'}") << true << quint64(0) << every;
        QTest::newRow("long digits") << QByteArray("{'d': ' 123456789012345678901234567890 '}") << true << quint64(0)
                                     << every;
        QTest::newRow("hex 2^63") << QByteArray("{'d': '0x8000000000000000'}") << true << quint64(0) << every;
        QTest::newRow("below -2^63") << QByteArray("{'d': '-9223372036854775809'}") << true << quint64(0) << every;
        // Past the int64 range the JSON number arrives as a double, so these rows take the numeric
        // path while the rows above take the text path. Both must end in a full deny.
        QTest::newRow("2^63 number") << QByteArray("{'d': 9223372036854775808}") << true << quint64(0) << every;
        QTest::newRow("2^64 number") << QByteArray("{'d': 18446744073709551616}") << true << quint64(0) << every;
        QTest::newRow("1e300 number") << QByteArray("{'d': 1e300}") << true << quint64(0) << every;
        // The full deny does not wipe the allow beside it: allow 4 is kept, and since allow wins
        // over deny, bit 2 is still granted.
        QTest::newRow("with allow") << QByteArray("{'a': 4, 'd': '18446744073709551616'}") << true << quint64(4)
                                    << every;
        QTest::newRow("allow out of range") << QByteArray("{'a': '18446744073709551616', 'd': 2}") << true
                                            << quint64(0) << quint64(2);
        // An allow that is too large counts as unreadable, and with no deny beside it nothing is
        // left to make an override from.
        QTest::newRow("allow out of range alone") << QByteArray("{'a': '18446744073709551616'}") << false
                                                  << quint64(0) << quint64(0);
        QTest::newRow("int64 max") << QByteArray("{'d': '9223372036854775807'}") << true << quint64(0)
                                   << quint64(INT64_MAX);
        // Still inside the signed range, so it denies bit 63 alone and does not trigger the full
        // deny.
        QTest::newRow("-2^63") << QByteArray("{'d': '-9223372036854775808'}") << true << quint64(0) << bit(63);
        // Being well formed is judged before size: the trailing letter makes this no number, so it
        // gives no override even though its digits alone would be out of range.
        QTest::newRow("digits then letters") << QByteArray("{'d': '99999999999999999999x'}") << false << quint64(0)
                                             << quint64(0);
    }
    void overrideDenyOutOfRange()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, some);
        QFETCH(quint64, allow);
        QFETCH(quint64, deny);
        // Going through JSON text, not ready-made QJsonValues, lets the rows see large numbers
        // just as the parser delivers them.
        const auto o = StoatPermissionOverride::fromJson(obj(json.constData()));
        QCOMPARE(o.has_value(), some);
        if (some)
            QCOMPARE(*o, StoatPermissionOverride(allow, deny));
    }

    // Space and role give bits 20 and 6, and the channel's full deny clears both. The override of
    // r1 comes afterwards and sets 4194304, so bit 22 is the one bit left. The last check also
    // shows that the queries are independent: sending can be allowed where viewing is not.
    void channelWithOutOfRangeDenyDeniesEverything()
    {
        const StoatServer s = space();
        const StoatMember m = memberWith({"r1"});
        const StoatChannel c = StoatChannel::fromJson(obj("{'default_permissions': {'d': '18446744073709551615'},"
            " 'role_permissions': {'r1': {'a': 4194304}}}"));
        const ChannelPermissionSet p = resolveChannelPermissions(c, QStringLiteral("U"), &m, s);
        QCOMPARE(p, ChannelPermissionSet(bit(22), true));
        QVERIFY(!p.canViewChannel() && p.canSendMessage());
    }

    // Deny bits are cleared first and allow bits set second, so bit 2, named in both, ends up set:
    // 1111 without 0110 is 1001, and with 0100 added it is 1101. Starting from 0 the allow still
    // grants its bit.
    void overrideAllowWinsOverDeny()
    {
        const StoatPermissionOverride o(0b0100, 0b0110);
        QCOMPARE(o.applyTo(0b1111), PermissionBits(0b1101));
        QCOMPARE(o.applyTo(0), PermissionBits(0b0100));
    }

    void unknownSet()
    {
        const ChannelPermissionSet u = ChannelPermissionSet::unknown();
        QCOMPARE(u, ChannelPermissionSet(0, false));
        QVERIFY(!u.known());
        // Not known: every query is false even with bits set.
        const ChannelPermissionSet notKnown(~PermissionBits(0), false);
        QVERIFY(!notKnown.allows(0) && !notKnown.canViewChannel() && !notKnown.canManageRoles());
        const ChannelPermissionSet all(~PermissionBits(0), true);
        QVERIFY(all.allows(63));
        // Bit numbers outside 0..63 must answer false, as shifting a 64-bit value by them would be
        // undefined in C++.
        QVERIFY(!all.allows(64) && !all.allows(-1) && !all.allows(1000));
    }

    // Row i ties together bits[i], names[i] and entry i of the table in queries(). A new query has
    // to go into the same place in all three lists, and the loop's 16 has to grow with them.
    void queries_data()
    {
        QTest::addColumn<int>("query");
        QTest::addColumn<int>("bitNumber");
        const int bits[] = {0, 1, 3, 6, 7, 8, 9, 11, 20, 22, 23, 30, 31, 33, 34, 40};
        const char *names[] = {"canManageChannel", "canManageServer", "canManageRoles", "canKickMembers",
                               "canBanMembers", "canTimeoutMembers", "canAssignRoles", "canManageNicknames",
                               "canViewChannel", "canSendMessage", "canManageMessages", "canConnectVoice",
                               "canSpeak", "canMuteMembers", "canDeafenMembers", "canViewAuditLogs"};
        for (int i = 0; i < 16; ++i)
            QTest::newRow(names[i]) << i << bits[i];
    }
    void queries()
    {
        QFETCH(int, query);
        QFETCH(int, bitNumber);
        using Query = bool (ChannelPermissionSet::*)() const;
        // Qt Test data carries only an index, which picks the member function here. The order must
        // match names and bits in queries_data().
        const Query queries[] = {
            &ChannelPermissionSet::canManageChannel,   &ChannelPermissionSet::canManageServer,
            &ChannelPermissionSet::canManageRoles,     &ChannelPermissionSet::canKickMembers,
            &ChannelPermissionSet::canBanMembers,      &ChannelPermissionSet::canTimeoutMembers,
            &ChannelPermissionSet::canAssignRoles,     &ChannelPermissionSet::canManageNicknames,
            &ChannelPermissionSet::canViewChannel,     &ChannelPermissionSet::canSendMessage,
            &ChannelPermissionSet::canManageMessages,  &ChannelPermissionSet::canConnectVoice,
            &ChannelPermissionSet::canSpeak,           &ChannelPermissionSet::canMuteMembers,
            &ChannelPermissionSet::canDeafenMembers,   &ChannelPermissionSet::canViewAuditLogs,
        };
        const Query q = queries[query];
        // Three checks per query: its own bit is enough, the same bit in a set that is not known
        // is not, and other bits do not stand in for it.
        QVERIFY((ChannelPermissionSet(bit(bitNumber), true).*q)());
        QVERIFY(!(ChannelPermissionSet(bit(bitNumber), false).*q)());
        // Bit 2 is left out for the sake of canManageRoles, which accepts bit 2 as well as the bit
        // 3 listed for it; with bit 2 set, that row would answer true.
        QVERIFY(!(ChannelPermissionSet(~bit(bitNumber) & ~bit(2), true).*q)());
    }

    // The one query here that two different bits can satisfy; queries() tests it through bit 3, so
    // bit 2 is covered here.
    void canManageRolesWithEitherBit_data()
    {
        QTest::addColumn<quint64>("bits");
        QTest::addColumn<bool>("can");
        QTest::newRow("bit 2") << bit(2) << true;
        QTest::newRow("bit 3") << bit(3) << true;
        QTest::newRow("both") << (bit(2) | bit(3)) << true;
        // The neighbours on both sides of bits 2 and 3 are set, which would expose a mask that is
        // shifted or too wide.
        QTest::newRow("neither") << (bit(0) | bit(1) | bit(4)) << false;
    }
    void canManageRolesWithEitherBit()
    {
        QFETCH(quint64, bits);
        QFETCH(bool, can);
        QCOMPARE(ChannelPermissionSet(bits, true).canManageRoles(), can);
    }

    void serverPermissions()
    {
        const StoatServer s = space();
        const StoatMember m = memberWith({"r1", "missing", "r2", "r3"});
        // Defaults OR every role the space has; missing and unreadable roles add nothing.
        QCOMPARE(resolveServerPermissions(QStringLiteral("U"), &m, s),
                 ChannelPermissionSet(bit(20) | bit(6) | bit(7), true));
        // Someone who is no member gets the bare defaults. A null pointer and an empty optional
        // are separate ways to say so and must give the same set.
        QCOMPARE(resolveServerPermissions(QStringLiteral("U"), nullptr, s), ChannelPermissionSet(bit(20), true));
        QCOMPARE(resolveServerPermissions(QStringLiteral("U"), std::optional<StoatMember>(), s),
                 ChannelPermissionSet(bit(20), true));
        // The owner is matched by user id alone, so the full set comes without a member record.
        QCOMPARE(resolveServerPermissions(QStringLiteral("owner-1"), nullptr, s),
                 ChannelPermissionSet(permissionBitsAll, true));
    }

    // Without defaults the starting point is unknown, and the bits of r1 and r2 do not make it
    // known. The channel's allow of bit 20 does not either, since the unknown result is passed on.
    // The owner needs no defaults and gets the full set.
    void spaceWithoutDefaultsIsUnknownButToItsOwner()
    {
        const StoatServer s = space(nullptr);
        const StoatMember m = memberWith({"r1", "r2"});
        const ChannelPermissionSet member = resolveServerPermissions(QStringLiteral("U"), &m, s);
        QCOMPARE(member, ChannelPermissionSet::unknown());
        QVERIFY(!member.canViewChannel() && !member.canSendMessage() && !member.canKickMembers());
        const StoatChannel c = StoatChannel::fromJson(obj("{'default_permissions': {'a': 1048576}}"));
        QCOMPARE(resolveChannelPermissions(c, QStringLiteral("U"), &m, s), ChannelPermissionSet::unknown());

        const ChannelPermissionSet owner = resolveServerPermissions(QStringLiteral("owner-1"), nullptr, s);
        QCOMPARE(owner, ChannelPermissionSet(permissionBitsAll, true));
        QVERIFY(owner.canManageServer() && owner.canViewAuditLogs());
        // The full set ends at bit 52, so bit 53 is refused even to the owner.
        QVERIFY(!owner.allows(53));
    }

    void emptyUserIsNoOwner()
    {
        const StoatServer s = StoatServer::fromJson(obj("{'owner': ''}"));
        // There are no default_permissions, so anyone but the owner gets the unknown set; getting
        // it here shows that the user was not taken for the owner.
        QCOMPARE(resolveServerPermissions(QString(), nullptr, s), ChannelPermissionSet::unknown());
    }

    // The default override denies bit 20; a rank-2 role allows it, a rank-1 role denies it.
    void roleOverridesApplyHighestRoleLast_data()
    {
        // A smaller rank number means a higher role, and the highest role is applied last so that
        // it has the final say. In the first row the channel default clears bit 20, "allow" (rank
        // 2) sets it and "deny" (rank 1) clears it again, so the result is false.
        QTest::addColumn<int>("allowRank");
        QTest::addColumn<int>("denyRank");
        QTest::addColumn<QStringList>("memberRoles");
        QTest::addColumn<bool>("canView");
        QTest::newRow("deny role higher") << 2 << 1 << QStringList{"allow", "deny"} << false;
        QTest::newRow("deny role higher, other order") << 2 << 1 << QStringList{"deny", "allow"} << false;
        QTest::newRow("ranks swapped") << 1 << 2 << QStringList{"allow", "deny"} << true;
        QTest::newRow("ranks swapped, other order") << 1 << 2 << QStringList{"deny", "allow"} << true;
        // With equal ranks the member's own list decides and the later role wins. Sorting by rank
        // therefore has to keep the order of equal elements.
        QTest::newRow("equal ranks: member order") << 1 << 1 << QStringList{"allow", "deny"} << false;
        QTest::newRow("equal ranks: member order reversed") << 1 << 1 << QStringList{"deny", "allow"} << true;
        QTest::newRow("only allow role") << 5 << 1 << QStringList{"allow"} << true;
        // With no role to override it, the channel's default deny stands.
        QTest::newRow("no roles") << 1 << 2 << QStringList{} << false;
    }
    void roleOverridesApplyHighestRoleLast()
    {
        QFETCH(int, allowRank);
        QFETCH(int, denyRank);
        QFETCH(QStringList, memberRoles);
        QFETCH(bool, canView);
        const StoatServer s = StoatServer::fromJson(obj(QStringLiteral(
            "{'owner': 'O', 'default_permissions': 1048576 , 'roles': {"
                " 'allow': {'rank': %1}, 'deny': {'rank': %2}}}").arg(allowRank).arg(denyRank).toUtf8().constData()));
        const StoatChannel c = StoatChannel::fromJson(obj("{'default_permissions': {'d': 1048576},"
            " 'role_permissions': {'allow': {'a': 1048576}, 'deny': {'d': 1048576}}}"));
        const StoatMember m = memberWith(memberRoles);
        const ChannelPermissionSet p = resolveChannelPermissions(c, QStringLiteral("U"), &m, s);
        // A set that is not known would also answer false, so this makes sure that a false below
        // comes from the overrides.
        QVERIFY(p.known());
        QCOMPARE(p.canViewChannel(), canView);
    }

    void roleMissingFromSpaceCountsAsRankZero()
    {
        // "ghost" has an override but no role in the space: rank 0, so it applies after rank 1.
        const StoatServer s = StoatServer::fromJson(obj("{'default_permissions': 0, 'roles': {'r': {'rank': 1}}}"));
        const StoatChannel c = StoatChannel::fromJson(obj("{'role_permissions': {"
            " 'ghost': {'d': 4194304}, 'r': {'a': 4194304}}}"));
        // "ghost" is listed first, so list order alone would apply "r" last and leave bit 22 set.
        // Only its rank of 0 puts its deny after the allow of "r".
        const StoatMember m = memberWith({"ghost", "r"});
        QVERIFY(!resolveChannelPermissions(c, QStringLiteral("U"), &m, s).canSendMessage());
    }

    // Channel overrides apply to the owner too: starting from the full set, the default deny of
    // 4194304 clears bit 22 and leaves the rest, such as bits 20 and 1.
    void ownerPassesThroughChannelOverrides()
    {
        const StoatServer s = space();
        const StoatChannel c = StoatChannel::fromJson(obj("{'default_permissions': {'d': 4194304}}"));
        const ChannelPermissionSet owner = resolveChannelPermissions(c, QStringLiteral("owner-1"), nullptr, s);
        QVERIFY(owner.known());
        QVERIFY(!owner.canSendMessage());
        QVERIFY(owner.canViewChannel() && owner.canManageServer());
        // A channel without overrides leaves the space's set alone.
        const StoatChannel plain = StoatChannel::fromJson(QJsonObject());
        const StoatMember m = memberWith({"r1"});
        QCOMPARE(resolveChannelPermissions(plain, QStringLiteral("U"), &m, s),
                 resolveServerPermissions(QStringLiteral("U"), &m, s));
        // Without a member, role overrides do not apply.
        const StoatChannel roles = StoatChannel::fromJson(obj("{'role_permissions': {'r1': {'d': 1048576}}}"));
        // The defaults give bit 20 and the deny is tied to r1, so without a member it is not used
        // and viewing stays allowed. The next check passes a member with r1, and the same deny
        // takes effect.
        QVERIFY(resolveChannelPermissions(roles, QStringLiteral("U"), std::optional<StoatMember>(), s).canViewChannel());
        QVERIFY(!resolveChannelPermissions(roles, QStringLiteral("U"), &m, s).canViewChannel());
    }

    void topRank_data()
    {
        QTest::addColumn<bool>("hasMember");
        QTest::addColumn<QStringList>("roles");
        // No expected rank is negative, so -1 is free to mark an empty result.
        QTest::addColumn<int>("rank"); // -1: none
        QTest::newRow("no member") << false << QStringList{} << -1;
        QTest::newRow("no roles") << true << QStringList{} << -1;
        // Roles the space does not have are skipped here, whereas channel overrides treat them as
        // rank 0.
        QTest::newRow("unknown roles") << true << QStringList{"x", "y"} << -1;
        QTest::newRow("one role") << true << QStringList{"r2"} << 2;
        QTest::newRow("smallest wins") << true << QStringList{"r2", "r1", "x"} << 1;
        // Rank 0 is a real result and must not be mistaken for none. It comes from r3, whose
        // unreadable permissions do not affect its rank.
        QTest::newRow("rank zero") << true << QStringList{"r1", "r3"} << 0;
    }
    void topRank()
    {
        QFETCH(bool, hasMember);
        QFETCH(QStringList, roles);
        QFETCH(int, rank);
        const StoatServer s = space();
        const StoatMember m = memberWith(roles);
        const auto top = topRoleRank(s, hasMember ? &m : nullptr);
        if (rank < 0)
            QVERIFY(!top);
        else
            QCOMPARE(top, std::optional<qint64>(rank));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it for
// the meta-object code to be built.
ZUNO_TEST_MAIN(TestPermissions)
#include "tst_permissions.moc"
