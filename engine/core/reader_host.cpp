// The reader host: opens the byte stream of a source, recognises its container from
// its first bytes and installs that container's reader.
#include "engine/core/reader_host.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_stream.h"
#include "engine/core/mem.h"
#include "engine/core/wide_text.h"
#include "engine/streaming/rtsp/rtsp_url.h"

namespace {

constexpr size_t kProbeBytes = 4096;

// A local path whose extension is "sdp" in any letter case names a session description.
bool IsSdpPath(const char16_t* path) {
    const char16_t* dot = path ? WStrRChr(path, u'.') : nullptr;
    // The comparison runs from behind the last dot to the end of the path, so "talk.v2.SDP"
    // matches and "talk.sdp.bak" does not.
    return dot && WStrICmp(dot + 1, u"sdp") == 0;
}

// Recognises the container from the first bytes. No container reader is part of the
// engine yet, so every source is unsupported for now.
SdkStatus ReaderProbe(Reader* reader, const char16_t*) {
    auto* probe = static_cast<uint8_t*>(MemAlloc(kProbeBytes, "ReaderProbe", __LINE__));
    if (!probe)
        return kSdkErrNoMemory;
    // The sequential position is separate from the cursors, so probing needs no cursor. The buffer
    // is freed before the result is tested, which covers both exits below.
    const int64_t got = StreamReadSequential(reader->stream, probe, kProbeBytes);
    MemFree(probe);
    if (got < 0)
        return static_cast<SdkStatus>(got);
    return kSdkErrUnsupportedFile;
}

}  // namespace

// Builds the reader in stages: stream, probe, container open, lock. A failure at any stage after
// the allocation ends in the one ReaderClose at the bottom, and *out stays null until all stages
// have succeeded.
SdkStatus ReaderOpen(Reader** out, ReaderOpenParams* params) {
    if (!out || !params)
        return kSdkErrBadArgument;
    *out = nullptr;
    Reader* reader = MemNew<Reader>("ReaderOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->index_thread.store(kSdkNoThread);

    SdkStatus status;
    if (RtspIsUrl(params->path) || (!params->memory && IsSdpPath(params->path))) {
        // Network sources need the streaming client, which the engine does not have yet.
        status = kSdkErrUnsupportedUrl;
    } else {
        status = params->memory ? StreamOpenMemory(&reader->stream, params->memory, params->memory_size)
                                : StreamOpen(&reader->stream, params->path, 0, 0);
        if (!SdkFailed(status))
            status = ReaderProbe(reader, params->path);
        // For a path the caller gets the source's size back here; for a memory block the field was
        // input and stays as given.
        if (!SdkFailed(status) && !params->memory)
            params->memory_size = StreamGetSize(reader->stream);
    }
    if (!SdkFailed(status)) {
        if (reader->ops.open)
            status = reader->ops.open(&reader->handle, reader->stream);
        else if (reader->ops.open_url)
            status = reader->ops.open_url(&reader->handle, params);
        else
            status = kSdkErrUnsupportedFile;
    }
    if (!SdkFailed(status)) {
        reader->lock = LockCreate();
        *out = reader;
        return kSdkOk;
    }
    // The stream may still be null here, which StreamClose accepts. A container whose own open
    // failed still gets its close call, with whatever handle is stored.
    ReaderClose(reader);
    return status;
}

void ReaderClose(Reader* reader) {
    if (!reader)
        return;
    // The index thread is stopped before the handle, lock and stream go away, so that it cannot
    // use them afterwards. The flag only asks; the loop polls until index_ended is set.
    if (SdkThread index = reader->index_thread.load()) {
        reader->index_stop.store(1);
        while (!reader->index_ended.load())
            ThreadSleep(10);
        ThreadJoin(index);
    }
    // The container goes before the stream because its handle was opened over that stream.
    if (reader->ops.close)
        reader->ops.close(reader->handle);
    LockDelete(reader->lock);
    StreamClose(reader->stream);
    MemDelete(reader);
}

// Besides filling info, this records which kinds of track exist. ReaderRead refuses kinds by these
// flags, so get the info before reading.
SdkStatus ReaderGetInfo(Reader* reader, MediaInfo* info) {
    if (!reader || !reader->ops.get_info)
        return kSdkErrUnsupportedFunction;
    SdkStatus status = reader->ops.get_info(reader->handle, info);
    if (SdkFailed(status))
        return status;
    if (info->buffering_step == 0)
        info->buffering_step = 1000;
    reader->has_audio = info->audio_count != 0;
    reader->has_video = info->video_count != 0;
    reader->has_text = info->text_count != 0;
    return kSdkOk;
}

SdkStatus ReaderSetStartPosition(Reader* reader, uint32_t* ms) {
    if (!reader)
        return kSdkErrBadArgument;
    // The container's own operation handles every position, 0 included. Without one, 0 needs no
    // work and other positions go through ReaderSeek, whose 0 result becomes kSdkErrRandomAccess.
    if (reader->ops.set_start_position)
        return reader->ops.set_start_position(reader->handle, ms);
    if (*ms == 0)
        return kSdkOk;
    return ReaderSeek(reader, ms, 0) ? kSdkOk : kSdkErrRandomAccess;
}

SdkStatus ReaderRead(Reader* reader, SampleRequest* request) {
    if (!reader || !request)
        return kSdkErrBadArgument;
    // Indexed by track kind with entry 0 as filler, which fits only while audio, video and text
    // are 1, 2 and 3. The range test must stay ahead of the lookup; a kind outside it returns
    // kSdkOk with the request untouched.
    const uint32_t has[4] = {0, reader->has_audio, reader->has_video, reader->has_text};
    if (request->kind < kTrackAudio || request->kind > kTrackText)
        return kSdkOk;
    if (!has[request->kind])
        return kSdkErrNoSuchTrack;
    if (!reader->ops.read_sample)
        return kSdkErrUnsupportedFunction;
    LockEnter(reader->lock);
    const SdkStatus status = reader->ops.read_sample(reader->handle, request);
    LockLeave(reader->lock);
    return status;
}

int ReaderSeek(Reader* reader, uint32_t* ms, uint32_t flag) {
    if (!reader || !reader->ops.seek)
        return 0;
    LockEnter(reader->lock);
    const int done = reader->ops.seek(reader->handle, ms, flag);
    LockLeave(reader->lock);
    return done;
}

int ReaderSeekKeyFrame(Reader* reader, uint32_t* ms, uint32_t direction) {
    if (!reader)
        return 0;
    LockEnter(reader->lock);
    // Without a key-frame operation an ordinary seek takes its place and direction is dropped.
    // With neither, the result stays 0.
    int done = 0;
    if (reader->ops.seek_key_frame)
        done = reader->ops.seek_key_frame(reader->handle, ms, direction);
    else if (reader->ops.seek)
        done = reader->ops.seek(reader->handle, ms, 0);
    LockLeave(reader->lock);
    return done;
}

int ReaderGetProgress(Reader* reader, uint32_t progress[5]) {
    std::memset(progress, 0, 5 * sizeof(uint32_t));
    if (!reader)
        return 1;
    if (reader->ops.get_buffer_state) {
        reader->ops.get_buffer_state(reader->handle, progress);
        return 1;
    }
    if (!reader->stream) {
        progress[0] = 100;
        return 1;
    }
    // The buffering percentage compares the bytes ahead of the read position with a
    // tenth of what is still missing; a complete source is always at 100.
    const uint64_t size = StreamGetSize(reader->stream);
    const uint64_t available = StreamGetAvailable(reader->stream);
    // With a size of 1,000,000, 400,000 bytes available and the read position at 370,000, this
    // gives 40. A tenth of the missing 600,000 is 60,000, the 30,000 bytes ahead are half of that,
    // and progress[0] becomes 50.
    progress[1] = size ? static_cast<uint32_t>(available * 100 / size) : 100;
    // Fewer than 10 missing bytes round down to 0, which counts as complete and keeps the later
    // division away from zero. The comparison keeps the unsigned subtraction from wrapping.
    const uint64_t missing_tenth = size > available ? (size - available) / 10 : 0;
    if (missing_tenth == 0) {
        progress[0] = 100;
    } else {
        const uint64_t read_pos = StreamTellSequential(reader->stream);
        const uint64_t ahead = available > read_pos ? available - read_pos : 0;
        progress[0] = static_cast<uint32_t>(std::min<uint64_t>(ahead * 100 / missing_tenth, 100));
    }
    return 1;
}

int ReaderControl(Reader* reader, uint32_t command) {
    if (!reader || !reader->ops.control)
        return 0;
    LockEnter(reader->lock);
    const int result = reader->ops.control(reader->handle, command);
    LockLeave(reader->lock);
    return result;
}

SdkStatus ReaderProbeInfo(const ReaderOpenParams* params, MediaInfo* info) {
    if (!params || !info)
        return kSdkErrBadArgument;
    // This reader lives only for the query and gets no lock or index thread, so it is taken down
    // by hand instead of through ReaderClose.
    Reader* reader = MemNew<Reader>("ReaderProbeInfo", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    SdkStatus status = params->memory ? StreamOpenMemory(&reader->stream, params->memory, params->memory_size)
                                      : StreamOpen(&reader->stream, params->path, 0, 0);
    if (!SdkFailed(status))
        status = ReaderProbe(reader, params->path);
    if (!SdkFailed(status)) {
        status = reader->ops.open ? reader->ops.open(&reader->handle, reader->stream) : kSdkErrUnsupportedFunction;
        if (!SdkFailed(status)) {
            status = reader->ops.get_info ? reader->ops.get_info(reader->handle, info) : kSdkErrUnsupportedFunction;
            // Pairs with the successful open, whether or not get_info worked.
            if (reader->ops.close)
                reader->ops.close(reader->handle);
        }
    }
    StreamClose(reader->stream);
    MemDelete(reader);
    return status;
}
