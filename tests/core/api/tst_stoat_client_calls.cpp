// Every call of StoatClient against the fake service over HTTPS: what goes on the
// wire (method, raw path, raw query, body, session header) and what the answer
// turns into; then the same calls fed answers of the wrong shape.
#include "api_test_util.h"
#include "test_main.h"

using namespace zuno;
using namespace zuno::test;

namespace {

// Drives the client through Qt Test tables: a _data function fills rows that hold a callable plus
// the expected text, and the slot of the same base name runs once per row. The three network slots
// build a fresh ApiFixture each time, so a row may change service state without touching its
// neighbours. runCall turns the outcome, a value or an error, into one string to compare. wire
// lets the fake service answer by itself and then inspects its request log, while shapes and
// notOpen script the route's answer before calling. The invite code tests need neither client
// object nor service.
QDateTime timeoutUntil()
{
    // This constructor yields local time, while the expected body converts the same value to UTC,
    // so the row holds in whatever zone the test runs. On a machine at UTC+8, for example, 08:30
    // goes out as 00:30 of the same day with a Z suffix.
    return QDateTime(QDate(2030, 1, 1), QTime(8, 30));
}

} // namespace

// Qt Test finds the slots through the meta-object and pairs wire with wire_data, and so on, purely
// by name. Renaming one half of a pair leaves the test without its table, and the QFETCH calls
// then fail.
class TestStoatClientCalls : public QObject {
    Q_OBJECT

    static void row(const char *name, CallFn call, QByteArray method, QString path, QString query, QByteArray body,
                    bool header, QString result)
    {
        // The stream order must match the addColumn order in wire_data, in type as well as
        // position. The typed parameters do the conversion first: a bare literal streamed straight
        // into a row is stored as QString, which would not fit the QByteArray columns.
        QTest::newRow(name) << call << method << path << query << body << header << result;
    }

private slots:
    // The table is built before a fixture exists, so ids are written as placeholders such as
    // {bob}, which wire() fills in later. In the callables, show describes the answer itself; then
    // and thenVoid run a second step once the call has finished, mostly to read what the service
    // has stored.
    void wire_data()
    {
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        // The body is compared as exact text, so member order and spacing count. The login body
        // puts password before friendly_name, which is not alphabetical: a client that built it
        // through QJsonObject, which sorts its keys, would fail the row.
        QTest::addColumn<QByteArray>("body");
        // False means that the session header must be absent, not merely that it is left
        // unchecked.
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("result");

        // Sign-in and sign-out.
        row("login", [](ApiFixture &f) {
            // The fixture starts out signed in, as the rows with a header show. Dropping its token
            // first means that "token kept" can come only from login storing the new one.
            f.client->sessionToken.reset();
            return then(f.client->login("me@zuno.test", "pw"), &f, [](ApiFixture &f, Session s) {
                return describe(s) + (f.client->sessionToken == s.token ? " token kept" : " token lost");
            });
        }, "POST", "/api/auth/session/login", "",
            R"({"email":"me@zuno.test","password":"pw","friendly_name":"zuno-app"})", false, "session:{me} token kept");
        // The header is expected although the token ends up cleared, which fixes the order inside
        // logout: the request has to take the token before the client forgets it.
        row("logout", [](ApiFixture &f) {
            return thenVoid(f.client->logout(), &f, [](ApiFixture &f) {
                return QString(f.client->sessionToken ? "token kept" : "token cleared");
            });
        }, "DELETE", "/api/auth/session", "", "", true, "token cleared");

        // Users.
        row("fetchSelf", [](ApiFixture &f) { return show(f.client->fetchSelf()); },
            "GET", "/api/users/@me", "", "", true, "user:me/User");
        row("fetchUser", [](ApiFixture &f) { return show(f.client->fetchUser(f.id("bob"))); },
            "GET", "/api/users/{bob}", "", "", true, "user:bob/Friend");
        // Opening a direct channel is a GET, even though its answer is a channel record rather
        // than a user.
        row("openDm", [](ApiFixture &f) { return show(f.client->openDm(f.id("bob"))); },
            "GET", "/api/users/{bob}/dm", "", "", true, "channel:DirectMessage/bob");
        row("acceptFriend", [](ApiFixture &f) { return show(f.client->acceptFriend(f.id("carol"))); },
            "PUT", "/api/users/{carol}/friend", "", "", true, "user:carol/Friend");
        // The answer here is a bare HttpResponse with no user record, so the new relation is read
        // from the service's state instead.
        row("removeFriend", [](ApiFixture &f) {
            return then(f.client->removeFriend(f.id("bob")), &f, [](ApiFixture &f, HttpResponse) {
                return f.state().relation(f.id("me"), f.id("bob"));
            });
        }, "DELETE", "/api/users/{bob}/friend", "", "", true, "None");
        // Blocking and unblocking share one path shape and differ in the verb, PUT against DELETE.
        // Both answer with the user record, whose relation is the part after the slash.
        row("blockUser", [](ApiFixture &f) { return show(f.client->blockUser(f.id("dave"))); },
            "PUT", "/api/users/{dave}/block", "", "", true, "user:dave/Blocked");
        row("unblockUser", [](ApiFixture &f) { return show(f.client->unblockUser(f.id("eve"))); },
            "DELETE", "/api/users/{eve}/block", "", "", true, "user:eve/None");
        // Reads back the stored status, so the row covers both the bytes sent and that the service
        // understood them. The body names text before presence, the reverse of the argument order.
        row("editSelfStatus", [](ApiFixture &f) {
            return thenVoid(f.client->editSelfStatus("Busy", "在忙"), &f, [](ApiFixture &f) {
                const auto st = f.state().users.value(f.id("me")).value("status").toObject();
                return st.value("presence").toString() + "/" + st.value("text").toString();
            });
        }, "PATCH", "/api/users/@me", "", R"({"status":{"text":"在忙","presence":"Busy"}})", true, "Busy/在忙");
        // A missing text is written as an explicit null and is not left out of the body.
        row("editSelfStatus without text", [](ApiFixture &f) { return show(f.client->editSelfStatus("Idle", std::nullopt)); },
            "PATCH", "/api/users/@me", "", R"({"status":{"text":null,"presence":"Idle"}})", true, "ok");
        // Unlike editSelfStatus with no text, this leaves the text member out altogether, so the
        // two bodies must not be merged into one form.
        row("setPresence", [](ApiFixture &f) { return show(f.client->setPresence("Focus")); },
            "PATCH", "/api/users/@me", "", R"({"status":{"presence":"Focus"}})", true, "ok");
        // The request carries a bare file id, while the service stores an object; the id is
        // therefore read back from that object's _id.
        row("editSelfAvatar", [](ApiFixture &f) {
            return thenVoid(f.client->editSelfAvatar(f.id("avatarFile")), &f, [](ApiFixture &f) {
                return f.state().users.value(f.id("me")).value("avatar").toObject().value("_id").toString();
            });
        }, "PATCH", "/api/users/@me", "", R"({"avatar":"{avatarFile}"})", true, "{avatarFile}");

        // Messages: pages come newest first and "before" is exclusive.
        row("fetchMessages", [](ApiFixture &f) { return show(f.client->fetchMessages(f.id("text"))); },
            "GET", "/api/channels/{text}/messages", "limit=50", "", true, "messages:third hello,mine,hello world");
        // The full page reads "third hello", "mine", "hello world", and m2 is "mine". Asking for
        // what precedes m2 drops the newer message and m2 itself, which leaves "hello world".
        row("fetchMessages before", [](ApiFixture &f) { return show(f.client->fetchMessages(f.id("text"), f.id("m2"))); },
            "GET", "/api/channels/{text}/messages", "limit=50&before={m2}", "", true, "messages:hello world");
        // replies is sent as an empty list even when the caller gives none. The returned id is
        // then used to look up the stored message, so a wrong id shows up as empty content instead
        // of the text.
        row("sendMessage", [](ApiFixture &f) {
            return then(f.client->sendMessage(f.id("text"), "你好", "n-1"), &f, [](ApiFixture &f, std::optional<QString> id) {
                return id ? f.state().messages.value(*id).value("content").toString() : QString("no id");
            });
        }, "POST", "/api/channels/{text}/messages", "", R"({"content":"你好","nonce":"n-1","replies":[]})", true, "你好");
        row("sendMessage with reply and file", [](ApiFixture &f) {
            // A reply is an object with the message id and a mention flag, and it passes into the
            // body unchanged.
            const QJsonArray replies{QJsonObject{{"id", f.id("m1")}, {"mention", false}}};
            // With files present, an attachments list of plain file ids follows replies in the
            // body.
            return then(f.client->sendMessage(f.id("text"), "re", "n-2", QStringList{f.id("attachFile")}, replies), &f,
                        [](ApiFixture &f, std::optional<QString> id) {
                            // A missing id becomes an empty key, for which the lookup gives an
                            // empty object. The row then fails with a lone slash as its result
                            // instead of reading an empty optional.
                            const QJsonObject m = f.state().messages.value(id.value_or(QString()));
                            // The stored form differs from the sent one: replies holds plain
                            // message ids, and attachments holds file objects with a filename.
                            // Reading them back checks that the service resolved both.
                            return m.value("replies").toArray().first().toString() + "/" +
                                   m.value("attachments").toArray().first().toObject().value("filename").toString();
                        });
        }, "POST", "/api/channels/{text}/messages", "",
            R"({"content":"re","nonce":"n-2","replies":[{"id":"{m1}","mention":false}],"attachments":["{attachFile}"]})",
            true, "{m1}/f.txt");
        // An empty file list has to produce the same body as no list at all, with no attachments
        // member.
        row("sendMessage with no files", [](ApiFixture &f) {
            return then(f.client->sendMessage(f.id("text"), "x", "n-3", QStringList{}), &f,
                        [](ApiFixture &, std::optional<QString> id) { return QString(id ? "id" : "no id"); });
        }, "POST", "/api/channels/{text}/messages", "", R"({"content":"x","nonce":"n-3","replies":[]})", true, "id");
        // The edited member is looked for as well as the new text, because the service marks a
        // changed message with it.
        row("editMessage", [](ApiFixture &f) {
            return then(f.client->editMessage(f.id("text"), f.id("m2"), "changed"), &f, [](ApiFixture &f, HttpResponse) {
                const QJsonObject m = f.state().messages.value(f.id("m2"));
                return m.value("content").toString() + (m.contains("edited") ? " edited" : "");
            });
        }, "PATCH", "/api/channels/{text}/messages/{m2}", "", R"({"content":"changed"})", true, "changed edited");
        // Joins the status with a look at the store: 204 alone would not show that the message is
        // gone.
        row("deleteMessage", [](ApiFixture &f) {
            return then(f.client->deleteMessage(f.id("text"), f.id("m2")), &f, [](ApiFixture &f, HttpResponse r) {
                return describe(r) + (f.state().messages.contains(f.id("m2")) ? " kept" : " gone");
            });
        }, "DELETE", "/api/channels/{text}/messages/{m2}", "", "", true, "status 204 gone");
        // The emoji must be percent-encoded as its four UTF-8 bytes, F0 9F 91 8D. The check is on
        // the raw path, so an emoji sent unencoded would not pass.
        row("reactMessage", [](ApiFixture &f) {
            return then(f.client->reactMessage(f.id("text"), f.id("m1"), "👍"), &f, [](ApiFixture &f, HttpResponse) {
                // Reactions are stored as a map from emoji to the list of user ids who chose it,
                // so one reaction gives one key with one id.
                return describe(f.state().messages.value(f.id("m1")).value("reactions").toObject());
            });
        }, "PUT", "/api/channels/{text}/messages/{m1}/reactions/%F0%9F%91%8D", "", "", true, R"({"👍":["{me}"]})");
        row("unreactMessage", [](ApiFixture &f) {
            // Replaces m1 with a message that already has this user's reaction, so that there is
            // something to take back. Without it the check below could not tell a removal from a
            // message that had no reactions.
            f.state().messages.insert(f.id("m1"), QJsonObject{{"_id", f.id("m1")}, {"channel", f.id("text")},
                                                              {"reactions", QJsonObject{{"👍", QJsonArray{f.id("me")}}}}});
            return then(f.client->unreactMessage(f.id("text"), f.id("m1"), "👍"), &f, [](ApiFixture &f, HttpResponse) {
                // Looks for the reactions member itself: once the last reaction is gone, an empty
                // map left behind would still count as "still there".
                return QString(f.state().messages.value(f.id("m1")).contains("reactions") ? "still there" : "removed");
            });
        }, "DELETE", "/api/channels/{text}/messages/{m1}/reactions/%F0%9F%91%8D", "", "", true, "removed");
        row("pinMessage", [](ApiFixture &f) {
            return thenVoid(f.client->pinMessage(f.id("text"), f.id("m1")), &f, [](ApiFixture &f) {
                return QString(f.state().messages.value(f.id("m1")).value("pinned").toBool() ? "pinned" : "not pinned");
            });
        }, "POST", "/api/channels/{text}/messages/{m1}/pin", "", "", true, "pinned");
        // Works on m2, the message that the pinned list below shows as pinned, so the request has
        // a real pin to remove.
        row("unpinMessage", [](ApiFixture &f) { return show(f.client->unpinMessage(f.id("text"), f.id("m2"))); },
            "DELETE", "/api/channels/{text}/messages/{m2}/pin", "", "", true, "ok");
        // Pinned messages have no route of their own here: the client posts to the channel's
        // search with a pinned flag and a limit of 100 in place of a query text.
        row("fetchPinnedMessages", [](ApiFixture &f) { return show(f.client->fetchPinnedMessages(f.id("text"))); },
            "POST", "/api/channels/{text}/search", "", R"({"pinned":true,"limit":100})", true, "messages:mine");
        // Without a limit argument the client sends 50. Two of the three messages contain "hello",
        // and "mine" is left out.
        row("searchMessages", [](ApiFixture &f) { return show(f.client->searchMessages(f.id("text"), "hello")); },
            "POST", "/api/channels/{text}/search", "", R"({"query":"hello","limit":50,"sort":"Relevance"})", true,
            "messages:third hello,hello world");
        // The explicit limit replaces the default in the body; the two matches fit under 20, so
        // the result stays the same as above.
        row("searchMessages limit", [](ApiFixture &f) { return show(f.client->searchMessages(f.id("text"), "hello", 20)); },
            "POST", "/api/channels/{text}/search", "", R"({"query":"hello","limit":20,"sort":"Relevance"})", true,
            "messages:third hello,hello world");

        // Calls.
        row("joinCall", [](ApiFixture &f) { return show(f.client->joinCall(f.id("voice"))); },
            "POST", "/api/channels/{voice}/join_call", "", R"({"node":"worldwide"})", true,
            "call:token/wss://zuno.test:{port}/livekit");
        row("leaveCall", [](ApiFixture &f) {
            // Puts the user into the call first. Otherwise the list would be empty from the start
            // and "left" would hold without the request doing anything.
            f.state().calls[f.id("voice")] << f.id("me");
            // The body is an empty JSON object rather than nothing, so wire() also checks the
            // content type for this row.
            return thenVoid(f.client->leaveCall(f.id("voice")), &f, [](ApiFixture &f) {
                return QString(f.state().calls.value(f.id("voice")).isEmpty() ? "left" : "still in");
            });
        }, "POST", "/api/channels/{voice}/leave_call", "", "{}", true, "left");

        // Spaces.
        row("createServer", [](ApiFixture &f) { return show(f.client->createServer("新空间")); },
            "POST", "/api/servers/create", "", R"({"name":"新空间"})", true, "created:id/channel");
        row("editServer", [](ApiFixture &f) {
            return then(f.client->editServer(f.id("server"), "改名"), &f, [](ApiFixture &f, HttpResponse) {
                return f.state().servers.value(f.id("server")).value("name").toString();
            });
        }, "PATCH", "/api/servers/{server}", "", R"({"name":"改名"})", true, "改名");
        // Icon and banner edits send one member each, holding a file id, to the same route as a
        // rename. Members that are not being changed stay out of the body.
        row("editServerIcon", [](ApiFixture &f) { return show(f.client->editServerIcon(f.id("server"), f.id("iconFile"))); },
            "PATCH", "/api/servers/{server}", "", R"({"icon":"{iconFile}"})", true, "status 200");
        row("editServerBanner", [](ApiFixture &f) {
            return show(f.client->editServerBanner(f.id("server"), f.id("bannerFile")));
        }, "PATCH", "/api/servers/{server}", "", R"({"banner":"{bannerFile}"})", true, "status 200");
        row("editServerCategories", [](ApiFixture &f) {
            // The second category has no channels on purpose: it must still be sent, with an empty
            // list, and not be dropped.
            const QList<StoatCategory> cats{StoatCategory("c1", "文字", {f.id("text")}), StoatCategory("c2", "空", {})};
            return then(f.client->editServerCategories(f.id("server"), cats), &f, [](ApiFixture &f, HttpResponse) {
                // Reads back the first category. Its keys come out as channels, id, title because
                // QJsonObject sorts them, whereas the request keeps id, title, channels; the two
                // expected strings differ for that reason.
                return describe(f.state().servers.value(f.id("server")).value("categories").toArray().first().toObject());
            });
        }, "PATCH", "/api/servers/{server}", "",
            R"({"categories":[{"id":"c1","title":"文字","channels":["{text}"]},{"id":"c2","title":"空","channels":[]}]})",
            true, R"({"channels":["{text}"],"id":"c1","title":"文字"})");
        // What is checked is the end of this user's membership, not whether the server record
        // still exists.
        row("leaveOrDeleteServer", [](ApiFixture &f) {
            return then(f.client->leaveOrDeleteServer(f.id("other")), &f, [](ApiFixture &f, HttpResponse) {
                return QString(f.state().isMember(f.id("other"), f.id("me")) ? "member" : "left");
            });
        }, "DELETE", "/api/servers/{other}", "", "", true, "left");

        // Channels.
        row("createChannel", [](ApiFixture &f) {
            // The true flag asks for a voice channel. The request calls the type "Voice" while the
            // stored record says "VoiceChannel", so the two names are not interchangeable.
            return then(f.client->createChannel(f.id("server"), "语音", true), &f, [](ApiFixture &f, QString id) {
                return f.state().channels.value(id).value("channel_type").toString();
            });
        }, "POST", "/api/servers/{server}/channels", "", R"({"type":"Voice","name":"语音"})", true, "VoiceChannel");
        row("editChannel", [](ApiFixture &f) { return show(f.client->editChannel(f.id("text"), "新名")); },
            "PATCH", "/api/channels/{text}", "", R"({"name":"新名"})", true, "status 200");
        // An empty description is sent as an empty string, not as null and not left out, which is
        // how a caller clears it.
        row("editChannelDescription", [](ApiFixture &f) { return show(f.client->editChannelDescription(f.id("text"), "")); },
            "PATCH", "/api/channels/{text}", "", R"({"description":""})", true, "status 200");
        row("editChannelPermissionOverrides", [](ApiFixture &f) {
            // An ordered map is used because the body text is compared exactly: role2 goes in
            // first and has to come out first.
            OrderedMap<QString, std::optional<StoatPermissionOverride>> roles;
            // Bit 20 is 1048576, which appears in the body as the plain number under "a", the
            // allowed bits; "d" holds the denied ones.
            roles.insert(f.id("role2"), StoatPermissionOverride(PermissionBits(1) << 20, 0));
            // An override that neither allows nor denies is sent as null, and the service then
            // drops the role. Hence the body names two roles while the stored map has just role2.
            roles.insert(f.id("role"), StoatPermissionOverride(0, 0));
            // With no default override the body still carries default_permissions as null.
            return then(f.client->editChannelPermissionOverrides(f.id("text"), std::nullopt, roles), &f,
                        [](ApiFixture &f, HttpResponse) {
                            return describe(f.state().channels.value(f.id("text")).value("role_permissions").toObject());
                        });
        }, "PATCH", "/api/channels/{text}", "",
            R"({"default_permissions":null,"role_permissions":{"{role2}":{"a":1048576,"d":0},"{role}":null}})", true,
            R"({"{role2}":{"a":1048576,"d":0}})");
        // Here the default has a value, with bit 22 denied, giving 4194304 under "d". An empty
        // role map is still written as an empty object.
        row("editChannelPermissionOverrides default", [](ApiFixture &f) {
            return show(f.client->editChannelPermissionOverrides(
                f.id("text"), StoatPermissionOverride(0, PermissionBits(1) << 22), {}));
        }, "PATCH", "/api/channels/{text}", "", R"({"default_permissions":{"a":0,"d":4194304},"role_permissions":{}})",
            true, "status 200");
        row("deleteChannel", [](ApiFixture &f) {
            return then(f.client->deleteChannel(f.id("voice")), &f, [](ApiFixture &f, HttpResponse) {
                return QString(f.state().channels.contains(f.id("voice")) ? "kept" : "gone");
            });
        }, "DELETE", "/api/channels/{voice}", "", "", true, "gone");
        // The client hands back the invite code alone, so the row follows that code into the
        // service's invites to see which channel it leads to.
        row("createInvite", [](ApiFixture &f) {
            return then(f.client->createInvite(f.id("text")), &f, [](ApiFixture &f, QString code) {
                return f.state().invites.value(code).value("channel").toString();
            });
        }, "POST", "/api/channels/{text}/invites", "", "{}", true, "{text}");

        // Invites.
        row("fetchServerInvites", [](ApiFixture &f) { return show(f.client->fetchServerInvites(f.id("server"))); },
            "GET", "/api/servers/{server}/invites", "", "", true, "invites:INV1/{text}/{me}");
        // Deleting and joining use the same path with the code at its end. DELETE withdraws the
        // invite, and the POST in the next row uses it.
        row("deleteInvite", [](ApiFixture &f) {
            return then(f.client->deleteInvite("INV1"), &f, [](ApiFixture &f, HttpResponse) {
                return QString(f.state().invites.contains("INV1") ? "kept" : "gone");
            });
        }, "DELETE", "/api/invites/INV1", "", "", true, "gone");
        row("joinServer", [](ApiFixture &f) {
            // The POST has no body at all, unlike leaveCall and createInvite, which send an empty
            // object. Success is judged by membership of the server behind the code.
            return then(f.client->joinServer("JOINME1"), &f, [](ApiFixture &f, HttpResponse) {
                return QString(f.state().isMember(f.id("foreign"), f.id("me")) ? "joined" : "not joined");
            });
        }, "POST", "/api/invites/JOINME1", "", "", true, "joined");

        // Members.
        row("fetchServerMembersRaw", [](ApiFixture &f) {
            // The raw call keeps members and users as two parallel lists, and both sizes are
            // checked so that losing either one would show.
            return then(f.client->fetchServerMembersRaw(f.id("server")), &f, [](ApiFixture &, QJsonObject o) {
                return QString::number(o.value("members").toArray().size()) + "/" +
                       QString::number(o.value("users").toArray().size());
            });
        }, "GET", "/api/servers/{server}/members", "", "", true, "3/3");
        row("kickMember", [](ApiFixture &f) {
            return then(f.client->kickMember(f.id("server"), f.id("dave")), &f, [](ApiFixture &f, HttpResponse) {
                return QString(f.state().isMember(f.id("server"), f.id("dave")) ? "member" : "kicked");
            });
        }, "DELETE", "/api/servers/{server}/members/{dave}", "", "", true, "kicked");
        row("editMemberTimeout", [](ApiFixture &f) {
            // The expected body is computed from the same helper, in UTC with milliseconds, so the
            // client has to convert the local time and keep the ".000" part.
            return show(f.client->editMemberTimeout(f.id("server"), f.id("bob"), timeoutUntil()));
        }, "PATCH", "/api/servers/{server}/members/{bob}", "",
            R"({"timeout":")" + timeoutUntil().toUTC().toString(Qt::ISODateWithMs).toUtf8() + R"("})", true, "status 200");
        // Lifting a timeout is not a null timeout: the client names the field in a remove list and
        // sends nothing else.
        row("editMemberTimeout removed", [](ApiFixture &f) {
            return show(f.client->editMemberTimeout(f.id("server"), f.id("bob"), std::nullopt));
        }, "PATCH", "/api/servers/{server}/members/{bob}", "", R"({"remove":["Timeout"]})", true, "status 200");
        // The roles given are sent together with a remove list, present even when empty. Nicknames
        // follow the same pattern below.
        row("setMemberRoles", [](ApiFixture &f) {
            return then(f.client->setMemberRoles(f.id("server"), f.id("bob"), {f.id("role")}), &f,
                        [](ApiFixture &f, HttpResponse) {
                            return f.state().member(f.id("server"), f.id("bob")).value("roles").toArray().first().toString();
                        });
        }, "PATCH", "/api/servers/{server}/members/{bob}", "", R"({"roles":["{role}"],"remove":[]})", true, "{role}");
        row("editMemberNickname", [](ApiFixture &f) {
            return show(f.client->editMemberNickname(f.id("server"), f.id("bob"), "小鲍"));
        }, "PATCH", "/api/servers/{server}/members/{bob}", "", R"({"nickname":"小鲍","remove":[]})", true, "status 200");
        // The unset publish flag is left out, while false is sent as a real value. Treating false
        // like "not given" would make it impossible to stop a member from receiving.
        row("editMemberVoice receive only", [](ApiFixture &f) {
            return show(f.client->editMemberVoice(f.id("server"), f.id("bob"), std::nullopt, false));
        }, "PATCH", "/api/servers/{server}/members/{bob}", "", R"({"can_receive":false})", true, "status 200");
        // With both flags given, publish comes before receive in the body.
        row("editMemberVoice both", [](ApiFixture &f) {
            return show(f.client->editMemberVoice(f.id("server"), f.id("bob"), true, true));
        }, "PATCH", "/api/servers/{server}/members/{bob}", "", R"({"can_publish":true,"can_receive":true})", true,
            "status 200");

        // Bans.
        row("banMember", [](ApiFixture &f) {
            // Sends an empty object although no reason is given, then looks in the server's ban
            // list for the user.
            return then(f.client->banMember(f.id("server"), f.id("dave")), &f, [](ApiFixture &f, HttpResponse) {
                return QString(f.state().bans.value(f.id("server")).contains(f.id("dave")) ? "banned" : "not banned");
            });
        }, "PUT", "/api/servers/{server}/bans/{dave}", "", "{}", true, "banned");
        row("unbanMember", [](ApiFixture &f) { return show(f.client->unbanMember(f.id("server"), f.id("eve"))); },
            "DELETE", "/api/servers/{server}/bans/{eve}", "", "", true, "status 204");
        // Each ban is shown as user id, reason and user name. The shapes rows show what stands in
        // when parts are missing.
        row("fetchBans", [](ApiFixture &f) { return show(f.client->fetchBans(f.id("server"))); },
            "GET", "/api/servers/{server}/bans", "", "", true, "bans:{eve}/spam/eve");

        // Roles.
        row("createRole", [](ApiFixture &f) { return show(f.client->createRole(f.id("server"), "版主", 2)); },
            "POST", "/api/servers/{server}/roles", "", R"({"name":"版主","permissions":"0","rank":2})", true,
            "role:版主/2/0");
        // With no rank the member is left out of the body, though permissions still goes along as
        // "0".
        row("createRole without rank", [](ApiFixture &f) {
            return then(f.client->createRole(f.id("server"), "新角色"), &f, [](ApiFixture &f, StoatRole r) {
                // Roles are stored as a map keyed by id, so finding the returned id as a key shows
                // that the client took the right id out of the answer.
                return QString(f.state().servers.value(f.id("server")).value("roles").toObject().contains(r.id())
                                   ? "stored under its id"
                                   : "unknown id");
            });
        }, "POST", "/api/servers/{server}/roles", "", R"({"name":"新角色","permissions":"0"})", true, "stored under its id");
        // Role permissions travel as a decimal string, "1048576" for bit 20, whereas channel
        // overrides use plain numbers. The result lists name, rank and permissions.
        row("editRole", [](ApiFixture &f) {
            return show(f.client->editRole(f.id("server"), f.id("role"), "X", "white", 3, PermissionBits(1) << 20));
        }, "PATCH", "/api/servers/{server}/roles/{role}", "",
            R"({"name":"X","colour":"white","rank":3,"permissions":"1048576"})", true, "role:X/3/1048576");
        // Arguments that are not given stay out of the body. Rank 1 and permissions 64 in the
        // result are the role's stored values, untouched by the rename.
        row("editRole name only", [](ApiFixture &f) { return show(f.client->editRole(f.id("server"), f.id("role"), "Y")); },
            "PATCH", "/api/servers/{server}/roles/{role}", "", R"({"name":"Y"})", true, "role:Y/1/64");
        row("deleteRole", [](ApiFixture &f) { return show(f.client->deleteRole(f.id("server"), f.id("role"))); },
            "DELETE", "/api/servers/{server}/roles/{role}", "", "", true, "status 204");

        // Audit log.
        row("fetchAuditLogs filtered", [](ApiFixture &f) {
            // Each type becomes a query parameter of its own, repeated in the order given, instead
            // of one joined list. The query names the user before the types, although the
            // arguments come the other way round.
            return then(f.client->fetchAuditLogs(f.id("server"), "ZZZZZZZZZZZZZZZZZZZZZZZZZZ", {"ChannelCreate", "RoleCreate"},
                                                 f.id("me")),
                        &f, [](ApiFixture &, QJsonObject o) {
                            return QString::number(o.value("audit_logs").toArray().size());
                        });
        }, "GET", "/api/servers/{server}/audit_logs",
            "limit=50&before=ZZZZZZZZZZZZZZZZZZZZZZZZZZ&user={me}&type=ChannelCreate&type=RoleCreate", "", true, "1");
        // With no filters, the query has the default limit of 50 and no empty parameters.
        row("fetchAuditLogs plain", [](ApiFixture &f) {
            return then(f.client->fetchAuditLogs(f.id("server")), &f, [](ApiFixture &, QJsonObject o) {
                return o.value("audit_logs").toArray().first().toObject().value("_id").toString();
            });
        }, "GET", "/api/servers/{server}/audit_logs", "limit=50", "", true, "{audit}");

        // The maker's API: sign-in calls carry no session header.
        row("sendSmsCode", [](ApiFixture &f) { return show(f.client->sendSmsCode("13900000000")); },
            "POST", "/zuno/auth/phone/send-code", "", R"({"phone":"13900000000"})", false, "ok");
        // Mirrors the password login: the old token is cleared first so that keeping the new one
        // is visible, and the answer becomes the same kind of Session.
        row("loginByPhone", [](ApiFixture &f) {
            f.client->sessionToken.reset();
            return then(f.client->loginByPhone("13900000000", "123456"), &f, [](ApiFixture &f, Session s) {
                return describe(s) + (f.client->sessionToken == s.token ? " token kept" : " token lost");
            });
        }, "POST", "/zuno/auth/phone/login", "", R"({"phone":"13900000000","code":"123456","friendly_name":"zuno-app"})",
            false, "session:{me} token kept");
        // The request has neither body nor header. The ticket is looked up in the service's own
        // table, so an id that the client mangled would read as "unknown".
        row("createQrTicket", [](ApiFixture &f) {
            return then(f.client->createQrTicket(), &f, [](ApiFixture &f, QrTicket t) {
                return QString(f.state().qrTickets.contains(t.ticket) ? "known" : "unknown") + "/" +
                       QString::number(t.expiresIn);
            });
        }, "POST", "/zuno/auth/qr/create", "", "", false, "known/300");
        // The answer is passed on as a JSON object without being turned into a type of its own,
        // which is why the result is JSON text.
        row("fetchQrStatus", [](ApiFixture &f) { return show(f.client->fetchQrStatus("TICKET1")); },
            "GET", "/zuno/auth/qr/status", "ticket=TICKET1", "", false, R"({"status":"pending"})");
        // Though its path sits beside the sign-in routes, this call does carry the session header,
        // and the account is then looked up by user to confirm that it went.
        row("deleteAccount", [](ApiFixture &f) {
            return thenVoid(f.client->deleteAccount(), &f, [](ApiFixture &f) {
                return QString(f.state().accountOf(f.id("me")) ? "account kept" : "account deleted");
            });
        }, "POST", "/zuno/auth/account/delete", "", "", true, "account deleted");
        // The token goes in the body as session_token and the header must be absent, the reverse
        // of the other calls for a signed-in user.
        row("editUsername", [](ApiFixture &f) {
            return thenVoid(f.client->editUsername("13900000000", "newname"), &f, [](ApiFixture &f) {
                return f.state().users.value(f.id("me")).value("username").toString();
            });
        }, "POST", "/zuno/auth/profile/username", "",
            R"({"phone":"13900000000","session_token":"{token}","username":"newname"})", false, "newname");
        // The id number is sent as text, since it can end in a letter and would not fit a JSON
        // number.
        row("submitRealname", [](ApiFixture &f) { return show(f.client->submitRealname("张三", "11010519491231002X")); },
            "POST", "/zuno/kyc/verify", "", R"({"name":"张三","id_number":"11010519491231002X"})", true, "ok");
        // The platform in the query is not an argument of the call, and the answer is reduced to
        // the version text.
        row("fetchMinVersion", [](ApiFixture &f) { return show(f.client->fetchMinVersion()); },
            "GET", "/zuno/version/check", "platform=macos", "", false, "1.0.0");
        row("pushNotify", [](ApiFixture &f) {
            // Joining the recorded nudges with commas also guards against repeats: a second one
            // would turn the result into the id twice.
            return then(f.client->pushNotify(f.id("m1")), &f,
                        [](ApiFixture &f, HttpResponse) { return f.state().pushNudges.join(","); });
        }, "POST", "/zuno/push/notify", "", R"({"mid":"{m1}"})", true, "{m1}");
        // Numbers are sent in the order given, without sorting, and the result lists the users
        // found rather than one entry per number.
        row("matchContacts", [](ApiFixture &f) {
            return show(f.client->matchContacts({"13900000001", "13900000000", "13000000000"}));
        }, "POST", "/zuno/contacts/match", "", R"({"phones":["13900000001","13900000000","13000000000"]})", true,
            "users:bob");
        row("setupServerFromTemplate", [](ApiFixture &f) {
            // A role without a colour is sent with colour null, not without the member. The result
            // counts the channels of the new server, one for each of the two requested.
            return then(f.client->setupServerFromTemplate("模板", {{"文字", false}, {"语音", true}}, {{"管理", "red"}, {"成员", std::nullopt}}),
                        &f, [](ApiFixture &f, QString id) {
                            return QString::number(f.state().servers.value(id).value("channels").toArray().size());
                        });
        }, "POST", "/zuno/servers/setup", "",
            R"({"name":"模板","channels":[{"name":"文字","voice":false},{"name":"语音","voice":true}],"roles":[{"name":"管理","colour":"red"},{"name":"成员","colour":null}]})",
            true, "2");
        // An empty previous token means a first code, so prev_token_id is left out of the body.
        row("f2fCreateToken", [](ApiFixture &f) {
            return then(f.client->f2fCreateToken(""), &f, [](ApiFixture &f, F2fQrToken t) {
                // The text of the QR code must end with the token id as well as the id being
                // known. The two numbers are the lifetime and the refresh interval; a refresh at
                // 20 falls inside the lifetime of 30.
                return QString(f.state().f2fTokens.contains(t.tokenId) && t.qrContent.endsWith(t.tokenId) ? "known" : "unknown") +
                       QStringLiteral("/%1/%2").arg(t.expiresIn).arg(t.refreshInterval);
            });
        }, "POST", "/zuno/friend/qrcode/create", "", R"({"device_fp":"app"})", true, "known/30/20");
        // Passing the previous token id adds prev_token_id to the body, which is the sole
        // difference from the first request.
        row("f2fCreateToken refresh", [](ApiFixture &f) {
            return then(f.client->f2fCreateToken("TOK1"), &f, [](ApiFixture &f, F2fQrToken t) {
                return QString(f.state().f2fTokens.contains(t.tokenId) ? "known" : "unknown");
            });
        }, "POST", "/zuno/friend/qrcode/create", "", R"({"device_fp":"app","prev_token_id":"TOK1"})", true, "known");
        // The answer is optional: no current session is an ordinary outcome and gives "none", as
        // the shapes table covers separately.
        row("f2fCurrentSession", [](ApiFixture &f) {
            return then(f.client->f2fCurrentSession(), &f, [](ApiFixture &, std::optional<QJsonObject> s) {
                return s ? s->value("status").toString() + "/" + s->value("role").toString() : QString("none");
            });
        }, "GET", "/zuno/friend/qrcode/current", "", "", true, "wait_shower_loc/shower");
        row("f2fSessionStatus", [](ApiFixture &f) {
            return then(f.client->f2fSessionStatus(f.id("f2f")), &f,
                        [](ApiFixture &, QJsonObject o) { return o.value("peer_id").toString(); });
        }, "GET", "/zuno/friend/qrcode/session", "session_id={f2f}", "", true, "{bob}");
        // The time has 13 digits, too large for 32 bits, and must be written out in full and not
        // in exponent form. loc_source does not come from the caller. The result lists status,
        // distance and failure code.
        row("f2fReportPosition", [](ApiFixture &f) {
            return show(f.client->f2fReportPosition(f.id("f2f"), 31.2, 121.5, 12.5, 1700000000000));
        }, "POST", "/zuno/friend/position/report", "",
            R"({"session_id":"{f2f}","lat":31.2,"lng":121.5,"accuracy":12.5,"loc_source":"gps","collected_at":1700000000000})",
            true, "position:failed/0/40005");
        // The boolean is turned into a word, so false is sent as "reject". The session id comes
        // first in the body though it is the second argument.
        row("f2fConfirm", [](ApiFixture &f) {
            return then(f.client->f2fConfirm(false, f.id("f2f")), &f,
                        [](ApiFixture &, QJsonObject o) { return o.value("status").toString(); });
        }, "POST", "/zuno/friend/confirm", "", R"({"session_id":"{f2f}","decision":"reject"})", true, "wait_shower_loc");
        // Hands back the whole JSON object, from which the row picks the account and channel to
        // confirm that the token was made for this user and this call.
        row("agoraVoiceToken", [](ApiFixture &f) {
            return then(f.client->agoraVoiceToken(f.id("voice")), &f, [](ApiFixture &, QJsonObject o) {
                return o.value("account").toString() + "/" + o.value("channel").toString();
            });
        }, "POST", "/zuno/voice/token", "", R"({"channel_id":"{voice}"})", true, "{me}/{voice}");
        // Maps the numeric uid used in a call back to a user id. The uid is sent as a JSON number,
        // not as text.
        row("agoraPeerIdentity", [](ApiFixture &f) { return show(f.client->agoraPeerIdentity(f.id("voice"), 42)); },
            "POST", "/zuno/voice/identity", "", R"({"channel_id":"{voice}","rtc_uid":42})", true, "{bob}");
        // Blanks and the line break around the detail are trimmed before sending. The result
        // "none" means that there is no error text to show, since this call returns a message when
        // it fails.
        row("submitSafetyReport", [](ApiFixture &f) {
            return show(f.client->submitSafetyReport("message", f.id("m1"), "spam", "  广告刷屏 \n"));
        }, "POST", "/zuno/safety/report", "",
            R"({"target_type":"message","target_id":"{m1}","reason":"spam","detail":"广告刷屏"})", true, "none");
        // A detail of blanks is empty after trimming, and the member is then left out instead of
        // being sent as an empty string.
        row("submitSafetyReport blank detail", [](ApiFixture &f) {
            return show(f.client->submitSafetyReport("user", f.id("bob"), "abuse", "   "));
        }, "POST", "/zuno/safety/report", "", R"({"target_type":"user","target_id":"{bob}","reason":"abuse"})", true,
            "none");
        row("fetchWalletAddress", [](ApiFixture &f) { return show(f.client->fetchWalletAddress(f.id("me"))); },
            "GET", "/zuno/wallet/{me}", "", "", true, "0xabc");

        // Previews and the header link.
        row("fetchEmbed", [](ApiFixture &f) {
            // The whole target goes into one parameter, so its colon, slashes, question mark and
            // equals sign must be encoded. Left as they are, part of the target could be read as
            // belonging to the outer query.
            return then(f.client->fetchEmbed("https://example.com/a?b=1"), &f, [](ApiFixture &, std::optional<QJsonObject> o) {
                return o ? o->value("type").toString() + "/" + o->value("url").toString() : QString("none");
            });
        }, "GET", "/january/embed", "url=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1", "", true,
            "Website/https://example.com/a?b=1");
        // A public route, so the header must be absent even though the fixture's client holds a
        // token.
        row("fetchHeaderLink", [](ApiFixture &f) { return show(f.client->fetchHeaderLink(f.id("server"))); },
            "GET", "/api/v1/public/spaces/{server}/header-link", "", "", false, "https://zuno.test/h");
    }

    // Runs one row from start to finish: make the call, compare its described result, then check
    // the single request it caused. Placeholders in the expected values are filled from this
    // fixture's ids, which is why the row cannot hold final strings.
    void wire()
    {
        QFETCH(CallFn, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(bool, header);
        QFETCH(QString, result);

        ApiFixture f;
        // The fixture's port is added under its own key, since the expected joinCall address
        // contains {port}. This has to come before fill is called on the result.
        f.ids.insert("port", QString::number(f.server.port()));
        // Remembers how many requests were logged before the call, so that whatever the fixture
        // sent during its setup is not counted.
        const auto before = f.server.requests().size();
        // The result is checked before the log, because runCall has to finish before the request
        // can be expected there.
        QCOMPARE(runCall(f, call), f.fill(result));

        const auto log = f.server.requests();
        // Exactly one request is allowed, so a hidden retry or a follow-up fetch fails the row.
        // QCOMPARE leaves the function on a mismatch, so last() below is not reached with an empty
        // log.
        QCOMPARE(log.size(), before + 1);
        // The reference points into the local copy of the log, which lives until the end of the
        // function.
        const fake::FakeRequest &r = log.last();
        QCOMPARE(r.method, method);
        // The raw path and query are used, before decoding, so that the encoding itself is under
        // test.
        QCOMPARE(QString::fromUtf8(r.rawPath), f.fill(path));
        QCOMPARE(QString::fromUtf8(r.rawQuery), f.fill(query));
        QCOMPARE(QString::fromUtf8(r.body), QString::fromUtf8(f.fill(body)));
        // Presence is checked first and for both cases; the value is compared just for the rows
        // that expect the header.
        QCOMPARE(r.hasHeader("X-Session-Token"), header);
        if (header)
            QCOMPARE(QString::fromUtf8(r.header("X-Session-Token")), f.id("token"));
        // Rows without a body say nothing about the content type.
        if (!body.isEmpty())
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // A call that succeeds must not set off the fixture's count of unauthorized answers.
        QCOMPARE(f.unauthorized, 0);
    }

    // Answers of the wrong shape: records that must be objects refuse, lists
    // tolerate, and calls that must not fail give none.
    void shapes_data()
    {
        // These rows use short literal ids such as "c", because shapes() compares routes and
        // results as written, without filling placeholders.
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QByteArray>("method");
        // The route is the path without its query: fetchMessages is listed without the limit it
        // sends.
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");

        auto add = [](const char *name, CallFn call, QByteArray method, QString route, int status, QByteArray answer,
                      QString result) {
            QTest::newRow(name) << call << method << route << status << answer << result;
        };
        // Login has two ways to refuse. An answer without a usable token gives "bad answer" with
        // the status and a message, while a token of the wrong type gives a plain type error.
        add("login: list", [](ApiFixture &f) { return show(f.client->login("a", "b")); }, "POST",
            "/api/auth/session/login", 200, "[1]", "bad answer 200 登录响应缺少 token");
        // An empty token counts as a missing one, so the client cannot end up with a session that
        // has no token.
        add("login: empty token", [](ApiFixture &f) { return show(f.client->login("a", "b")); }, "POST",
            "/api/auth/session/login", 200, R"({"token":"","user_id":"u"})", "bad answer 200 登录响应缺少 token");
        add("login: token not text", [](ApiFixture &f) { return show(f.client->login("a", "b")); }, "POST",
            "/api/auth/session/login", 200, R"({"token":5})", "type error");
        // A 200 with no body takes the same path as an object without a token.
        add("loginByPhone: no token", [](ApiFixture &f) { return show(f.client->loginByPhone("1", "2")); }, "POST",
            "/zuno/auth/phone/login", 200, "", "bad answer 200 登录响应缺少 token");
        add("fetchSelf: list", [](ApiFixture &f) { return show(f.client->fetchSelf()); }, "GET", "/api/users/@me", 200,
            "[]", "type error");
        // Text that is not JSON ends in the same error as a list, so callers need not tell the two
        // apart.
        add("fetchUser: not json", [](ApiFixture &f) { return show(f.client->fetchUser("x")); }, "GET", "/api/users/x",
            200, "oops", "type error");
        add("openDm: id not text", [](ApiFixture &f) { return show(f.client->openDm("x")); }, "GET", "/api/users/x/dm",
            200, R"({"_id":5})", "type error");
        // A page of messages is lenient: an object without the list reads as an empty page, not as
        // an error.
        add("fetchMessages: object without messages", [](ApiFixture &f) { return show(f.client->fetchMessages("c")); },
            "GET", "/api/channels/c/messages", 200, R"({"users":[]})", "messages:");
        // The list may also come wrapped in an object. The number, the string and the record whose
        // _id is not text are skipped one by one, and the good message survives.
        add("fetchMessages: object with messages", [](ApiFixture &f) { return show(f.client->fetchMessages("c")); },
            "GET", "/api/channels/c/messages", 200, R"({"messages":[1,"x",{"_id":"a","content":"ok"},{"_id":5}]})",
            "messages:ok");
        add("fetchMessages: not json", [](ApiFixture &f) { return show(f.client->fetchMessages("c")); }, "GET",
            "/api/channels/c/messages", 200, "<html>", "messages:");
        add("searchMessages: number", [](ApiFixture &f) { return show(f.client->searchMessages("c", "q")); }, "POST",
            "/api/channels/c/search", 200, "5", "messages:");
        // Once the message has been accepted, an answer that cannot be read gives no id and no
        // error. Here, in the 204 row and in the one without an id, the caller gets "none".
        add("sendMessage: not an object", [](ApiFixture &f) { return show(f.client->sendMessage("c", "hi", "n")); },
            "POST", "/api/channels/c/messages", 200, "stored", "none");
        add("sendMessage: empty", [](ApiFixture &f) { return show(f.client->sendMessage("c", "hi", "n")); }, "POST",
            "/api/channels/c/messages", 204, "", "none");
        add("sendMessage: no id", [](ApiFixture &f) { return show(f.client->sendMessage("c", "hi", "n")); }, "POST",
            "/api/channels/c/messages", 200, R"({"content":"hi"})", "none");
        // A numeric id is turned into text, so 12 becomes "12". This is more lenient than openDm,
        // where an id that is not text is a type error.
        add("sendMessage: numeric id", [](ApiFixture &f) { return show(f.client->sendMessage("c", "hi", "n")); }, "POST",
            "/api/channels/c/messages", 200, R"({"_id":12})", "12");
        add("joinCall: token not text", [](ApiFixture &f) { return show(f.client->joinCall("c")); }, "POST",
            "/api/channels/c/join_call", 200, R"({"token":1,"url":"u"})", "type error");
        // The token alone is not enough: without an address to connect to, the answer is refused.
        add("joinCall: no url", [](ApiFixture &f) { return show(f.client->joinCall("c")); }, "POST",
            "/api/channels/c/join_call", 200, R"({"token":"t"})", "type error");
        // Leaving must not fail for the caller, so even a 500 ends as "ok".
        add("leaveCall: failure swallowed", [](ApiFixture &f) { return show(f.client->leaveCall("c")); }, "POST",
            "/api/channels/c/leave_call", 500, "", "ok");
        // The server id is required, and the message says which member was missing.
        add("createServer: no server", [](ApiFixture &f) { return show(f.client->createServer("n")); }, "POST",
            "/api/servers/create", 200, R"({"channels":[]})", "bad answer 200 创建空间响应缺少 server._id");
        // A new server without channels is still a success, with the first channel reported as
        // none. A first entry that is not an object, as in the next row, is treated the same way.
        add("createServer: no channels", [](ApiFixture &f) { return show(f.client->createServer("n")); }, "POST",
            "/api/servers/create", 200, R"({"server":{"_id":"S"},"channels":[]})", "created:id/none");
        add("createServer: first channel not an object", [](ApiFixture &f) { return show(f.client->createServer("n")); },
            "POST", "/api/servers/create", 200, R"({"server":{"_id":"S"},"channels":["C"]})", "created:id/none");
        // A list in place of the object gives the "bad answer" message here and not a type error,
        // unlike fetchSelf. The empty id in the next row is refused in the same words.
        add("createChannel: list", [](ApiFixture &f) { return show(f.client->createChannel("s", "n", false)); }, "POST",
            "/api/servers/s/channels", 200, "[]", "bad answer 200 创建频道响应缺少 _id");
        add("createChannel: empty id", [](ApiFixture &f) { return show(f.client->createChannel("s", "n", false)); },
            "POST", "/api/servers/s/channels", 200, R"({"_id":""})", "bad answer 200 创建频道响应缺少 _id");
        add("createInvite: no id", [](ApiFixture &f) { return show(f.client->createInvite("c")); }, "POST",
            "/api/channels/c/invites", 200, "{}", "bad answer 200 邀请码生成失败");
        add("createInvite: not json", [](ApiFixture &f) { return show(f.client->createInvite("c")); }, "POST",
            "/api/channels/c/invites", 200, "x", "bad answer 200 邀请码生成失败");
        // An empty body reads as no invites, but an object in place of the list, as in the next
        // row, is refused. That is stricter than fetchMessages.
        add("fetchServerInvites: empty", [](ApiFixture &f) { return show(f.client->fetchServerInvites("s")); }, "GET",
            "/api/servers/s/invites", 200, "", "invites:");
        add("fetchServerInvites: object", [](ApiFixture &f) { return show(f.client->fetchServerInvites("s")); }, "GET",
            "/api/servers/s/invites", 200, "{}", "type error");
        // Entries with an empty or missing _id and entries that are not objects are dropped,
        // leaving A. Its absent channel and creator are shown as dashes.
        add("fetchServerInvites: odd elements", [](ApiFixture &f) { return show(f.client->fetchServerInvites("s")); },
            "GET", "/api/servers/s/invites", 200, R"([{"_id":""},5,{"_id":"A"},{"channel":"c"}])", "invites:A/-/-");
        add("fetchServerMembersRaw: list", [](ApiFixture &f) { return show(f.client->fetchServerMembersRaw("s")); },
            "GET", "/api/servers/s/members", 200, "[]", "type error");
        // The outer object must be right, but inside it the stray number is dropped and the
        // missing users list becomes an empty one.
        add("fetchServerMembersRaw: odd elements",
            [](ApiFixture &f) { return show(f.client->fetchServerMembersRaw("s")); }, "GET", "/api/servers/s/members",
            200, R"({"members":[1,{"a":1}]})", R"({"members":[{"a":1}],"users":[]})");
        add("fetchBans: list", [](ApiFixture &f) { return show(f.client->fetchBans("s")); }, "GET",
            "/api/servers/s/bans", 200, "[]", "type error");
        // A ban is kept even when its user cannot be read: an _id that is text and not an object
        // leaves the id empty, yet the reason "r" stays. Dashes stand for the other missing parts.
        add("fetchBans: user missing", [](ApiFixture &f) { return show(f.client->fetchBans("s")); }, "GET",
            "/api/servers/s/bans", 200, R"({"bans":[{"_id":{"user":"u1"}},{"_id":"x","reason":"r"}]})",
            "bans:u1/-/-,/r/-");
        // An id without the role record is refused, because there is nothing to build the role
        // from.
        add("createRole: no role", [](ApiFixture &f) { return show(f.client->createRole("s", "n")); }, "POST",
            "/api/servers/s/roles", 200, R"({"id":"r"})", "type error");
        // With no outer id, the role's own _id is used, so the result is "R9".
        add("createRole: id from role", [](ApiFixture &f) {
            return then(f.client->createRole("s", "n"), &f, [](ApiFixture &, StoatRole r) { return r.id(); });
        }, "POST", "/api/servers/s/roles", 200, R"({"role":{"_id":"R9","name":"n"}})", "R9");
        add("editRole: list", [](ApiFixture &f) { return show(f.client->editRole("s", "r", "n")); }, "PATCH",
            "/api/servers/s/roles/r", 200, "[]", "type error");
        add("fetchAuditLogs: list", [](ApiFixture &f) { return show(f.client->fetchAuditLogs("s")); }, "GET",
            "/api/servers/s/audit_logs", 200, "[]", "type error");
        // The lifetime falls back to 300 when absent, but the ticket has no such fallback and its
        // absence is a type error in the next row.
        add("createQrTicket: no lifetime", [](ApiFixture &f) { return show(f.client->createQrTicket()); }, "POST",
            "/zuno/auth/qr/create", 200, R"({"ticket":"t"})", "ticket:t/300");
        add("createQrTicket: no ticket", [](ApiFixture &f) { return show(f.client->createQrTicket()); }, "POST",
            "/zuno/auth/qr/create", 200, R"({"expires_in":5})", "type error");
        add("fetchQrStatus: list", [](ApiFixture &f) { return show(f.client->fetchQrStatus("t")); }, "GET",
            "/zuno/auth/qr/status", 200, "[]", "type error");
        // No version in an object means that there is no minimum, which is a valid answer; a list
        // in its place is refused.
        add("fetchMinVersion: absent", [](ApiFixture &f) { return show(f.client->fetchMinVersion()); }, "GET",
            "/zuno/version/check", 200, "{}", "none");
        add("fetchMinVersion: list", [](ApiFixture &f) { return show(f.client->fetchMinVersion()); }, "GET",
            "/zuno/version/check", 200, "[]", "type error");
        // An empty body gives no matches, and entries that are not objects are passed over in the
        // next row, leaving user x.
        add("matchContacts: empty", [](ApiFixture &f) { return show(f.client->matchContacts({"1"})); }, "POST",
            "/zuno/contacts/match", 200, "", "users:");
        add("matchContacts: odd users", [](ApiFixture &f) { return show(f.client->matchContacts({"1"})); }, "POST",
            "/zuno/contacts/match", 200, R"({"users":[1,{"_id":"u","username":"x"}]})", "users:x");
        add("setupServerFromTemplate: no id", [](ApiFixture &f) { return show(f.client->setupServerFromTemplate("n", {}, {})); },
            "POST", "/zuno/servers/setup", 200, R"({"server_id":7})", "type error");
        // A lifetime of 29.9 becomes 29, cut and not rounded, and the missing refresh interval
        // becomes 20. The token id has no default, as the next row shows.
        add("f2fCreateToken: defaults and truncation", [](ApiFixture &f) { return show(f.client->f2fCreateToken("")); },
            "POST", "/zuno/friend/qrcode/create", 200, R"({"qr_content":"q","token_id":"t","expires_in":29.9})",
            "f2f:q/t/29/20");
        add("f2fCreateToken: no token id", [](ApiFixture &f) { return show(f.client->f2fCreateToken("")); }, "POST",
            "/zuno/friend/qrcode/create", 200, R"({"qr_content":"q"})", "type error");
        add("f2fCurrentSession: none", [](ApiFixture &f) { return show(f.client->f2fCurrentSession()); }, "GET",
            "/zuno/friend/qrcode/current", 200, R"({"session":null})", "none");
        // The distance is cut to whole units, so 150.7 becomes 150. The failed status is data in a
        // 200 answer and does not raise an error.
        add("f2fReportPosition: failure", [](ApiFixture &f) { return show(f.client->f2fReportPosition("s", 1, 2, 3, 4)); },
            "POST", "/zuno/friend/position/report", 200, R"({"status":"failed","dist_m":150.7,"fail_code":40004})",
            "position:failed/150/40004");
        // Distance and failure code may be missing, but an answer without a status is refused.
        add("f2fReportPosition: no status", [](ApiFixture &f) { return show(f.client->f2fReportPosition("s", 1, 2, 3, 4)); },
            "POST", "/zuno/friend/position/report", 200, "{}", "type error");
        add("agoraVoiceToken: list", [](ApiFixture &f) { return show(f.client->agoraVoiceToken("c")); }, "POST",
            "/zuno/voice/token", 200, "[]", "type error");
        add("agoraPeerIdentity: absent", [](ApiFixture &f) { return show(f.client->agoraPeerIdentity("c", 1)); }, "POST",
            "/zuno/voice/identity", 200, "{}", "none");
        // A failed report gives a text to show and no error. The service's own detail is used when
        // it is text; with no body or with a detail of another type, the next rows expect the
        // general message.
        add("submitSafetyReport: detail shown", [](ApiFixture &f) { return show(f.client->submitSafetyReport("a", "b", "c", "")); },
            "POST", "/zuno/safety/report", 400, R"({"detail":"今日举报次数已达上限"})", "今日举报次数已达上限");
        add("submitSafetyReport: no body", [](ApiFixture &f) { return show(f.client->submitSafetyReport("a", "b", "c", "")); },
            "POST", "/zuno/safety/report", 500, "", "提交失败，请稍后重试");
        add("submitSafetyReport: detail not text",
            [](ApiFixture &f) { return show(f.client->submitSafetyReport("a", "b", "c", "")); }, "POST",
            "/zuno/safety/report", 400, R"({"detail":{"x":1}})", "提交失败，请稍后重试");
        // An HTTP failure is swallowed and gives "none", but a 200 of the wrong shape is still
        // reported in the two rows below.
        add("fetchWalletAddress: error", [](ApiFixture &f) { return show(f.client->fetchWalletAddress("u")); }, "GET",
            "/zuno/wallet/u", 500, "", "none");
        add("fetchWalletAddress: list", [](ApiFixture &f) { return show(f.client->fetchWalletAddress("u")); }, "GET",
            "/zuno/wallet/u", 200, "[]", "type error");
        add("fetchWalletAddress: address not text", [](ApiFixture &f) { return show(f.client->fetchWalletAddress("u")); },
            "GET", "/zuno/wallet/u", 200, R"({"address":5})", "type error");
        // A preview that is just an image counts as no preview, and so does a failed request in
        // the next row.
        add("fetchEmbed: image", [](ApiFixture &f) { return show(f.client->fetchEmbed("https://x/a.png")); }, "GET",
            "/january/embed", 200, R"({"type":"Image"})", "none");
        add("fetchEmbed: failure", [](ApiFixture &f) { return show(f.client->fetchEmbed("https://x")); }, "GET",
            "/january/embed", 500, "", "none");
        // Lenient where fetchWalletAddress is strict: a link that is not text is treated as no
        // link.
        add("fetchHeaderLink: not text", [](ApiFixture &f) { return show(f.client->fetchHeaderLink("s")); }, "GET",
            "/api/v1/public/spaces/s/header-link", 200, R"({"header_link":5})", "none");
        // An upload has to yield a text id, since later calls pass that id on as the file. A
        // number is refused and not converted as in sendMessage.
        add("upload: id not text", [](ApiFixture &f) {
            return show(f.client->uploadAttachment(sampleUploadFile(), "a.txt"));
        }, "POST", "/autumn/attachments", 200, R"({"id":5})", "type error");
    }

    // Replaces the answer of one route with the row's status and body, then checks how the client
    // reads it. The expected text is compared as it stands.
    void shapes()
    {
        QFETCH(CallFn, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);

        ApiFixture f;
        fake::RouteScript s;
        s.status = status;
        s.body = answer;
        // The script must be in place before the call, or the service would answer in its usual
        // way.
        f.server.script(method, route, s);
        QCOMPARE(runCall(f, call), result);
        // One hit on the scripted route shows that the result came from the scripted answer and
        // that the client did not ask again after a bad one.
        QCOMPARE(f.server.count(method, route), 1);
    }

    // Only the maker's wrapped calls turn 404 and 501 into ApiNotOpenException.
    void notOpen_data()
    {
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        // True marks a call that translates the two statuses; the false rows check that the others
        // let the plain HTTP error through.
        QTest::addColumn<bool>("wrapped");

        auto add = [](const char *name, CallFn call, QByteArray method, QString route, bool wrapped) {
            QTest::newRow(name) << call << method << route << wrapped;
        };
        add("sendSmsCode", [](ApiFixture &f) { return show(f.client->sendSmsCode("1")); }, "POST",
            "/zuno/auth/phone/send-code", true);
        add("loginByPhone", [](ApiFixture &f) { return show(f.client->loginByPhone("1", "2")); }, "POST",
            "/zuno/auth/phone/login", true);
        add("createQrTicket", [](ApiFixture &f) { return show(f.client->createQrTicket()); }, "POST",
            "/zuno/auth/qr/create", true);
        add("fetchQrStatus", [](ApiFixture &f) { return show(f.client->fetchQrStatus("t")); }, "GET",
            "/zuno/auth/qr/status", true);
        add("deleteAccount", [](ApiFixture &f) { return show(f.client->deleteAccount()); }, "POST",
            "/zuno/auth/account/delete", true);
        add("submitRealname", [](ApiFixture &f) { return show(f.client->submitRealname("a", "b")); }, "POST",
            "/zuno/kyc/verify", true);
        add("fetchMinVersion", [](ApiFixture &f) { return show(f.client->fetchMinVersion()); }, "GET",
            "/zuno/version/check", true);
        add("matchContacts", [](ApiFixture &f) { return show(f.client->matchContacts({})); }, "POST",
            "/zuno/contacts/match", true);
        add("setupServerFromTemplate", [](ApiFixture &f) { return show(f.client->setupServerFromTemplate("n", {}, {})); },
            "POST", "/zuno/servers/setup", true);
        add("f2fCreateToken", [](ApiFixture &f) { return show(f.client->f2fCreateToken("")); }, "POST",
            "/zuno/friend/qrcode/create", true);
        add("f2fCurrentSession", [](ApiFixture &f) { return show(f.client->f2fCurrentSession()); }, "GET",
            "/zuno/friend/qrcode/current", true);
        add("f2fSessionStatus", [](ApiFixture &f) { return show(f.client->f2fSessionStatus("s")); }, "GET",
            "/zuno/friend/qrcode/session", true);
        add("f2fReportPosition", [](ApiFixture &f) { return show(f.client->f2fReportPosition("s", 0, 0, 0, 0)); }, "POST",
            "/zuno/friend/position/report", true);
        add("f2fConfirm", [](ApiFixture &f) { return show(f.client->f2fConfirm(true, "s")); }, "POST",
            "/zuno/friend/confirm", true);
        // From here on the calls must not translate. The first four use the same path prefix as
        // the rows above, so the translation depends on the call and not on the prefix.
        add("editUsername", [](ApiFixture &f) { return show(f.client->editUsername("1", "n")); }, "POST",
            "/zuno/auth/profile/username", false);
        add("pushNotify", [](ApiFixture &f) { return show(f.client->pushNotify("m")); }, "POST", "/zuno/push/notify",
            false);
        add("agoraVoiceToken", [](ApiFixture &f) { return show(f.client->agoraVoiceToken("c")); }, "POST",
            "/zuno/voice/token", false);
        add("agoraPeerIdentity", [](ApiFixture &f) { return show(f.client->agoraPeerIdentity("c", 1)); }, "POST",
            "/zuno/voice/identity", false);
        add("chat server fetchUser", [](ApiFixture &f) { return show(f.client->fetchUser("u")); }, "GET",
            "/api/users/u", false);
        add("chat server createServer", [](ApiFixture &f) { return show(f.client->createServer("n")); }, "POST",
            "/api/servers/create", false);
    }

    // Answers each call with three statuses in turn. For a wrapped call 404 and 501 become "not
    // open" while 500 stays "http 500"; for the others all three stay plain HTTP errors.
    void notOpen()
    {
        QFETCH(CallFn, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(bool, wrapped);

        for (const int status : {404, 501, 500}) {
            // A new fixture for each status keeps the script and client state of one round out of
            // the next.
            ApiFixture f;
            fake::RouteScript s;
            s.status = status;
            // The detail is there to show that it does not leak into the result, which must depend
            // on the status alone.
            s.body = R"({"detail":"x"})";
            f.server.script(method, route, s);
            const QString expected = wrapped && status != 500 ? QStringLiteral("not open") : QStringLiteral("http %1").arg(status);
            QCOMPARE(runCall(f, call), expected);
        }
        // The text is checked in both forms because what() returns bytes: they must be the UTF-8
        // encoding of the same message.
        QCOMPARE(ApiNotOpenException().message(), QStringLiteral("该功能服务即将开放，敬请期待"));
        QCOMPARE(QString::fromUtf8(ApiNotOpenException().what()), QStringLiteral("该功能服务即将开放，敬请期待"));
    }

    // Covers both kinds of input: text with an invite link somewhere in it, where the code alone
    // is taken, and text without one, which is returned trimmed as a whole.
    void extractInviteCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("link") << "快来加入 https://zuno.test/invite/AbC123 吧" << "AbC123";
        QTest::newRow("invites path") << "https://zuno.test/invites/xyz9" << "xyz9";
        QTest::newRow("bare code with blanks") << "  AbC123 \n" << "AbC123";
        // The code ends at the first character that cannot belong to it, so "ab-cd" gives "ab".
        QTest::newRow("hyphen ends the code") << "https://zuno.test/invite/ab-cd" << "ab";
        QTest::newRow("first link wins") << "/invite/one /invite/two" << "one";
        // The path is matched with regard to case, so this text has no link and comes back whole,
        // without the blanks around it.
        QTest::newRow("capital path is not a link") << " https://x/INVITE/abc " << "https://x/INVITE/abc";
        QTest::newRow("empty") << "   " << "";
    }
    // Calls a static function, so this test runs without a fixture or a service.
    void extractInviteCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(StoatClient::extractInviteCode(text), code);
    }
};

// The generated .moc file is included after this line because the class with Q_OBJECT lives in a
// .cpp file; without it the meta-object code that Qt Test relies on would be missing at link time.
ZUNO_TEST_MAIN(TestStoatClientCalls)
#include "tst_stoat_client_calls.moc"
