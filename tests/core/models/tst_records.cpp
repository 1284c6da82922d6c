/*
 * Checks how JSON text becomes the immutable-looking Stoat records, and how the helpers beneath
 * them turn JSON values into text, clamp numbers, read times out of ids and keep insertion order.
 * Most tests write a JSON snippet with single quotes, let obj() turn it into a QJsonObject, pass
 * that to a record's fromJson and compare the accessors. Together they fix three outcomes for an
 * odd value: a default, a conversion to text, or a JsonTypeError that names the key. Table-driven
 * tests get their rows from the slot of the same name ending in _data. The tests share no state,
 * so their order does not matter.
 */
#include "core/models/json_read.h"
#include "core/models/stoat_attachment.h"
#include "core/models/stoat_category.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_member.h"
#include "core/models/stoat_message.h"
#include "core/models/stoat_role.h"
#include "core/models/stoat_server.h"
#include "core/models/stoat_user.h"
#include "core/models/ulid.h"
#include "core/util/ordered_map.h"
#include "test_json.h"
#include "test_main.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace zuno;
using zuno::test::obj;

namespace {

// obj() yields a whole object, so a bare value such as 5 is wrapped as {"v":5} and read back out
// under "v". This lets the tables hold plain fragments instead of full objects.
QJsonValue val(const char *json)
{
    // The concatenated QByteArray is a temporary that lives until the end of the full expression,
    // so the pointer from constData() stays valid while obj() reads it. Splitting this line and
    // keeping just the pointer would leave it dangling.
    return obj((QByteArray("{\"v\":") + json + "}").constData()).value(QStringLiteral("v"));
}

// Builds the named record from the object; for type-error rows.
void parseRecord(const QString &record, const QJsonObject &json)
{
    // The built records are dropped because the caller cares about the exception alone. StoatRole
    // needs an id from outside its JSON, so a fixed "r1" is passed. A record name without a branch
    // here ends in qFatal, which aborts the run instead of looking like a parser result.
    if (record == QLatin1String("StoatUser"))
        StoatUser::fromJson(json);
    else if (record == QLatin1String("StoatServer"))
        StoatServer::fromJson(json);
    else if (record == QLatin1String("StoatChannel"))
        StoatChannel::fromJson(json);
    else if (record == QLatin1String("StoatMessage"))
        StoatMessage::fromJson(json);
    else if (record == QLatin1String("StoatAttachment"))
        StoatAttachment::fromJson(json);
    else if (record == QLatin1String("StoatMember"))
        StoatMember::fromJson(json);
    else if (record == QLatin1String("StoatCategory"))
        StoatCategory::fromJson(json);
    else if (record == QLatin1String("StoatRole"))
        StoatRole::fromJson(QStringLiteral("r1"), json);
    else
        qFatal("unknown record");
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each plain slot once, or once
// per row if a matching _data slot exists. QCOMPARE and QVERIFY return from the slot on failure,
// so later checks in the same slot are then skipped.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void asText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray("'abc'") << "abc";
        QTest::newRow("empty string") << QByteArray("\"\"") << "";
        QTest::newRow("integer") << QByteArray("5") << "5";
        // A number with no fractional part prints without one, so 5.0 and 5 give the same text.
        QTest::newRow("whole double") << QByteArray("5.0") << "5";
        QTest::newRow("negative") << QByteArray("-12") << "-12";
        QTest::newRow("fraction") << QByteArray("5.5") << "5.5";
        // This value is 2^63 - 1, which a double cannot hold: it would round up to
        // 9223372036854775808. The row passes only if the integer is kept and printed as an
        // integer, not routed through double.
        QTest::newRow("int64 max exact") << QByteArray("9223372036854775807") << "9223372036854775807";
        // 1e20 is beyond the qint64 range, so it has to be printed as a double, in exponent form.
        QTest::newRow("large double") << QByteArray("1e20") << "1e+20";
        QTest::newRow("true") << QByteArray("true") << "true";
        QTest::newRow("false") << QByteArray("false") << "false";
        // Containers become compact JSON text: the blanks after ':' and ',' in the input are gone
        // from the expected output.
        QTest::newRow("object compact") << QByteArray("{'a': 1, 'b': [true]}") << "{\"a\":1,\"b\":[true]}";
        QTest::newRow("list compact") << QByteArray("[1, 'x', null]") << "[1,\"x\",null]";
        // QString's == treats a null and an empty string as equal, so this row accepts either one.
        QTest::newRow("null") << QByteArray("null") << "";
    }
    void asText()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(jsonAsText(val(json.constData())), text);
    }

    // JSON text cannot spell undefined, NaN or infinity, so these QJsonValues are built directly
    // instead of through val().
    void asTextOfValuesNoParserMakes()
    {
        QCOMPARE(jsonAsText(QJsonValue(QJsonValue::Undefined)), QString());
        QCOMPARE(jsonAsText(QJsonValue(std::numeric_limits<double>::quiet_NaN())), QStringLiteral("nan"));
        QCOMPARE(jsonAsText(QJsonValue(std::numeric_limits<double>::infinity())), QStringLiteral("inf"));
    }

    // Converting an out-of-range double to an integer is undefined behaviour in C++, so the helper
    // has to deal with such input before any cast. In-range values are cut towards zero: 12.9
    // gives 12 and -12.9 gives -12, where rounding down would give -13.
    void truncateToInt64Clamps_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<qint64>("out");
        QTest::newRow("fraction") << 12.9 << qint64(12);
        QTest::newRow("negative fraction") << -12.9 << qint64(-12);
        // NaN compares false with every bound, so range checks alone would not catch it. It is
        // expected to become 0.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << std::numeric_limits<qint64>::max();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << std::numeric_limits<qint64>::min();
        // 2^63 is exact as a double but one more than the largest qint64, so the upper bound must
        // be exclusive. The largest qint64 itself rounds to this same double, which makes a plain
        // "greater than max" comparison miss it.
        QTest::newRow("2^63") << 9223372036854775808.0 << std::numeric_limits<qint64>::max();
        QTest::newRow("1e300") << 1e300 << std::numeric_limits<qint64>::max();
        // The lower end differs from the upper one: -2^63 is exactly the smallest qint64, so it
        // fits without clamping.
        QTest::newRow("-2^63") << -9223372036854775808.0 << std::numeric_limits<qint64>::min();
    }
    void truncateToInt64Clamps()
    {
        QFETCH(double, in);
        QFETCH(qint64, out);
        QCOMPARE(truncateToInt64(in), out);
    }

    // An absent key must give a usable record, not an error. These defaults are what callers see
    // for incomplete data, so changing one in a record means changing it here too.
    void defaultsFromEmptyObject()
    {
        const QJsonObject empty;
        const StoatUser u = StoatUser::fromJson(empty);
        QCOMPARE(u.id(), QString());
        QCOMPARE(u.username(), QStringLiteral("?"));
        // These fields are optionals, so "not given" stays distinct from an empty string.
        QVERIFY(!u.avatarId() && !u.discriminator() && !u.statusText() && !u.presence());
        QCOMPARE(u.online(), false);
        QCOMPARE(u.relationship(), QStringLiteral("None"));
        QVERIFY(u.relations().isEmpty());

        const StoatServer s = StoatServer::fromJson(empty);
        QCOMPARE(s.id(), QString());
        // The placeholder names are Chinese for "unnamed", with a word for channel or group added
        // in the other records. They are compared literally, so this file has to be compiled as
        // UTF-8.
        QCOMPARE(s.name(), QStringLiteral("未命名"));
        QVERIFY(s.channels().isEmpty() && s.categories().isEmpty() && s.roles().isEmpty());
        QVERIFY(!s.iconId() && !s.bannerId() && !s.defaultPermissions());
        QCOMPARE(s.owner(), QString());
        QCOMPARE(s.discoverable(), false);

        const StoatChannel c = StoatChannel::fromJson(empty);
        QCOMPARE(c.name(), QStringLiteral("未命名频道"));
        QVERIFY(!c.server() && !c.description() && !c.defaultOverride());
        QCOMPARE(c.channelType(), QString());
        QCOMPARE(c.isVoice(), false);
        QVERIFY(c.roleOverrides().isEmpty());

        const StoatMessage m = StoatMessage::fromJson(empty);
        QVERIFY(m.id().isEmpty() && m.channel().isEmpty() && m.author().isEmpty() && m.content().isEmpty());
        QVERIFY(!m.editedAt() && !m.nonce() && !m.systemType());
        QVERIFY(m.replies().isEmpty() && m.mentions().isEmpty() && m.attachments().isEmpty() && m.reactions().isEmpty());
        QVERIFY(!m.pinned() && !m.pending() && !m.failed());
        // The send time comes from the message id, so an empty id leaves it unset.
        QVERIFY(!m.sentAt());

        const StoatAttachment a = StoatAttachment::fromJson(empty);
        QCOMPARE(a.id(), QString());
        QCOMPARE(a.filename(), QStringLiteral("file"));
        QVERIFY(!a.contentType() && !a.localPath());

        const StoatMember mem = StoatMember::fromJson(empty);
        QVERIFY(mem.server().isEmpty() && mem.user().isEmpty() && mem.roles().isEmpty());
        QVERIFY(!mem.nickname() && !mem.timeout());
        // Unlike the other flags checked here, these two default to true: a member whose data
        // omits them may publish and receive.
        QVERIFY(mem.canPublish() && mem.canReceive());

        // A role's id is the key it is stored under in the server's "roles" object, not part of
        // its own JSON, hence the extra argument.
        const StoatRole r = StoatRole::fromJson(QStringLiteral("role-1"), empty);
        QCOMPARE(r.id(), QStringLiteral("role-1"));
        QCOMPARE(r.name(), QString());
        QVERIFY(!r.colour());
        QCOMPARE(r.rank(), qint64(0));
        // Permissions are held as text, so the default is the string "0", not a number.
        QCOMPARE(r.permissions(), QStringLiteral("0"));

        const StoatCategory cat = StoatCategory::fromJson(empty);
        QCOMPARE(cat.id(), QString());
        QCOMPARE(cat.title(), QStringLiteral("未命名分组"));
        QVERIFY(cat.channels().isEmpty());

        // A record built from nothing equals the default-built record.
        QCOMPARE(u, StoatUser());
        QCOMPARE(s, StoatServer());
        QCOMPARE(m, StoatMessage());
        QCOMPARE(mem, StoatMember());
    }

    // An explicit null is treated like a missing key, even for keys that refuse other wrong types.
    void nullTakesTheDefault()
    {
        const StoatUser u = StoatUser::fromJson(
            obj("{'_id': null, 'username': null, 'avatar': null, 'online': null, 'relations': null}"));
        QCOMPARE(u.username(), QStringLiteral("?"));
        // A null inside "roles" drops that one entry, so the map ends up empty. A non-null wrong
        // type there, such as 5, refuses the whole server, as the "server role not object" row
        // shows.
        const StoatServer s = StoatServer::fromJson(
            obj("{'name': null, 'channels': null, 'roles': {'a': null}, 'categories': null}"));
        QCOMPARE(s.name(), QStringLiteral("未命名"));
        QVERIFY(s.roles().isEmpty());
        const StoatMember m = StoatMember::fromJson(obj("{'can_publish': null, 'roles': null, 'timeout': null}"));
        // Null must not be read as false here, or the member would lose the right to publish.
        QVERIFY(m.canPublish());
        QVERIFY(!m.timeout());
        QCOMPARE(StoatRole::fromJson(QStringLiteral("r"), obj("{'rank': null}")).rank(), qint64(0));
    }

    // Each row gives a record name, JSON with one badly typed value, and the key the exception
    // must report. These keys are strict: no conversion from text, number or bool is attempted.
    void typeErrorsRefuseTheRecord_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        auto row = [](const char *name, const char *record, const char *json, const char *key) {
            QTest::newRow(name) << QString::fromLatin1(record) << QByteArray(json) << QString::fromLatin1(key);
        };
        row("user id number", "StoatUser", "{'_id': 5}", "_id");
        row("user username bool", "StoatUser", "{'username': true}", "username");
        // A user's avatar must be an object. The server's icon and banner are looser:
        // looseKeysNeverFail passes text and a number there and just gets no id.
        row("user avatar text", "StoatUser", "{'avatar': 'abc'}", "avatar");
        // A bad value inside a nested object is reported with a dotted path, so the reader can
        // tell the avatar's id from the user's own.
        row("user avatar id number", "StoatUser", "{'avatar': {'_id': 1}}", "avatar._id");
        row("user online text", "StoatUser", "{'online': 'true'}", "online");
        row("user relations object", "StoatUser", "{'relations': {}}", "relations");
        row("server id", "StoatServer", "{'_id': []}", "_id");
        row("server name", "StoatServer", "{'name': 1}", "name");
        row("server channels text", "StoatServer", "{'channels': 'c'}", "channels");
        // One bad element refuses the whole list, and the error names the list without the
        // element's index.
        row("server channels element", "StoatServer", "{'channels': ['a', 2]}", "channels");
        row("server icon id", "StoatServer", "{'icon': {'_id': 7}}", "icon._id");
        row("server banner id", "StoatServer", "{'banner': {'_id': false}}", "banner._id");
        row("server categories object", "StoatServer", "{'categories': {}}", "categories");
        // The reported key is the category's own "channels", without a "categories" prefix. The
        // rank row below behaves the same way, while a role that is not an object is reported by
        // the outer path, "roles.r".
        row("server category channels", "StoatServer", "{'categories': [{'channels': [1]}]}", "channels");
        row("server roles list", "StoatServer", "{'roles': []}", "roles");
        row("server role not object", "StoatServer", "{'roles': {'r': 5}}", "roles.r");
        row("server role rank", "StoatServer", "{'roles': {'r': {'rank': '1'}}}", "rank");
        row("channel id", "StoatChannel", "{'_id': 1}", "_id");
        row("channel name", "StoatChannel", "{'name': 1}", "name");
        row("channel recipient name", "StoatChannel", "{'recipient': {'username': 1}}", "recipient.username");
        row("channel server", "StoatChannel", "{'server': {}}", "server");
        row("channel type", "StoatChannel", "{'channel_type': 3}", "channel_type");
        row("channel role overrides list", "StoatChannel", "{'role_permissions': []}", "role_permissions");
        row("message id", "StoatMessage", "{'_id': 1}", "_id");
        row("message channel", "StoatMessage", "{'channel': true}", "channel");
        row("message author", "StoatMessage", "{'author': []}", "author");
        row("message replies", "StoatMessage", "{'replies': 'm'}", "replies");
        row("message mentions", "StoatMessage", "{'mentions': {}}", "mentions");
        row("message attachments", "StoatMessage", "{'attachments': {'a': {}}}", "attachments");
        row("member roles", "StoatMember", "{'roles': 'r'}", "roles");
        // Numbers do not pass as booleans here, although a message's "pinned" given as 1 merely
        // reads as false.
        row("member can_publish", "StoatMember", "{'can_publish': 1}", "can_publish");
        row("member can_receive", "StoatMember", "{'can_receive': 'false'}", "can_receive");
        row("category channels", "StoatCategory", "{'channels': 'c'}", "channels");
        // Null replaces a whole list with the default, but null as an element of this list is a
        // type error.
        row("category channel element", "StoatCategory", "{'channels': [null]}", "channels");
        row("role rank text", "StoatRole", "{'rank': '2'}", "rank");
        row("role rank bool", "StoatRole", "{'rank': true}", "rank");
    }
    void typeErrorsRefuseTheRecord()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        try {
            // This call is expected to throw. If it returns, QFAIL on the next line ends the row
            // as a failure, so a record that silently accepts the value is caught.
            parseRecord(record, obj(json.constData()));
            QFAIL("no type error");
        } catch (const JsonTypeError &e) {
            QCOMPARE(e.key(), key);
            // The key must also appear in what(), so that a log showing just the message still
            // tells which key was wrong.
            QVERIFY(QString::fromStdString(e.what()).contains(key));
        }
    }

    // Keys without a type rule of their own never refuse the record.
    void looseKeysNeverFail()
    {
        // "status" is expected to be an object holding text and presence. Given plain text, both
        // come out unset, and the text is not taken as a presence.
        const StoatUser u = StoatUser::fromJson(obj("{'status': 'Online', 'discriminator': 1234,"
            " 'relationship': true}"));
        QVERIFY(!u.statusText() && !u.presence());
        QCOMPARE(u.discriminator(), QStringLiteral("1234"));
        QCOMPARE(u.relationship(), QStringLiteral("true"));
        const StoatServer s = StoatServer::fromJson(obj("{'icon': 'x', 'banner': 5, 'owner': 42,"
            " 'discoverable': 'yes', 'default_permissions': 'abc'}"));
        // Server permissions may arrive as text, but 'abc' is no number, so the value is left
        // unset instead of becoming 0.
        QVERIFY(!s.iconId() && !s.bannerId() && !s.defaultPermissions());
        QCOMPARE(s.owner(), QStringLiteral("42"));
        QCOMPARE(s.discoverable(), false);
        const StoatChannel c = StoatChannel::fromJson(obj("{'recipient': 'bob', 'description': {'x': 1},"
            " 'default_permissions': 5}"));
        QCOMPARE(c.name(), QStringLiteral("未命名频道"));
        // Where text is wanted and an object arrives, its compact JSON is used, the same form
        // asText_data expects.
        QCOMPARE(c.description(), QStringLiteral("{\"x\":1}"));
        // For a channel, "default_permissions" is an object of bits rather than a single number,
        // so 5 yields no override.
        QVERIFY(!c.defaultOverride());
        const StoatMessage m = StoatMessage::fromJson(obj("{'content': 5, 'edited': 1.5, 'nonce': false,"
            " 'pinned': 1, 'system': 'x', 'reactions': []}"));
        QCOMPARE(m.content(), QStringLiteral("5"));
        // The edit time is kept as the text received and is not checked to be a date, so 1.5
        // becomes "1.5".
        QCOMPARE(m.editedAt(), QStringLiteral("1.5"));
        QCOMPARE(m.nonce(), QStringLiteral("false"));
        QVERIFY(!m.pinned() && !m.systemType() && m.reactions().isEmpty());
        const StoatAttachment a = StoatAttachment::fromJson(obj("{'_id': 5, 'filename': 1.25, 'content_type': true}"));
        QCOMPARE(a.id(), QStringLiteral("5"));
        QCOMPARE(a.filename(), QStringLiteral("1.25"));
        QCOMPARE(a.contentType(), QStringLiteral("true"));
        const StoatMember mem = StoatMember::fromJson(obj("{'_id': 'x', 'nickname': 7, 'timeout': 5}"));
        // A member's "_id" is an object with server and user. Plain text there leaves both parts
        // empty, and a numeric timeout counts as none.
        QVERIFY(mem.server().isEmpty() && mem.user().isEmpty() && !mem.timeout());
        QCOMPARE(mem.nickname(), QStringLiteral("7"));
        const StoatRole r = StoatRole::fromJson(QStringLiteral("r"), obj("{'name': 1, 'colour': 255,"
            " 'permissions': 12}"));
        QCOMPARE(r.name(), QStringLiteral("1"));
        QCOMPARE(r.colour(), QStringLiteral("255"));
        QCOMPARE(r.permissions(), QStringLiteral("12"));
        const StoatCategory cat = StoatCategory::fromJson(obj("{'id': 3, 'title': false}"));
        QCOMPARE(cat.id(), QStringLiteral("3"));
        QCOMPARE(cat.title(), QStringLiteral("false"));
    }

    void fullUser()
    {
        // The relations list mixes good entries with faults on purpose: a text and a number that
        // are skipped, an entry without status, one without "_id", and a second entry for B.
        const StoatUser u = StoatUser::fromJson(obj("{'_id': 'U1', 'username': 'amy',"
            " 'avatar': {'_id': 'AV', 'tag': 'avatars'}, 'online': true, 'discriminator': '0001',"
            " 'status': {'text': 'busy day', 'presence': 'Busy'}, 'relationship': 'Friend',"
            " 'relations': [{'_id': 'B', 'status': 'Blocked'}, 'junk', {'_id': 'A'}, 5, {'status': 'Friend'},"
                          " {'_id': 'B', 'status': 'Friend'}]}"));
        QCOMPARE(u.id(), QStringLiteral("U1"));
        QCOMPARE(u.avatarId(), QStringLiteral("AV"));
        QVERIFY(u.online());
        QCOMPARE(u.statusText(), QStringLiteral("busy day"));
        QCOMPARE(u.presence(), QStringLiteral("Busy"));
        // A later duplicate replaces the value in its first place.
        QCOMPARE(u.relations().keys(), (QStringList{"B", "A", ""}));
        // Traced in order: B starts as Blocked, A has no status and gets "None", the entry without
        // an id is stored under "", then the second B turns Blocked into Friend without moving.
        QCOMPARE(u.relations().values(), (QStringList{"Friend", "None", "Friend"}));

        // copyWith returns a new user and leaves the source as it was, which the check on u below
        // confirms.
        const StoatUser invisible = u.copyWith(QStringLiteral("Invisible"));
        QCOMPARE(invisible.presence(), QStringLiteral("Invisible"));
        QCOMPARE(u.presence(), QStringLiteral("Busy"));
        // Setting the presence back gives a user equal to the first, so copyWith must have carried
        // over the other compared fields.
        QCOMPARE(invisible.copyWith(QStringLiteral("Busy")), u);
        // Here nullopt clears the presence. StoatMessage::copyWith differs: there, nullopt for
        // editedAt means "leave it alone".
        QVERIFY(!u.copyWith(std::nullopt).presence());
    }

    void fullServer()
    {
        const StoatServer s = StoatServer::fromJson(obj("{'_id': 'S', 'name': 'Club', 'owner': 'U1',"
            " 'channels': ['c1', 'c2'], 'icon': {'_id': 'I'}, 'banner': {'_id': 'B'},"
            " 'categories': [{'id': 'k', 'title': 'Text', 'channels': ['c1']}, 3, 'x', {'id': 'k2'}],"
            " 'roles': {'r2': {'name': 'Mod', 'rank': 1, 'permissions': 5}, 'r1': {'name': 'Admin', 'rank': 0.7}},"
            " 'default_permissions': '1048576', 'discoverable': true}"));
        QCOMPARE(s.channels(), (QStringList{"c1", "c2"}));
        QCOMPARE(s.iconId(), QStringLiteral("I"));
        QCOMPARE(s.bannerId(), QStringLiteral("B"));
        // The elements 3 and 'x' are not objects and are skipped, so two of four entries remain
        // and the second is 'k2' with the default title.
        QCOMPARE(s.categories().size(), 2);
        QCOMPARE(s.categories().at(0), StoatCategory(QStringLiteral("k"), QStringLiteral("Text"), {"c1"}));
        QCOMPARE(s.categories().at(1).title(), QStringLiteral("未命名分组"));
        QCOMPARE(s.roles().size(), 2);
        // Roles are looked up by id instead of by position, because QJsonObject sorts its keys and
        // r1 comes before r2 whatever the text says. The numeric permissions 5 are stored as "5".
        QCOMPARE(s.roles().find(QStringLiteral("r2"))->permissions(), QStringLiteral("5"));
        // The rank 0.7 is cut towards zero, not rounded to 1.
        QCOMPARE(s.roles().find(QStringLiteral("r1"))->rank(), qint64(0));
        // The permissions came as the text '1048576', which is 2^20, and must be parsed into the
        // bit value.
        QCOMPARE(s.defaultPermissions(), std::optional<PermissionBits>(1u << 20));
        QVERIFY(s.discoverable());
    }

    // Two rules are covered. The name comes from "name", then the recipient's username, then the
    // placeholder. A channel is voice if its type says so or if a non-null "voice" key is present.
    void channelNameAndVoice_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("voice");
        QTest::newRow("named text") << QByteArray("{'name': 'general', 'channel_type': 'TextChannel'}")
                                    << "general" << false;
        QTest::newRow("voice type") << QByteArray("{'name': 'v', 'channel_type': 'VoiceChannel'}") << "v" << true;
        // An empty object still marks the channel as voice, so the test is on presence, not on
        // content, and it overrides the type TextChannel.
        QTest::newRow("empty voice object") << QByteArray("{'name': 't', 'channel_type': 'TextChannel', 'voice': {}}")
                                            << "t" << true;
        // Even false counts as present; null in the next row does not. Reading this key as a
        // boolean would break the first of the two.
        QTest::newRow("voice false is present") << QByteArray("{'voice': false}") << "未命名频道" << true;
        QTest::newRow("voice null") << QByteArray("{'voice': null}") << "未命名频道" << false;
        QTest::newRow("dm recipient") << QByteArray("{'channel_type': 'DirectMessage', 'recipient': {'username': 'bob'}}")
                                      << "bob" << false;
        QTest::newRow("name wins over recipient") << QByteArray("{'name': 'n', 'recipient': {'username': 'bob'}}")
                                                  << "n" << false;
        // A null name gives way to the recipient just as a missing one does.
        QTest::newRow("null name falls back") << QByteArray("{'name': null, 'recipient': {'username': 'bob'}}")
                                              << "bob" << false;
        QTest::newRow("recipient without name") << QByteArray("{'recipient': {}}") << "未命名频道" << false;
    }
    void channelNameAndVoice()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(bool, voice);
        const StoatChannel c = StoatChannel::fromJson(obj(json.constData()));
        QCOMPARE(c.name(), name);
        QCOMPARE(c.isVoice(), voice);
    }

    void channelOverrides()
    {
        const StoatChannel c = StoatChannel::fromJson(obj("{'_id': 'C', 'server': 'S',"
            " 'default_permissions': {'a': 0, 'd': 1048576},"
            " 'role_permissions': {'r1': {'a': 4}, 'r2': {}, 'r3': 7, 'r4': {'d': '8'}}}"));
        QCOMPARE(c.server(), QStringLiteral("S"));
        // The two constructor arguments match 'a' and 'd' in that order.
        QCOMPARE(c.defaultOverride(), StoatPermissionOverride(0, 1u << 20));
        // r2 is an empty object and r3 a number, so neither yields an override and both ids are
        // absent from the map. A role with just one of the two bits is kept.
        QCOMPARE(c.roleOverrides().keys(), (QStringList{"r1", "r4"}));
        QCOMPARE(*c.roleOverrides().find(QStringLiteral("r1")), StoatPermissionOverride(4, 0));
        // Bits may be given as text, and the missing 'a' is read as 0.
        QCOMPARE(*c.roleOverrides().find(QStringLiteral("r4")), StoatPermissionOverride(0, 8));
    }

    void messageListsAndReactions()
    {
        const StoatMessage m = StoatMessage::fromJson(obj("{'_id': '01ARZ3NDEKTSV4RRFFQ69G5FAV',"
            " 'channel': 'C', 'author': 'U', 'content': 'hi', 'nonce': 'n1', 'edited': '2024-01-01T00:00:00Z',"
            " 'replies': ['m1', 2, true], 'mentions': ['u1', null],"
            " 'attachments': ['junk', {'_id': 'F', 'filename': 'a.png', 'content_type': 'image/png'}, 4, []],"
            " 'reactions': {'👍': ['u1', 'u2'], '🎉': 'u3', '❤': [1]},"
            " 'pinned': true, 'system': {'type': 'user_joined'}}"));
        // Elements of these lists are converted to text, so 2 becomes "2", and null in mentions
        // becomes "". The server's channel list, by contrast, refuses a number.
        QCOMPARE(m.replies(), (QStringList{"m1", "2", "true"}));
        QCOMPARE(m.mentions(), (QStringList{"u1", ""}));
        // The text, the number and the inner list are skipped, which leaves the one real
        // attachment.
        QCOMPARE(m.attachments().size(), 1);
        QCOMPARE(m.attachments().at(0).filename(), QStringLiteral("a.png"));
        QVERIFY(m.attachments().at(0).isImage());
        QCOMPARE(m.reactions().value(QStringLiteral("👍")), (QStringList{"u1", "u2"}));
        QCOMPARE(m.reactions().value(QStringLiteral("🎉")), QStringList());
        // value() returns an empty list for a missing key as well, so contains() is needed to show
        // that a reaction whose users are not a list is still kept.
        QVERIFY(m.reactions().contains(QStringLiteral("🎉")));
        QCOMPARE(m.reactions().value(QStringLiteral("❤")), QStringList{"1"});
        QVERIFY(m.pinned());
        QCOMPARE(m.systemType(), QStringLiteral("user_joined"));
        QVERIFY(!m.pending() && !m.failed());
        QVERIFY(m.sentAt().has_value());
        // The time is decoded from the first ten characters of "_id", and the same id and result
        // appear in ulid_data. The "edited" date plays no part in it.
        QCOMPARE(m.sentAt()->toMSecsSinceEpoch(), qint64(1469922850259));
    }

    void parseReactionsOfOtherValues()
    {
        // If the value as a whole is not an object, there are no reactions and no error.
        QVERIFY(StoatMessage::parseReactions(QJsonValue()).isEmpty());
        QVERIFY(StoatMessage::parseReactions(val("['a']")).isEmpty());
        QVERIFY(StoatMessage::parseReactions(val("'x'")).isEmpty());
        const auto r = StoatMessage::parseReactions(val("{'a': null, 'b': {'u': 1}}"));
        // If the outer value is an object, each key stays, and a null or object in place of the
        // user list becomes an empty list.
        QCOMPARE(r.keys(), (QStringList{"a", "b"}));
        QCOMPARE(r.value(QStringLiteral("a")), QStringList());
        QCOMPARE(r.value(QStringLiteral("b")), QStringList());
    }

    void messageCopyWith()
    {
        const StoatMessage m = StoatMessage::fromJson(obj("{'_id': 'M', 'content': 'a', 'edited': 't1',"
            " 'reactions': {'x': ['u']}}"));
        // An empty set of changes means "keep everything", so the copy must equal the source.
        const StoatMessage same = m.copyWith({});
        QCOMPARE(same, m);

        // Designated initialisers must follow the order in which the members are declared, so
        // failed comes before pending here. Reordering the struct's members would break these
        // calls.
        const StoatMessage failed = m.copyWith({.failed = true, .pending = false});
        QVERIFY(failed.failed());
        QCOMPARE(failed.content(), QStringLiteral("a"));
        QCOMPARE(failed.reactions(), m.reactions());

        StoatMessage::Reactions reactions;
        reactions.insert(QStringLiteral("y"), {QStringLiteral("v")});
        const StoatMessage edited = m.copyWith(
            {.content = QStringLiteral("b"), .editedAt = QStringLiteral("t2"), .pinned = true, .reactions = reactions});
        QCOMPARE(edited.content(), QStringLiteral("b"));
        QCOMPARE(edited.editedAt(), QStringLiteral("t2"));
        QVERIFY(edited.pinned());
        // The new reactions replace the old ones and are not merged: 'x' is gone and 'y' alone is
        // left.
        QCOMPARE(edited.reactions().keys(), QStringList{"y"});
        QCOMPARE(edited.id(), m.id());
        // editedAt can be set but not cleared.
        QCOMPARE(edited.copyWith({.editedAt = std::nullopt}).editedAt(), QStringLiteral("t2"));
        QVERIFY(m != edited);
    }

    void localMessage()
    {
        // Filling a Data and passing it to the constructor builds a message without any JSON,
        // which is how the pending state gets set here.
        StoatMessage::Data d;
        d.id = QStringLiteral("local-6f1c0b8e-0f43-4e5b-9a1e-0c3b1d2e4f5a");
        d.nonce = QStringLiteral("6f1c0b8e-0f43-4e5b-9a1e-0c3b1d2e4f5a");
        d.pending = true;
        // This attachment has a local path and a file name but no id or content type, so isAudio()
        // below has just the extension ".m4a" to go by.
        d.attachments = {StoatAttachment({.filename = QStringLiteral("v.m4a"), .localPath = QStringLiteral("/tmp/v.m4a")})};
        const StoatMessage m(d);
        QVERIFY(m.pending());
        // The id fails at its first characters, since L and O are not ULID digits.
        QVERIFY(!m.sentAt()); // a local id yields no time
        QVERIFY(m.attachments().at(0).isAudio());
        QCOMPARE(m.attachments().at(0).id(), QString());
    }

    void attachmentKinds_data()
    {
        QTest::addColumn<QString>("contentType"); // "-" for none
        QTest::addColumn<QString>("filename");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");
        QTest::newRow("png") << "image/png" << "a.png" << true << false << false;
        QTest::newRow("mp4") << "video/mp4" << "a.mp4" << false << true << false;
        // A type starting with audio/ is enough, whatever the extension.
        QTest::newRow("audio type") << "audio/mpeg" << "x.bin" << false << false << true;
        // Without a type, the extension decides, and its case does not matter.
        QTest::newRow("M4A upper, no type") << "-" << "voice.M4A" << false << false << true;
        // The extension must be at the very end of the name: ".m4a" in the middle does not count.
        QTest::newRow("m4a.txt") << "-" << "voice.m4a.txt" << false << false << false;
        // A given but generic type does not stop the extension from being used for audio.
        QTest::newRow("opus") << "application/octet-stream" << "a.Opus" << false << false << true;
        QTest::newRow("bare extension name") << "-" << "m4a" << false << false << false;
        // In common regular expressions, "$" also matches just before a final newline. This row
        // rules that out, so the name must really end in the extension.
        QTest::newRow("name ends with newline") << "-" << "a.mp3\n" << false << false << false;
        // The content type is matched with its case, unlike the extension.
        QTest::newRow("upper-case type") << "IMAGE/PNG" << "a" << false << false << false;
        QTest::newRow("text/plain") << "text/plain" << "a.txt" << false << false << false;
    }
    void attachmentKinds()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, filename);
        QFETCH(bool, image);
        QFETCH(bool, video);
        QFETCH(bool, audio);
        // The table uses "-" for "no type" because a QString column cannot hold nullopt, and an
        // empty string would be a different input.
        const StoatAttachment a({.filename = filename,
                                 .contentType = contentType == QLatin1String("-") ? std::nullopt
                                                                                  : std::optional(contentType)});
        QCOMPARE(a.isImage(), image);
        QCOMPARE(a.isVideo(), video);
        QCOMPARE(a.isAudio(), audio);
    }

    void member()
    {
        const StoatMember m = StoatMember::fromJson(obj("{'_id': {'server': 'S', 'user': 'U'},"
            " 'nickname': 'nick', 'roles': ['r1', 2], 'timeout': '2030-01-01T08:00:00.123456+08:00',"
            " 'can_publish': false, 'can_receive': false}"));
        QCOMPARE(m.server(), QStringLiteral("S"));
        QCOMPARE(m.user(), QStringLiteral("U"));
        QCOMPARE(m.roles(), (QStringList{"r1", "2"}));
        QVERIFY(m.timeout());
        QCOMPARE(m.timeout()->timeSpec(), Qt::UTC);
        // 08:00 at +08:00 is midnight UTC, and the six-digit fraction .123456 is cut to 123 ms
        // because QDateTime has millisecond precision.
        QCOMPARE(*m.timeout(), QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0, 123), Qt::UTC));
        QVERIFY(!m.canPublish() && !m.canReceive());

        // One minute before midnight on the last day of 2029, so the timeout is still ahead.
        // Adding two days gives 2 January 2030, when it has passed.
        const QDateTime before(QDate(2029, 12, 31), QTime(23, 59), Qt::UTC);
        QVERIFY(m.isTimedOut(before));
        QVERIFY(!m.isTimedOut(*m.timeout())); // must be later than now
        QVERIFY(!m.isTimedOut(before.addDays(2)));

        const StoatMember noId = StoatMember::fromJson(obj("{'roles': []}"));
        QVERIFY(noId.server().isEmpty() && noId.user().isEmpty());
        // The two halves of "_id" are read separately: a missing server does not discard the user,
        // and the number 5 becomes text.
        const StoatMember partial = StoatMember::fromJson(obj("{'_id': {'user': 5}}"));
        QCOMPARE(partial.user(), QStringLiteral("5"));
        QVERIFY(partial.server().isEmpty());
    }

    void memberTimeoutText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("utcMs"); // -1: no timeout
        QTest::newRow("zulu") << "2024-05-01T12:00:00Z" << QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        // 20:00 at +08:00 is 12:00 UTC, the same instant as the "zulu" row.
        QTest::newRow("offset") << "2024-05-01T20:00:00+08:00" << QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        // A fraction smaller than one millisecond is dropped without making the date invalid.
        QTest::newRow("nanoseconds") << "2024-05-01T12:00:00.000000001Z" << QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("no date") << "soon" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // A string shaped like a date but with month 13 yields no timeout, and the member is still
        // built.
        QTest::newRow("bad month") << "2024-13-01T00:00:00Z" << qint64(-1);
    }
    void memberTimeoutText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, utcMs);
        // The object is filled directly instead of through obj(), so the text reaches the parser
        // exactly as the row gives it.
        QJsonObject json;
        json.insert(QStringLiteral("timeout"), text);
        const StoatMember m = StoatMember::fromJson(json);
        if (utcMs < 0) {
            QVERIFY(!m.timeout());
            // Any invented default date after 1970 would lie ahead of this moment and make the
            // member look timed out.
            QVERIFY(!m.isTimedOut(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
        } else {
            QVERIFY(m.timeout());
            QCOMPARE(m.timeout()->toMSecsSinceEpoch(), utcMs);
        }
    }

    void roleAndCategoryToJson()
    {
        const StoatRole r = StoatRole::fromJson(QStringLiteral("role-1"), obj("{'name': 'Mod', 'colour': '#ff0000',"
            " 'rank': 3, 'permissions': '4'}"));
        // The role's JSON leaves out its id, so reading it back below has to supply "role-1"
        // again.
        QCOMPARE(r.toJson(), obj("{'name': 'Mod', 'colour': '#ff0000', 'rank': 3, 'permissions': '4'}"));
        QCOMPARE(StoatRole::fromJson(QStringLiteral("role-1"), r.toJson()), r);
        const StoatRole plain = StoatRole::fromJson(QStringLiteral("P"), QJsonObject());
        // An unset colour is written as an explicit null, not left out, and the rank stays a
        // number while the permissions stay text.
        QCOMPARE(plain.toJson(), obj("{'name': '', 'colour': null, 'rank': 0, 'permissions': '0'}"));

        const StoatCategory c(QStringLiteral("k"), QStringLiteral("语音"), {QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(c.toJson(), obj("{'id': 'k', 'title': '语音', 'channels': ['a', 'b']}"));
        // A category, unlike a role, carries its id in the JSON, so the round trip needs nothing
        // else.
        QCOMPARE(StoatCategory::fromJson(c.toJson()), c);
    }

    void roleRankConversions_data()
    {
        // The column holds QJsonValue instead of JSON text because NaN cannot be written as JSON.
        QTest::addColumn<QJsonValue>("rank");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << QJsonValue(2) << qint64(2);
        QTest::newRow("fraction") << QJsonValue(2.9) << qint64(2);
        QTest::newRow("negative fraction") << QJsonValue(-2.9) << qint64(-2);
        // This is 2^53 + 1, the first whole number a double cannot hold. Going through double
        // would give 9007199254740992, so integers must be read as integers.
        QTest::newRow("exact big") << QJsonValue(qint64(9007199254740993)) << qint64(9007199254740993);
        // Ranks too large for qint64 clamp in the same way as truncateToInt64 does.
        QTest::newRow("huge") << QJsonValue(1e300) << std::numeric_limits<qint64>::max();
        QTest::newRow("-huge") << QJsonValue(-1e300) << std::numeric_limits<qint64>::min();
        QTest::newRow("nan") << QJsonValue(std::nan("")) << qint64(0);
    }
    void roleRankConversions()
    {
        QFETCH(QJsonValue, rank);
        QFETCH(qint64, expected);
        QJsonObject json;
        json.insert(QStringLiteral("rank"), rank);
        QCOMPARE(StoatRole::fromJson(QStringLiteral("r"), json).rank(), expected);
    }

    // The first ten characters are read as base-32 digits, most significant first, giving
    // milliseconds since 1970. The digits are 0 to 9 and then the letters without I, L, O and U,
    // in either case.
    void ulid_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("ms"); // -1: none
        QTest::newRow("one ms") << "0000000001ZZZZZZZZZZZZZZZZ" << qint64(1);
        // The 1 stands in the second place from the right, so it is worth 32. Ten characters are
        // enough: the rest of a full ULID is not required.
        QTest::newRow("32 ms") << "0000000010" << qint64(32);
        QTest::newRow("exactly ten") << "000000000Z" << qint64(31);
        // 'a' is digit 10, so the value is 10 * 32 = 320.
        QTest::newRow("lower case") << "00000000a0" << qint64(320);
        // Nine digits of five bits follow the first one, so a leading 1 is worth 2^45.
        QTest::newRow("first char most significant") << "1000000000" << (qint64(1) << 45);
        QTest::newRow("known ulid") << "01ARZ3NDEKTSV4RRFFQ69G5FAV" << qint64(1469922850259);
        QTest::newRow("same in lower case") << "01arz3ndektsv4rrffq69g5fav" << qint64(1469922850259);
        // Ten digits of 31 fill 50 bits, giving 2^50 - 1, which needs 64-bit arithmetic.
        QTest::newRow("largest") << "ZZZZZZZZZZ" << ((qint64(1) << 50) - 1);
        QTest::newRow("nine chars") << "000000001" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // The digits are valid but the time is 0, and that counts as no time, not as 1 January
        // 1970.
        QTest::newRow("ten zeros") << "0000000000ABC" << qint64(-1);
        QTest::newRow("I") << "000000000I" << qint64(-1);
        QTest::newRow("L") << "00000000L1" << qint64(-1);
        QTest::newRow("O") << "O000000001" << qint64(-1);
        QTest::newRow("u lower") << "0000000u01" << qint64(-1);
        QTest::newRow("local id") << "local-6f1c0b8e" << qint64(-1);
        QTest::newRow("punctuation") << "000000000-" << qint64(-1);
        // Characters after the tenth are not looked at, so a bad one there does no harm.
        QTest::newRow("bad char after ten is fine") << "0000000001!" << qint64(1);
        // U+0661 is a digit by Unicode's rules, so a check with QChar::isDigit alone would let it
        // through. It must be refused.
        QTest::newRow("non-latin") << "000000000\u0661" << qint64(-1);
    }
    void ulid()
    {
        QFETCH(QString, id);
        QFETCH(qint64, ms);
        const auto t = ulidToDate(id);
        if (ms < 0) {
            QVERIFY(!t);
        } else {
            QVERIFY(t);
            QCOMPARE(t->toMSecsSinceEpoch(), ms);
            // The date is given in local time, while a member's timeout is in UTC. Comparing
            // milliseconds above keeps the test independent of the machine's time zone.
            QCOMPARE(t->timeSpec(), Qt::LocalTime);
        }
    }

    void orderedMap()
    {
        OrderedMap<QString, int> m;
        m.insert(QStringLiteral("b"), 1);
        m.insert(QStringLiteral("a"), 2);
        m.insert(QStringLiteral("c"), 3);
        m.insert(QStringLiteral("a"), 20); // replaces in place
        QCOMPARE(m.keys(), (QStringList{"b", "a", "c"}));
        QCOMPARE(m.values(), (QList<int>{1, 20, 3}));

        // The copy is taken before the removals, so that the checks further down can show the two
        // maps do not affect each other.
        const auto copy = m;
        QVERIFY(m.remove(QStringLiteral("b")));
        // Removing an unknown key changes nothing and reports false.
        QVERIFY(!m.remove(QStringLiteral("zz")));
        QCOMPARE(m.keys(), (QStringList{"a", "c"}));
        QCOMPARE(m.value(QStringLiteral("c")), 3); // index moved with the removal
        QCOMPARE(*m.find(QStringLiteral("a")), 20);
        // find() gives a pointer-like result that tests false for a missing key, so it must be
        // checked before it is dereferenced.
        QVERIFY(!m.find(QStringLiteral("b")));
        QCOMPARE(copy.size(), 3); // the copy did not change
        QCOMPARE(copy.value(QStringLiteral("b")), 1);

        // Re-inserting a removed key appends it at the end, whereas inserting a key that is still
        // there keeps its place.
        m.insert(QStringLiteral("b"), 1); // back, now last
        QCOMPARE(m.keys(), (QStringList{"a", "c", "b"}));
        const OrderedMap<QString, int> sameOrder{{"a", 20}, {"c", 3}, {"b", 1}};
        const OrderedMap<QString, int> otherOrder{{"b", 1}, {"a", 20}, {"c", 3}};
        QVERIFY(m == sameOrder);
        QVERIFY(!(m == otherOrder)); // the order shows, so it counts

        // inserted() and removed() return changed copies, unlike insert() and remove(), which
        // change the map itself. sameOrder therefore still has three entries.
        const auto added = sameOrder.inserted(QStringLiteral("d"), 4);
        QCOMPARE(sameOrder.size(), 3);
        QCOMPARE(added.keys().last(), QStringLiteral("d"));
        QCOMPARE(added.removed(QStringLiteral("a")).keys(), (QStringList{"c", "b", "d"}));
        // The second argument is returned when the key is missing.
        QCOMPARE(m.value(QStringLiteral("none"), -1), -1);
    }
};

// Q_OBJECT is used in a .cpp file, so the .moc include below has to stay after the class. Without
// it the meta-object code would be missing and the program would not link.
ZUNO_TEST_MAIN(TestRecords)
#include "tst_records.moc"
