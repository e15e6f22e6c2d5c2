// The track limits every reader applies. A reader keeps at most kReaderMaxTracks
// tracks in its own table, and the media description has room for two audio, two video
// and three text tracks (MediaInfo). Tracks beyond either limit are ignored: the first
// ones in file order are kept and the file still plays.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"

inline constexpr uint32_t kReaderMaxTracks = 10;

// Whether a reader that keeps kept_tracks tracks so far may keep one more of the kind
// (TrackKind) in its table and in the description info.
bool ReaderTrackFits(const MediaInfo& info, uint32_t kind, uint32_t kept_tracks);
