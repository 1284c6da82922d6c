// StoatClient: the maker's API, link previews and the admin host's header link.
#include "core/api/stoat_client.h"

#include "core/api/stoat_client_internal.h"
#include "core/platform/clock.h"

#include <QJsonDocument>
#include <QPointer>

#include <coroutine>
#include <vector>

namespace zuno {

using namespace api_detail;

namespace {

// Reads a field the caller can't do without. A missing key, null or a number fails the string test
// and throws JsonTypeError naming the record and the key; an empty string passes.
QString requiredText(const QJsonObject &o, const char *record, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw JsonTypeError(QString::fromLatin1(record), QString::fromLatin1(key), QStringLiteral("text"));
    return v.toString();
}

// A number truncated to an integer; the fallback when absent.
qint64 integerOr(const QJsonObject &o, const char *record, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (jsonIsAbsent(v))
        return fallback;
    // The type is strict: text such as "300" is refused, not parsed, and the fallback doesn't
    // stand in for it.
    if (!v.isDouble())
        throw JsonTypeError(QString::fromLatin1(record), QString::fromLatin1(key), QStringLiteral("a number"));
    // The exact reading comes first because a double holds whole numbers exactly only up to 2^53.
    // What is left gets truncated, so 29.9 becomes 29.
    if (const auto exact = jsonExactInteger(v))
        return *exact;
    return truncateToInt64(v.toDouble());
}

// Absence is tested before integerOr runs, so the 0 passed as its fallback is never the result. A
// 0 sent by the server therefore stays distinct from none.
std::optional<qint64> optionalInteger(const QJsonObject &o, const char *record, const char *key)
{
    if (jsonIsAbsent(o.value(QLatin1String(key))))
        return std::nullopt;
    return integerOr(o, record, key, 0);
}

// Awaits the request, then insists on an object; an exception of the request passes through to the
// caller. what is kept as a bare pointer while the coroutine is suspended, so it has to be a
// string literal or live as long as the task.
QCoro::Task<QJsonObject> readObject(QCoro::Task<HttpResponse> request, const char *what)
{
    const HttpResponse r = co_await std::move(request);
    co_return requireObject(r, what);
}

// Drops the answer but not the failure: co_await rethrows what the request threw, so the caller of
// a task without a value still learns of an HttpError.
QCoro::Task<> ignoreAnswer(QCoro::Task<HttpResponse> request)
{
    co_await std::move(request);
}

} // namespace

// ---- sign-in and account ---------------------------------------------------------------

QCoro::Task<> StoatClient::sendSmsCode(QString phone)
{
    Call call{"POST", makerUrl(QStringLiteral("/auth/phone/send-code"))};
    call.token = false;
    call.body = JsonBody().add(QStringLiteral("phone"), phone).bytes();
    // This function is no coroutine itself: it hands back a chain of tasks, each of which takes
    // the inner one by value. QCoro tasks start when they are created, so the work begins here and
    // not when the caller awaits. _zunoCall stays outermost so that it sees the HttpError of the
    // send.
    return _zunoCall(ignoreAnswer(_send(std::move(call))));
}

QCoro::Task<Session> StoatClient::loginByPhone(QString phone, QString code)
{
    // The address has its own local because the last statement both moves call away and passes the
    // address on. The order in which arguments are evaluated is not fixed, so call.url could
    // already be empty there.
    const QString url = makerUrl(QStringLiteral("/auth/phone/login"));
    Call call{"POST", url};
    call.token = false;
    call.body = JsonBody()
                    .add(QStringLiteral("phone"), phone)
                    .add(QStringLiteral("code"), code)
                    .add(QStringLiteral("friendly_name"), QStringLiteral("zuno-app"))
                    .bytes();
    return _zunoCall(_readSession(_send(std::move(call)), QStringLiteral("POST"), url));
}

namespace {
QCoro::Task<QrTicket> readQrTicket(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    const QJsonObject o = requireObject(r, "QrTicket");
    // Only the ticket is required. An answer with just "ticket" gets a lifetime of 300, while an
    // "expires_in" of "60" as text throws, since the default covers absence and not a wrong type.
    co_return QrTicket{requiredText(o, "QrTicket", "ticket"), integerOr(o, "QrTicket", "expires_in", 300)};
}
} // namespace

QCoro::Task<QrTicket> StoatClient::createQrTicket()
{
    Call call{"POST", makerUrl(QStringLiteral("/auth/qr/create"))};
    call.token = false;
    return _zunoCall(readQrTicket(_send(std::move(call))));
}

QCoro::Task<QJsonObject> StoatClient::fetchQrStatus(QString ticket)
{
    Call call{"GET", makerUrl(QStringLiteral("/auth/qr/status"))};
    call.token = false;
    call.query = {{QStringLiteral("ticket"), ticket}};
    return _zunoCall(readObject(_send(std::move(call)), "QR status"));
}

// The session header goes along because Call sends it by default. A successful answer changes
// nothing in this function: sessionToken keeps its value, and ending the local session is left to
// the caller.
QCoro::Task<> StoatClient::deleteAccount()
{
    return _zunoCall(ignoreAnswer(_send(Call{"POST", makerUrl(QStringLiteral("/auth/account/delete"))})));
}

// Built by hand instead of through Call, since the token has to be in the body and still be
// reported as carried. There is no _zunoCall around it, so a 404 or 501 reaches the caller as a
// plain HttpError.
QCoro::Task<> StoatClient::editUsername(QString phone, QString username)
{
    HttpRequest request;
    request.method = "POST";
    request.path = makerUrl(QStringLiteral("/auth/profile/username"));
    // Without a session the key "session_token" is still written, with null as its value.
    request.body = JsonBody()
                       .add(QStringLiteral("phone"), phone)
                       .add(QStringLiteral("session_token"),
                            sessionToken ? QJsonValue(*sessionToken) : QJsonValue(QJsonValue::Null))
                       .add(QStringLiteral("username"), username)
                       .bytes();
    request.hasBody = true;
    request.headers.push_back({"Content-Type", "application/json"});
    // The token is carried in the body, so a 401 still speaks for this session.
    const QString hookPath = QUrl(request.path).path();
    // hookPath is computed beforehand because request is moved away in this expression. It holds
    // only the path, for example "/zuno/auth/profile/username". Passing sessionToken as the
    // carried token is what lets a 401 count against the current session, as no header shows it.
    return ignoreAnswer(_sendRequest(std::move(request), Channel::Main, sessionToken, hookPath));
}

QCoro::Task<> StoatClient::submitRealname(QString name, QString idNumber)
{
    Call call{"POST", makerUrl(QStringLiteral("/kyc/verify"))};
    call.body = JsonBody().add(QStringLiteral("name"), name).add(QStringLiteral("id_number"), idNumber).bytes();
    return _zunoCall(ignoreAnswer(_send(std::move(call))));
}

namespace {
// Three outcomes: an answer that is no object throws, an absent "min_version" gives none, and any
// other value goes through jsonAsText instead of being refused as requiredText would do.
QCoro::Task<std::optional<QString>> readMinVersion(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    const QJsonValue v = requireObject(r, "version").value(QStringLiteral("min_version"));
    if (jsonIsAbsent(v))
        co_return std::nullopt;
    co_return jsonAsText(v);
}
} // namespace

QCoro::Task<std::optional<QString>> StoatClient::fetchMinVersion()
{
    Call call{"GET", makerUrl(QStringLiteral("/version/check"))};
    call.token = false;
    call.query = {{QStringLiteral("platform"), QStringLiteral("macos")}};
    return _zunoCall(readMinVersion(_send(std::move(call))));
}

// ---- chat, contacts and spaces ----------------------------------------------------------

QCoro::Task<HttpResponse> StoatClient::pushNotify(QString messageId)
{
    Call call{"POST", makerUrl(QStringLiteral("/push/notify"))};
    call.body = JsonBody().add(QStringLiteral("mid"), messageId).bytes();
    // Not wrapped in _zunoCall: callers get the raw answer, and a 404 or 501 stays an HttpError
    // with its status.
    return _send(std::move(call));
}

namespace {
// Lenient about the shape: an answer that is no object, or has no "users" list, gives an empty
// list, and elements that are not objects are skipped. Nothing is caught here, though, so an
// exception while reading one user fails the whole call.
QCoro::Task<QList<StoatUser>> readMatchedUsers(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    QList<StoatUser> out;
    for (const QJsonValue &v : objectOrEmpty(r).value(QStringLiteral("users")).toArray())
        if (v.isObject())
            out.append(StoatUser::fromJson(v.toObject()));
    co_return out;
}

// A 2xx answer without a textual "server_id" throws JsonTypeError, so a failure of this call does
// not prove that the server refused the setup.
QCoro::Task<QString> readServerId(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    co_return requiredText(requireObject(r, "server setup"), "server setup", "server_id");
}
} // namespace

QCoro::Task<QList<StoatUser>> StoatClient::matchContacts(QStringList phones)
{
    Call call{"POST", makerUrl(QStringLiteral("/contacts/match"))};
    call.body = JsonBody().add(QStringLiteral("phones"), QJsonArray::fromStringList(phones)).bytes();
    return _zunoCall(readMatchedUsers(_send(std::move(call))));
}

QCoro::Task<QString> StoatClient::setupServerFromTemplate(QString name, QList<TemplateChannel> channels,
                                                          QList<TemplateRole> roles)
{
    // The nested lists are assembled as text because a QJsonObject would sort the keys of each
    // element. A comma goes before each element but the first: two channels give
    // [{"name":"a","voice":false},{"name":"b","voice":true}], and no channels give [].
    QByteArray channelList = "[";
    for (qsizetype i = 0; i < channels.size(); ++i)
        channelList += QByteArray(i ? "," : "") + JsonBody()
                                                      .add(QStringLiteral("name"), channels[i].name)
                                                      .add(QStringLiteral("voice"), channels[i].voice)
                                                      .bytes();
    channelList += ']';
    QByteArray roleList = "[";
    // A role without a colour keeps the key and sends null, as in {"name":"x","colour":null}.
    for (qsizetype i = 0; i < roles.size(); ++i)
        roleList += QByteArray(i ? "," : "") +
                    JsonBody()
                        .add(QStringLiteral("name"), roles[i].name)
                        .add(QStringLiteral("colour"),
                             roles[i].colour ? QJsonValue(*roles[i].colour) : QJsonValue(QJsonValue::Null))
                        .bytes();
    roleList += ']';
    Call call{"POST", makerUrl(QStringLiteral("/servers/setup"))};
    // addRaw inserts the two lists as they are; add would turn them into quoted strings. Both must
    // therefore be complete JSON by now, closing bracket included.
    call.body = JsonBody()
                    .add(QStringLiteral("name"), name)
                    .addRaw(QStringLiteral("channels"), channelList)
                    .addRaw(QStringLiteral("roles"), roleList)
                    .bytes();
    return _zunoCall(readServerId(_send(std::move(call))));
}

// ---- face-to-face friend codes -------------------------------------------------------------

namespace {
QCoro::Task<F2fQrToken> readF2fToken(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    const QJsonObject o = requireObject(r, "F2fQrToken");
    // Both texts are required, while the two numbers fall back independently: an answer with only
    // "expires_in" 60 gives 60 and 20, and one with neither gives 30 and 20.
    co_return F2fQrToken{requiredText(o, "F2fQrToken", "qr_content"), requiredText(o, "F2fQrToken", "token_id"),
                         integerOr(o, "F2fQrToken", "expires_in", 30),
                         integerOr(o, "F2fQrToken", "refresh_interval", 20)};
}

QCoro::Task<std::optional<QJsonObject>> readCurrentSession(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    // A missing "session", null, or a value of another type all mean that no session is running.
    // Only an answer that is not an object at all is an error.
    const QJsonValue session = requireObject(r, "F2F session").value(QStringLiteral("session"));
    if (!session.isObject())
        co_return std::nullopt;
    co_return session.toObject();
}

QCoro::Task<F2fPositionResult> readPosition(QCoro::Task<HttpResponse> request)
{
    const HttpResponse r = co_await std::move(request);
    const QJsonObject o = requireObject(r, "F2fPositionResult");
    // Distance and failure code stay none when absent, so callers can tell "not reported" from 0.
    // A "dist_m" of 12.7 without a "fail_code" gives 12 and none.
    co_return F2fPositionResult{requiredText(o, "F2fPositionResult", "status"),
                                optionalInteger(o, "F2fPositionResult", "dist_m"),
                                optionalInteger(o, "F2fPositionResult", "fail_code")};
}
} // namespace

QCoro::Task<F2fQrToken> StoatClient::f2fCreateToken(QString prevTokenId)
{
    JsonBody body;
    body.add(QStringLiteral("device_fp"), QStringLiteral("app"));
    // For the first code there is no predecessor, and the key is left out rather than sent as an
    // empty string.
    if (!prevTokenId.isEmpty())
        body.add(QStringLiteral("prev_token_id"), prevTokenId);
    Call call{"POST", makerUrl(QStringLiteral("/friend/qrcode/create"))};
    call.body = body.bytes();
    return _zunoCall(readF2fToken(_send(std::move(call))));
}

QCoro::Task<std::optional<QJsonObject>> StoatClient::f2fCurrentSession()
{
    return _zunoCall(readCurrentSession(_send(Call{"GET", makerUrl(QStringLiteral("/friend/qrcode/current"))})));
}

QCoro::Task<QJsonObject> StoatClient::f2fSessionStatus(QString sessionId)
{
    Call call{"GET", makerUrl(QStringLiteral("/friend/qrcode/session"))};
    call.query = {{QStringLiteral("session_id"), sessionId}};
    return _zunoCall(readObject(_send(std::move(call)), "F2F session"));
}

QCoro::Task<F2fPositionResult> StoatClient::f2fReportPosition(QString sessionId, double lat, double lng,
                                                              double accuracy, qint64 collectedAt)
{
    Call call{"POST", makerUrl(QStringLiteral("/friend/position/report"))};
    // lat, lng and accuracy must be finite, because JSON has no way to write NaN or infinity.
    // collectedAt is passed on unchanged, so its unit is the caller's responsibility.
    call.body = JsonBody()
                    .add(QStringLiteral("session_id"), sessionId)
                    .add(QStringLiteral("lat"), lat)
                    .add(QStringLiteral("lng"), lng)
                    .add(QStringLiteral("accuracy"), accuracy)
                    .add(QStringLiteral("loc_source"), QStringLiteral("gps"))
                    .add(QStringLiteral("collected_at"), collectedAt)
                    .bytes();
    return _zunoCall(readPosition(_send(std::move(call))));
}

QCoro::Task<QJsonObject> StoatClient::f2fConfirm(bool accept, QString sessionId)
{
    Call call{"POST", makerUrl(QStringLiteral("/friend/confirm"))};
    call.body = JsonBody()
                    .add(QStringLiteral("session_id"), sessionId)
                    .add(QStringLiteral("decision"), accept ? QStringLiteral("accept") : QStringLiteral("reject"))
                    .bytes();
    return _zunoCall(readObject(_send(std::move(call)), "F2F session"));
}

// ---- voice, reports and wallet -----------------------------------------------------------

QCoro::Task<QJsonObject> StoatClient::agoraVoiceToken(QString channelId)
{
    Call call{"POST", makerUrl(QStringLiteral("/voice/token"))};
    call.body = JsonBody().add(QStringLiteral("channel_id"), channelId).bytes();
    // No _zunoCall here or in agoraPeerIdentity: a 404 or 501 of the voice calls arrives as
    // HttpError, not as ApiNotOpenException.
    return readObject(_send(std::move(call)), "voice token");
}

QCoro::Task<std::optional<QString>> StoatClient::agoraPeerIdentity(QString channelId, qint64 rtcUid)
{
    Call call{"POST", makerUrl(QStringLiteral("/voice/identity"))};
    call.body = JsonBody().add(QStringLiteral("channel_id"), channelId).add(QStringLiteral("rtc_uid"), rtcUid).bytes();
    const HttpResponse r = co_await _send(std::move(call));
    // An absent "user_id" is a normal result, none, whereas an answer that is no object throws.
    const QJsonValue v = requireObject(r, "voice identity").value(QStringLiteral("user_id"));
    if (jsonIsAbsent(v))
        co_return std::nullopt;
    co_return jsonAsText(v);
}

QCoro::Task<std::optional<QString>> StoatClient::submitSafetyReport(QString targetType, QString targetId,
                                                                    QString reason, QString detail)
{
    JsonBody body;
    body.add(QStringLiteral("target_type"), targetType)
        .add(QStringLiteral("target_id"), targetId)
        .add(QStringLiteral("reason"), reason);
    // A detail of blanks only is treated as not given, and the key is omitted.
    if (const QString trimmed = detail.trimmed(); !trimmed.isEmpty())
        body.add(QStringLiteral("detail"), trimmed);
    Call call{"POST", makerUrl(QStringLiteral("/safety/report"))};
    call.body = body.bytes();
    std::optional<QString> message;
    // Only an HttpError becomes a text to show; exceptions of other kinds still leave the task.
    try {
        co_await _send(std::move(call));
    } catch (const HttpError &e) {
        // The server's own words win when the body is an object with a textual "detail". An empty
        // body, as when no answer came, or a "detail" that is a list gives the fixed text. An
        // empty "detail" string is returned as it is, and still means failure because the optional
        // is set.
        const QJsonDocument doc = QJsonDocument::fromJson(e.body());
        const QJsonValue text = doc.isObject() ? doc.object().value(QStringLiteral("detail")) : QJsonValue();
        message = text.isString() ? text.toString() : QStringLiteral("提交失败，请稍后重试");
    }
    co_return message;
}

QCoro::Task<std::optional<QString>> StoatClient::fetchWalletAddress(QString userId)
{
    // The header goes with the request even without a token (then empty).
    HttpRequest request;
    request.path = makerUrl(QStringLiteral("/wallet/") + HttpClient::pathSegment(userId));
    request.headers = {{"X-Session-Token", sessionToken.value_or(QString()).toUtf8()}};
    const QString hookPath = QUrl(request.path).path();
    HttpResponse r;
    try {
        // The carried token is passed as the optional itself: when signed out the header is
        // present but empty, while carried is none, so a 401 isn't attributed to any session. The
        // try covers just the sending; a 2xx answer of the wrong shape throws JsonTypeError below.
        r = co_await _sendRequest(std::move(request), Channel::Main, sessionToken, hookPath);
    } catch (const HttpError &) {
        co_return std::nullopt;
    }
    const QJsonObject o = requireObject(r, "wallet");
    const QJsonValue address = o.value(QStringLiteral("address"));
    if (jsonIsAbsent(address))
        co_return std::nullopt;
    if (!address.isString())
        throw JsonTypeError(QStringLiteral("wallet"), QStringLiteral("address"), QStringLiteral("text"));
    co_return address.toString();
}

QCoro::Task<HttpResponse> StoatClient::sendMain(HttpRequest request)
{
    // Recovers from the headers which token the caller used, since a 401 matters only for the
    // current one. Header names are compared without regard to case, as HTTP demands; an empty
    // value counts as no token, and of several filled headers the last one wins.
    std::optional<QString> carried;
    for (const auto &[name, value] : request.headers)
        if (name.compare("X-Session-Token", Qt::CaseInsensitive) == 0 && !value.isEmpty())
            carried = QString::fromUtf8(value);
    const QString hookPath = QUrl(request.path).path();
    return _sendRequest(std::move(request), Channel::Main, std::move(carried), hookPath);
}

// ---- link previews and header links ------------------------------------------------------

QCoro::Task<std::optional<QJsonObject>> StoatClient::fetchEmbed(QString url)
{
    Call call{"GET", _config.januaryBase() + QStringLiteral("/embed")};
    call.query = {{QStringLiteral("url"), url}};
    // Side only takes the request out of the expiry hook. The session header is a separate switch,
    // and call.token keeps its default of true here.
    call.channel = Channel::Side;
    call.connectTimeout = _timeouts.embedConnect;
    call.receiveTimeout = _timeouts.embedReceive;
    try {
        const HttpResponse r = co_await _send(std::move(call));
        const QJsonDocument doc = r.json();
        // The comparison is exact and case-sensitive; a missing "type" fails it as well and gives
        // none.
        if (doc.isObject() && doc.object().value(QStringLiteral("type")) == QJsonValue(QStringLiteral("Website")))
            co_return doc.object();
    } catch (...) {
        // A preview is decoration: any failure shows none.
    }
    co_return std::nullopt;
}

// Callers that ask for a link while its request runs wait here for the same result.
struct StoatClient::PendingLink {
    bool done = false;
    std::optional<QString> value;
    // Handles of suspended coroutines, not owned here; each is resumed once by the caller that ran
    // the request. No lock guards this struct, so all users of a link have to run on one thread.
    std::vector<std::coroutine_handle<>> waiters;

    // Holds a plain pointer: the caller keeps the link alive in a named local, as
    // temporaries with destructors inside co_await expressions are miscompiled by
    // the GCC we build with (destroyed twice).
    struct Awaiter {
        PendingLink *link;
        // A finished link doesn't suspend. This matters because the list of waiters is drained
        // only once: a handle added after that would never be resumed.
        bool await_ready() const noexcept { return link->done; }
        void await_suspend(std::coroutine_handle<> h) { link->waiters.push_back(h); }
        std::optional<QString> await_resume() const { return link->value; }
    };
};

QCoro::Task<std::optional<QString>> StoatClient::fetchHeaderLink(QString spaceId)
{
    if (spaceId.isEmpty())
        co_return std::nullopt;
    // The age must be strictly below the lifetime: a link is served at 299999 ms and asked for
    // again at 300000 ms. Only links that were found get a time stamp, so "no link" is not cached
    // and the next call sends a new request.
    const auto fetched = _headerLinkFetchedAt.constFind(spaceId);
    if (fetched != _headerLinkFetchedAt.constEnd() &&
        _clock.monotonicMs() - *fetched < std::chrono::milliseconds(headerLinkLifetime).count())
        co_return _headerLinks.value(spaceId);
    // The shared pointer lives in this coroutine's frame and keeps the link alive while waiting,
    // even after the map has dropped its entry.
    const std::shared_ptr<PendingLink> running = _headerLinkPending.value(spaceId);
    if (running) {
        PendingLink::Awaiter waitFor{running.get()};
        const std::optional<QString> shared = co_await waitFor;
        co_return shared;
    }

    auto pending = std::make_shared<PendingLink>();
    // Registered before the await, so that callers arriving during the request find it and wait
    // instead of sending their own.
    _headerLinkPending.insert(spaceId, pending);
    QPointer<StoatClient> self(this);
    // Relies on _fetchHeaderLink reporting failures as none. An exception here would skip the
    // steps below, leaving the waiters suspended and the entry in the map. The client may be
    // destroyed during the wait, hence the QPointer taken before it.
    const std::optional<QString> result = co_await _fetchHeaderLink(spaceId);
    if (self)
        _headerLinkPending.remove(spaceId);
    // Result and flag are set before any waiter runs, because await_resume reads value at once.
    // From here on only locals are used, so the waiters are released even when the client is gone.
    pending->done = true;
    pending->value = result;
    const auto waiters = std::move(pending->waiters);
    // resume() runs a waiter right here until it next suspends, in order of arrival. Such code may
    // call fetchHeaderLink again or delete the client, which is why the map entry is already
    // removed and the list was moved into a local.
    for (const auto h : waiters)
        h.resume();
    co_return result;
}

QCoro::Task<std::optional<QString>> StoatClient::_fetchHeaderLink(QString spaceId)
{
    Call call{"GET", _config.adminApiBase() + QStringLiteral("/public/spaces/") + HttpClient::pathSegment(spaceId) +
                         QStringLiteral("/header-link")};
    call.token = false;
    call.channel = Channel::Side;
    call.connectTimeout = _timeouts.headerLinkConnect;
    call.receiveTimeout = _timeouts.headerLinkReceive;
    QPointer<StoatClient> self(this);
    // The clock is the environment's: an answer that comes after that
    // environment ended touches nothing.
    QPointer<Clock> clockAlive(&_clock);
    QString link;
    try {
        const HttpResponse r = co_await _send(std::move(call));
        const QJsonDocument doc = r.json();
        if (!doc.isObject())
            co_return std::nullopt;
        const QJsonValue v = doc.object().value(QStringLiteral("header_link"));
        // A missing or null "header_link" is a valid answer meaning no link, and clears the cache
        // below. A value of another type counts as a failure and leaves the cache alone.
        if (!jsonIsAbsent(v) && !v.isString())
            co_return std::nullopt;
        link = v.toString().trimmed();
    } catch (...) {
        // Any failure keeps what the cache holds.
        co_return std::nullopt;
    }
    // Has to stand between the await and the first use of a member: the maps belong to the client,
    // and _clock is a plain reference that doesn't notice the end of its object.
    if (!self || !clockAlive)
        co_return std::nullopt;
    // The server has said that there is no link, or sent only blanks. Both maps lose the entry
    // together, so an old link can't come back.
    if (link.isEmpty()) {
        _headerLinks.remove(spaceId);
        _headerLinkFetchedAt.remove(spaceId);
        co_return std::nullopt;
    }
    // Link and time stamp are written as a pair, since fetchHeaderLink trusts the stamp alone
    // before it reads the link. The time is that of the answer, not of the request: one arriving
    // at 5000 ms is served up to 304999 ms.
    _headerLinks.insert(spaceId, link);
    _headerLinkFetchedAt.insert(spaceId, _clock.monotonicMs());
    co_return link;
}

} // namespace zuno
