// The composer's unsent text per channel, persisted under "channel_drafts".
// Drafts belong to the account that wrote them: the value shows the signed-in
// account's drafts only, and each account's are stored apart:
// {"<user id>": {"<channel id>": "text"}}. Entries stored without an account
// (a text value at the top) are kept as they are and shown to nobody.
#pragma once

#include "core/storage/safe_storage.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/gate.h"
#include "core/base/provider_container.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace zuno {

using DraftMap = QMap<QString, QString>; // channel id -> draft text

class DraftsController : public StateController<DraftMap> {
public:
    static inline const QString kStorageKey = QStringLiteral("channel_drafts");

    DraftsController(SafeStorage &storage, Cell<AuthState> &auth);

    void startLoading();
    bool loaded() const { return gate_.isOpen(); }
    QCoro::Task<> whenLoaded();

    // A text that is blank after trimming removes the draft; any other is kept
    // as typed. Completes after the write, whose failure reaches the caller.
    // Without a signed-in account nothing is stored.
    QCoro::Task<> setDraft(QString channelId, QString text);
    // Writes only when the channel had a draft.
    QCoro::Task<> clear(QString channelId);

private:
    struct Edit {
        QString account;
        QString channelId;
        std::optional<QString> text; // none removes
    };
    static void apply(QMap<QString, DraftMap> &byAccount, const Edit &edit);
    QCoro::Task<> _change(Edit edit);
    QCoro::Task<> _load();
    void _showAccount();
    QString _storedText() const;

    SafeStorage &storage_;
    Cell<AuthState> &auth_;
    Gate gate_;
    bool started_ = false;
    QMap<QString, DraftMap> byAccount_;
    QJsonObject ownerless_;
    std::vector<Edit> pendingEdits_;
    SubscriptionBag subs_;
};

inline const Provider<DraftsController> draftsProvider{"draftsProvider", [](ProviderContainer &c) {
                                                           auto controller = std::make_unique<DraftsController>(
                                                               c.get(safeStorageProvider), c.get(authProvider).stateCell());
                                                           controller->startLoading();
                                                           return controller;
                                                       }};

} // namespace zuno
