// The persisted send queue: messages whose send failed, sent again in order by
// `flush`, stopping at the first failure. Stored under "pending_messages" as a
// JSON array in queue order. Each entry belongs to the account that wrote it:
// the value lists the signed-in account's entries only, and `flush` sends only
// those.
#pragma once

#include "state/session_providers.h"
#include "core/storage/safe_storage.h"
#include "state/auth_controller.h"
#include "state/cell.h"
#include "state/gate.h"
#include "state/pending_message.h"
#include "state/provider_container.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace zuno {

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
    // Sends the signed-in account's queue in order; single flight. Messages
    // enqueued meanwhile wait for the next flush.
    QCoro::Task<> flush();
    bool flushing() const { return flushing_; }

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
    SubscriptionBag subs_;
};

std::unique_ptr<PendingMessagesController> makePendingMessagesController(ProviderContainer &c);

inline const Provider<PendingMessagesController> pendingMessagesProvider{"pendingMessagesProvider",
                                                                          &makePendingMessagesController};

} // namespace zuno
