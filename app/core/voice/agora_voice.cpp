/*
 * Joins a voice channel through an RtcEngine, keeps its token renewed, and reports participants,
 * control messages and failures through callbacks. connect() runs its steps once and shares the
 * outcome among its callers. Engine events update containers keyed by uid, from which _emit()
 * builds a fresh participant list. With an integer uid in the token reply, names come from the
 * resolvePeer callback, otherwise from the engine's user info. dispose() sets disposed_, which the
 * coroutines test after waits, lets the connection run end and then releases the engine. The
 * object must be owned by a shared_ptr, as running coroutines hold it through shared_from_this().
 */
#include "core/voice/agora_voice.h"

#include "core/base/latch.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

const QString kTopic = QStringLiteral("zuno-mod");

// Only negative codes are errors. Zero and above pass, so the stream id returned by
// createDataStream can go through the same test.
void check(const char *call, int code)
{
    if (code < 0)
        throw RtcEngineError(call, code);
}

// JSON numbers arrive as doubles. The limit lies below 2^53, so an accepted value converts
// exactly: 12.0 gives 12, while 12.5 and the string "12" give none.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

bool isText(const QJsonObject &map, const char *key)
{
    return map.value(QLatin1String(key)).isString();
}

RtcMediaOptions mediaOptions()
{
    return RtcMediaOptions{};
}

} // namespace

// A one-time event with an outcome: any number of coroutines can wait for it, and those that come
// after the end do not suspend. The error is stored so that each connect() call can rethrow it.
struct AgoraVoice::Run {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        // Set before the waiters are queued, so code that arrives from now on goes straight
        // through. The waiters resume from the event loop, not inside this call, and the exchange
        // empties the list so that none is resumed twice.
        done = true;
        for (auto h : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    auto operator co_await()
    {
        // Holds a plain pointer, so whoever waits must keep the Run alive, as connect() and
        // dispose() do with a local shared_ptr.
        struct Awaiter {
            Run *run;
            bool await_ready() const noexcept { return run->done; }
            void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

AgoraVoice::AgoraVoice(Callbacks callbacks, EngineFactory makeEngine, QString appId, Clock &clock)
    : cb_(std::move(callbacks)), makeEngine_(std::move(makeEngine)), appId_(std::move(appId)), clock_(clock),
      joinedSignal_(std::make_unique<Latch>())
{
}

AgoraVoice::~AgoraVoice() = default;

bool AgoraVoice::renewScheduled() const
{
    return renewTimer_ && renewTimer_->isActive();
}

// The run is not cleared when it ends, so a later call gets the first outcome again, error
// included, without a new attempt.
QCoro::Task<> AgoraVoice::connect()
{
    auto self = shared_from_this();
    if (!connectTask_) {
        // Stored before the steps start, so a connect() or dispose() made while they run finds it.
        // The lambda captures nothing and takes parameters instead, because the coroutine outlives
        // the lambda object and keeps only its parameters.
        connectTask_ = std::make_shared<Run>();
        (void)[](std::shared_ptr<AgoraVoice> voice, std::shared_ptr<Run> run) -> QCoro::Task<> {
            co_await voice->_runConnect(run);
        }(self, connectTask_);
    }
    const std::shared_ptr<Run> run = connectTask_;
    co_await *run;
    if (run->error)
        std::rethrow_exception(run->error);
}

QCoro::Task<> AgoraVoice::_runConnect(std::shared_ptr<Run> run)
{
    try {
        co_await _connectSteps();
    } catch (...) {
        // Nobody awaits this coroutine, so the error is handed over through the run; finish()
        // follows in either case, or the waiters would hang.
        run->error = std::current_exception();
    }
    run->finish();
}

QCoro::Task<> AgoraVoice::_connectSteps()
{
    // If dispose() comes during a wait, the steps stop without an error and connect() returns
    // normally.
    const QJsonObject map = co_await cb_.tokenProvider();
    if (disposed_)
        co_return;
    if (map.value(QLatin1String("app_id")) != QJsonValue(appId_) || !isText(map, "token") || !isText(map, "account")
        || !isText(map, "channel"))
        throw VoiceStateError(QStringLiteral("声网配置不匹配"));

    account_ = map.value(QLatin1String("account")).toString();
    channel_ = map.value(QLatin1String("channel")).toString();
    // The host is optional: missing or null means none, but any other type than a string rejects
    // the whole reply.
    const QJsonValue host = map.value(QLatin1String("host_id"));
    if (host.isUndefined() || host.isNull())
        hostId_.clear();
    else if (host.isString())
        hostId_ = host.toString();
    else
        throw VoiceStateError(QStringLiteral("声网配置不匹配"));
    // An integer uid selects joining by number. Anything else leaves the join to the account name,
    // and the engine reports the uid later.
    if (const auto uid = integerOf(map.value(QLatin1String("uid")))) {
        numericUid_ = true;
        uid_ = *uid;
    }

    // Stored before anything can fail, so that dispose releases it.
    engine_ = makeEngine_();
    // The plain pointer stays valid through all the steps, because dispose() waits for the run
    // before it takes the engine away.
    RtcEngine *engine = engine_.get();
    check("initialize", co_await engine->initialize(appId_));
    if (disposed_)
        co_return;
    // Registered before joining, so that the join event cannot be missed.
    engine->registerEventHandler(this);
    check("enableAudio", co_await engine->enableAudio());
    check("enableAudioVolumeIndication", co_await engine->enableAudioVolumeIndication(300, 3, true));
    if (disposed_)
        co_return;

    const QString token = map.value(QLatin1String("token")).toString();
    if (numericUid_)
        check("joinChannel", co_await engine->joinChannel(token, channel_, uid_, mediaOptions()));
    else
        check("joinChannelWithUserAccount",
              co_await engine->joinChannelWithUserAccount(token, channel_, account_, mediaOptions()));

    // The join event may have come while the join call was still being awaited. dispose() sets the
    // same flag, so no wait starts after it either.
    if (!joinedRaised_) {
        joinTimer_ = clock_.createTimer();
        joinTimer_->setSingleShot(true);
        // The timer opens the same latch as the join event; joinTimedOut_ records that it was the
        // timer.
        QObject::connect(joinTimer_.get(), &ClockTimer::timeout, joinedSignal_.get(), [this] {
            joinTimedOut_ = true;
            joinedSignal_->open();
        });
        joinTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kJoinWait));
        co_await *joinedSignal_;
        joinTimer_.reset();
    }
    if (disposed_)
        co_return;
    // Both flags are tested because the join may still arrive between the time-out and this line,
    // and then it counts as joined.
    if (joinTimedOut_ && !joinedRaised_)
        throw VoiceStateError(QStringLiteral("加入声网频道超时"));

    const int stream = co_await engine->createDataStream(false, true);
    check("createDataStream", stream);
    if (disposed_)
        co_return;
    // Set only once the stream exists; until then send() drops its messages.
    streamId_ = stream;
    // Throws when the reply has no expiry, which fails connect() although the channel is joined.
    // The engine stays in engine_ for dispose() to release.
    _schedule(map);
}

// Called by the join event and by dispose(), which uses it to wake a connect() still waiting for
// the join.
void AgoraVoice::_raiseJoined()
{
    if (joinedRaised_)
        return;
    joinedRaised_ = true;
    joinedSignal_->open();
}

namespace {
// Negative for a token that has already expired; callers treat that like any other short
// remainder.
qint64 remainingSeconds(const QJsonObject &map, const Clock &clock)
{
    const auto expiresAt = integerOf(map.value(QLatin1String("expires_at")));
    if (!expiresAt)
        throw VoiceStateError(QStringLiteral("声网令牌缺少有效期"));
    return *expiresAt - clock.now().toSecsSinceEpoch();
}
} // namespace

void AgoraVoice::_schedule(const QJsonObject &map)
{
    // Stopped before the expiry is read, so a reply that throws leaves no old timer running.
    if (renewTimer_)
        renewTimer_->stop();
    const qint64 remaining = remainingSeconds(map, clock_);
    // Renews a minute before the expiry, at most 540 s and at least 1 s from now: 300 s left gives
    // 240, 3600 gives 540, and 61 or fewer gives 1.
    const qint64 delay = remaining < 61 ? 1 : std::min<qint64>(remaining - 60, 540);
    if (!renewTimer_) {
        renewTimer_ = clock_.createTimer();
        renewTimer_->setSingleShot(true);
        // The timer belongs to this object, so a strong pointer in its handler would form a cycle
        // and keep both alive.
        std::weak_ptr<AgoraVoice> weak = weak_from_this();
        QObject::connect(renewTimer_.get(), &ClockTimer::timeout, renewTimer_.get(), [weak] {
            if (auto self = weak.lock())
                detach([](std::shared_ptr<AgoraVoice> voice) -> QCoro::Task<> { co_await voice->_renew(); }(self),
                       QStringLiteral("[voice] renew"));
        });
    }
    renewTimer_->start(std::chrono::seconds(delay));
}

// Started by the timer and by the engine's token events. renewing_ lets one renewal run at a time;
// a request during it is dropped, not queued.
QCoro::Task<> AgoraVoice::_renew()
{
    if (disposed_ || renewing_)
        co_return;
    renewing_ = true;
    try {
        const QJsonObject map = co_await cb_.tokenProvider();
        if (disposed_) {
            renewing_ = false;
            co_return;
        }
        // The new token must be for the same app, account and channel, since the session goes on
        // under its old identity. The uid is compared only when it was used to join.
        const bool same = map.value(QLatin1String("app_id")) == QJsonValue(appId_)
            && map.value(QLatin1String("account")) == QJsonValue(account_)
            && map.value(QLatin1String("channel")) == QJsonValue(channel_)
            && (!numericUid_ || integerOf(map.value(QLatin1String("uid"))) == uid_);
        if (!same)
            throw VoiceStateError(QStringLiteral("身份已变化"));
        if (!engine_)
            throw VoiceStateError(QStringLiteral("声网引擎已释放"));
        check("renewToken", co_await engine_->renewToken(map.value(QLatin1String("token")).toString()));
        // A renewed token that again lasts under a minute gets one more try after
        // 1 s; a second such token is a failed renewal, never a loop each second.
        if (remainingSeconds(map, clock_) < 61) {
            if (++shortRenewals_ >= 2)
                throw VoiceStateError(QStringLiteral("声网令牌有效期过短"));
        } else {
            shortRenewals_ = 0;
        }
        // dispose() may have begun during the engine call; scheduling now would restart the timer
        // it has stopped.
        if (!disposed_)
            _schedule(map);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[voice] renewal failed:" << e.what();
        if (!disposed_ && cb_.onFailure)
            cb_.onFailure();
    }
    renewing_ = false;
}

// A lookup that fails or finds nobody leaves the peer out of the participant list.
QCoro::Task<> AgoraVoice::_resolvePeer(qint64 uid)
{
    std::optional<QString> user;
    try {
        user = co_await cb_.resolvePeer(uid);
    } catch (const std::exception &) {
        co_return;
    }
    // The peer may have left while the lookup ran; adding it now would show someone who is gone.
    if (disposed_ || departed_.contains(uid) || !user || user->isEmpty())
        co_return;
    accounts_.insert(uid, *user);
    // The user may have been muted before this uid was known, so the stored choice is applied to
    // the new stream.
    if (engine_)
        check("muteRemoteAudioStream", co_await engine_->muteRemoteAudioStream(uid, locallyMutedUsers_.contains(*user)));
    _emit();
}

void AgoraVoice::_emit()
{
    if (disposed_ || !cb_.onParticipants)
        return;
    QList<VoiceParticipant> list;
    list.reserve(accounts_.size());
    for (const qint64 uid : accounts_.keys()) {
        VoiceParticipant p;
        p.identity = accounts_.value(uid);
        p.isLocal = uid == uid_;
        // The local user's mute state comes from the microphone switch, that of others from the
        // engine's mute events.
        p.muted = p.isLocal ? !micOn_ : remoteMuted_.contains(uid);
        // With the microphone off, the local user is not shown as speaking even if the last volume
        // report said so.
        p.speaking = speakingUids_.contains(uid) && (!p.isLocal || micOn_);
        list.append(p);
    }
    cb_.onParticipants(list);
}

// ---- operations -------------------------------------------------------------

QCoro::Task<> AgoraVoice::send(QJsonObject message)
{
    // Messages sent before the stream is ready or after disposal are dropped without an error.
    if (disposed_ || !streamId_ || !engine_)
        co_return;
    // Replaces any topic the caller set, and is added before the size test because it counts
    // towards the limit.
    message.insert(QStringLiteral("topic"), kTopic);
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (bytes.size() > kMaxMessageBytes)
        co_return;
    check("sendStreamMessage", co_await engine_->sendStreamMessage(*streamId_, bytes));
}

// The engine is asked first: if it refuses, the exception leaves micOn_ and the displayed state as
// they were.
QCoro::Task<> AgoraVoice::setMic(bool enabled)
{
    if (engine_)
        check("muteLocalAudioStream", co_await engine_->muteLocalAudioStream(!enabled));
    micOn_ = enabled;
    _emit();
}

QCoro::Task<> AgoraVoice::setSpeaker(bool on)
{
    if (engine_)
        check("setEnableSpeakerphone", co_await engine_->setEnableSpeakerphone(on));
}

QCoro::Task<> AgoraVoice::setPlayback(bool on)
{
    if (engine_)
        check("adjustPlaybackSignalVolume", co_await engine_->adjustPlaybackSignalVolume(on ? 100 : 0));
}

QCoro::Task<> AgoraVoice::setLocalMute(QString userId, bool muted)
{
    // Stored by user and before any engine call, so it also holds for streams that this user opens
    // later.
    if (muted)
        locallyMutedUsers_.insert(userId);
    else
        locallyMutedUsers_.remove(userId);
    // One user may be present under several uids, and each is muted. The name and the engine are
    // looked up again on every turn, as both may change during the wait.
    for (const qint64 uid : accounts_.keys()) {
        if (accounts_.value(uid) != userId || !engine_)
            continue;
        check("muteRemoteAudioStream", co_await engine_->muteRemoteAudioStream(uid, muted));
    }
}

// A second call returns at once, even while the first is still releasing the engine.
QCoro::Task<> AgoraVoice::dispose()
{
    if (disposed_)
        co_return;
    auto self = shared_from_this();
    disposed_ = true;
    if (renewTimer_)
        renewTimer_->stop();
    // Wakes a connect() that is waiting for the join. Without it the next step would last until
    // the join time-out.
    _raiseJoined();
    if (const std::shared_ptr<Run> run = connectTask_)
        co_await *run;
    // Taken out of the member first, so that setters called from now on find no engine.
    std::unique_ptr<RtcEngine> engine = std::move(engine_);
    if (!engine)
        co_return;
    // An error on leaving is held back until the engine has been released, and only then thrown.
    std::exception_ptr leaveError;
    try {
        check("leaveChannel", co_await engine->leaveChannel());
    } catch (...) {
        leaveError = std::current_exception();
    }
    co_await engine->release();
    if (leaveError)
        std::rethrow_exception(leaveError);
}

// ---- events -----------------------------------------------------------------

void AgoraVoice::onJoinChannelSuccess(std::optional<qint64> localUid)
{
    if (disposed_)
        return;
    // When joined by account name, this is where the local uid becomes known; it is the key of the
    // local entry from here on.
    if (localUid)
        uid_ = *localUid;
    accounts_.insert(uid_, account_);
    _raiseJoined();
    _emit();
}

void AgoraVoice::onUserJoined(qint64 uid)
{
    // A peer that comes back must be taken off the departed list, or its name would be refused.
    departed_.remove(uid);
    if (numericUid_)
        detach([](std::shared_ptr<AgoraVoice> voice, qint64 uid) -> QCoro::Task<> {
            co_await voice->_resolvePeer(uid);
        }(shared_from_this(), uid),
               QStringLiteral("[voice] resolve peer"));
}

void AgoraVoice::onUserOffline(qint64 uid)
{
    if (disposed_)
        return;
    // Remembered so that a lookup or user info arriving late does not bring the peer back.
    departed_.insert(uid);
    accounts_.remove(uid);
    remoteMuted_.remove(uid);
    speakingUids_.remove(uid);
    _emit();
}

void AgoraVoice::onUserInfoUpdated(qint64 uid, const QString &userAccount)
{
    if (disposed_ || numericUid_ || departed_.contains(uid) || userAccount.isEmpty())
        return;
    accounts_.insert(uid, userAccount);
    if (engine_)
        detach(engine_->muteRemoteAudioStream(uid, locallyMutedUsers_.contains(userAccount)),
               QStringLiteral("[voice] mute remote"));
    _emit();
}

void AgoraVoice::onUserMuteAudio(qint64 uid, bool muted)
{
    if (disposed_)
        return;
    if (muted)
        remoteMuted_.insert(uid);
    else
        remoteMuted_.remove(uid);
    _emit();
}

void AgoraVoice::onAudioVolumeIndication(const QList<RtcSpeaker> &speakers)
{
    if (disposed_)
        return;
    // A speaker with uid 0 is the local user. An entry without a uid does not count as local.
    const bool aboutLocal = std::any_of(speakers.cbegin(), speakers.cend(),
                                        [](const RtcSpeaker &s) { return s.uid == qint64(0); });
    // A report without the local user is taken as the full list of remote speakers, so those not
    // in it fall silent, while the local entry is kept. With local uid 7 and 7 and 8 speaking, a
    // report of 9 at volume 40 leaves 7 and 9.
    if (!aboutLocal) {
        for (auto it = speakingUids_.begin(); it != speakingUids_.end();)
            it = *it == uid_ ? std::next(it) : speakingUids_.erase(it);
    }
    for (const RtcSpeaker &s : speakers) {
        if (!s.uid)
            continue;
        const qint64 uid = *s.uid == 0 ? uid_ : *s.uid;
        // Volume 11 counts as speaking, 10 does not, and a missing volume counts as 0.
        if (s.volume.value_or(0) > 10)
            speakingUids_.insert(uid);
        else
            speakingUids_.remove(uid);
    }
    _emit();
}

void AgoraVoice::onStreamMessage(qint64 uid, int, const QByteArray &data)
{
    // Messages from uids without a known account are dropped, as there would be no name to report
    // them under.
    if (disposed_ || data.size() > kMaxMessageBytes || !accounts_.contains(uid))
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject message = doc.object();
    if (message.value(QLatin1String("topic")) != QJsonValue(kTopic))
        return;
    // The sender's name is looked up by uid, not read from the message, so the content cannot pass
    // itself off as another user's.
    if (cb_.onControl)
        cb_.onControl(accounts_.value(uid), message);
}

void AgoraVoice::onRequestToken()
{
    if (disposed_)
        return;
    detach([](std::shared_ptr<AgoraVoice> voice) -> QCoro::Task<> { co_await voice->_renew(); }(shared_from_this()),
           QStringLiteral("[voice] renew"));
}

void AgoraVoice::onTokenPrivilegeWillExpire()
{
    // Both token events end in _renew(), whose guard keeps them from renewing twice at once.
    onRequestToken();
}

void AgoraVoice::onConnectionStateChanged(RtcConnectionState state)
{
    if (disposed_)
        return;
    // Only the final Failed state is passed on; the other connection states are ignored here.
    if (state == RtcConnectionState::Failed && cb_.onFailure)
        cb_.onFailure();
}

} // namespace zuno
