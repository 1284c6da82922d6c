// Stand-ins for the voice room state until voice rooms land: there is never a
// current call, so no channel shows occupants. The lists and the phone panel
// already read these cells, so the room controller only has to fill them.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "state/cell.h"
#include "state/provider_container.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace zuno {

struct VoiceState {
    std::optional<QString> channelId;
    bool hasRoom = false;        // a media-server room is held
    bool agoraConnected = false; // the other engine is connected
    // The one rule every list, bar and page uses for "in a call".
    bool active() const { return channelId && (hasRoom || agoraConnected); }
    bool operator==(const VoiceState &) const = default;
};

inline const Provider<Cell<VoiceState>> voiceProvider{
    "voiceProvider", [](ProviderContainer &) { return std::make_unique<Cell<VoiceState>>(); }};

// Channel id -> the user ids in its room (only the current call's channel).
inline const Provider<Cell<QMap<QString, QStringList>>> voiceChannelUsersProvider{
    "voiceChannelUsersProvider",
    [](ProviderContainer &) { return std::make_unique<Cell<QMap<QString, QStringList>>>(); }};

class ZUNO_APP_EXPORT VoicePage {
public:
    // Opens the page of the current call; the stand-in shows nothing.
    static void open(QWidget *context);
};

// Asks for the microphone and joins the channel's room; the stand-in only tells
// the user that voice rooms are not available yet.
ZUNO_APP_EXPORT QCoro::Task<> joinVoiceWithRationale(QWidget *context, ProviderContainer &container,
                                                    StoatChannel channel);

} // namespace zuno
