// The Windows format chunks several readers carry (AVI, WAV, ASF): WAVEFORMATEX and
// BITMAPINFOHEADER, read little-endian at a byte-stream cursor.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"

struct ByteStream;

// A WAVEFORMATEX (little-endian) at the cursor, from a chunk of chunk_size bytes; the
// whole chunk is consumed. Extra bytes (cbSize) become the configuration (at most 512).
void ReadWaveFormatEx(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, AudioTrackInfo* track);
// A BITMAPINFOHEADER at the cursor; bytes after the first 40 become the configuration
// (at most 512), except for "XVID", whose extra bytes are skipped.
void ReadBitmapInfoHeader(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, VideoTrackInfo* track);
