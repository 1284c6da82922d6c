/*
 * Holds the notification preferences in memory, answers whether a message should notify or count
 * as unread, and stores them as JSON text. Edits change the state at once, but their writes wait
 * behind gate_ until _load has read the stored value, merged the older muted list and replayed the
 * edits made meanwhile. Queries do not wait, so before the load ends they work from defaults plus
 * those edits. startLoading has to run for the gate to open; without it, edits stay in memory and
 * are not written.
 */
#include "state/notification_settings.h"

#include "core/async/task_util.h"
#include "core/models/json_read.h"
#include "state/ordered_json.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

#include <limits>

namespace zuno {

namespace {

QMap<QString, QString> levelMap(const std::optional<JsonReader> &object)
{
    QMap<QString, QString> out;
    if (!object)
        return out;
    const QJsonObject &json = object->json();
    for (auto it = json.begin(); it != json.end(); ++it)
        out.insert(it.key(), jsonAsText(it.value()));
    return out;
}

std::optional<int> minutes(const JsonReader &reader, const char *key)
{
    if (!reader.has(key))
        return std::nullopt;
    // The number is cut to a whole value and clamped before the cast, so one too large for int
    // stops at the limit: 3000000000 becomes 2147483647.
    const qint64 value = truncateToInt64(reader.number(key, 0));
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QJsonObject levelObject(const QMap<QString, QString> &levels)
{
    QJsonObject out;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QJsonValue optionalInt(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

NotificationSettings NotificationSettings::copyWith(const Changes &c) const
{
    NotificationSettings out = *this;
    if (c.serverLevel)
        out.serverLevel = *c.serverLevel;
    if (c.channelLevel)
        out.channelLevel = *c.channelLevel;
    if (c.dndStart)
        out.dndStart = *c.dndStart;
    if (c.dndEnd)
        out.dndEnd = *c.dndEnd;
    if (c.soundEnabled)
        out.soundEnabled = *c.soundEnabled;
    if (c.vibrationEnabled)
        out.vibrationEnabled = *c.vibrationEnabled;
    return out;
}

NotificationSettings NotificationSettings::fromJson(const QJsonObject &json)
{
    // An absent level object becomes an empty map and an absent switch reads as true, so an empty
    // JSON object gives the same settings as a default-built one.
    const JsonReader r(json, "NotificationSettings");
    NotificationSettings out;
    out.serverLevel = levelMap(r.object("server"));
    out.channelLevel = levelMap(r.object("channel"));
    out.dndStart = minutes(r, "dndStart");
    out.dndEnd = minutes(r, "dndEnd");
    out.soundEnabled = r.boolean("sound", true);
    out.vibrationEnabled = r.boolean("vibration", true);
    return out;
}

QJsonObject NotificationSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("server"), levelObject(serverLevel)},
        {QStringLiteral("channel"), levelObject(channelLevel)},
        {QStringLiteral("dndStart"), optionalInt(dndStart)},
        {QStringLiteral("dndEnd"), optionalInt(dndEnd)},
        {QStringLiteral("sound"), soundEnabled},
        {QStringLiteral("vibration"), vibrationEnabled},
    };
}

QString NotificationSettings::toJsonText() const
{
    // A QJsonObject sorts its keys, so toJson cannot keep this order; the pairs go to
    // orderedJsonText as a list instead.
    return orderedJsonText({
        {QStringLiteral("server"), levelObject(serverLevel)},
        {QStringLiteral("channel"), levelObject(channelLevel)},
        {QStringLiteral("dndStart"), optionalInt(dndStart)},
        {QStringLiteral("dndEnd"), optionalInt(dndEnd)},
        {QStringLiteral("sound"), soundEnabled},
        {QStringLiteral("vibration"), vibrationEnabled},
    });
}

NotificationSettingsController::NotificationSettingsController(SafeStorage &storage, Clock &clock)
    : storage_(storage), clock_(clock)
{
}

void NotificationSettingsController::startLoading()
{
    if (std::exchange(started_, true))
        return;
    detach(_load(), QStringLiteral("[settings] notification settings load:"));
}

QCoro::Task<> NotificationSettingsController::whenLoaded()
{
    return gate_.wait();
}

QString NotificationSettingsController::effectiveLevel(const QString &channelId,
                                                       const std::optional<QString> &serverId) const
{
    const NotificationSettings &s = state();
    // The channel's own entry wins in both directions: with the space at "none" and the channel at
    // "all", the result is "all".
    if (auto it = s.channelLevel.constFind(channelId); it != s.channelLevel.cend())
        return *it;
    if (serverId) {
        if (auto it = s.serverLevel.constFind(*serverId); it != s.serverLevel.cend())
            return *it;
    }
    return NotificationLevel::all;
}

bool NotificationSettingsController::inDnd() const
{
    const NotificationSettings &s = state();
    if (!s.dndStart || !s.dndEnd)
        return false;
    const QTime t = clock_.now().time();
    // Seconds are dropped, so now runs from 0 to 1439.
    const int now = t.hour() * 60 + t.minute();
    const int start = *s.dndStart;
    const int end = *s.dndEnd;
    // A window of 1320 to 420 (22:00 to 07:00) holds 1380 through the first test and 60 through
    // the second, while 420 itself is outside. Equal ends fall to the last line and give an empty
    // window, not a whole day.
    if (end < start)
        return now >= start || now < end; // wraps midnight
    return now >= start && now < end;
}

bool NotificationSettingsController::shouldNotify(const QString &channelId, bool mentioned,
                                                  const std::optional<QString> &serverId) const
{
    // Tested before the level, so do-not-disturb silences mentions too.
    if (inDnd())
        return false;
    const QString level = effectiveLevel(channelId, serverId);
    if (level == NotificationLevel::all)
        return true;
    if (level == NotificationLevel::mentions)
        return mentioned;
    // Stored levels are not checked against the three known ones; an unknown one does not notify
    // here, whereas countUnread counts it.
    return false;
}

bool NotificationSettingsController::countUnread(const QString &channelId, bool mentioned,
                                                 const std::optional<QString> &serverId) const
{
    const QString level = effectiveLevel(channelId, serverId);
    if (level == NotificationLevel::none)
        return false;
    if (level == NotificationLevel::mentions)
        return mentioned;
    return true;
}

QCoro::Task<> NotificationSettingsController::setChannelLevel(QString channelId, std::optional<QString> level)
{
    // Passing no level removes the entry, so the channel follows its space again; the level "none"
    // is stored and mutes it. The captures are copies because _edit may keep the function until
    // the load ends.
    return _edit([channelId, level](NotificationSettings &s) {
        if (level)
            s.channelLevel.insert(channelId, *level);
        else
            s.channelLevel.remove(channelId);
    });
}

QCoro::Task<> NotificationSettingsController::setServerLevel(QString serverId, std::optional<QString> level)
{
    return _edit([serverId, level](NotificationSettings &s) {
        if (level)
            s.serverLevel.insert(serverId, *level);
        else
            s.serverLevel.remove(serverId);
    });
}

QCoro::Task<> NotificationSettingsController::setSoundEnabled(bool on)
{
    return _edit([on](NotificationSettings &s) { s.soundEnabled = on; });
}

QCoro::Task<> NotificationSettingsController::setDnd(std::optional<int> start, std::optional<int> end)
{
    // Both ends are replaced together; leaving either one empty turns the window off, as inDnd
    // needs both.
    return _edit([start, end](NotificationSettings &s) {
        s.dndStart = start;
        s.dndEnd = end;
    });
}

QCoro::Task<> NotificationSettingsController::_edit(Edit edit)
{
    NotificationSettings next = state();
    edit(next);
    setState(next);
    if (!gate_.isOpen()) {
        // Writing now would store defaults plus this edit over the stored value.
        pendingEdits_.push_back(edit);
        QPointer<NotificationSettingsController> self(this);
        co_await gate_.wait();
        if (!self)
            co_return;
    }
    // Taken from the state after the wait, so sound switched off during the load is written
    // together with the stored channel levels, not with defaults.
    const QString text = state().toJsonText();
    co_await storage_.write(kStorageKey, text);
}

QCoro::Task<> NotificationSettingsController::_load()
{
    QPointer<NotificationSettingsController> self(this);
    NotificationSettings loaded;
    bool settingsRead = false;
    try {
        const std::optional<QString> raw = co_await storage_.read(kStorageKey);
        if (!self)
            co_return;
        // Set as soon as the read returns: text that turns out malformed still counts as read, and
        // only a failing read holds back the writes at the end.
        settingsRead = true;
        if (raw && !raw->isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
            if (doc.isObject())
                loaded = NotificationSettings::fromJson(doc.object());
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[settings] unreadable notification settings:" << e.what();
        loaded = NotificationSettings{};
    }

    // The older form of muting, merged once as the level "none".
    bool legacyRead = false;
    bool migrated = false;
    try {
        const std::optional<QString> legacy = co_await storage_.read(kLegacyMutedKey);
        if (!self)
            co_return;
        legacyRead = true;
        if (legacy && !legacy->isEmpty()) {
            for (const QString &id : legacy->split(QLatin1Char(','))) {
                // A level already stored for a channel beats the old mute. From "a,,b" with "a"
                // stored as "mentions", the empty piece is skipped, "a" stays and "b" becomes
                // "none".
                if (id.isEmpty() || loaded.channelLevel.contains(id))
                    continue;
                loaded.channelLevel.insert(id, NotificationLevel::none);
                migrated = true;
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[settings] cannot read the muted channels:" << e.what();
    }

    // Changes made while loading win over what was stored.
    for (const Edit &edit : std::exchange(pendingEdits_, {}))
        edit(loaded);
    // The merged state must be in place before the gate opens, because the edits waiting there
    // write whatever state() then holds.
    setState(loaded);
    gate_.open();

    // Without a successful read of the stored settings, writing them could
    // replace a value we never saw; the migration then waits for a later start.
    if (!settingsRead || !legacyRead)
        co_return;
    if (migrated) {
        // Read from state() and not from loaded, since an edit may have changed it once the gate
        // was open.
        const QString text = state().toJsonText();
        co_await storage_.write(kStorageKey, text);
        if (!self)
            co_return;
    }
    // Clearing the old list comes last: if the write above throws, this is not reached and the
    // next start can merge the list again.
    co_await storage_.write(kLegacyMutedKey, QString());
}

} // namespace zuno
