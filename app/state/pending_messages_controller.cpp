/*
 * Keeps the send queue in memory, mirrors it to storage and resends it. The full list of all
 * accounts is the master copy; the visible state is a filtered view, rebuilt after each edit and
 * each auth change. Edits go through one path that changes memory first and writes afterwards, and
 * edits made before the stored queue is read are replayed on top of it. Flushing walks a copy of
 * the view and looks each entry up again, because other code can run at each suspension. A gate
 * per nonce keeps a flush and a send by hand apart.
 */
#include "state/pending_messages_controller.h"

#include "core/api/http_error.h"
#include "core/async/task_util.h"
#include "state/signed_in_account.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zuno {

// Sorts by HTTP status: 403 gives Refused, 429 and 503 give MayPass. A 409 is AlreadyStored only
// when its body names the duplicate nonce; another 409 falls through to the 4xx rule and is
// Refused.
SendFailure classifySendFailure(const std::exception &error)
{
    const auto *http = dynamic_cast<const HttpError *>(&error);
    if (!http || http->kind() != HttpError::Kind::Status)
        return SendFailure::MayPass; // no answer, a time-out, or an answer we could not read
    const int status = http->status();
    if (status == 409) {
        const QJsonObject body = QJsonDocument::fromJson(http->body()).object();
        // The raw search covers a body that is not a JSON object, for which the parsed object is
        // empty.
        if (body.value(QStringLiteral("type")).toString() == QLatin1String("DuplicateNonce")
            || (body.isEmpty() && http->body().contains("DuplicateNonce")))
            return SendFailure::AlreadyStored;
    }
    // 401 ends the session rather than refusing the message: after the next
    // sign-in it may well go through.
    if (status >= 400 && status < 500 && status != 401 && status != 408 && status != 429)
        return SendFailure::Refused;
    return SendFailure::MayPass;
}

std::unique_ptr<PendingMessagesController> makePendingMessagesController(ProviderContainer &c)
{
    // The lambda reads the client at each call, so a client replaced after a new sign-in is picked
    // up without rebuilding the controller.
    auto *clients = &c.get(stoatClientProvider);
    auto controller = std::make_unique<PendingMessagesController>(
        c.get(safeStorageProvider), c.get(authProvider).stateCell(), [clients] { return clients->peek(); });
    controller->startLoading();
    return controller;
}

PendingMessagesController::PendingMessagesController(SafeStorage &storage, Cell<AuthState> &auth,
                                                     std::function<std::shared_ptr<StoatClient>()> currentClient)
    : storage_(storage), auth_(auth), currentClient_(std::move(currentClient))
{
    subs_ += auth_.watch([this](const AuthState &) { _showAccount(); });
}

void PendingMessagesController::startLoading()
{
    // The exchange lets only the first call start a load; a second load would replace the queue
    // with what storage held.
    if (std::exchange(started_, true))
        return;
    detach(_load(), QStringLiteral("[queue] load:"));
}

QCoro::Task<> PendingMessagesController::whenLoaded()
{
    return gate_.wait();
}

// Derives the visible state from the full list. With nobody signed in the view is empty, while the
// entries themselves stay in the full list and in storage.
void PendingMessagesController::_showAccount()
{
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    QList<PendingMessage> mine;
    if (account) {
        for (const PendingMessage &m : std::as_const(all_))
            if (m.userId == *account)
                mine.append(m);
    }
    setState(mine);
}

bool PendingMessagesController::_queued(const QString &nonce, const QString &account) const
{
    return _entry(nonce, account) != nullptr;
}

// The pointer leads into the full list, so it must not be used after an edit or a suspension.
const PendingMessage *PendingMessagesController::_entry(const QString &nonce, const QString &account) const
{
    for (const PendingMessage &m : all_)
        if (m.nonce == nonce && m.userId == account)
            return &m;
    return nullptr;
}

// An entry that already names an account keeps it. The nonce must be unique across all accounts,
// not just within the signed-in one.
QCoro::Task<> PendingMessagesController::enqueue(PendingMessage message)
{
    if (message.userId.isEmpty())
        message.userId = signedInAccountId(auth_.peek()).value_or(QString());
    if (std::any_of(all_.cbegin(), all_.cend(), [&](const PendingMessage &m) { return m.nonce == message.nonce; }))
        co_return;
    // A named edit: a capturing lambda as a temporary inside co_await is
    // destroyed twice by the GCC we build with.
    Edit append = [message](QList<PendingMessage> &queue) {
        // Checked again inside the edit because it may be replayed on the stored list, which can
        // already hold this nonce.
        const bool known = std::any_of(queue.cbegin(), queue.cend(),
                                       [&](const PendingMessage &m) { return m.nonce == message.nonce; });
        if (!known)
            queue.append(message);
    };
    co_await _change(std::move(append));
}

QCoro::Task<> PendingMessagesController::dequeue(QString nonce)
{
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    if (!account)
        co_return;
    co_await _dequeue(nonce, *account);
}

QCoro::Task<> PendingMessagesController::_dequeue(QString nonce, QString account)
{
    // Before the load ends the message may be among the stored ones not seen yet.
    if (gate_.isOpen() && !_queued(nonce, account))
        co_return;
    Edit remove = [nonce, account](QList<PendingMessage> &queue) {
        queue.removeIf([&](const PendingMessage &m) { return m.nonce == nonce && m.userId == account; });
    };
    co_await _change(std::move(remove));
}

QCoro::Task<> PendingMessagesController::markRefused(QString nonce)
{
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    if (!account)
        co_return;
    co_await _markRefused(nonce, *account);
}

QCoro::Task<> PendingMessagesController::_markRefused(QString nonce, QString account)
{
    // Before the load ends the entry may be among the stored ones not seen yet.
    const PendingMessage *entry = _entry(nonce, account);
    // A known entry is skipped when already marked; an unknown one is skipped only once the load
    // has ended.
    if (entry ? entry->refused : gate_.isOpen())
        co_return;
    Edit mark = [nonce, account](QList<PendingMessage> &queue) {
        for (PendingMessage &m : queue)
            if (m.nonce == nonce && m.userId == account)
                m.refused = true;
    };
    co_await _change(std::move(mark));
}

// Applies the edit to memory at once, so the view changes before anything is written. Before the
// load ends the edit is also recorded for replay, and the write waits until the merged list is in
// place.
QCoro::Task<> PendingMessagesController::_change(Edit edit)
{
    edit(all_);
    _showAccount();
    if (!gate_.isOpen()) {
        // Writing before the stored queue is known would drop it.
        pendingEdits_.push_back(edit);
        // The controller may be destroyed during the wait, after which no member may be touched.
        QPointer<PendingMessagesController> self(this);
        co_await gate_.wait();
        if (!self)
            co_return;
    }
    co_await _persist();
}

// Writes the whole queue, not a difference. The text is built before the suspension, so later
// edits cannot alter what this write stores.
QCoro::Task<> PendingMessagesController::_persist()
{
    QList<OrderedJsonFields> entries;
    entries.reserve(all_.size());
    for (const PendingMessage &m : std::as_const(all_))
        entries.append(m.toJsonFields());
    try {
        const QString text = orderedJsonArrayText(entries);
        co_await storage_.write(kStorageKey, text);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[queue] cannot store the send queue:" << e.what();
    }
}

QCoro::Task<> PendingMessagesController::_load()
{
    QPointer<PendingMessagesController> self(this);
    QList<PendingMessage> loaded;
    try {
        const std::optional<QString> raw = co_await storage_.read(kStorageKey);
        if (!self)
            co_return;
        if (raw && !raw->isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && doc.isArray()) {
                QList<PendingMessage> parsed;
                for (const QJsonValue &item : doc.array())
                    if (item.isObject())
                        parsed.append(PendingMessage::fromJson(item.toObject()));
                // Assigned only once all the entries have parsed, so an entry that throws leaves
                // the list empty rather than half read.
                loaded = parsed;
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[queue] unreadable send queue:" << e.what();
    }
    // Replays early edits in call order. With A and B stored, an early enqueue of C and dequeue of
    // A give B, C.
    for (const Edit &edit : std::exchange(pendingEdits_, {}))
        edit(loaded);
    all_ = loaded;
    _showAccount();
    // Opened last, so that waiting edits and flushes find the merged list.
    gate_.open();
}

bool PendingMessagesController::claimSend(const QString &nonce)
{
    if (inFlight_.contains(nonce))
        return false;
    inFlight_.insert(nonce, std::make_shared<Gate>());
    return true;
}

void PendingMessagesController::releaseSend(const QString &nonce)
{
    // Taken out before the gate opens, so a woken waiter finds the nonce free. Releasing an
    // unclaimed nonce does nothing.
    if (auto gate = inFlight_.take(nonce))
        gate->open();
}

namespace {

// Clears the running mark however the flush ends.
class FlushMark {
public:
    FlushMark(PendingMessagesController *owner, bool &flag) : owner_(owner), flag_(flag) { flag_ = true; }
    ~FlushMark()
    {
        // The flag is a member of the controller, so it may be written only while the controller
        // lives.
        if (owner_)
            flag_ = false;
    }
    FlushMark(const FlushMark &) = delete;
    FlushMark &operator=(const FlushMark &) = delete;

private:
    QPointer<PendingMessagesController> owner_;
    bool &flag_;
};

} // namespace

QCoro::Task<> PendingMessagesController::flush()
{
    // An empty view proves nothing before the load ends, so that case goes on to wait. A second
    // flush leaves here, before it creates a mark that would clear the first one's flag.
    if (flushing_ || (gate_.isOpen() && state().isEmpty()))
        co_return;
    QPointer<PendingMessagesController> self(this);
    FlushMark mark(this, flushing_);
    if (!gate_.isOpen()) {
        co_await gate_.wait();
        if (!self)
            co_return;
    }
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    const QList<PendingMessage> queue = state();
    if (!account || queue.isEmpty())
        co_return;
    std::shared_ptr<StoatClient> client = currentClient_();
    if (!client)
        co_return;

    for (const PendingMessage &m : queue) {
        if (signedInAccountId(auth_.peek()) != account || currentClient_() != client)
            break; // another account, or another host: a later flush goes on
        if (auto busy = inFlight_.value(m.nonce)) {
            // Sent by hand right now: its outcome decides whether to go on.
            co_await busy->wait();
            if (!self)
                co_return;
            // Looked up again after the wait. An entry that is gone or refused lets the queue go
            // on; one still waiting means the hand send did not get through, and stopping keeps
            // the order.
            const PendingMessage *after = _entry(m.nonce, *account);
            if (after && !after->refused)
                break;
            continue;
        }
        const PendingMessage *current = _entry(m.nonce, *account);
        if (!current)
            continue; // sent by hand meanwhile
        if (current->refused)
            continue; // waits for the user: retry or delete
        // Cannot fail here: the nonce was found free above, with no suspension in between.
        claimSend(m.nonce);
        QJsonArray replies;
        for (const QString &id : m.replies)
            replies.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("mention"), false}});
        const std::optional<QStringList> attachments =
            m.attachmentIds.isEmpty() ? std::nullopt : std::optional<QStringList>(m.attachmentIds);
        std::optional<SendFailure> failure;
        try {
            co_await client->sendMessage(m.channelId, m.content, m.nonce, attachments, replies);
        } catch (const std::exception &e) {
            failure = classifySendFailure(e);
            if (failure == SendFailure::MayPass)
                qWarning().noquote() << "[queue] send failed; the queue waits for the next flush:" << e.what();
            else if (failure == SendFailure::Refused)
                qWarning().noquote() << "[queue] send refused; kept for the user:" << e.what();
        }
        if (!self)
            co_return;
        releaseSend(m.nonce);
        // Later entries are not tried, so they cannot overtake this one.
        if (failure == SendFailure::MayPass)
            break;
        if (failure == SendFailure::Refused) {
            co_await _markRefused(m.nonce, *account);
        } else {
            // Reached after a success and after AlreadyStored. The account from the start of the
            // flush is passed on, because another one may have signed in during the send.
            co_await _dequeue(m.nonce, *account);
            if (self)
                delivered_.publish(m.nonce);
        }
        if (!self)
            co_return;
    }
}

} // namespace zuno
