// StoatClient: construction, the request path with its expiry hook, sign-in,
// users, messages, calls, uploads and downloads.
#include "core/api/stoat_client.h"

#include "core/api/stoat_client_internal.h"
#include "core/platform/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

namespace zuno {

const char *ApiNotOpenException::what() const noexcept
{
    // Built on the first call and kept for the whole run, because the returned pointer would
    // dangle if it came from a temporary string.
    static const std::string text = ApiNotOpenException::text().toStdString();
    return text.c_str();
}

// ---- helpers -----------------------------------------------------------------------

namespace api_detail {

QByteArray compactJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A document holds containers only: write the value inside a list and unwrap it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the two list brackets: the text a is written as ["a"], five bytes, and mid(1, 3)
    // leaves "a" with its quotes and escapes intact.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Serialises at once and keeps the pairs in the order they were added, where a QJsonObject would
// sort its keys. A repeated key is not merged; it is written twice.
JsonBody &JsonBody::add(const QString &key, const QJsonValue &value)
{
    items_.append({key, compactJson(value)});
    return *this;
}

// The bytes go into the body unchecked, so they must already be valid JSON. This is how one
// JsonBody is nested in another, see editSelfStatus.
JsonBody &JsonBody::addRaw(const QString &key, const QByteArray &json)
{
    items_.append({key, json});
    return *this;
}

QByteArray JsonBody::bytes() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i)
            out += ',';
        // The key passes through compactJson too, which quotes and escapes it; the value is JSON
        // already. One pair gives {"limit":50}, no pairs give {}.
        out += compactJson(items_[i].first) + ':' + items_[i].second;
    }
    return out + '}';
}

// For answers the caller cannot do without. A body that is not JSON parses to a null document and
// fails here as well; the name passed in only labels the error.
QJsonObject requireObject(const HttpResponse &response, const char *what)
{
    const QJsonDocument doc = response.json();
    if (!doc.isObject())
        throw JsonTypeError(QString::fromLatin1(what), QStringLiteral("(answer)"), QStringLiteral("an object"));
    return doc.object();
}

// The lenient counterpart of requireObject: anything but an object counts as one without keys, and
// the caller decides what a missing key means.
QJsonObject objectOrEmpty(const HttpResponse &response)
{
    const QJsonDocument doc = response.json();
    return doc.isObject() ? doc.object() : QJsonObject();
}

HttpError badAnswer(const QByteArray &method, const QString &url, const HttpResponse &answer, const QString &reason)
{
    // Only the encoded path is kept, so host and query stay out of the error. The body is left
    // empty on purpose of the text: message() prefers a body over the detail, so the reason would
    // otherwise be hidden and the answer quoted.
    return HttpError(HttpError::Kind::BadResponse, method, QUrl(url).path(QUrl::FullyEncoded), answer.status,
                     answer.headers, {}, reason);
}

// Accepts a bare list or an object with a "messages" list. Any other answer gives an empty list,
// not an error, so callers cannot tell it from a page without messages.
QList<StoatMessage> readMessages(const HttpResponse &response)
{
    const QJsonDocument doc = response.json();
    QJsonArray list;
    if (doc.isArray())
        list = doc.array();
    else if (doc.isObject() && doc.object().value(QStringLiteral("messages")).isArray())
        list = doc.object().value(QStringLiteral("messages")).toArray();
    QList<StoatMessage> out;
    out.reserve(list.size());
    for (const QJsonValue &v : list) {
        // Entries that are not objects are skipped without a log line, so the result may be
        // shorter than the list received.
        if (!v.isObject())
            continue;
        try {
            out.append(StoatMessage::fromJson(v.toObject()));
        } catch (const JsonTypeError &e) {
            // One unreadable message must not hide the rest of the page.
            qDebug().noquote() << "[API] message dropped:" << e.what();
        }
    }
    return out;
}

} // namespace api_detail

using namespace api_detail;

// ---- construction and the request path ---------------------------------------------

StoatClient::StoatClient(InstanceConfig config, const AppSettings &settings, Clock &clock,
                         StoatClientTimeouts timeouts, QObject *parent)
    : QObject(parent), _config(std::move(config)), _clock(clock), _timeouts(timeouts)
{
    HttpClientOptions o;
    // Every call names its full address: the chat server, the maker's API, the
    // file server, previews and the admin host all share this one client.
    o.connectTimeout = timeouts.connect;
    o.receiveTimeout = timeouts.receive;
    o.tls = TlsPolicy::forServiceHost(settings.pinnedDigest(), _config.host());
    o.proxy = settings.proxy;
    // The HTTP client keeps a reference to the clock, so the clock must outlive this object.
    _mainClient = std::make_unique<HttpClient>(std::move(o), clock);
}

// Requests still running end with an error once the client is gone (their
// tasks check that before they touch it).
StoatClient::~StoatClient() = default;

// Without a session the list is empty, so the header is left out rather than sent blank.
HeaderList StoatClient::_auth() const
{
    if (!sessionToken)
        return {};
    return {{"X-Session-Token", sessionToken->toUtf8()}};
}

// A plain join: the path must bring its leading slash, and its segments must be encoded already.
QString StoatClient::apiUrl(const QString &path) const
{
    return _config.apiBase() + path;
}

QString StoatClient::makerUrl(const QString &path) const
{
    return _config.zunoBase() + path;
}

// Not a coroutine: key and value are turned into the body before the task is returned, so the
// references need to live only for this call. Adding a co_await before that point would break
// this.
QCoro::Task<HttpResponse> StoatClient::_patchField(QString url, const QString &key, const QString &value)
{
    Call call{"PATCH", std::move(url)};
    call.body = JsonBody().add(key, value).bytes();
    return _send(std::move(call));
}

// Runs as a plain function up to the hand-over, so the token is read when the call is made, not
// when its task is awaited. A sign-in that happens later does not change a request already built.
QCoro::Task<HttpResponse> StoatClient::_send(Call call)
{
    HttpRequest request;
    request.method = call.method;
    request.path = call.url;
    request.query = std::move(call.query);
    // Stays unset for a call sent without a token; the 401 check below then has nothing to match
    // and leaves the session alone.
    std::optional<QString> carried;
    if (call.token && sessionToken) {
        request.headers = _auth();
        // Keeps the very token that went into the header. If A was sent and a new sign-in has
        // stored B by the time a 401 arrives, A differs from B and B stays.
        carried = sessionToken;
    }
    if (call.body) {
        request.body = *call.body;
        // Marks the body as present even when it holds no bytes.
        request.hasBody = true;
        request.headers.push_back({"Content-Type", "application/json"});
    }
    request.connectTimeout = call.connectTimeout;
    request.receiveTimeout = call.receiveTimeout;
    return _sendRequest(std::move(request), call.channel, std::move(carried), QUrl(call.url).path());
}

QCoro::Task<HttpResponse> StoatClient::_sendRequest(HttpRequest request, Channel channel,
                                                    std::optional<QString> carried, QString hookPath)
{
    // The client may be destroyed while the request runs. The pointer turns null then, and members
    // may be read after the await only once it has been tested.
    QPointer<StoatClient> self(this);
    std::optional<HttpError> failure;
    try {
        co_return co_await _mainClient->send(std::move(request));
    } catch (const HttpError &e) {
        // Kept beyond the handler so the hook can run first and the caller still gets the original
        // error. Exceptions of other types pass straight through and never reach the hook.
        failure = e;
    }
    // Only the session that sent the request can be ended by its answer: a late
    // 401 of an earlier session, or of a request sent without a token, ends nothing.
    if (self && channel == Channel::Main && failure->status() == 401 &&
        !hookPath.contains(QLatin1String("/auth/session")) && carried && sessionToken && *carried == *sessionToken &&
        onUnauthorized) {
        const auto hook = onUnauthorized; // the hook may replace or drop this client
        // A failing hook is only logged; otherwise its exception would replace the HTTP error the
        // caller is waiting for.
        try {
            hook();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[API] session expiry handler failed:" << e.what();
        } catch (...) {
            qWarning().noquote() << "[API] session expiry handler failed";
        }
    }
    // Reached only after a caught HttpError, so the value is set. It is a local of the coroutine,
    // which matters because the hook may have destroyed the client.
    throw *failure;
}

// Wraps a request so that 404 and 501 read as "this endpoint is not open", which callers can tell
// from a real failure. Every other HttpError is passed on unchanged.
QCoro::Task<> StoatClient::_zunoCall(QCoro::Task<> request)
{
    try {
        co_await std::move(request);
    } catch (const HttpError &e) {
        if (e.status() == 404 || e.status() == 501)
            throw ApiNotOpenException();
        throw;
    }
}

// ---- sign-in and sign-out -------------------------------------------------------------

QCoro::Task<Session> StoatClient::_readSession(QCoro::Task<HttpResponse> request, QString method, QString url)
{
    // Taken before the await, since the answer may come after the client is gone.
    QPointer<StoatClient> self(this);
    const HttpResponse response = co_await std::move(request);
    // An answer that is not an object reads as an empty one, so it lacks the token.
    const Session session = Session::fromJson(objectOrEmpty(response));
    // Checked before anything is stored, so a useless answer leaves the previous token in place.
    if (session.token.isEmpty())
        throw badAnswer(method.toLatin1(), url, response, QStringLiteral("登录响应缺少 token"));
    // If the client is gone only the storing is skipped; the caller still receives the session.
    if (self)
        sessionToken = session.token;
    co_return session;
}

QCoro::Task<Session> StoatClient::login(QString account, QString password)
{
    const QString url = apiUrl(QStringLiteral("/auth/session/login"));
    Call call{"POST", url};
    // No old token goes along, so a 401 for a wrong password cannot be taken for the end of a
    // session that is still stored.
    call.token = false;
    call.body = JsonBody()
                    .add(QStringLiteral("email"), account)
                    .add(QStringLiteral("password"), password)
                    .add(QStringLiteral("friendly_name"), QStringLiteral("zuno-app"))
                    .bytes();
    return _readSession(_send(std::move(call)), QStringLiteral("POST"), url);
}

QCoro::Task<> StoatClient::logout()
{
    QPointer<StoatClient> self(this);
    std::optional<HttpError> failure;
    try {
        // Has to come before the reset below, because _send takes the token for the header from
        // the client.
        co_await _send(Call{"DELETE", apiUrl(QStringLiteral("/auth/session"))});
    } catch (const HttpError &e) {
        failure = e;
    }
    // The local session ends even when the server refused or could not be reached; the error is
    // reported only afterwards.
    if (self)
        sessionToken.reset();
    if (failure)
        throw *failure;
}

// ---- users --------------------------------------------------------------------------------

namespace {
// Works on the task alone and uses no client member, so it needs no check that the client still
// exists after the await.
QCoro::Task<StoatUser> readUser(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    co_return StoatUser::fromJson(requireObject(r, "StoatUser"));
}
// Drops the answer's content but not its errors: a failed request still throws to the caller.
QCoro::Task<> ignoreAnswer(QCoro::Task<HttpResponse> request)
{
    co_await std::move(request);
}
} // namespace

QCoro::Task<StoatUser> StoatClient::fetchSelf()
{
    return readUser(_send(Call{"GET", apiUrl(QStringLiteral("/users/@me"))}));
}

QCoro::Task<StoatUser> StoatClient::fetchUser(QString userId)
{
    // The id is encoded as one segment, so a slash inside it cannot lead to a different endpoint.
    return readUser(_send(Call{"GET", apiUrl(QStringLiteral("/users/") + HttpClient::pathSegment(userId))}));
}

QCoro::Task<StoatChannel> StoatClient::openDm(QString userId)
{
    const HttpResponse r =
        co_await _send(Call{"GET", apiUrl(QStringLiteral("/users/") + HttpClient::pathSegment(userId) + QStringLiteral("/dm"))});
    // Only the response is used after the await, no member, hence no QPointer here.
    co_return StoatChannel::fromJson(requireObject(r, "StoatChannel"));
}

// Shares its path with removeFriend; the method alone decides, PUT here and DELETE there.
// blockUser and unblockUser are paired in the same way.
QCoro::Task<StoatUser> StoatClient::acceptFriend(QString userId)
{
    return readUser(
        _send(Call{"PUT", apiUrl(QStringLiteral("/users/") + HttpClient::pathSegment(userId) + QStringLiteral("/friend"))}));
}

// Hands back the raw response instead of a user, so an answer without a user object is no error
// here.
QCoro::Task<HttpResponse> StoatClient::removeFriend(QString userId)
{
    return _send(Call{"DELETE", apiUrl(QStringLiteral("/users/") + HttpClient::pathSegment(userId) + QStringLiteral("/friend"))});
}

QCoro::Task<StoatUser> StoatClient::blockUser(QString userId)
{
    return readUser(
        _send(Call{"PUT", apiUrl(QStringLiteral("/users/") + HttpClient::pathSegment(userId) + QStringLiteral("/block"))}));
}

QCoro::Task<StoatUser> StoatClient::unblockUser(QString userId)
{
    return readUser(
        _send(Call{"DELETE", apiUrl(QStringLiteral("/users/") + HttpClient::pathSegment(userId) + QStringLiteral("/block"))}));
}

namespace {
// An unset value becomes an explicit JSON null, so the key is still present in the body.
QJsonValue textOrNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
} // namespace

// Names both fields every time. With the text "hi" and no presence the body is
// {"status":{"text":"hi","presence":null}}; use setPresence when the text should not be mentioned
// at all.
QCoro::Task<> StoatClient::editSelfStatus(std::optional<QString> presence, std::optional<QString> text)
{
    Call call{"PATCH", apiUrl(QStringLiteral("/users/@me"))};
    call.body = JsonBody()
                    .addRaw(QStringLiteral("status"), JsonBody()
                                                          .add(QStringLiteral("text"), textOrNull(text))
                                                          .add(QStringLiteral("presence"), textOrNull(presence))
                                                          .bytes())
                    .bytes();
    return ignoreAnswer(_send(std::move(call)));
}

QCoro::Task<> StoatClient::setPresence(QString presence)
{
    Call call{"PATCH", apiUrl(QStringLiteral("/users/@me"))};
    call.body = JsonBody()
                    .addRaw(QStringLiteral("status"), JsonBody().add(QStringLiteral("presence"), presence).bytes())
                    .bytes();
    return ignoreAnswer(_send(std::move(call)));
}

// Takes a file id, not a file; uploadAvatar returns such an id.
QCoro::Task<> StoatClient::editSelfAvatar(QString fileId)
{
    return ignoreAnswer(_patchField(apiUrl(QStringLiteral("/users/@me")), QStringLiteral("avatar"), fileId));
}

// ---- messages ---------------------------------------------------------------------------

namespace {
QString messagePath(const QString &channelId, const QString &messageId = {})
{
    QString p = QStringLiteral("/channels/") + HttpClient::pathSegment(channelId) + QStringLiteral("/messages");
    // Tests for null, not for empty: the default argument is a null string and gives the list
    // path, while an empty id that is not null still adds a slash. C1 and M2 give
    // /channels/C1/messages/M2.
    if (!messageId.isNull())
        p += QLatin1Char('/') + HttpClient::pathSegment(messageId);
    return p;
}
} // namespace

QCoro::Task<QList<StoatMessage>> StoatClient::_messageList(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    co_return readMessages(r);
}

QCoro::Task<QList<StoatMessage>> StoatClient::fetchMessages(QString channelId, std::optional<QString> before)
{
    Call call{"GET", apiUrl(messagePath(channelId))};
    call.query = {{QStringLiteral("limit"), QStringLiteral("50")}};
    // Without a cursor the key is left out altogether; the request then asks for 50 messages with
    // no starting point.
    if (before)
        call.query.append({QStringLiteral("before"), *before});
    return _messageList(_send(std::move(call)));
}

// An empty result means the server accepted the message but gave no usable id. A request that
// failed throws instead, so the two must not be handled alike.
QCoro::Task<std::optional<QString>> StoatClient::sendMessage(QString channelId, QString content, QString nonce,
                                                             std::optional<QStringList> attachments,
                                                             std::optional<QJsonArray> replies)
{
    Call call{"POST", apiUrl(messagePath(channelId))};
    JsonBody body;
    body.add(QStringLiteral("content"), content)
        .add(QStringLiteral("nonce"), nonce)
        .add(QStringLiteral("replies"), replies.value_or(QJsonArray()));
    if (attachments && !attachments->isEmpty())
        body.add(QStringLiteral("attachments"), QJsonArray::fromStringList(*attachments));
    call.body = body.bytes();
    const HttpResponse r = co_await _send(std::move(call));
    // After a 2xx the message is stored: an answer we cannot read must not make
    // the caller send it again, so it gives no id rather than an error.
    const QJsonDocument doc = r.json();
    if (!doc.isObject()) {
        // An empty body is an accepted answer and stays quiet; only unexpected content is worth a
        // log line.
        if (!r.body.trimmed().isEmpty())
            qDebug().noquote() << "[API] send answer without a message object";
        co_return std::nullopt;
    }
    const QJsonValue id = doc.object().value(QStringLiteral("_id"));
    if (jsonIsAbsent(id))
        co_return std::nullopt;
    co_return jsonAsText(id);
}

QCoro::Task<HttpResponse> StoatClient::editMessage(QString channelId, QString messageId, QString content)
{
    return _patchField(apiUrl(messagePath(channelId, messageId)), QStringLiteral("content"), content);
}

QCoro::Task<HttpResponse> StoatClient::deleteMessage(QString channelId, QString messageId)
{
    return _send(Call{"DELETE", apiUrl(messagePath(channelId, messageId))});
}

QCoro::Task<HttpResponse> StoatClient::reactMessage(QString channelId, QString messageId, QString emoji)
{
    // The emoji is a segment of its own and is percent-encoded as UTF-8, so a thumbs-up travels as
    // %F0%9F%91%8D. unreactMessage must build the same path, as only the method differs.
    return _send(Call{"PUT", apiUrl(messagePath(channelId, messageId) + QStringLiteral("/reactions/") +
                                 HttpClient::pathSegment(emoji))});
}

QCoro::Task<HttpResponse> StoatClient::unreactMessage(QString channelId, QString messageId, QString emoji)
{
    return _send(Call{"DELETE", apiUrl(messagePath(channelId, messageId) + QStringLiteral("/reactions/") +
                                    HttpClient::pathSegment(emoji))});
}

QCoro::Task<> StoatClient::pinMessage(QString channelId, QString messageId)
{
    return ignoreAnswer(_send(Call{"POST", apiUrl(messagePath(channelId, messageId) + QStringLiteral("/pin"))}));
}

QCoro::Task<> StoatClient::unpinMessage(QString channelId, QString messageId)
{
    return ignoreAnswer(_send(Call{"DELETE", apiUrl(messagePath(channelId, messageId) + QStringLiteral("/pin"))}));
}

// Uses the channel's search endpoint with a pinned filter instead of a text. It asks for 100
// messages once and does not page further.
QCoro::Task<QList<StoatMessage>> StoatClient::fetchPinnedMessages(QString channelId)
{
    Call call{"POST", apiUrl(QStringLiteral("/channels/") + HttpClient::pathSegment(channelId) + QStringLiteral("/search"))};
    call.body = JsonBody().add(QStringLiteral("pinned"), true).add(QStringLiteral("limit"), 100).bytes();
    return _messageList(_send(std::move(call)));
}

QCoro::Task<QList<StoatMessage>> StoatClient::searchMessages(QString channelId, QString query, int limit)
{
    Call call{"POST", apiUrl(QStringLiteral("/channels/") + HttpClient::pathSegment(channelId) + QStringLiteral("/search"))};
    // The search text travels in the JSON body, so it needs no URL encoding. The limit is passed
    // on without a range check.
    call.body = JsonBody()
                    .add(QStringLiteral("query"), query)
                    .add(QStringLiteral("limit"), limit)
                    .add(QStringLiteral("sort"), QStringLiteral("Relevance"))
                    .bytes();
    return _messageList(_send(std::move(call)));
}

// ---- calls --------------------------------------------------------------------------------

QCoro::Task<CallJoinInfo> StoatClient::joinCall(QString channelId)
{
    Call call{"POST", apiUrl(QStringLiteral("/channels/") + HttpClient::pathSegment(channelId) + QStringLiteral("/join_call"))};
    call.body = JsonBody().add(QStringLiteral("node"), QStringLiteral("worldwide")).bytes();
    const HttpResponse r = co_await _send(std::move(call));
    const QJsonObject o = requireObject(r, "CallJoinInfo");
    // Both keys are checked first because toString() would silently turn a missing or non-text
    // value into an empty string. Text that is present but empty passes.
    for (const char *key : {"token", "url"})
        if (!o.value(QLatin1String(key)).isString())
            throw JsonTypeError(QStringLiteral("CallJoinInfo"), QLatin1String(key), QStringLiteral("text"));
    co_return CallJoinInfo{o.value(QStringLiteral("token")).toString(), o.value(QStringLiteral("url")).toString()};
}

QCoro::Task<> StoatClient::leaveCall(QString channelId)
{
    Call call{"POST",
              apiUrl(QStringLiteral("/channels/") + HttpClient::pathSegment(channelId) + QStringLiteral("/leave_call"))};
    // An empty object rather than no body, so that _send also adds the JSON content type.
    call.body = QByteArray("{}");
    // Swallows every failure, so callers cannot learn of one. A 401 can still start the expiry
    // hook, because that happens inside _sendRequest before the error gets here.
    try {
        co_await _send(std::move(call));
    } catch (...) {
        // Leaving is best effort: the room is gone for this client either way.
    }
}

// ---- uploads and downloads ------------------------------------------------------------------

namespace {
// Judges by the extension of the given name and never opens the file: a.png gives image/png, a
// name with no known extension gives the generic binary type.
QByteArray contentTypeFor(const QString &fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name().toLatin1() : QByteArray("application/octet-stream");
}

// The file name inside a quoted header parameter, written as browsers write it:
// UTF-8, with quote and line breaks escaped so the name cannot end the header.
QByteArray quotedFileName(const QString &fileName)
{
    QByteArray name = fileName.toUtf8();
    // For example a"b.png becomes a%22b.png. A percent sign already in the name is left as it is.
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return name;
}
} // namespace

QCoro::Task<QString> StoatClient::_upload(QString tag, QString path, QString fileName)
{
    auto file = std::make_unique<QFile>(path);
    // Opened before any request is built, so an unreadable file costs no traffic. It throws a
    // runtime_error, which a handler for HttpError alone does not catch.
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(fileName, file->errorString()).toStdString());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Type", contentTypeFor(fileName));
    part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + quotedFileName(fileName) + '"');
    part.setBodyDevice(file.get()); // read as it is sent, never held whole
    // The part only borrows the device, so the file must live until the body has been sent. As a
    // child of the multipart it is deleted together with it, and the HTTP client takes over the
    // multipart in turn.
    file.release()->setParent(multipart);
    multipart->append(part);

    HttpRequest request;
    request.method = "POST";
    request.path = _config.autumnBase() + QLatin1Char('/') + HttpClient::pathSegment(tag);
    // The token is sent, yet the call below passes no carried token and uses the side channel, so
    // a 401 from the file server does not end the chat session.
    request.headers = _auth();
    request.multipart = multipart;
    request.connectTimeout = _timeouts.uploadConnect;
    request.receiveTimeout = _timeouts.uploadReceive;
    const HttpResponse r = co_await _sendRequest(std::move(request), Channel::Side, std::nullopt, {});
    const QJsonValue id = requireObject(r, "upload").value(QStringLiteral("id"));
    // An empty id counts as a failed upload, since callers would otherwise pass on an id that
    // names no file.
    if (!id.isString() || id.toString().isEmpty())
        throw JsonTypeError(QStringLiteral("upload"), QStringLiteral("id"), QStringLiteral("text"));
    co_return id.toString();
}

// This and the upload calls after it differ only in the tag, which becomes the last segment of the
// upload address.
QCoro::Task<QString> StoatClient::uploadAttachment(QString path, QString fileName)
{
    return _upload(QStringLiteral("attachments"), std::move(path), std::move(fileName));
}

QCoro::Task<QString> StoatClient::uploadAvatar(QString path, QString fileName)
{
    return _upload(QStringLiteral("avatars"), std::move(path), std::move(fileName));
}

QCoro::Task<QString> StoatClient::uploadServerIcon(QString path, QString fileName)
{
    return _upload(QStringLiteral("icons"), std::move(path), std::move(fileName));
}

QCoro::Task<QString> StoatClient::uploadServerBanner(QString path, QString fileName)
{
    return _upload(QStringLiteral("banners"), std::move(path), std::move(fileName));
}

QCoro::Task<QByteArray> StoatClient::downloadFile(QString url)
{
    const QUrl target(url);
    const QUrl files(_config.autumnBase());
    // Scheme, host and port are compared before anything is sent. Port 443 fills in for a missing
    // one, so an address with :443 and one without it match; host case does not matter. A mismatch
    // throws with status 0, like a request that got no response.
    if (target.scheme() != QLatin1String("https") || target.host().compare(files.host(), Qt::CaseInsensitive) != 0 ||
        target.port(443) != files.port(443))
        throw HttpError(HttpError::Kind::Network, "GET", target.path(QUrl::FullyEncoded), 0, {}, {},
                        QStringLiteral("not a file of the service host"));
    Call call{"GET", url};
    // The session token stays out of file requests, and the side channel keeps their 401 away from
    // the expiry hook.
    call.token = false;
    call.channel = Channel::Side;
    call.receiveTimeout = _timeouts.uploadReceive;
    const HttpResponse r = co_await _send(std::move(call));
    // The whole file is held in memory here, whereas uploads are streamed from disk.
    co_return r.body;
}

} // namespace zuno
