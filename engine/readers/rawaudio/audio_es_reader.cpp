// The raw audio stream reader's life cycle: open, the description GetInfo gives from the
// first frames (with the search for MPEG audio behind an unknown start), close, and its
// operations table.
#include "engine/readers/rawaudio/audio_es_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/base/media_tags.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/id3/id3_tag.h"
#include "engine/readers/one_audio_track.h"
#include "engine/readers/rawaudio/audio_es_internal.h"

namespace {

constexpr uint32_t kId3HeaderBytes = 10;
// Start offsets the search for MPEG audio tries.
constexpr uint32_t kMpegSearchBytes = 1024;
// How far past the first buffer a stream is looked for when the first buffer holds no
// frame that a second one confirms (a recording behind junk or a run of zeros).
constexpr uint32_t kFurtherSearchBytes = 1024 * 1024;

bool IsMpegAudio(uint32_t codec) {
    return codec == kCodecMpegAudio || codec == kCodecMp3;
}

// The size of the ID3v2 tag that starts at offset (its 10-byte header included), or 0
// when none starts there.
uint32_t Id3TagBytesAt(AudioEsReader* reader, uint32_t offset) {
    uint8_t header[kId3HeaderBytes];
    if (SdkFailed(StreamSetPosition(reader->stream, reader->cursor, offset)) ||
        StreamRead(reader->stream, reader->cursor, header, kId3HeaderBytes) != kId3HeaderBytes ||
        std::memcmp(header, "ID3", 3) != 0)
        return 0;
    return Id3SyncsafeToUInt(header + 6) + kId3HeaderBytes;
}

// Fills the buffer from position; the bytes read (0 when none).
uint32_t FillBuffer(AudioEsReader* reader, uint32_t position) {
    if (SdkFailed(StreamSetPosition(reader->stream, reader->cursor, position)))
        return 0;
    const int64_t got = StreamRead(reader->stream, reader->cursor, reader->buffer, kAudioEsBufferBytes);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

void ForgetScan(AudioEsReader* reader) {
    MemFree(reader->index);
    reader->index = nullptr;
    reader->index_count = reader->index_capacity = 0;
    reader->xing = XingInfo{};
}

SdkStatus FindMpegAudio(AudioEsReader* reader, MediaInfo* info);

// Whether the probe's first frame is one the stream's own structure vouches for: a magic
// number at the start (AMR, AMR-WB, Vorbis, ADIF), or a second frame of the same stream
// where the first one's length says. The probes' fallbacks take a lone header, which a
// buffer of junk or zeros may hold.
bool FrameConfirmed(const uint8_t* buffer, const uint8_t* frame, size_t left, uint32_t codec) {
    if (codec == kCodecAmr || codec == kCodecAmrWb || codec == kCodecVorbis)
        return true;
    if (frame == buffer && left >= 4 && std::memcmp(frame, "ADIF", 4) == 0)
        return true;
    return MpaStartsStream(frame, left) || AdtsStartsStream(frame, left) || Ac3StartsStream(frame, left);
}

// The file position of the first frame past `from` that a second frame of its stream
// confirms, searched in buffers that overlap by half (a frame near a buffer's end is
// checked again in the next one) up to kFurtherSearchBytes; 0 when there is none.
uint32_t FindConfirmedStream(AudioEsReader* reader, uint32_t from) {
    const auto end =
        static_cast<uint32_t>(std::min<uint64_t>(reader->file_size, uint64_t{from} + kFurtherSearchBytes));
    for (uint32_t position = from; position < end; position += kAudioEsBufferBytes / 2) {
        const uint32_t got = FillBuffer(reader, position);
        AudioTrackInfo track{};
        const uint8_t* frame = got ? AudioProbeConfirmed(reader->buffer, got, &track, nullptr) : nullptr;
        if (frame)
            return position + static_cast<uint32_t>(frame - reader->buffer);
        if (got < kAudioEsBufferBytes)
            break;
    }
    return 0;
}

// Describes a stream that starts at offset. search: whether a stream of a codec this
// reader does not play may be searched for MPEG audio further on.
SdkStatus InfoAt(AudioEsReader* reader, MediaInfo* info, uint32_t offset, bool search) {
    ForgetScan(reader);
    const uint32_t tag = Id3TagBytesAt(reader, offset);
    if (tag > reader->file_size - offset)
        return kSdkErrUnsupportedFile;
    reader->data_start = offset + tag;
    const uint32_t got = FillBuffer(reader, reader->data_start);
    AudioTrackInfo track{};
    uint32_t samples_per_frame = 0;
    const uint8_t* frame = got ? AudioProbeHeader(reader->buffer, got, &track, &samples_per_frame) : nullptr;
    // Nothing in the first buffer that its stream confirms, and more file behind it: the
    // recording may start further on (junk or zeros in front). Without a confirmed stream
    // there the first buffer's answer stands.
    if (search && got == kAudioEsBufferBytes &&
        !(frame && FrameConfirmed(reader->buffer, frame, got - static_cast<size_t>(frame - reader->buffer),
                                  track.codec_id))) {
        const uint32_t found = FindConfirmedStream(reader, reader->data_start + kAudioEsBufferBytes / 2);
        if (found)
            return InfoAt(reader, info, found, false);
        if (FillBuffer(reader, reader->data_start) != got)  // the first buffer again
            return kSdkErrReadFailed;
    }
    if (!frame)
        return kSdkErrUnsupportedFile;
    const auto frame_offset = static_cast<uint32_t>(frame - reader->buffer);
    // The Xing or Info header sits in the first frame of an MPEG audio stream. That frame
    // holds no sound, and LAME may code it at another bit rate than the sound (56 kbit/s
    // before 64 kbit/s sound, say): the first frame after it describes the track.
    reader->xing_frame_bytes = 0;
    if (IsMpegAudio(track.codec_id)) {
        const uint8_t* at = frame;
        size_t left = got - frame_offset;
        uint32_t frame_bytes = 0;
        if (MpaFindFrame(&at, &left, &frame_bytes, nullptr) == frame && frame_bytes <= left &&
            XingParse(frame, frame_bytes, &reader->xing)) {
            reader->xing_frame_bytes = frame_bytes;
            AudioTrackInfo sound{};
            uint32_t sound_samples = 0;
            if (MpaProbe(frame + frame_bytes, left - frame_bytes, &sound, &sound_samples) == frame + frame_bytes &&
                sound.sample_rate == track.sample_rate && sound_samples == samples_per_frame) {
                track.bit_rate = sound.bit_rate;
                track.channels = sound.channels;
            }
        }
    }
    reader->data_start += frame_offset;

    const uint32_t container = AudioEsCodecToContainer(track.codec_id);
    if (container == kContainerRawOther)
        return search ? FindMpegAudio(reader, info) : kSdkErrUnsupportedFile;

    reader->codec = track.codec_id;
    reader->sample_rate = track.sample_rate;
    reader->bit_rate = track.bit_rate / 1000;
    reader->samples_per_frame = samples_per_frame;
    reader->frame_duration =
        track.sample_rate ? static_cast<uint32_t>(samples_per_frame * 1000.0 / track.sample_rate) : 0;
    track.samples_per_frame = samples_per_frame;
    track.per_packet_time = 0;

    const uint32_t data_bytes = reader->file_size - reader->data_start;
    if (reader->xing.valid && track.sample_rate) {
        // The frames of sound the header counts, each of samples_per_frame samples.
        reader->duration = static_cast<uint32_t>(std::min<uint64_t>(
            uint64_t{reader->xing.frame_count} * samples_per_frame * 1000 / track.sample_rate, 0xFFFFFFFFu));
    } else if (reader->bit_rate) {
        // The sound's bytes (after any Xing or Info frame) at the sound's bit rate. ADIF
        // keeps its bit rate: reading and seeking time the stream by it.
        const uint32_t sound_bytes = data_bytes - std::min(reader->xing_frame_bytes, data_bytes);
        reader->duration = static_cast<uint32_t>(sound_bytes * 8.0 / reader->bit_rate);
    } else {
        uint32_t duration = 0;
        const SdkStatus status = AudioEsScanFrames(reader, &duration);
        if (SdkFailed(status))
            return status;
        if (duration == 0)
            return kSdkErrUnsupportedFile;
        reader->duration = duration;
        // Timed by the stream itself: a large tag in front would make every time too short.
        reader->bit_rate = static_cast<uint32_t>(uint64_t{data_bytes} * 8 / duration);
        track.bit_rate = reader->bit_rate * 1000;
    }
    if (SdkFailed(StreamSetPosition(reader->stream, reader->cursor, reader->data_start)))
        return kSdkErrReadFailed;
    reader->bytes_since_seek = 0;
    reader->base_time = 0;

    DescribeOneAudioTrack(info, container, track, reader->duration);
    return kSdkOk;
}

// The stream did not start with a codec this reader plays: MPEG audio may still start a
// little later (after junk or an ID3v2 tag that is not at the start). A frame counts only
// with three more headers behind it, each where the frame before ends, as it does when
// the first probe searches: a lone header-like pair of bytes in other data is no stream.
SdkStatus FindMpegAudio(AudioEsReader* reader, MediaInfo* info) {
    const uint32_t last = std::min(reader->file_size, kMpegSearchBytes);
    for (uint32_t k = 0; k < last; k++) {
        const uint32_t tag = Id3TagBytesAt(reader, k);
        if (tag > reader->file_size - k)
            continue;
        const uint32_t got = FillBuffer(reader, k + tag);
        const uint8_t* frame = reader->buffer;
        size_t left = got;
        if (got && MpaFindStream(&frame, &left, nullptr))
            return InfoAt(reader, info, k + tag + static_cast<uint32_t>(frame - reader->buffer), false);
    }
    return kSdkErrUnsupportedFile;
}

}  // namespace

uint32_t AudioEsCodecToContainer(uint32_t codec_id) {
    switch (codec_id) {
    case kCodecMpegAudio:
    case kCodecMp3: return kContainerRawMpegAudio;
    case kCodecAacAlt1:
    case kCodecAacAlt2:
    case kCodecAac: return kContainerRawAac;
    case kCodecAmr:
    case kCodecAmrWb: return kContainerRawAmr;
    default: return kContainerRawOther;
    }
}

SdkStatus AudioEsOpen(void** handle, ByteStream* stream) {
    *handle = nullptr;
    auto* reader = MemNew<AudioEsReader>("AudioEsOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->stream = stream;
    reader->file_size = static_cast<uint32_t>(std::min<uint64_t>(StreamGetSize(stream), 0xFFFFFFFFu));
    const SdkStatus status = StreamOpenCursor(stream, &reader->cursor, 0);
    if (SdkFailed(status)) {
        MemDelete(reader);
        return status;
    }
    reader->buffer = static_cast<uint8_t*>(MemAlloc(kAudioEsBufferBytes, "AudioEsOpen", __LINE__));
    if (!reader->buffer) {
        AudioEsClose(reader);
        return kSdkErrNoMemory;
    }
    *handle = reader;
    return kSdkOk;
}

void AudioEsClose(void* handle) {
    auto* reader = static_cast<AudioEsReader*>(handle);
    if (!reader)
        return;
    MemFree(reader->index);
    MemFree(reader->buffer);
    StreamCloseCursor(reader->stream, reader->cursor);
    MemDelete(reader);
}

SdkStatus AudioEsGetInfo(void* handle, MediaInfo* info) {
    auto* reader = static_cast<AudioEsReader*>(handle);
    MediaTags* tags = info->extra_data;
    if (tags)
        Id3Walk(reader->stream, tags);
    const SdkStatus status = InfoAt(reader, info, 0, true);
    // A source that is not described hands back no tags: nobody would free them.
    if (SdkFailed(status) && tags)
        MediaTagsClear(tags);
    return status;
}

const ReaderInterface kAudioEsReaderInterface = {
    AudioEsOpen,
    nullptr,
    AudioEsClose,
    nullptr,
    AudioEsGetInfo,
    nullptr,
    nullptr,
    nullptr,
    AudioEsReadSample,
    AudioEsSeek,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
