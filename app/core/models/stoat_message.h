// A chat message, from the server or built locally while it is being sent.
#pragma once

#include "core/models/stoat_attachment.h"
#include "core/util/ordered_map.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zuno {

class StoatMessage {
public:
    using Reactions = OrderedMap<QString, QStringList>; // emoji -> user ids

    struct Data {
        QString id{}; // "local-" + nonce while a locally built message is being sent
        QString channel{};
        QString author{};
        QString content{};
        std::optional<QString> editedAt{}; // the server's time text, not parsed
        std::optional<QString> nonce{};
        QStringList replies{};  // message ids
        QStringList mentions{}; // user ids
        QList<StoatAttachment> attachments{};
        Reactions reactions{};
        bool pinned = false;
        std::optional<QString> systemType{}; // none for a user message
        bool pending = false;              // local: a send is in flight
        bool failed = false;               // local: the send failed
        bool operator==(const Data &) const = default;
    };

    // The fields copyWith may replace; a field left none keeps its value,
    // e.g. m.copyWith({.failed = true, .pending = false}).
    struct Changes {
        std::optional<QString> content{};
        std::optional<QString> editedAt{};
        std::optional<bool> failed{};
        std::optional<bool> pending{};
        std::optional<bool> pinned{};
        std::optional<Reactions> reactions{};
    };

    StoatMessage() = default;
    explicit StoatMessage(Data data) : d_(std::move(data)) {}

    // Throws JsonTypeError for "_id", "channel", "author" (text) or "replies",
    // "mentions", "attachments" (lists) of the wrong type. Attachments that are
    // not objects are dropped.
    static StoatMessage fromJson(const QJsonObject &json);

    // An object maps each emoji to its list of user ids (an empty list when the
    // entry is not a list); any other value gives no reactions.
    static Reactions parseReactions(const QJsonValue &value);

    // Only the given fields change: editedAt can be set here but not cleared.
    StoatMessage copyWith(const Changes &changes) const;

    const QString &id() const { return d_.id; }
    const QString &channel() const { return d_.channel; }
    const QString &author() const { return d_.author; }
    const QString &content() const { return d_.content; }
    const std::optional<QString> &editedAt() const { return d_.editedAt; }
    const std::optional<QString> &nonce() const { return d_.nonce; }
    const QStringList &replies() const { return d_.replies; }
    const QStringList &mentions() const { return d_.mentions; }
    const QList<StoatAttachment> &attachments() const { return d_.attachments; }
    const Reactions &reactions() const { return d_.reactions; }
    bool pinned() const { return d_.pinned; }
    const std::optional<QString> &systemType() const { return d_.systemType; }
    bool pending() const { return d_.pending; }
    bool failed() const { return d_.failed; }
    const Data &data() const { return d_; }

    // The time decoded from the id, in local time; none for a local id.
    std::optional<QDateTime> sentAt() const;

    bool operator==(const StoatMessage &) const = default;

private:
    Data d_;
};

} // namespace zuno
