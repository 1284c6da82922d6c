#include "core/voice/voice_room.h"

#include "moc_voice_room.cpp"
