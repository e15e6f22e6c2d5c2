// The frame scan of the raw audio stream reader: when the first frame gives no bit rate
// (ADTS, AMR), every frame is found once to time the stream and to index it for seeks.
// A damaged frame header does not end the scan: it goes on at the next frame.
#include <algorithm>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/waiting_stream.h"
#include "engine/readers/rawaudio/audio_es_internal.h"
#include "engine/readers/rawaudio/audio_es_reader.h"

namespace {

// Entries at least this far apart are kept: the index stays under half the file's size
// even for a stream of one-byte frames.
constexpr uint32_t kIndexSpacing = 16;
// Bytes kept for the next search when a full buffer held no frame.
constexpr uint32_t kScanOverlap = 8;
constexpr uint32_t kAdtsHeaderBytes = 7;

bool AddEntry(AudioEsReader* reader, uint32_t time, uint32_t position) {
    if (reader->index_count > 0 && position - reader->index[reader->index_count - 1].position < kIndexSpacing)
        return true;
    if (reader->index_count == reader->index_capacity) {
        const uint32_t capacity = std::max<uint32_t>(64, reader->index_capacity * 2);
        void* grown = MemReallocCopy(reader->index, capacity * sizeof(AudioEsIndexEntry),
                                     reader->index_count * sizeof(AudioEsIndexEntry), "AudioEsIndex", __LINE__);
        if (!grown)
            return false;
        reader->index = static_cast<AudioEsIndexEntry*>(grown);
        reader->index_capacity = capacity;
    }
    reader->index[reader->index_count++] = {time, position};
    return true;
}

uint32_t FrameTime(const AudioEsReader* reader, uint64_t frames) {
    if (reader->sample_rate == 0)
        return 0;
    return static_cast<uint32_t>(
        std::min(reader->samples_per_frame * static_cast<double>(frames) * 1000.0 / reader->sample_rate, 4294967295.0));
}

}  // namespace

SdkStatus AudioEsScanFrames(AudioEsReader* reader, uint32_t* duration) {
    *duration = 0;
    uint32_t cursor = 0;
    SdkStatus status = StreamOpenCursor(reader->stream, &cursor, 0);
    if (SdkFailed(status))
        return status;
    const bool adts = AudioEsCodecToContainer(reader->codec) == kContainerRawAac;
    // A frame shorter than its own header (an ADTS length of 0, say) is a damaged header:
    // the scan looks for the next frame rather than ending there.
    const uint32_t min_size = adts ? kAdtsHeaderBytes : 1;
    uint8_t* buffer = reader->buffer;
    uint32_t base = reader->data_start;  // file position of buffer[0]
    uint32_t have = 0;                   // bytes in the buffer
    uint32_t at = 0;                     // where the next search begins
    uint64_t frames = 0;
    // False after a damaged header or bytes that held no frame: the next ADTS frame is
    // believed only when the next header of the same stream follows where its length
    // says (or the file ends there), so that a sync word in the damaged bytes is not
    // taken for a frame whose length would skip good frames.
    bool in_sync = true;
    // A download still arriving is timed by the frames arrived, the whole estimated.
    const uint64_t end = std::min<uint64_t>(StreamDescribedEnd(reader->stream), reader->file_size);
    for (;;) {
        const uint8_t* p = buffer + at;
        size_t left = have - at;
        uint32_t size = 0;
        const uint8_t* frame = have > at ? AudioFindFrame(&p, &left, &size, nullptr, reader->codec) : nullptr;
        const auto offset = frame ? static_cast<uint32_t>(frame - buffer) : at;
        if (frame && size < min_size) {
            at = offset + 1;
            in_sync = false;
            continue;
        }
        bool need_more = !frame || size > left;
        if (!need_more && adts && (!in_sync || offset != at)) {
            const size_t after = left - size;
            const bool file_ends = uint64_t{base} + have >= reader->file_size;
            if (after < 4 && !file_ends && offset + size + 4 <= kAudioEsBufferBytes) {
                need_more = true;  // the next header is not in the buffer yet
            } else if (after < 4 && !file_ends) {
                at = offset + 1;   // a frame that cannot be checked in one buffer: no frame
                in_sync = false;
                continue;
            } else if (!AdtsSameStream(frame, frame + size, after)) {
                at = offset + 1;
                in_sync = false;
                continue;
            }
        }
        if (!need_more) {
            if (!AddEntry(reader, FrameTime(reader, frames), base + at)) {
                status = kSdkErrNoMemory;
                break;
            }
            frames++;
            at = offset + size;
            in_sync = true;
            continue;
        }
        if (frame && size > kAudioEsBufferBytes)
            break;
        // No whole frame left: keep the rest at the front and refill behind it.
        uint32_t keep_from = offset;
        if (!frame && keep_from == 0 && have == kAudioEsBufferBytes)
            keep_from = have - kScanOverlap;
        if (keep_from > at)
            in_sync = false;  // bytes that held no frame are dropped
        std::memmove(buffer, buffer + keep_from, have - keep_from);
        have -= keep_from;
        base += keep_from;
        at = 0;
        if (uint64_t{base} + have >= end ||
            SdkFailed(StreamSetPosition(reader->stream, cursor, uint64_t{base} + have)))
            break;
        const int64_t got = StreamRead(reader->stream, cursor, buffer + have,
                                       std::min<uint64_t>(kAudioEsBufferBytes - have, end - base - have));
        if (got <= 0)
            break;
        have += static_cast<uint32_t>(got);
    }
    StreamCloseCursor(reader->stream, cursor);
    if (SdkFailed(status))
        return status;
    *duration = StreamEstimateWhole(reader->stream, FrameTime(reader, frames), end);
    return kSdkOk;
}
