// A preview of each channel's last message: kept from the socket's "Message"
// events, or fetched once for a channel that has none; edited with the
// previewed message, and fetched again when it is deleted. Emptied at sign-out,
// so another account (or the same one later) never sees previews of an earlier
// session.
#pragma once

#include "state/session_providers.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "state/entry_index.h"
#include "core/base/provider_container.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zuno {

// The time of a preview, read as a std::optional<QDateTime>. One taken from a
// message id keeps the id's instant and turns it into local time when first
// read: the socket replaces previews far more often than a screen reads them,
// and that conversion costs more than the rest of a message event.
class PreviewTime {
public:
    PreviewTime() = default;
    PreviewTime(std::nullopt_t) {}
    PreviewTime(const QDateTime &time) : time_(time) {}
    PreviewTime(std::optional<QDateTime> time) : time_(std::move(time)) {}
    // The creation time of a message id, as ulidToDate gives it.
    static PreviewTime ofId(QStringView id);

    bool has_value() const { return time_ || instant_; }
    explicit operator bool() const { return has_value(); }
    const std::optional<QDateTime> &value() const;
    operator const std::optional<QDateTime> &() const { return value(); }
    const QDateTime &operator*() const { return *value(); }
    const QDateTime *operator->() const { return &*value(); }
    // As the times they read compare.
    bool operator==(const PreviewTime &other) const;

private:
    mutable std::optional<QDateTime> time_;
    mutable std::optional<qint64> instant_; // ms since the epoch, not yet converted
};

struct LastMessagePreview {
    QString authorId;  // empty when the message has none
    QString content;   // empty when none
    PreviewTime time;  // from the message id; none when it does not decode
    QString messageId; // which message it shows, so its deletion is noticed
    bool operator==(const LastMessagePreview &) const = default;
};

class LastMessageController : public StateController<QMap<QString, LastMessagePreview>> {
public:
    LastMessageController(EventSignal<SocketEvent> &events, Cell<AuthState> &auth,
                          std::function<std::shared_ptr<StoatClient>()> currentClient);

    // Fetches the newest message of a channel without a preview. An empty
    // channel records nothing (the next call asks again); errors leave no trace.
    QCoro::Task<> ensure(QString channelId);

private:
    void _onEvent(const SocketEvent &event);
    void _onUpdate(const SocketEvent &event);
    void _onDelete(const QString &channelId, const QStringList &ids);
    void _record(const QString &channelId, LastMessagePreview preview);

    std::function<std::shared_ptr<StoatClient>()> currentClient_;
    std::optional<QString> account_;
    quint64 generation_ = 0; // moves on with each sign-out and account switch
    QSet<QString> fetching_;
    QSet<QString> stale_; // fetching while their previewed message was deleted
    WatchedEntryIndex<QString, LastMessagePreview> previews_{stateCell()};
    SubscriptionBag subs_;
};

std::unique_ptr<LastMessageController> makeLastMessageController(ProviderContainer &c);

inline const Provider<LastMessageController> lastMessageProvider{"lastMessageProvider", &makeLastMessageController};

} // namespace zuno
