/*
 * Runs a voice room inside a hidden web page. A command goes through run(), which waits for the
 * page's ready report, gives the command a number and signals it over the web channel; the page
 * answers with settle(), which completes the entry of that number in pending_. Participant lists,
 * data and disconnects arrive as slot calls on the host object and are passed on to the room as
 * signals. ready_ holds commands back until the page is up, and a load failure, a lost renderer, a
 * start timeout or dispose() ends it and the pending commands through failEverything().
 */
#include "web_voice_room.h"

#include "core/platform/web_engine_launch.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>

#include <stdexcept>

using namespace zuno;

namespace {

// The page and its SDK take about a second here; a loaded machine may take many.
constexpr std::chrono::seconds kReadyTimeout{45};
// Each command's answer: a page that never settles one (a hung SDK call, a stuck
// renderer) must not keep its caller, a leave included, waiting for ever. A
// connect may retry its way through the SDK's own attempts first.
constexpr std::chrono::seconds kCommandTimeout{10};
constexpr std::chrono::seconds kConnectTimeout{40};

// port(-1) yields -1 for an address that names no port, so one that spells out 443 does not match
// one that leaves it out. For a qrc address the host is empty and the port is -1 on both sides,
// which leaves the scheme to decide.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// Two passes: first the secret as plain text wherever it stands, then the query pattern, which
// also catches a token in another form, such as percent-encoded. "access_token=abc&x=1" becomes
// "access_token=…&x=1". An empty secret is skipped because replacing an empty string would put the
// mark between all characters.
QString redactSecret(QString text, const QString &secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("…"));
    // The SDK puts the token into the signal address it may quote.
    static const QRegularExpression query(QStringLiteral("access_token=[^&\\s'\"]*"));
    text.replace(query, QStringLiteral("access_token=…"));
    return text;
}

// Needs an object with a string identity; for anything else the result is empty, and
// onParticipants() leaves that entry out.
std::optional<RoomParticipant> participantFrom(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    if (!o.value(QLatin1String("identity")).isString())
        return std::nullopt;
    RoomParticipant p;
    p.identity = o.value(QLatin1String("identity")).toString();
    p.name = o.value(QLatin1String("name")).toString();
    p.speaking = o.value(QLatin1String("speaking")).toBool();
    // Copied only when it is a real boolean, so a missing field keeps the default of
    // RoomParticipant, whereas a missing "speaking" reads as false.
    const QJsonValue muted = o.value(QLatin1String("audioMuted"));
    if (muted.isBool())
        p.audioMuted = muted.toBool();
    return p;
}

} // namespace

// ---- the page -------------------------------------------------------------------

QUrl VoiceEnginePage::address()
{
    return QUrl(QStringLiteral("qrc:/zuno/voice/voice_room.html"));
}

VoiceEnginePage::VoiceEnginePage(TlsPolicy tls, QObject *parent) : QWebEnginePage(parent), tls_(std::move(tls))
{
    QWebEngineSettings *s = settings();
    // Nobody clicks in a hidden page: remote voices must play without a gesture.
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &VoiceEnginePage::onPermission);
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError &error) {
        // Accepting and rejecting are not const, but the signal gives a const reference. The copy
        // shares its state with the original, so the decision made on it counts.
        QWebEngineCertificateError e = error;
        // value(0) gives a null certificate for an empty chain, and the isNull() test below then
        // refuses it.
        const QSslCertificate leaf = e.certificateChain().value(0);
        // An error the engine does not let us override is refused without asking the pin rule. The
        // rule takes Qt Network errors, so the engine's error is handed over as one unspecified
        // error on the leaf.
        const bool admit = e.isOverridable() && !leaf.isNull()
                           && tls_.admits(e.url().host(), {QSslError(QSslError::UnspecifiedError, leaf)}, leaf);
        // The address carries the token in its query: only the host is logged.
        qDebug().noquote() << "[voice] certificate of" << e.url().host() << (admit ? "admitted by its pin:" : "refused:")
                           << e.description();
        if (admit)
            e.acceptCertificate();
        else
            e.rejectCertificate();
    });
}

// secret_ is empty until connect() passes the token in; before that only the query pattern
// applies.
QString VoiceEnginePage::redact(QString text) const
{
    return redactSecret(std::move(text), secret_);
}

void VoiceEnginePage::onPermission(const QUrl &origin, Feature feature)
{
    // The microphone for our own document; no camera, screen, location or notifications.
    const bool grant = feature == MediaAudioCapture && sameOrigin(origin, address());
    if (!grant)
        qDebug() << "[voice] page permission refused:" << feature;
    // Refusals are answered too, so the page's request does not stay open.
    setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

// A change of fragment on our document passes; another address, or any navigation in a sub frame,
// is refused.
bool VoiceEnginePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    return isMainFrame && url.adjusted(QUrl::RemoveFragment) == address();
}

void VoiceEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                               const QString &)
{
    qDebug().noquote() << "[voice] page:" << redact(message);
}

// ---- the channel object ------------------------------------------------------------

void VoiceRoomHost::ready(const QString &version, bool secure)
{
    emit engineReady(version, secure);
}

void VoiceRoomHost::settle(int id, bool ok, const QString &error)
{
    emit settled(id, ok, error);
}

void VoiceRoomHost::participants(const QString &json)
{
    emit participantsReported(json);
}

void VoiceRoomHost::data(const QString &payloadBase64, const QString &topic, const QString &sender)
{
    // With the abort option a malformed text gives a failed result and the message is dropped
    // without a signal. An empty text is valid and is passed on as an empty payload.
    const auto decoded = QByteArray::fromBase64Encoding(payloadBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
        emit dataReceived(*decoded, topic, sender);
}

void VoiceRoomHost::disconnected()
{
    emit roomDisconnected();
}

// ---- the room ------------------------------------------------------------------------

WebVoiceRoom::WebVoiceRoom(const TlsPolicy &tls) : page_(new VoiceEnginePage(tls, this))
{
    // The channel and the host are children of the page and are deleted with it. host_ then turns
    // null, which run() checks before it sends a command.
    channel_ = new QWebChannel(page_);
    auto *host = new VoiceRoomHost(page_);
    host_ = host;
    channel_->registerObject(QStringLiteral("voiceHost"), host);
    page_->setWebChannel(channel_);
    // Spelled QObject::connect because the room's own connect(url, token) hides the inherited one.
    QObject::connect(host, &VoiceRoomHost::engineReady, this, &WebVoiceRoom::onReady);
    QObject::connect(host, &VoiceRoomHost::settled, this, [this](int id, bool ok, const QString &error) {
        // An answer may come after its command timed out. take() then returns a fresh completion
        // that nobody waits on, so the late answer has no effect.
        if (auto done = pending_.take(id); !done.isDone())
            done.complete({ok, error});
    });
    QObject::connect(host, &VoiceRoomHost::participantsReported, this, &WebVoiceRoom::onParticipants);
    QObject::connect(host, &VoiceRoomHost::dataReceived, this, [this](const QByteArray &payload, const QString &topic,
                                                                      const QString &sender) {
        // dispose() deletes the page later, from the event loop, so events can still arrive after
        // it; they stop here.
        if (!disposed_)
            emit dataReceived(payload, topic, sender);
    });
    QObject::connect(host, &VoiceRoomHost::roomDisconnected, this, [this] {
        if (!disposed_)
            emit disconnected();
    });
    QObject::connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok)
            failEverything(QStringLiteral("语音引擎页面未能加载"));
    });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        // Read before failEverything(), because a caller that ends there may dispose the room,
        // which clears local_. Having a local participant is what counts as connected here.
        const bool wasConnected = local_.has_value();
        failEverything(QStringLiteral("语音引擎已退出"));
        if (wasConnected && !disposed_)
            emit disconnected();
    });
    // A page that never reports (a stuck renderer) must not keep a join waiting for ever.
    QTimer::singleShot(kReadyTimeout, this, [this] {
        if (!ready_.isDone())
            failEverything(QStringLiteral("语音引擎加载超时"));
    });
    // Loading starts last, when all the handlers above are in place.
    page_->load(VoiceEnginePage::address());
}

WebVoiceRoom::~WebVoiceRoom()
{
    // Does nothing if the room was already disposed, as it is when the deleter from createRoom()
    // releases it.
    dispose();
}

void WebVoiceRoom::onReady(const QString &version, bool secure)
{
    // The first result stands: a report that comes after the start timeout or a failure is
    // ignored.
    if (ready_.isDone())
        return;
    if (!secure)
        qWarning() << "[voice] the engine page is not a secure context: the microphone will be refused";
    version_ = version;
    // An empty version counts as a failed start. Commands waiting in waitReady() get the error,
    // and engineReady is not emitted.
    if (version.isEmpty()) {
        ready_.complete({false, QStringLiteral("语音引擎未能加载")});
        return;
    }
    ready_.complete({true, {}});
    emit engineReady();
}

void WebVoiceRoom::onParticipants(const QString &json)
{
    if (disposed_)
        return;
    // A report is the whole state, not a change to it. Text that is no JSON object reads as an
    // empty one, which means no local participant and no remotes.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    std::optional<RoomParticipant> local = participantFrom(o.value(QLatin1String("local")));
    QList<RoomParticipant> remotes;
    for (const QJsonValue &v : o.value(QLatin1String("remotes")).toArray())
        if (auto p = participantFrom(v))
            remotes << *p;
    // An unchanged report emits nothing. Lists compare in order, so the same people in another
    // order count as a change.
    if (local == local_ && remotes == remotes_)
        return;
    local_ = std::move(local);
    remotes_ = std::move(remotes);
    emit participantsChanged();
}

// Ends the wait for the page and the commands already sent. pending_ is emptied before the loop,
// so code that resumes on a completion can touch it without disturbing the iteration.
void WebVoiceRoom::failEverything(const QString &why)
{
    ready_.complete({false, why});
    for (const auto &done : std::exchange(pending_, {}))
        done.complete({false, why});
}

QCoro::Task<> WebVoiceRoom::waitReady()
{
    QPointer<WebVoiceRoom> self(this);
    // The copy shares its state with ready_ and lives in the coroutine, so the wait can end even
    // if the room is deleted meanwhile. That is also why self is tested before disposed_, which is
    // a member.
    const Completion<Outcome> ready = ready_;
    const Outcome o = co_await ready.wait();
    if (!self || disposed_)
        throw std::runtime_error("语音已关闭");
    if (!o.ok)
        throw std::runtime_error(o.error.toStdString());
}

// Sends one command and waits for its answer. Name and arguments are taken by value because they
// must outlive the wait for the page.
QCoro::Task<> WebVoiceRoom::run(QString name, QJsonObject args)
{
    QPointer<WebVoiceRoom> self(this);
    co_await waitReady();
    if (!self || disposed_ || !host_)
        throw std::runtime_error("语音已关闭");
    const int id = nextCommand_++;
    const Completion<Outcome> done;
    // Stored before the signal goes out, so that an answer finds its entry. The stored copy and
    // done share one state.
    pending_.insert(id, done);
    // The clock starts only once the page is ready: a connect can take up to 45 s for the page and
    // then 40 s for its answer, other commands 45 s and 10 s. An answer does not stop the timer,
    // which then finds no entry and does nothing.
    QTimer::singleShot(name == u"connect" ? kConnectTimeout : kCommandTimeout, this, [this, id] {
        if (pending_.contains(id))
            pending_.take(id).complete({false, QStringLiteral("语音引擎无响应")});
    });
    emit host_->command(id, name, args);
    const Outcome o = co_await done.wait();
    // The page's error text may quote the token. If the room is gone, only the query pattern is
    // left to remove it.
    if (!o.ok)
        throw std::runtime_error(redactSecret(o.error, self ? self->token_ : QString()).toStdString());
}

// The commands' arguments are built outside the coroutines: g++ 12 miscompiles
// string literals in braced initialisers inside them.
namespace {

QJsonObject connectArgs(const QString &url, const QString &token)
{
    return QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("token"), token}};
}

QJsonObject microphoneArgs(bool enabled)
{
    return QJsonObject{{QStringLiteral("enabled"), enabled}};
}

// JSON has no type for raw bytes, so the payload travels as base64, as it does on the way in
// through VoiceRoomHost::data().
QJsonObject publishArgs(const QByteArray &payload, const QString &topic, bool reliable)
{
    return QJsonObject{{QStringLiteral("payload"), QString::fromLatin1(payload.toBase64())},
                       {QStringLiteral("topic"), topic},
                       {QStringLiteral("reliable"), reliable}};
}

} // namespace

QCoro::Task<> WebVoiceRoom::connect(QString url, QString token)
{
    if (disposed_)
        throw std::runtime_error("语音已关闭");
    // The token is kept here and on the page before the command is sent, so errors and console
    // lines during the join are already redacted.
    token_ = token;
    if (page_)
        page_->setSecret(token);
    QJsonObject args = connectArgs(url, token);
    co_await run(QStringLiteral("connect"), std::move(args));
}

QCoro::Task<> WebVoiceRoom::setMicrophoneEnabled(bool enabled)
{
    QJsonObject args = microphoneArgs(enabled);
    co_await run(QStringLiteral("microphone"), std::move(args));
}

QCoro::Task<> WebVoiceRoom::publishData(QByteArray payload, QString topic, bool reliable)
{
    QJsonObject args = publishArgs(payload, topic, reliable);
    co_await run(QStringLiteral("publish"), std::move(args));
}

QCoro::Task<> WebVoiceRoom::disconnect()
{
    // A page that never came up has no connection to end.
    if (disposed_ || !page_ || !ready_.isDone())
        co_return;
    co_await run(QStringLiteral("disconnect"), QJsonObject());
}

void WebVoiceRoom::dispose()
{
    if (disposed_)
        return;
    // Set before anything is completed: a caller that resumes sees a closed room, and a nested
    // dispose() returns at once.
    disposed_ = true;
    failEverything(QStringLiteral("语音已关闭"));
    local_.reset();
    remotes_.clear();
    // Going with the page ends its renderer and any connection it still holds;
    // later, because its own signal may be what brought us here.
    if (page_)
        page_->deleteLater();
}

std::shared_ptr<VoiceRoom> WebVoiceRoomPlugin::createRoom(const TlsPolicy &tls)
{
    // The engine would take the whole client down with it.
    if (const QString problem = webEngineStartProblem(currentWebEngineLaunch()); !problem.isEmpty()) {
        // The details go to the log; the caller gets a general message.
        qWarning().noquote() << "[voice]" << problem;
        throw std::runtime_error("语音引擎无法启动");
    }
    // Released from the room's own signals (a disconnect), so deleted from the event loop.
    return std::shared_ptr<WebVoiceRoom>(new WebVoiceRoom(tls), [](WebVoiceRoom *room) {
        // Runs as soon as the last owner lets go, so waiting callers fail then and not when the
        // event loop deletes the room.
        room->dispose();
        room->deleteLater();
    });
}

// C linkage keeps the symbol's name unmangled, so the module's loader can look it up by name.
extern "C" Q_DECL_EXPORT zuno::VoiceRoomPlugin *zuno_create_voice_room_plugin()
{
    return new WebVoiceRoomPlugin;
}

#include "moc_web_voice_room.cpp"
