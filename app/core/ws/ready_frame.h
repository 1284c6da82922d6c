// A large "Ready" frame parsed in parts on Qt's thread pool. The frame is one
// object whose big lists (users, spaces, channels, members) are cut between
// their entries and each part parsed on its own by QJsonDocument, side by side;
// a part's syntax is checked by that parser, what lies between parts by the cut.
//
// Pure: reads only its input; run on the pool.
#pragma once

#include "core/ws/ready_data.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace zuno {

struct ReadyFrame {
    // The frame as QJsonDocument::fromJson would give it, but for "users" and
    // "members": those entries are in `ready` only, kept as their text.
    QJsonObject frame;
    ReadyData ready; // equal to ReadyData::fromJson of the whole frame
};

// The frame and its snapshot when `utf8` is one JSON object whose "type" is
// "Ready"; none when it is anything else or anything about it is unusual (not
// JSON, a duplicate or escaped key, ...): the caller then parses it whole and
// reports what is wrong.
std::optional<ReadyFrame> parseReadyFrame(const QByteArray &utf8);

} // namespace zuno
