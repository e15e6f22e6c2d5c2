// The Ogg reader's operations: open, the description, packet reading with the deferred
// start position, the bit-rate seek, close, and its operations table.
#include "engine/readers/ogg/ogg_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/base/codec_tables.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/waiting_stream.h"
#include "engine/readers/ogg/ogg_internal.h"
#include "engine/readers/parse/audio_probe.h"

namespace {

// The codec's header packets that come before the audio.
constexpr uint32_t kHeaderPackets = 3;

// An Opus identification header (RFC 7845 section 5.1). Opus granule positions count
// 48 kHz samples whatever the input rate was.
bool ProbeOpus(const uint8_t* p, uint32_t length, AudioTrackInfo* track) {
    if (length < 19 || std::memcmp(p, "OpusHead", 8) != 0)
        return false;
    track->codec_id = kCodecOpus;
    track->channels = p[9];
    track->sample_rate = 48000;
    track->bit_rate = 0;
    return true;
}

// Whether the packet opens an audio stream the reader describes. Only the Vorbis probe
// is asked: the fall-back probes of the speech codecs take nearly any bytes (a Theora
// or FLAC header among them) for a frame.
bool ProbeAudio(const uint8_t* p, uint32_t length, AudioTrackInfo* track) {
    if (ProbeOpus(p, length, track))
        return true;
    AudioTrackInfo probed = *track;
    probed.codec_id = kCodecVorbis;
    if (!AudioProbeHeader(p, length, &probed, nullptr))
        return false;
    *track = probed;
    return true;
}

// The time of the last page with a granule position among the last kOggTailBytes of
// the file (of the bytes arrived for a download still arriving, the whole estimated
// from them).
uint32_t TailDuration(OggReader* reader) {
    const uint64_t end = StreamDescribedEnd(reader->stream);
    const uint64_t from = end > kOggTailBytes ? end - kOggTailBytes : 0;
    if (SdkFailed(StreamSetPosition(reader->stream, reader->cursor, from)))
        return 0;
    OggResetPage(reader);
    while (!SdkFailed(OggReadPage(reader, false))) {
    }
    return StreamEstimateWhole(reader->stream, reader->page.time, end);
}

}  // namespace

SdkStatus OggOpen(void** handle, ByteStream* stream) {
    *handle = nullptr;
    OggReader* reader = MemNew<OggReader>("OggOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->scratch = static_cast<uint8_t*>(MemAlloc(kOggScratchBytes, "OggOpen", __LINE__));
    if (!reader->scratch) {
        MemDelete(reader);
        return kSdkErrNoMemory;
    }
    reader->stream = stream;
    reader->file_size = StreamGetSize(stream);
    const SdkStatus status = StreamOpenCursor(stream, &reader->cursor, 0);
    if (SdkFailed(status)) {
        MemFree(reader->scratch);
        MemDelete(reader);
        return status;
    }
    *handle = reader;
    return kSdkOk;
}

void OggClose(void* handle) {
    auto* reader = static_cast<OggReader*>(handle);
    if (!reader)
        return;
    MemFree(reader->scratch);
    StreamCloseCursor(reader->stream, reader->cursor);
    MemDelete(reader);
}

SdkStatus OggGetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<OggReader*>(handle);
    if (!reader->scratch) {
        *info = reader->info;
        return kSdkOk;
    }
    *info = MediaInfo{};
    info->container_type = kContainerOgg;
    AudioTrackInfo& track = info->audio[0];
    for (;;) {
        uint32_t needed = 0;
        SdkStatus status = OggReadPacket(reader, reader->scratch, kOggScratchBytes, &needed);
        // No identification header is this large: step over it unprobed.
        if (status == kSdkErrBufferTooSmall)
            status = OggSkipPacket(reader);
        else if (!SdkFailed(status) && ProbeAudio(reader->scratch, reader->packet_length, &track))
            break;
        if (status == kSdkErrEndOfTrack)
            return kSdkErrEndOfTrack;
        if (SdkFailed(status))
            return status;
    }
    // From here on only the pages of the described stream are read.
    reader->serial = reader->page.serial;
    reader->keep_serial = 1;
    track.per_packet_time = 0;
    reader->sample_rate = track.sample_rate;
    reader->kbit_rate = track.bit_rate / 1000;
    info->audio_count = 1;
    info->duration = TailDuration(reader);

    StreamSetPosition(reader->stream, reader->cursor, 0);
    OggResetPage(reader);
    MemFree(reader->scratch);
    reader->scratch = nullptr;
    reader->info = *info;
    return kSdkOk;
}

SdkStatus OggSetStartPosition(void* handle, uint32_t* ms) {
    static_cast<OggReader*>(handle)->start_time = *ms;
    return kSdkOk;
}

SdkStatus OggReadSample(void* handle, SampleRequest* request) {
    auto* reader = static_cast<OggReader*>(handle);
    if (request->kind != kTrackAudio || reader->scratch)
        return kSdkErrNoSuchTrack;
    uint32_t needed = 0;
    const SdkStatus status = OggReadPacket(reader, request->buffer, request->capacity, &needed);
    if (status == kSdkErrBufferTooSmall) {
        request->capacity = needed;
        return status;
    }
    if (!SdkFailed(status)) {
        request->length = reader->packet_length;
        request->time = reader->page.time;
        request->duration =
            reader->kbit_rate ? static_cast<uint32_t>(uint64_t{reader->packet_length} * 8 / reader->kbit_rate) : 0;
        request->track = 0;
    }
    reader->reads++;
    if (reader->start_time) {
        if (!SdkFailed(status))
            request->time = reader->start_time;
        if (reader->reads >= kHeaderPackets) {
            uint32_t t = reader->start_time;
            reader->start_time = 0;
            OggSeek(reader, &t, 0);
        }
    }
    return status;
}

int OggSeek(void* handle, uint32_t* ms, uint32_t) {
    auto* reader = static_cast<OggReader*>(handle);
    if (reader->scratch)
        return 0;
    const uint32_t target = *ms;
    uint64_t estimate = static_cast<uint64_t>(static_cast<double>(target) * reader->kbit_rate / 8);
    if (estimate > reader->file_size)
        estimate = reader->file_size > kOggTailBytes ? reader->file_size - kOggTailBytes : 0;
    if (estimate > StreamGetAvailable(reader->stream))
        return 0;
    const OggPage saved = reader->page;
    const uint64_t saved_position = StreamTell(reader->stream, reader->cursor);
    if (SdkFailed(StreamSetPosition(reader->stream, reader->cursor, estimate)))
        return 0;
    OggResetPage(reader);
    bool found = false, moved = false;
    while (!SdkFailed(OggReadPage(reader, true))) {
        found = true;
        OggPage& page = reader->page;
        if (page.time < target) {
            StreamSkip(reader->stream, reader->cursor, page.body_size);
            page.segment_index = page.segment_count;
            moved = true;
            continue;
        }
        if (page.time == target || moved)
            break;
        // Past the target on the first page: step back by the bytes the difference is
        // worth, once.
        const uint64_t back = static_cast<uint64_t>(static_cast<double>(page.time - target) * reader->kbit_rate / 8);
        StreamSetPosition(reader->stream, reader->cursor, page.page_start - std::min(back, page.page_start));
        OggResetPage(reader);
        moved = true;
    }
    if (!found) {
        reader->page = saved;
        StreamSetPosition(reader->stream, reader->cursor, saved_position);
        return 0;
    }
    *ms = reader->page.time;
    return 1;
}

const ReaderInterface kOggReaderInterface = {
    OggOpen,
    nullptr,
    OggClose,
    nullptr,
    OggGetInfo,
    OggSetStartPosition,
    nullptr,
    nullptr,
    OggReadSample,
    OggSeek,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
