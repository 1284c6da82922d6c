// The patcher of the ready snapshot: one socket event applied to a snapshot,
// giving the next one. Pure functions of their arguments, apart from the
// session and the network (ready_sync.h runs them on the socket's events).
#pragma once

#include "core/ws/ready_data.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

#include <optional>

namespace zuno {

// Where a caller already knows entries of the snapshot's large lists to be, so
// that a presence or a nickname event does not read every entry: the first
// map of a user id in "users", of a (space, user) membership in "members".
// An answer is the position, -1 for "no such entry", or none when not known
// (the list is read then). A position is checked against its entry.
struct SnapshotLocator {
    std::function<std::optional<qsizetype>(const QString &userId)> user;
    std::function<std::optional<qsizetype>(const QString &serverId, const QString &userId)> member;
    // An earlier version of the "users" ("members") list that nobody needs any
    // more, equal to `current` but at the positions given: the next list is made
    // in it, so an event that changes one entry neither copies nor frees the
    // whole list. None when there is no such list; taking one uses it up.
    using Spare = std::pair<JsonObjectList, QList<qsizetype>>;
    std::function<std::optional<Spare>(const JsonObjectList &current)> spareUsers, spareMembers;
};

// The snapshot after one event, or none when the event leaves it as it is: a
// type the patcher does not handle, missing ids, an unknown target, or a
// snapshot map of the wrong shape ("channels" not a list, "roles" not an
// object). `selfId` is the signed-in user's id. Ids compare in their text form.
// Lists the event does not touch stay shared with `ready`.
std::optional<ReadyData> patchReady(const ReadyData &ready, const QJsonObject &event,
                                    const std::optional<QString> &selfId, const SnapshotLocator &locate = {});

// Whether patchReady handles events of this "type"; the check costs no copy.
bool isReadyPatchType(QStringView type);
bool isReadyPatchEvent(const QJsonObject &event);

// Reading the snapshot's raw maps, ids in their text form.
namespace snapshot_json {
// None when absent, null or empty.
std::optional<QString> idText(const QJsonValue &value);
// The first map whose "_id" is the id; -1 when none.
qsizetype indexOfId(const QList<QJsonObject> &list, const QString &id);
qsizetype indexOfId(const JsonObjectList &list, const QString &id);
// The space of a channel of the snapshot, when it has one.
std::optional<QString> serverOfChannel(const ReadyData &ready, const QString &channelId);
// The same answer from an index of the channel list, built on the first question
// about a list and kept while the snapshot keeps that list.
class ChannelIndex {
public:
    std::optional<QString> serverOfChannel(const ReadyData &ready, const QString &channelId);

private:
    QList<QJsonObject> from_;
    QHash<QString, qsizetype> first_; // channel id -> its first map's position
};
struct MembershipId {
    QString server;
    QString user;
};
// The (space, user) of a membership map whose "_id" is an object.
std::optional<MembershipId> membershipId(const QJsonObject &member);
} // namespace snapshot_json

} // namespace zuno
