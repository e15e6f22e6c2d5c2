// Why a video track that the decoder refused does not play, in the user's terms, from
// the track's public description (PlayerExGetMediaInfo): the H.264 decoder plays
// Baseline only, and the configuration of a Main or High profile track says which it is.
// A host shows it where it would show "Video decoder init failed".
#pragma once

#include <cstddef>

#include "engine/player/player.h"

// "H.264 High profile: only Baseline is decoded" into text (cut to size) for an H.264
// track whose configuration names a profile other than Baseline; false (text empty)
// otherwise: another codec, Baseline, or no configuration (a transport stream's).
bool PlayerVideoRefusal(const PlayerVideoEntry& track, char* text, size_t size);
