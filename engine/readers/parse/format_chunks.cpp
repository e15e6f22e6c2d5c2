// The Windows format chunks (format_chunks.h).
#include "engine/readers/parse/format_chunks.h"

#include <algorithm>

#include "engine/io/byte_stream.h"

// Decodes the two Windows format chunks from a stream into audio and video track records. Fixed
// fields are read in their stored order, since each read advances the cursor. Any trailing bytes
// are then copied into the track's configuration up to its capacity, and the excess is skipped so
// that the cursor ends after the chunk.
void ReadWaveFormatEx(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, AudioTrackInfo* track) {
    track->codec_id = StreamReadU16LE(stream, cursor);
    track->channels = StreamReadU16LE(stream, cursor);
    track->sample_rate = StreamReadU32LE(stream, cursor);
    track->bit_rate = StreamReadU32LE(stream, cursor) * 8;
    track->block_align = StreamReadU16LE(stream, cursor);
    track->bits_per_sample = StreamReadU16LE(stream, cursor);
    uint32_t used = 16;
    // A 16-byte chunk has no extra-size field; the single odd byte of a 17-byte chunk is left to
    // the final skip.
    if (chunk_size > 16 && chunk_size >= 18) {
        const uint32_t extra = StreamReadU16LE(stream, cursor);
        used = 18;
        if (extra != 0 && extra <= chunk_size - 18) {
            const uint32_t keep = std::min<uint32_t>(extra, kCodecConfigBytes);
            const int64_t got = StreamRead(stream, cursor, track->config, keep);
            track->config_length = got > 0 ? static_cast<uint32_t>(got) : 0;
            used += keep;
        }
    }
    if (chunk_size > used)
        StreamSkip(stream, cursor, chunk_size - used);
}

void ReadBitmapInfoHeader(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, VideoTrackInfo* track) {
    StreamReadU32LE(stream, cursor);  // biSize
    track->width = StreamReadU32LE(stream, cursor);
    track->height = StreamReadU32LE(stream, cursor);
    StreamReadU16LE(stream, cursor);  // biPlanes
    track->bits_per_pixel = StreamReadU16LE(stream, cursor);
    track->fourcc = StreamReadU32LE(stream, cursor);
    // The fields so far take 20 bytes, and these 20 complete the 40-byte header.
    StreamSkip(stream, cursor, 20);
    if (chunk_size <= 40)
        return;
    const uint32_t extra = chunk_size - 40;
    if (track->fourcc == FourccFromText("XVID")) {
        StreamSkip(stream, cursor, extra);
        return;
    }
    const uint32_t keep = std::min<uint32_t>(extra, kCodecConfigBytes);
    const int64_t got = StreamRead(stream, cursor, track->config, keep);
    // A failed or empty read records a length of 0.
    track->config_length = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (extra > keep)
        StreamSkip(stream, cursor, extra - keep);
}
