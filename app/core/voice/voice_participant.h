// One member of a voice room, as both voice engines report it.
#pragma once

#include <QString>

namespace zuno {

struct VoiceParticipant {
    QString identity; // the user id on the chat server
    QString name;     // "" on Agora: the screens look the user up
    bool speaking = false;
    bool muted = false; // the microphone is off
    bool isLocal = false;
    bool operator==(const VoiceParticipant &) const = default;
};

} // namespace zuno
