// Direct access to a source through the reader host, for the commands that look at
// samples rather than play them.
#include <cstdio>
#include <vector>

#include "engine/base/media_types.h"
#include "engine/base/sdk_os.h"
#include "engine/player/reader_host.h"
#include "tools/mediatool/mediatool.h"
#include "tools/mediatool/stop_signals.h"

namespace mediatool {

namespace {

// Bytes the decoders may look at past a packet's end.
constexpr size_t kPacketPadding = 8;
// How often a sample whose bytes are still downloading is asked for again.
constexpr uint32_t kArrivalStepMs = 10;

}  // namespace

// The old contents go, and the added tail is zeroed, so a decoder reading past the end sees zeros.
// A 100-byte sample leaves the vector 108 bytes long, so the vector's size is not the sample's
// size.
void CopyPadded(const uint8_t* data, size_t size, std::vector<uint8_t>* packet) {
    packet->assign(data, data + size);
    packet->resize(size + kPacketPadding, 0);
}

SampleRequest PaddedSample(const uint8_t* data, size_t size, uint32_t time, uint32_t kind,
                           std::vector<uint8_t>* packet) {
    CopyPadded(data, size, packet);
    SampleRequest sample{};
    // Points into the caller's vector: the sample is good only until that vector is changed or
    // destroyed.
    sample.buffer = packet->data();
    // The true size, without the padding.
    sample.length = static_cast<uint32_t>(size);
    sample.capacity = static_cast<uint32_t>(size);
    sample.time = time;
    sample.kind = kind;
    return sample;
}

// On true the caller owns the reader and must close it. On false the error has been reported and
// nothing is left to close.
bool OpenReader(const std::string& file, Reader** reader, MediaInfo* info, MediaTags* tags) {
    const std::u16string path = WidePath(file);
    ReaderOpenParams params{};
    params.path = path.c_str();
    SdkStatus status = ReaderOpen(reader, &params);
    if (!SdkFailed(status)) {
        *info = MediaInfo{};
        // Set after the reset above, which would clear it, and before the call that receives it.
        info->extra_data = tags;
        status = ReaderGetInfo(*reader, info);
        if (SdkFailed(status)) {
            ReaderClose(*reader);
            *reader = nullptr;
        }
    }
    if (SdkFailed(status)) {
        ReportError(file, status);
        return false;
    }
    return true;
}

SdkStatus StartAtBeginning(Reader* reader) {
    uint32_t start = 0;
    return ReaderSetStartPosition(reader, &start);
}

bool OpenStartedReader(const std::string& file, Reader** reader, MediaInfo* info) {
    if (!OpenReader(file, reader, info))
        return false;
    const SdkStatus status = StartAtBeginning(*reader);
    if (SdkFailed(status)) {
        ReaderClose(*reader);
        *reader = nullptr;
        ReportError(file, status);
        return false;
    }
    return true;
}

// Returns kSdkOk only when a stop signal was caught; the track's end comes back as
// kSdkErrEndOfTrack. A callback goes on with kSdkOk, and any other answer ends the walk and is
// returned as it is. A wait_ms of 0 sets no limit on waiting.
SdkStatus ForEachSample(Reader* reader, uint32_t kind, uint32_t track,
                        SdkStatus (*on_sample)(void* context, const SampleRequest& sample), void* context,
                        uint32_t wait_ms, const StopSignals* stop) {
    std::vector<uint8_t> buffer(64 * 1024);
    uint32_t waited = 0;
    for (;;) {
        // Checked on each pass, the waiting ones included, so a signal also ends a wait for data.
        if (stop && stop->caught())
            return kSdkOk;
        // Built anew each pass: the read may change the capacity, and growing the buffer may move
        // it.
        SampleRequest request{};
        request.buffer = buffer.data();
        request.capacity = static_cast<uint32_t>(buffer.size());
        request.kind = kind;
        request.track = track;
        const SdkStatus status = ReaderRead(reader, &request);
        // The read leaves the needed size in capacity. If that is no larger than the buffer,
        // growing cannot help, and the status is returned below as an error instead of looping.
        if (status == kSdkErrBufferTooSmall && request.capacity > buffer.size()) {
            buffer.resize(request.capacity);
            continue;
        }
        // A download still arriving: its bytes are waited for, as playback buffers. The
        // wait ends with the download (the reader host then reads the cut file's end). A
        // network session's samples are waited for as they come.
        if (status == kSdkErrNotYetAvailable) {
            // With wait_ms 25, three sleeps bring waited to 30 and the next miss times out.
            if (wait_ms && waited >= wait_ms)
                return kSdkErrTimeout;
            ThreadSleep(kArrivalStepMs);
            waited += kArrivalStepMs;
            continue;
        }
        // The limit applies to each sample's wait, not to the whole track.
        waited = 0;
        if (SdkFailed(status))
            return status;
        if (const SdkStatus answer = on_sample(context, request))
            return answer;
    }
}

bool DecodeFirstTrack(const std::string& file, uint32_t kind,
                      SdkStatus (*decode)(void* context, MediaInfo& info, const SampleRequest& sample),
                      void* context, SdkStatus decoder_failed, const StopSignals& stop) {
    Reader* reader = nullptr;
    MediaInfo info{};
    if (!OpenStartedReader(file, &reader, &info))
        return false;
    struct Walk {
        SdkStatus (*decode)(void*, MediaInfo&, const SampleRequest&);
        void* context;
        MediaInfo* info;
    } walk{decode, context, &info};
    // Captures nothing, so that it converts to the plain function pointer; its state travels
    // through the context.
    auto on_sample = [](void* c, const SampleRequest& sample) {
        auto* w = static_cast<Walk*>(c);
        return w->decode(w->context, *w->info, sample);
    };
    const uint32_t tracks = kind == kTrackAudio ? info.audio_count : info.video_count;
    const SdkStatus status = tracks ? ForEachSample(reader, kind, 0, on_sample, &walk, 0, &stop) : kSdkErrNoSuchTrack;
    ReaderClose(reader);
    // A stop by signal also counts as success here, so a caller that must tell them apart asks the
    // StopSignals.
    if (status == kSdkErrEndOfTrack || status == kSdkOk)
        return true;
    if (status != decoder_failed)  // the decoder has said what went wrong
        ReportError(file, status);
    return false;
}

// The result is the exit status, for example 130 for SIGINT, which is 2.
int ReportStopped(const std::string& file, int signal) {
    std::fprintf(stderr, "mediatool: %s: stopped by %s\n", ShownName(file).c_str(), StopSignals::Name(signal));
    return 128 + signal;
}

}  // namespace mediatool
