// The user's notification preferences: levels per space and per channel, a
// do-not-disturb window and the sound and vibration switches, with the rules
// that decide whether a message notifies or counts as unread. Not tied to a
// user: they survive sign-out. Persisted under "notification_settings".
#pragma once

#include "core/platform/clock.h"
#include "core/storage/safe_storage.h"
#include "core/base/cell.h"
#include "core/base/gate.h"
#include "core/base/provider_container.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace zuno {

namespace NotificationLevel {
inline const QString all = QStringLiteral("all");
inline const QString mentions = QStringLiteral("mentions");
inline const QString none = QStringLiteral("none");
} // namespace NotificationLevel

struct NotificationSettings {
    QMap<QString, QString> serverLevel;  // space id -> level
    QMap<QString, QString> channelLevel; // channel id -> level
    std::optional<int> dndStart;         // minutes after local midnight
    std::optional<int> dndEnd;
    bool soundEnabled = true;
    bool vibrationEnabled = true;

    // A field left none keeps its value; for the window ends, an inner none
    // switches that end off: copyWith({.dndStart = std::optional<int>{}}).
    struct Changes {
        std::optional<QMap<QString, QString>> serverLevel{};
        std::optional<QMap<QString, QString>> channelLevel{};
        std::optional<std::optional<int>> dndStart{};
        std::optional<std::optional<int>> dndEnd{};
        std::optional<bool> soundEnabled{};
        std::optional<bool> vibrationEnabled{};
    };
    NotificationSettings copyWith(const Changes &changes) const;

    // Throws JsonTypeError when "server"/"channel" is not an object, a window end
    // is not a number or a switch is not a truth value.
    static NotificationSettings fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The stored form: the six keys in their fixed order, absent ends as null.
    QString toJsonText() const;

    bool operator==(const NotificationSettings &) const = default;
};

class NotificationSettingsController : public StateController<NotificationSettings> {
public:
    static inline const QString kStorageKey = QStringLiteral("notification_settings");
    // The older form of muting: comma-joined channel ids, merged once as "none".
    static inline const QString kLegacyMutedKey = QStringLiteral("muted_channels");

    NotificationSettingsController(SafeStorage &storage, Clock &clock);

    // Starts the one load (the provider calls it right after building).
    void startLoading();
    bool loaded() const { return gate_.isOpen(); }
    // Completes once the stored settings have been read and merged.
    QCoro::Task<> whenLoaded();

    // The channel's level, else its space's, else "all".
    QString effectiveLevel(const QString &channelId, const std::optional<QString> &serverId) const;
    // The local time lies inside the do-not-disturb window (start inside, end outside).
    bool inDnd() const;
    bool shouldNotify(const QString &channelId, bool mentioned, const std::optional<QString> &serverId) const;
    // Do-not-disturb plays no part here.
    bool countUnread(const QString &channelId, bool mentioned, const std::optional<QString> &serverId) const;

    // Each completes after its write; a write failure reaches the caller (the
    // in-memory value has changed already).
    QCoro::Task<> setChannelLevel(QString channelId, std::optional<QString> level);
    QCoro::Task<> setServerLevel(QString serverId, std::optional<QString> level);
    QCoro::Task<> setSoundEnabled(bool on);
    QCoro::Task<> setDnd(std::optional<int> start, std::optional<int> end);

private:
    using Edit = std::function<void(NotificationSettings &)>;
    // Applies the edit now; before the load has ended it is also kept and
    // replayed over the loaded value, and the write waits for the load.
    QCoro::Task<> _edit(Edit edit);
    QCoro::Task<> _load();

    SafeStorage &storage_;
    Clock &clock_;
    Gate gate_;
    bool started_ = false;
    std::vector<Edit> pendingEdits_;
};

inline const Provider<NotificationSettingsController> notificationSettingsProvider{
    "notificationSettingsProvider", [](ProviderContainer &c) {
        auto controller = std::make_unique<NotificationSettingsController>(c.get(safeStorageProvider), c.clock());
        controller->startLoading();
        return controller;
    }};

// The channels whose own level is "none" (a muted space does not add its channels).
inline const Provider<Derived<QSet<QString>>> mutedChannelsProvider{
    "mutedChannelsProvider", [](ProviderContainer &c) {
        auto *settings = &c.get(notificationSettingsProvider);
        return std::make_unique<Derived<QSet<QString>>>([settings] {
            QSet<QString> muted;
            const auto &levels = settings->stateCell().get().channelLevel;
            for (auto it = levels.cbegin(); it != levels.cend(); ++it)
                if (it.value() == NotificationLevel::none)
                    muted.insert(it.key());
            return muted;
        });
    }};

} // namespace zuno
