// The chat server's "Ready" snapshot: four lists of raw JSON objects, kept as the
// server sent them. The lists are implicitly shared, so copying a snapshot (or a
// new one that keeps three of the four lists) costs a few reference counts.
// Users and memberships, by far the largest lists, may keep their entries as
// JSON text (json_object_list.h); spaces and channels are few and read often.
#pragma once

#include "core/ws/json_object_list.h"

#include <QJsonObject>
#include <QList>

#include <memory>

namespace zuno {

struct ReadyRecords;      // state/ready_records.h
struct ReadyEntryRecords; // ready_frame.h

struct ReadyData {
    JsonObjectList users;
    QList<QJsonObject> servers;
    QList<QJsonObject> channels;
    JsonObjectList members;

    // From a "Ready" event (or the cache file's object). A missing key, or one that
    // is not a list, gives an empty list; entries that are not objects are left out.
    static ReadyData fromJson(const QJsonObject &ready);
    // {"users", "servers", "channels", "members"}: the form of the cache file.
    QJsonObject toJson() const;

    // Records built ahead from these very lists (on the thread pool, as the frame
    // was decoded), or none: a cache of the lists, not content of its own.
    std::shared_ptr<const ReadyRecords> records;
    // The users' and members' records made as the frame was parsed, for the
    // preparer to build `records` from; dropped once it has run.
    std::shared_ptr<const ReadyEntryRecords> entryRecords;

    bool operator==(const ReadyData &o) const
    {
        return users == o.users && servers == o.servers && channels == o.channels && members == o.members;
    }
};

} // namespace zuno
