// A large "Ready" frame parsed in parts on Qt's thread pool. The frame is one
// object whose big lists (users, spaces, channels, members) are cut between
// their entries and each part parsed on its own by QJsonDocument, side by side;
// a part's syntax is checked by that parser, what lies between parts by the cut.
//
// Pure: reads only its input; run on the pool.
#pragma once

#include "core/models/stoat_member.h"
#include "core/models/stoat_user.h"
#include "core/ws/ready_data.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace zuno {

// Records of the users and members made from the very parse that checked their
// entries, so that no entry is parsed twice: one list per part, in entry order,
// an entry whose record refuses its JSON left out. They stand only for the
// lists they were made from, which they keep.
struct ReadyEntryRecords {
    JsonObjectList usersFrom, membersFrom;
    QList<QList<StoatUser>> users;
    QList<QList<StoatMember>> members;
};

struct ReadyFrame {
    // The frame as QJsonDocument::fromJson would give it, but for "users" and
    // "members": those entries are in `ready` only, kept as their text.
    QJsonObject frame;
    ReadyData ready; // equal to ReadyData::fromJson of the whole frame
};

// The frame and its snapshot when `utf8` is one JSON object whose "type" is
// "Ready"; none when it is anything else or anything about it is unusual (not
// JSON, a duplicate or escaped key, ...): the caller then parses it whole and
// reports what is wrong. `withRecords`: the snapshot's `entryRecords` are made
// on the way.
std::optional<ReadyFrame> parseReadyFrame(const QByteArray &utf8, bool withRecords = false);

} // namespace zuno
