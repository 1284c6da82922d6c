// The persisted send queue: messages whose send failed, sent again in order by
// `flush`. A send the server refuses for good marks its entry refused and the
// flush goes on; one it already stored (the answer was lost) is dequeued; the
// flush stops only at a failure that may pass. Stored under "pending_messages"
// as a JSON array in queue order. Each entry belongs to the account that wrote
// it: the value lists the signed-in account's entries only, and `flush` sends
// only those.
#pragma once

#include "state/session_providers.h"
#include "core/storage/safe_storage.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/gate.h"
#include "state/pending_message.h"
#include "core/base/provider_container.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace zuno {

// What a failed send of a queued message means for the queue.
enum class SendFailure {
    MayPass,       // no answer, a time-out, 5xx, 408, 429, 401: try again later, in order
    Refused,       // another 4xx: sending it again gets the same answer
    AlreadyStored, // 409 "DuplicateNonce": an earlier send of this nonce reached the server
};
SendFailure classifySendFailure(const std::exception &error);

class PendingMessagesController : public StateController<QList<PendingMessage>> {
public:
    static inline const QString kStorageKey = QStringLiteral("pending_messages");

    PendingMessagesController(SafeStorage &storage, Cell<AuthState> &auth,
                              std::function<std::shared_ptr<StoatClient>()> currentClient);

    void startLoading();
    bool loaded() const { return gate_.isOpen(); }
    QCoro::Task<> whenLoaded();

    // Appends the message for the signed-in account unless its nonce is queued;
    // completes after the write (whose failure is swallowed).
    QCoro::Task<> enqueue(PendingMessage message);
    // Removes the signed-in account's messages with that nonce; writes only
    // when something was removed.
    QCoro::Task<> dequeue(QString nonce);
    // Marks the signed-in account's entry refused (a send by hand the server
    // refused for good): `flush` passes over it. Writes only when it changed.
    QCoro::Task<> markRefused(QString nonce);
    // Sends the signed-in account's queue in order, skipping refused entries;
    // single flight. Messages enqueued meanwhile wait for the next flush.
    QCoro::Task<> flush();
    bool flushing() const { return flushing_; }

    // The nonce of every entry `flush` found delivered, sent now or stored by
    // the server earlier (no echo comes for those): its row shows as sent.
    EventSignal<QString> &delivered() { return delivered_; }

    // One set of nonces in flight, shared by `flush` and a send by hand (the
    // composer's retry): claim a nonce before sending it and release it after.
    // A claim fails while the nonce is in flight; `flush` waits for a claimed
    // nonce and sends it only when it is still queued afterwards.
    bool claimSend(const QString &nonce);
    void releaseSend(const QString &nonce);
    bool inFlight(const QString &nonce) const { return inFlight_.contains(nonce); }

private:
    using Edit = std::function<void(QList<PendingMessage> &)>;
    QCoro::Task<> _change(Edit edit);
    QCoro::Task<> _dequeue(QString nonce, QString account);
    QCoro::Task<> _markRefused(QString nonce, QString account);
    const PendingMessage *_entry(const QString &nonce, const QString &account) const;
    QCoro::Task<> _persist();
    QCoro::Task<> _load();
    void _showAccount();
    bool _queued(const QString &nonce, const QString &account) const;

    SafeStorage &storage_;
    Cell<AuthState> &auth_;
    std::function<std::shared_ptr<StoatClient>()> currentClient_;
    Gate gate_;
    bool started_ = false;
    bool flushing_ = false;
    QList<PendingMessage> all_; // every account's entries, in queue order
    std::vector<Edit> pendingEdits_;
    QHash<QString, std::shared_ptr<Gate>> inFlight_;
    EventSignal<QString> delivered_;
    SubscriptionBag subs_;
};

std::unique_ptr<PendingMessagesController> makePendingMessagesController(ProviderContainer &c);

inline const Provider<PendingMessagesController> pendingMessagesProvider{"pendingMessagesProvider",
                                                                          &makePendingMessagesController};

} // namespace zuno
