// The reader host: opens the byte stream of a source, recognises its container from
// its first bytes and installs that container's reader.
#include "engine/player/reader_host.h"

#include <algorithm>
#include <cstring>

#include "engine/base/codec_tables.h"
#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/io/stream_open_stop.h"
#include "engine/io/waiting_stream.h"
#include "engine/player/registry.h"

namespace {

constexpr size_t kProbeBytes = 4096;

// Reads the first bytes with the sequential position and installs the reader of the
// first matching probe rule.
SdkStatus ReaderProbe(Reader* reader, const char16_t*) {
    auto* probe = static_cast<uint8_t*>(MemAlloc(kProbeBytes, "ReaderProbe", __LINE__));
    if (!probe)
        return kSdkErrNoMemory;
    const int64_t got = StreamReadSequential(reader->stream, probe, kProbeBytes);
    if (got < 0) {
        MemFree(probe);
        return static_cast<SdkStatus>(got);
    }
    const ReaderProbeResult result = ReaderProbeBytes(probe, static_cast<size_t>(got));
    MemFree(probe);
    if (!result.reader)
        return kSdkErrUnsupportedFile;
    reader->ops = *result.reader;
    reader->reads_wait = !result.answers_not_yet;
    reader->container = result.container;
    return kSdkOk;
}

// Opens the byte stream of a source. One that may still be arriving (its table tells
// the bytes available) is read through a waiting stream, waiting from now on.
SdkStatus OpenSourceStream(Reader* reader, const ReaderOpenParams* params) {
    if (params->memory)
        return StreamOpenMemory(&reader->stream, params->memory, params->memory_size);
    StreamSetOpenStop(params->stop, params->stop_arg);
    SdkStatus status = RegistryStreamOpen(&reader->stream, params->path, 0, 0);
    StreamSetOpenStop(nullptr, nullptr);
    if (!SdkFailed(status) && reader->stream->ops->get_available) {
        status = StreamWrapWaiting(reader->stream, &reader->wait);
        reader->wait.stop = params->stop;
        reader->wait.stop_arg = params->stop_arg;
        reader->wait.wait.store(1);
    }
    return status;
}

// Whether a download ended short of the size the reader was opened with: the reader
// may have taken that size for the file's and must see the cut file instead.
bool CutSinceOpen(Reader* reader) {
    return reader->stream && StreamSourceEnded(reader->stream) &&
           StreamGetSize(reader->stream) != reader->opened_size;
}

// Closes the container reader, probes the stream again from its first byte and opens
// the reader again: on the cut file a download left.
SdkStatus ReopenContainerReader(Reader* reader) {
    std::lock_guard<std::mutex> hold(reader->reopen_mutex);
    if (reader->ops.close)
        reader->ops.close(reader->handle);
    reader->handle = nullptr;
    StreamRewindSequential(reader->stream);
    const SdkStatus status = ReaderProbe(reader, nullptr);
    if (SdkFailed(status))
        return status;
    reader->opened_size = StreamGetSize(reader->stream);
    return reader->ops.open(&reader->handle, reader->stream);
}

// Opens the container reader on the probed stream; again on the cut file when a
// download ends short during the open.
SdkStatus OpenContainerReader(Reader* reader) {
    reader->opened_size = StreamGetSize(reader->stream);
    const SdkStatus status = reader->ops.open(&reader->handle, reader->stream);
    return CutSinceOpen(reader) ? ReopenContainerReader(reader) : status;
}

// The URL reader for a network source, or null for a source read as bytes.
const UrlReaderRule* FindUrlReader(const ReaderOpenParams* params) {
    for (const UrlReaderRule& rule : RegistryUrlReaders())
        if (rule.test(params->path, params->memory != nullptr))
            return &rule;
    return nullptr;
}

void CompleteDescription(MediaInfo* info) {
    for (uint32_t i = 0; i < info->audio_count && i < kMaxAudioTracks; i++) {
        AudioTrackInfo& a = info->audio[i];
        if (a.max_sample_size == 0)
            a.max_sample_size = a.bit_rate == 0 ? std::min<uint32_t>(a.sample_rate / 4, 8192)
                                                : AudioBufferBytes(a.sample_rate, a.bit_rate, a.codec_id, 500);
        if (a.duration == 0)
            a.duration = info->duration;
    }
    for (uint32_t i = 0; i < info->video_count && i < kMaxVideoTracks; i++) {
        VideoTrackInfo& v = info->video[i];
        if (v.max_sample_size == 0)
            v.max_sample_size = static_cast<uint32_t>(
                std::min<uint64_t>(static_cast<uint64_t>(v.width) * v.height / 2, 0x100000));
        if (v.duration == 0)
            v.duration = info->duration;
        v.fourcc = FourccToUpper(v.fourcc);
    }
    for (uint32_t i = 0; i < info->text_count && i < kMaxTextTracks; i++) {
        TextTrackInfo& t = info->text[i];
        if (t.max_sample_size == 0)
            t.max_sample_size = t.rate == 0 ? 1024 : static_cast<uint32_t>(uint64_t{t.bit_rate} * 125 / t.rate);
        if (t.duration == 0)
            t.duration = info->duration;
    }
}

// "ReaderMakeIndex": one indexing step a second until the reader reports the index
// complete (any failure other than "not yet available") or the owner asks it to stop.
// The owner joins the thread after the ended flag is set.
void MakeIndexThread(void* arg) {
    auto* reader = static_cast<Reader*>(arg);
    while (!reader->index_stop.load()) {
        // A step that still waits for bytes once the download has ended (asked once more
        // after the end) waits for bytes of a cut file that will never come.
        const bool ended = StreamSourceEnded(reader->stream);
        const SdkStatus status = reader->ops.make_index(reader->handle, 0);
        if (status < 0 && (status != kSdkErrNotYetAvailable || ended))
            break;
        // A seek waiting for the index (index_hurry) has the next step taken at once.
        for (int waited = 0; waited < 1000 && !reader->index_stop.load() && !reader->index_hurry.load(); waited += 10)
            ThreadSleep(10);
    }
    ThreadSleep(10);
    reader->index_ended.store(1);
}

void StartIndexThread(Reader* reader) {
    if (!reader->ops.make_index || reader->index_thread.load())
        return;
    reader->index_stop.store(0);
    reader->index_ended.store(0);
    reader->index_thread.store(ThreadCreate("ReaderMakeIndex", MakeIndexThread, reader, 0, 4096));
    if (!reader->index_thread.load())
        reader->index_ended.store(1);
}

void StopIndexThread(Reader* reader) {
    if (SdkThread index = reader->index_thread.load()) {
        reader->index_stop.store(1);
        while (!reader->index_ended.load())
            ThreadSleep(10);
        ThreadJoin(index);
        reader->index_thread.store(kSdkNoThread);
    }
}

// How long a description waits for a download that brings nothing more, and how often
// it asks again.
constexpr uint32_t kDescribeStallMs = 30000;
constexpr uint32_t kDescribeStepMs = 20;

// The reader's description, asked for again while it answers that its bytes have not
// arrived yet and the download goes on. Each time from the caller's record as given
// (the tags it points to included), so that nothing half-described is counted twice.
SdkStatus DescribeWhenArrived(Reader* reader, MediaInfo* info, bool (*stop)(void*), void* stop_arg) {
    const MediaInfo given = *info;
    uint64_t seen = reader->stream ? StreamArrived(reader->stream) : 0;
    uint32_t since = TickCount();
    for (;;) {
        // Asked once more after the source has ended: the bytes may have arrived whole.
        const bool ended = StreamSourceEnded(reader->stream);
        *info = given;
        const SdkStatus status = reader->ops.get_info(reader->handle, info);
        // A cancelled control (a stop or a close) gives every wait up for good: asking
        // again would only spin until the stall limit.
        if (status != kSdkErrNotYetAvailable || ended || reader->wait.cancel.load() || (stop && stop(stop_arg)))
            return status;
        const uint64_t available = StreamArrived(reader->stream);
        if (available != seen) {
            seen = available;
            since = TickCount();
        } else if (TickCount() - since >= kDescribeStallMs) {
            return status;
        }
        ThreadSleep(kDescribeStepMs);
    }
}

// The description, made again on the cut file when a download ended short while the
// reader was opening or describing it (what it read of the size or of the missing bytes
// may not be the cut file's). From now on the waits of the stream end when stop answers
// true (a close of the player while a read waits).
SdkStatus Describe(Reader* reader, MediaInfo* info, bool (*stop)(void*), void* stop_arg) {
    reader->wait.stop = stop;
    reader->wait.stop_arg = stop_arg;
    const MediaInfo given = *info;
    SdkStatus status = DescribeWhenArrived(reader, info, stop, stop_arg);
    if (reader->ops.open && CutSinceOpen(reader)) {
        status = ReopenContainerReader(reader);
        if (!SdkFailed(status)) {
            *info = given;
            status = DescribeWhenArrived(reader, info, stop, stop_arg);
        }
    }
    return status;
}

// Whether a wait for a download gives up: the reader is stopped or closing, or the
// caller's stop answers true.
bool WaitGivenUp(Reader* reader, bool (*stop)(void*), void* stop_arg) {
    return reader->wait.cancel.load() || (stop && stop(stop_arg));
}

// The front of a download that a reader which measures the end of the data waits for:
// enough time stamps for its estimates, and no more than a quarter of a small file.
constexpr uint64_t kFrontBytes = 1 << 20;
constexpr uint64_t kLeastFrontBytes = 32 << 10;

// Sound-only containers (raw audio streams, Ogg) start from the bytes there are once the
// header bytes have arrived: their frames follow one another at a steady pace, so the
// first ones time the whole well enough, and the estimate is made again as the front
// grows (ReaderWholeInfo).
bool StartsFromFirstFrames(const Reader* reader) {
    return reader->container == kContainerRawMpegAudio || reader->container == kContainerOgg;
}

// The front a new estimate of the durations waits for: twice the last one's.
constexpr uint64_t kEstimateGrowth = 2;

// The bytes a description from the front waits for before it starts: enough for the
// headers of a container read from its head (an AVI's lists before its "movi").
constexpr uint64_t kHeaderBytes = 64 << 10;

// Waits until bytes have arrived, or the download has ended, or nothing has arrived for
// the description's stall limit, or the wait is given up.
void WaitForBytes(Reader* reader, uint64_t bytes, bool (*stop)(void*), void* stop_arg) {
    uint64_t seen = StreamArrived(reader->stream);
    uint32_t since = TickCount();
    while (seen < bytes && !StreamSourceEnded(reader->stream) && !WaitGivenUp(reader, stop, stop_arg) &&
           TickCount() - since < kDescribeStallMs) {
        ThreadSleep(kDescribeStepMs);
        const uint64_t available = StreamArrived(reader->stream);
        if (available != seen) {
            seen = available;
            since = TickCount();
        }
    }
}

// The description of a download from its front (see ReaderGetInfoFromFront).
SdkStatus DescribeFront(Reader* reader, MediaInfo* info, bool (*stop)(void*), void* stop_arg) {
    if (!reader->stream || !reader->ops.open || StreamSourceEnded(reader->stream))
        return Describe(reader, info, stop, stop_arg);
    const uint64_t size = StreamGetSize(reader->stream);
    WaitForBytes(reader, std::min(size, kHeaderBytes), stop, stop_arg);
    reader->wait.head_front.store(StartsFromFirstFrames(reader) ? 0
                                                                : std::min(kFrontBytes, std::max(size / 4, kLeastFrontBytes)));
    reader->wait.head_end.store(0);
    reader->wait.head.store(1);
    const SdkStatus status = Describe(reader, info, stop, stop_arg);
    reader->wait.head.store(0);
    reader->from_front.store(!SdkFailed(status) && !StreamSourceEnded(reader->stream));
    reader->estimated_from.store(StartsFromFirstFrames(reader) ? reader->wait.head_end.load() : 0);
    return status;
}

// Before a seek of a reader described from the front of a download: waits for the
// download's end and opens and describes the container reader again on the file it left
// (the index thread stopped meanwhile). False when the wait was given up.
bool DescribeWholeForSeek(Reader* reader) {
    if (reader->from_front.load() != 1)
        return true;
    while (!StreamSourceEnded(reader->stream)) {
        if (WaitGivenUp(reader, reader->wait.stop, reader->wait.stop_arg))
            return false;
        ThreadSleep(kDescribeStepMs);
    }
    StopIndexThread(reader);
    MediaInfo info{};
    LockEnter(reader->lock);
    SdkStatus status = ReopenContainerReader(reader);
    if (!SdkFailed(status))
        status = Describe(reader, &info, reader->wait.stop, reader->wait.stop_arg);
    reader->wait.wait.store(reader->reads_wait);
    LockLeave(reader->lock);
    reader->from_front.store(2);
    if (SdkFailed(status))
        return false;
    StartIndexThread(reader);
    return true;
}

}  // namespace

ReaderProbeResult ReaderProbeBytes(const uint8_t* bytes, size_t length) {
    for (const ReaderProbeRule& rule : RegistryProbeRules())
        if (rule.test(bytes, length))
            return {rule.container, rule.reader, rule.answers_not_yet};
    return {kProbeNoContainer, nullptr, false};
}

SdkStatus ReaderOpen(Reader** out, ReaderOpenParams* params) {
    if (!out || !params)
        return kSdkErrBadArgument;
    *out = nullptr;
    Reader* reader = MemNew<Reader>("ReaderOpen", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    reader->index_thread.store(kSdkNoThread);

    SdkStatus status;
    if (const UrlReaderRule* url = FindUrlReader(params)) {
        if (url->reader)
            reader->ops = *url->reader;
        status = url->reader ? kSdkOk : kSdkErrUnsupportedUrl;
    } else {
        status = OpenSourceStream(reader, params);
        if (!SdkFailed(status)) {
            params->audio_codec_hint = AudioCodecFromExt(params->path);
            status = ReaderProbe(reader, params->path);
        }
        if (!SdkFailed(status) && !params->memory)
            params->memory_size = StreamGetSize(reader->stream);
    }
    if (!SdkFailed(status)) {
        if (reader->ops.open)
            status = OpenContainerReader(reader);
        else if (reader->ops.open_url)
            status = reader->ops.open_url(&reader->handle, params);
        else
            status = kSdkErrUnsupportedFile;
    }
    if (!SdkFailed(status)) {
        reader->lock = LockCreate();
        if (reader->lock == kSdkNoLock)
            status = kSdkErrNoMemory;
    }
    if (!SdkFailed(status)) {
        *out = reader;
        return kSdkOk;
    }
    ReaderClose(reader);
    return status;
}

void ReaderClose(Reader* reader) {
    if (!reader)
        return;
    reader->wait.cancel.store(1);
    StopIndexThread(reader);
    if (reader->ops.close)
        reader->ops.close(reader->handle);
    LockDelete(reader->lock);
    StreamClose(reader->stream);
    MemDelete(reader);
}

namespace {

SdkStatus GetInfo(Reader* reader, MediaInfo* info, bool (*stop)(void* arg), void* stop_arg, bool from_front) {
    if (!reader || !reader->ops.get_info)
        return kSdkErrUnsupportedFunction;
    SdkStatus status =
        from_front ? DescribeFront(reader, info, stop, stop_arg) : Describe(reader, info, stop, stop_arg);
    // A download whose bytes could not be stored fails the description with that cause.
    if (SdkFailed(status) && reader->stream && SdkFailed(StreamSourceFailure(reader->stream)))
        status = StreamSourceFailure(reader->stream);
    // From now on only the samples of the readers that do not answer "not yet available"
    // themselves wait for their bytes (the index thread's steps included).
    reader->wait.wait.store(reader->reads_wait);
    if (SdkFailed(status))
        return status;
    if (info->buffering_step == 0)
        info->buffering_step = 1000;
    reader->has_audio = info->audio_count != 0;
    reader->has_video = info->video_count != 0;
    reader->has_text = info->text_count != 0;
    CompleteDescription(info);
    StartIndexThread(reader);
    return kSdkOk;
}

}  // namespace

SdkStatus ReaderGetInfo(Reader* reader, MediaInfo* info, bool (*stop)(void* arg), void* stop_arg) {
    return GetInfo(reader, info, stop, stop_arg, false);
}

SdkStatus ReaderGetInfoFromFront(Reader* reader, MediaInfo* info, bool (*stop)(void* arg), void* stop_arg) {
    return GetInfo(reader, info, stop, stop_arg, true);
}

namespace {

// The description another instance of the container reader makes on a clone of the
// stream; with front given, of the bytes arrived so far, as of a file cut there (the
// clone waits for nothing).
bool DescribeClone(Reader* reader, MediaInfo* info, StreamWaitControl* front) {
    ByteStream* clone = nullptr;
    if (SdkFailed(StreamClone(reader->stream, &clone)))
        return false;
    if (front)
        StreamWaitingUseControl(clone, front);
    void* handle = nullptr;
    *info = MediaInfo{};
    SdkStatus status = reader->ops.open(&handle, clone);
    if (!SdkFailed(status))
        status = reader->ops.get_info(handle, info);
    if (reader->ops.close)
        reader->ops.close(handle);
    StreamClose(clone);
    if (SdkFailed(status))
        return false;
    CompleteDescription(info);
    return true;
}

}  // namespace

bool ReaderWholeInfo(Reader* reader, MediaInfo* info) {
    if (!reader || !reader->from_front.load() || reader->whole_told.load())
        return false;
    if (StreamSourceEnded(reader->stream)) {
        reader->whole_told.store(1);
        return DescribeClone(reader, info, nullptr);
    }
    const uint64_t from = reader->estimated_from.load();
    const uint64_t arrived = StreamArrived(reader->stream);
    if (reader->from_front.load() != 1 || from == 0 || arrived / kEstimateGrowth < from)
        return false;
    StreamWaitControl front;
    front.head.store(1);
    const bool described = DescribeClone(reader, info, &front);
    // A description that did not take the end of the data there has nothing to estimate.
    reader->estimated_from.store(described ? front.head_end.load() : 0);
    return described && front.head_end.load() != 0;
}

bool ReaderDurationsEstimated(Reader* reader) {
    return reader && reader->from_front.load() == 1 && !reader->whole_told.load();
}

SdkStatus ReaderSetStartPosition(Reader* reader, uint32_t* ms) {
    if (!reader)
        return kSdkErrBadArgument;
    if (*ms != 0 && !DescribeWholeForSeek(reader))
        return kSdkErrRandomAccess;
    if (reader->ops.set_start_position)
        return reader->ops.set_start_position(reader->handle, ms);
    if (*ms == 0)
        return kSdkOk;
    return ReaderSeek(reader, ms, 0) ? kSdkOk : kSdkErrRandomAccess;
}

SdkStatus ReaderRead(Reader* reader, SampleRequest* request) {
    if (!reader || !request)
        return kSdkErrBadArgument;
    const uint32_t has[4] = {0, reader->has_audio, reader->has_video, reader->has_text};
    if (request->kind < kTrackAudio || request->kind > kTrackText)
        return kSdkOk;
    if (!has[request->kind])
        return kSdkErrNoSuchTrack;
    if (!reader->ops.read_sample)
        return kSdkErrUnsupportedFunction;
    LockEnter(reader->lock);
    SdkStatus status = reader->ops.read_sample(reader->handle, request);
    if (status == kSdkErrNotYetAvailable && reader->stream && StreamSourceEnded(reader->stream)) {
        // The download has ended: asked once more (the bytes may have arrived whole), a
        // reader still waiting waits for bytes of a cut file that will never come.
        status = reader->ops.read_sample(reader->handle, request);
        if (status == kSdkErrNotYetAvailable)
            status = kSdkErrEndOfTrack;
    }
    // A download whose bytes could not be stored has not ended: whatever the reader made
    // of the missing bytes, the failure is the answer.
    if (SdkFailed(status) && status != kSdkErrNotYetAvailable && reader->stream &&
        SdkFailed(StreamSourceFailure(reader->stream)))
        status = StreamSourceFailure(reader->stream);
    LockLeave(reader->lock);
    return status;
}

namespace {

// Seeks with seek (under the lock). A seek the index does not reach yet, while the index
// thread still builds it, is tried again as the index grows (the thread then steps on
// without its pauses), until it lands, the index is complete, or the wait is given up.
template <typename Seek>
int SeekWhenIndexed(Reader* reader, Seek seek) {
    int done = 0;
    for (;;) {
        // Taken before the try: a seek that failed while the index was growing may land
        // on the entries the last step added.
        const bool indexing = reader->index_thread.load() && !reader->index_ended.load();
        LockEnter(reader->lock);
        done = seek();
        LockLeave(reader->lock);
        if (done || !indexing || WaitGivenUp(reader, reader->wait.stop, reader->wait.stop_arg))
            break;
        reader->index_hurry.store(1);
        ThreadSleep(kDescribeStepMs);
    }
    reader->index_hurry.store(0);
    return done;
}

}  // namespace

int ReaderSeek(Reader* reader, uint32_t* ms, uint32_t flag) {
    if (!reader || !reader->ops.seek || !DescribeWholeForSeek(reader))
        return 0;
    const uint32_t target = *ms;
    return SeekWhenIndexed(reader, [&] {
        *ms = target;
        return reader->ops.seek(reader->handle, ms, flag);
    });
}

int ReaderSeekKeyFrame(Reader* reader, uint32_t* ms, uint32_t direction) {
    if (!reader || !DescribeWholeForSeek(reader))
        return 0;
    const uint32_t target = *ms;
    return SeekWhenIndexed(reader, [&] {
        *ms = target;
        if (reader->ops.seek_key_frame)
            return reader->ops.seek_key_frame(reader->handle, ms, direction);
        return reader->ops.seek ? reader->ops.seek(reader->handle, ms, 0) : 0;
    });
}

int ReaderGetProgress(Reader* reader, uint32_t progress[5]) {
    std::memset(progress, 0, 5 * sizeof(uint32_t));
    if (!reader)
        return 1;
    std::lock_guard<std::mutex> hold(reader->reopen_mutex);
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
    const uint64_t available = StreamArrived(reader->stream);
    progress[1] = size ? static_cast<uint32_t>(available * 100 / size) : 100;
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
    if (reader && command == kReaderStop)
        reader->wait.cancel.store(1);  // before the lock, which a waiting read holds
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
    Reader* reader = MemNew<Reader>("ReaderProbeInfo", __LINE__);
    if (!reader)
        return kSdkErrNoMemory;
    SdkStatus status = OpenSourceStream(reader, params);
    if (!SdkFailed(status))
        status = ReaderProbe(reader, params->path);
    if (!SdkFailed(status)) {
        status = reader->ops.open ? OpenContainerReader(reader) : kSdkErrUnsupportedFunction;
        if (!SdkFailed(status)) {
            status = reader->ops.get_info ? Describe(reader, info, nullptr, nullptr) : kSdkErrUnsupportedFunction;
            if (reader->ops.close)
                reader->ops.close(reader->handle);
        }
    }
    StreamClose(reader->stream);
    MemDelete(reader);
    return status;
}
