#include "engine/player/player_read.h"

#include <cstdint>

#include "engine/base/media_clock.h"
#include "engine/base/mem.h"
#include "engine/player/frame_ring.h"
#include "engine/player/player_audio.h"
#include "engine/player/player_context.h"
#include "engine/player/player_outputs.h"
#include "engine/player/player_video.h"
#include "engine/player/reader_host.h"

namespace {

constexpr uint32_t kAudioSlotHint = 3;
constexpr uint32_t kVideoSlotHint = 10;
constexpr uint32_t kVideoAlignment = 8;
// The longest a last picture is held after its time: a damaged duration never keeps
// playback from ending.
constexpr uint32_t kLongestPictureHoldMs = 10000;

// How long the prefill waits for a sample that has not arrived whole: as long as
// buffering waits for data at the least.
constexpr uint32_t kPrefillWaitMs = 30000;

// The failure the last read on this thread left the player with (kSdkOk when none;
// 0x80000053 when the sample has not arrived): the prefill takes it from here, as the
// host's status read takes last_error away at any time.
thread_local SdkStatus t_read_failure = kSdkOk;

void SetReadFailure(PlayerContext* ctx, SdkStatus status) {
    t_read_failure = status;
    PlayerSetError(ctx, status);
}

// Called when the reader has no more samples of a kind and its queue is empty: 1 when
// the kind has ended, 0 when its end needs another pass (the reader is asked again).
using EndStep = int (*)(PlayerContext*, uint32_t track);

// What a failed read means for its kind; `ended` is that kind's ended flag.
int HandleReadError(PlayerContext* ctx, FrameRing* ring, SdkStatus status, uint32_t needed, AtomicU32& ended,
                    EndStep on_end, uint32_t track) {
    if (status == kSdkErrNotYetAvailable) {
        t_read_failure = status;
        return PlayerSetState(ctx, kStateBufferCheck);
    }
    if (status == kSdkErrBufferTooSmall) {
        if (FrameRingGrow(ring, needed))
            return 1;
        // A sample the queue cannot hold would be asked for again and again: end the
        // kind instead of spinning.
        SetReadFailure(ctx, kSdkErrNoMemory);
        ended.store(1);
        return 0;
    }
    // A sample whose bytes are missing (a file cut off while it was written, a download
    // that could not be stored) ends the kind as the end of its track does: what was read
    // before still plays, and the failure is recorded when the kind ends. So does a
    // network source that has lost its server, which can bring nothing more; the host
    // learns of that at once, while what has arrived plays out.
    const bool missing = PlayerReadEndsKind(status);
    if (status == kSdkErrDisconnected)
        SetReadFailure(ctx, status);
    if (status == kSdkErrEndOfTrack || missing) {
        if (FrameRingCount(ring) != 0)
            return 0;
        if (!on_end(ctx, track)) {
            ThreadSleep(10);
            return 0;
        }
        if (missing)
            SetReadFailure(ctx, status);
        ended.store(1);
        ThreadSleep(10);
        return 0;
    }
    SetReadFailure(ctx, status);
    ThreadSleep(10);
    return 0;
}

int ReadInto(PlayerContext* ctx, FrameRing* ring, uint32_t kind, uint32_t track, AtomicU32& ended,
             EndStep on_end) {
    if (ended.load()) {
        ThreadSleep(10);
        return 0;
    }
    if (!ring) {
        ThreadSleep(10);
        return 0;
    }
    SampleRequest request{};
    if (!FrameRingReserve(ring, &request))
        return 1;
    request.kind = kind;
    request.track = track;
    const SdkStatus status = ReaderRead(ctx->reader, &request);
    if (!SdkFailed(status)) {
        request.track = track;
        // A sample that can never come due sets no end: it is dropped when it would be
        // shown.
        if (kind == kTrackVideo && !PlayerTimeUnreachable(ctx, request.time)) {
            const uint32_t hold = request.duration < kLongestPictureHoldMs ? request.duration : kLongestPictureHoldMs;
            const uint64_t until = static_cast<uint64_t>(request.time) + hold;
            ctx->video_shown_until.store(until < UINT32_MAX ? static_cast<uint32_t>(until) : request.time);
        }
        FrameRingCommit(ring, &request);
        return 1;
    }
    return HandleReadError(ctx, ring, status, request.capacity, ended, on_end, track);
}

// A video track ends once its queue is empty, the picture its decoder held back has been
// drained and its last picture has been shown for its duration (a JPEG still for its
// second, the last frame of a clip for its frame time).
int OnVideoEnd(PlayerContext* ctx, uint32_t track) {
    if (!PlayerDrainVideo(ctx, track))
        return 0;
    MediaClock* clock = ctx->clock.load();
    return !clock || ClockGetTime(clock) >= ctx->video_shown_until.load() ? 1 : 0;
}

// On the audio task: the decoder's held-back sound goes into the PCM buffer first, which
// then plays out what it holds. The kind ends once that last sound has gone to the
// renderer, so that from then on the renderer alone tells whether there is more to hear
// (the status thread lets the clock run without the audio once it has played out).
int OnAudioEnd(PlayerContext* ctx, uint32_t) {
    if (!PlayerDrainAudio(ctx))
        return 0;
    PlayerAudioEndOfStream(ctx);
    return PlayerAudioHandedOver(ctx) ? 1 : 0;
}

// During the prefill the decoder does not exist yet or is about to be reset for the new
// position: nothing it holds belongs there, so it is not drained.
int OnAudioEndAtPrepare(PlayerContext* ctx, uint32_t) {
    PlayerAudioEndOfStream(ctx);
    return 1;
}

uint32_t LargestAudioSample(const MediaInfo& media) {
    uint32_t largest = 0;
    for (uint32_t i = 0; i < media.audio_count && i < kMaxAudioTracks; i++)
        largest = media.audio[i].max_sample_size > largest ? media.audio[i].max_sample_size : largest;
    return largest;
}

SdkStatus MakeOrEmpty(FrameRing** ring, uint32_t hint, uint32_t max_frame, uint32_t alignment,
                      uint32_t allocator) {
    if (*ring) {
        FrameRingReset(*ring);
        return kSdkOk;
    }
    const uint64_t area = static_cast<uint64_t>(max_frame) * hint;
    *ring = FrameRingCreate(hint, max_frame, area > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(area), alignment,
                            allocator);
    return *ring ? kSdkOk : kSdkErrNoMemory;
}

// Reads one kind until its queue holds a sample. 0 on success or when the kind ended.
// A sample that has not arrived whole, though the buffer check found the source ready (a
// network source whose first frame is larger than what it buffered, or whose data makes
// no frame at all until its reader names why), is waited for as buffering waits: until
// it comes, the read fails, the player closes or kPrefillWaitMs pass (0x80000049).
SdkStatus FillOne(PlayerContext* ctx, FrameRing* ring, AtomicU32& ended, int (*read)(PlayerContext*, uint32_t),
                  uint32_t track) {
    const uint32_t start = TickCount();
    while (FrameRingCount(ring) == 0) {
        if (ctx->state.load() == kStateClosing)
            return kSdkErrBadArgument;
        t_read_failure = kSdkOk;
        if (!read(ctx, track)) {
            if (ended.load())
                return kSdkOk;
            if (t_read_failure != kSdkErrNotYetAvailable)
                return SdkFailed(t_read_failure) ? t_read_failure : kSdkErrReadFailed;
            if (TickCount() - start >= kPrefillWaitMs)
                return kSdkErrNoData;
            ThreadSleep(10);
        }
    }
    return kSdkOk;
}

int ReadAudioTrack(PlayerContext* ctx, uint32_t) {
    return ReadInto(ctx, ctx->audio_ring, kTrackAudio, 0, ctx->audio_ended, OnAudioEndAtPrepare);
}

}  // namespace

bool PlayerReadEndsKind(SdkStatus status) {
    return status == kSdkErrReadFailed || status == kSdkErrWriteFailed || status == kSdkErrDisconnected;
}

bool PlayerTimeUnreachable(PlayerContext* ctx, uint32_t time) {
    const uint64_t duration = ctx->media.duration;
    if (duration == 0 || time <= duration + kUnreachableMarginMs)
        return false;
    const uint64_t clock = ClockGetTime(ctx->clock.load());
    return time > clock + kUnreachableMarginMs;
}

bool PlayerSoundPastRawEnd(PlayerContext* ctx, uint32_t time) {
    constexpr uint64_t kRawEndMarginMs = 1000;
    const uint32_t container = ctx->media.container_type;
    const bool raw = container == kContainerRawMpegAudio || container == kContainerRawAmr ||
                     container == kContainerRawAac;
    return raw && ctx->media.duration != 0 && time > ctx->media.duration + kRawEndMarginMs;
}

int PlayerReadAudioSample(PlayerContext* ctx) {
    // The sound has gone past a raw stream's end: what is still queued is not decoded,
    // and the kind ends as at the end of the stream's bytes.
    if (ctx->audio_past_end.load() && !ctx->audio_ended.load() && ctx->audio_ring) {
        FrameRingReset(ctx->audio_ring);
        return HandleReadError(ctx, ctx->audio_ring, kSdkErrEndOfTrack, 0, ctx->audio_ended, OnAudioEnd, 0);
    }
    return ReadInto(ctx, ctx->audio_ring, kTrackAudio, 0, ctx->audio_ended, OnAudioEnd);
}

int PlayerReadVideoSample(PlayerContext* ctx, uint32_t track) {
    if (track >= kMaxVideoTracks)
        return 0;
    PlayerDisplay& display = ctx->display[track];
    if (ctx->video_ended.load()) {
        ThreadSleep(10);
        return 0;
    }
    const int result = ReadInto(ctx, display.ring, kTrackVideo, track, display.ended, OnVideoEnd);
    // Any video track reaching its end ends video, once its last picture is out.
    if (display.ended.load() && !display.picture_pending.load())
        ctx->video_ended.store(1);
    return result;
}

int PlayerReadTextSample(PlayerContext* ctx) {
    if (ctx->text_ended.load())
        return 0;
    SampleRequest& request = ctx->text_sample;
    request.kind = kTrackText;
    request.length = 0;
    const SdkStatus status = ReaderRead(ctx->reader, &request);
    ctx->text_sample_new = !SdkFailed(status);
    if (!ctx->text_sample_new)
        request.length = 0;
    if (!SdkFailed(status) || status == kSdkErrNotYetAvailable)
        return 1;
    if (status == kSdkErrBufferTooSmall) {
        void* grown = MemRealloc(request.buffer, request.capacity);
        if (!grown) {
            PlayerSetError(ctx, kSdkErrNoMemory);
            ctx->text_ended.store(1);
            return 0;
        }
        request.buffer = static_cast<uint8_t*>(grown);
        return 1;
    }
    if (status == kSdkErrEndOfTrack) {
        ctx->text_ended.store(1);
        ThreadSleep(10);
        return 0;
    }
    PlayerSetError(ctx, status);
    return 0;
}

SdkStatus PlayerPrefill(PlayerContext* ctx) {
    const MediaInfo& media = ctx->media;
    if (ctx->audio_active.load()) {
        const uint32_t largest = LargestAudioSample(media);
        if (SdkFailed(MakeOrEmpty(&ctx->audio_ring, kAudioSlotHint, largest, 0, kFrameRingRealloc)))
            return kSdkErrNoMemory;
    }
    if (ctx->video_active.load()) {
        for (uint32_t i = 0; i < media.video_count && i < kMaxVideoTracks; i++) {
            PlayerDisplay& display = ctx->display[i];
            display.ended.store(0);
            display.picture_pending.store(0);
            ctx->video_shown_until.store(0);
            if (SdkFailed(MakeOrEmpty(&display.ring, kVideoSlotHint, media.video[i].max_sample_size,
                                      kVideoAlignment, kFrameRingReallocCopy)))
                return kSdkErrNoMemory;
        }
    }
    if (ctx->audio_active.load()) {
        const SdkStatus status = FillOne(ctx, ctx->audio_ring, ctx->audio_ended, ReadAudioTrack, 0);
        if (SdkFailed(status))
            return status;
    }
    if (ctx->video_active.load()) {
        for (uint32_t i = 0; i < media.video_count && i < kMaxVideoTracks && !ctx->video_ended.load(); i++) {
            const SdkStatus status = FillOne(ctx, ctx->display[i].ring, ctx->video_ended, PlayerReadVideoSample, i);
            if (SdkFailed(status))
                return status;
        }
    }
    if (ctx->audio_ended.load() && ctx->video_ended.load()) {
        // Ended by a failure (a source cut off, or gone): that is what the prepare reports.
        const SdkStatus error = ctx->last_error.load();
        return PlayerReadEndsKind(error) ? error : kSdkErrEndOfTrack;
    }
    return kSdkOk;
}

void PlayerQueuesRelease(PlayerContext* ctx) {
    FrameRingDestroy(ctx->audio_ring);
    ctx->audio_ring = nullptr;
    for (PlayerDisplay& display : ctx->display) {
        FrameRingDestroy(display.ring);
        display.ring = nullptr;
    }
}
