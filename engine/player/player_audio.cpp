#include "engine/player/player_audio.h"

#include <algorithm>

#include "engine/audio/audio_dec.h"
#include "engine/audio/pcm_buffer.h"
#include "engine/base/mem.h"
#include "engine/output/audio/audio_out.h"
#include "engine/player/frame_ring.h"
#include "engine/player/player_context.h"
#include "engine/player/player_read.h"

namespace {

// 1, or 0 with the failure stored as the last error.
int OpenAudio(PlayerContext* ctx) {
    if (!ctx->audio_active.load())
        return 0;
    AudioTrackInfo& track = ctx->media.audio[0];
    if (!ctx->audio_dec) {
        SampleRequest first{};
        if (!ctx->audio_ring || !FrameRingPeek(ctx->audio_ring, &first))
            return 0;
        const SdkStatus status = AudioDecCreate(&ctx->audio_dec, &first, &track);
        if (SdkFailed(status)) {
            PlayerSetError(ctx, status);
            return 0;
        }
        // MPEG streams stamp their sound by the source's clock; the readers of other
        // streams without a time on every packet estimate it.
        const uint32_t container = ctx->media.container_type;
        ctx->audio_dec->stamped_packets = container == kContainerMpegTs || container == kContainerMpegPs;
    } else {
        AudioDecReset(ctx->audio_dec);
    }
    if (!ctx->audio_out) {
        AudioOut* out = nullptr;
        const SdkStatus status = AudioOutCreate(&out, &track, ctx->clock.load(), ctx->video_active.load() ? 0 : 1);
        if (SdkFailed(status)) {
            PlayerSetError(ctx, status);
            return 0;
        }
        // The host's thread configures the renderer and the stored record under the
        // context lock.
        LockEnter(ctx->lock);
        ctx->audio_out = out;
        PlayerAudioConfig config = ctx->audio_config;
        LockLeave(ctx->lock);
        // The steps of AudioOutConfig in its order (format, device, the rest), with the
        // device opened on its own so that its status tells a device that cannot be used
        // from memory running out.
        if (config.flags & kAudioCfgFormat)
            AudioOutSetFormat(out, config.sample_rate, config.channels);
        const SdkStatus opened = config.flags & kAudioCfgDevice ? AudioOutSelectDevice(out, config.device) : kSdkOk;
        config.flags &= ~(kAudioCfgFormat | kAudioCfgDevice);
        if (SdkFailed(opened) || !AudioOutConfig(out, &config)) {
            PlayerSetError(ctx, SdkFailed(opened) ? opened : kSdkErrAudioOutputInit);
            return 0;
        }
        ctx->audio_pcm = PcmBufferCreate(track.sample_rate, track.channels, track.samples_per_frame,
                                         track.pcm_block_size);
        // Zeros: MemAlloc fills the block.
        ctx->audio_silence = static_cast<int16_t*>(
            MemAlloc(static_cast<size_t>(track.pcm_block_size) * sizeof(int16_t), "OpenAudio", __LINE__));
        if (!ctx->audio_pcm || !ctx->audio_silence) {
            // The decoder has vouched for the format: only memory can be missing.
            PlayerSetError(ctx, kSdkErrNoMemory);
            return 0;
        }
    } else if (ctx->audio_pcm) {
        PcmBufferReset(ctx->audio_pcm);
    }
    // The sound is due from the start or seek target on: where it begins later, silence
    // comes first.
    ctx->audio_end = ctx->current_target.load();
    ctx->silence_pending = 0;
    return 1;
}

// A network session's sound comes at its sender's pace and is played as it comes: a
// stretch without sound passes while the device plays silence of its own, and the sound
// a live session drops to win back a delay moves the clock on with it. Sound read at the
// engine's own pace is held to its time.
bool HoldsSoundToItsTime(const PlayerContext* ctx) {
    return ctx->media.container_type != kContainerRtsp;
}

// Hands the renderer the silence due before sound stamped `time`: the stretch from the
// end of the sound before it, when that much sound is missing there (three quarters of
// a frame or more: a frame or more was lost). A smaller step forward is a sound clock
// that runs slow against its stamps: the sound plays on, and the clock follows its
// stamps. The silence is played like sound (the device plays it, the clock follows it),
// a PCM block at a time, each stamped with its own time. True while silence is still
// due: the sound waits.
bool RenderSilenceBefore(PlayerContext* ctx, uint32_t time) {
    if (!ctx->silence_pending) {
        const PcmBuffer* pcm = ctx->audio_pcm;
        const uint64_t missing = uint64_t{pcm->min_room} * 750 / pcm->sample_rate;
        if (!ctx->audio_silence || time < ctx->audio_end + std::max<uint64_t>(missing, kAudioStampStepMs) ||
            !HoldsSoundToItsTime(ctx))
            return false;
        ctx->silence_pending = 1;
        ctx->silence_from = ctx->audio_end;
        ctx->silence_done = 0;
    }
    const PcmBuffer* pcm = ctx->audio_pcm;
    const uint64_t rate = pcm->sample_rate;
    const uint64_t due = time > ctx->silence_from ? (time - ctx->silence_from) * rate / 1000 : 0;
    if (ctx->silence_done >= due) {
        ctx->silence_pending = 0;
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(due - ctx->silence_done, pcm->capacity));
    PcmBlock silence{};
    silence.plane[0] = ctx->audio_silence;
    silence.plane[1] = pcm->channels > 1 ? ctx->audio_silence : nullptr;
    silence.filled = count;
    silence.capacity = count;
    silence.time = ctx->silence_from + static_cast<uint32_t>(ctx->silence_done * 1000 / rate);
    if (AudioOutWrite(ctx->audio_out, &silence))
        ctx->silence_done += count;
    return true;
}

// Adds decoded sound to the PCM buffer. Sound before the start or seek target is decoded
// (the decoder needs it) and dropped; so is sound stamped far beyond the end, which the
// clock would follow there.
void CommitSound(PlayerContext* ctx, const PcmBlock& block) {
    if (PlayerSoundPastRawEnd(ctx, block.time)) {
        ctx->audio_past_end.store(1);
        return;
    }
    if (PlayerTimeUnreachable(ctx, block.time))
        return;
    PcmBufferCommit(ctx->audio_pcm, &block);
    if (block.time < ctx->current_target.load())
        PcmBufferReset(ctx->audio_pcm);
}

}  // namespace

SdkStatus PlayerAudioSetup(PlayerContext* ctx) {
    // The sound ended before the start position (a recording whose sound stops before
    // its pictures do): there is nothing to set up here, and nothing failed. The kind
    // stays the source's, so a later seek before the sound's end sets it up then.
    if (ctx->audio_active.load() && ctx->audio_ended.load() && !ctx->audio_dec &&
        (!ctx->audio_ring || FrameRingCount(ctx->audio_ring) == 0))
        return kSdkOk;
    if (OpenAudio(ctx))
        return kSdkOk;
    const SdkStatus error = ctx->last_error.load();
    return SdkFailed(error) ? error : kSdkErrUnsupportedAudioCodec;
}

void PlayerAudioRelease(PlayerContext* ctx) {
    AudioDecDestroy(ctx->audio_dec);
    ctx->audio_dec = nullptr;
    LockEnter(ctx->lock);
    AudioOut* out = ctx->audio_out;
    ctx->audio_out = nullptr;
    LockLeave(ctx->lock);
    AudioOutDestroy(out);
    PcmBufferDestroy(ctx->audio_pcm);
    ctx->audio_pcm = nullptr;
    MemFree(ctx->audio_silence);
    ctx->audio_silence = nullptr;
    FrameRingDestroy(ctx->audio_ring);
    ctx->audio_ring = nullptr;
}

int PlayerDecodeAudio(PlayerContext* ctx) {
    PcmBlock block{};
    SampleRequest packet{};
    if (!ctx->audio_pcm || !ctx->audio_dec || !PcmBufferGetWrite(ctx->audio_pcm, &block))
        return 0;
    if (!ctx->audio_ring || !FrameRingPeek(ctx->audio_ring, &packet))
        return 0;
    const SdkStatus status = AudioDecDecode(ctx->audio_dec, &packet, &block);
    if (status == kSdkErrOutputFullInputLeft)
        FrameRingPutBack(ctx->audio_ring, &packet);
    else
        FrameRingRelease(ctx->audio_ring, &packet);
    if (block.filled == 0)
        return 0;
    CommitSound(ctx, block);
    return 1;
}

int PlayerDrainAudio(PlayerContext* ctx) {
    if (!ctx->audio_pcm || !ctx->audio_dec)
        return 1;
    PcmBlock block{};
    if (!PcmBufferGetWrite(ctx->audio_pcm, &block))
        return 0;
    // An empty buffer that is still too small never gets more room: the track then ends
    // without the held-back sound rather than never.
    if (AudioDecDecode(ctx->audio_dec, nullptr, &block) == kSdkErrOutputFullInputLeft)
        return ctx->audio_pcm->filled == 0 ? 1 : 0;
    if (block.filled != 0)
        CommitSound(ctx, block);
    return 1;
}

void PlayerRenderAudio(PlayerContext* ctx) {
    PcmBlock block{};
    if (!ctx->audio_pcm || !PcmBufferGetRead(ctx->audio_pcm, &block))
        return;
    if (RenderSilenceBefore(ctx, block.time))
        return;
    const uint64_t end = block.time + uint64_t{block.filled} * 1000 / ctx->audio_pcm->sample_rate;
    if (AudioOutWrite(ctx->audio_out, &block)) {
        PcmBufferRelease(ctx->audio_pcm, &block);
        ctx->audio_end = static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX));
    }
}

bool PlayerAudioHandedOver(PlayerContext* ctx) {
    return !ctx->audio_pcm || ctx->audio_pcm->filled == 0;
}

void PlayerAudioTask(void* arg) {
    auto* ctx = static_cast<PlayerContext*>(arg);
    while (!ctx->exit_request.load()) {
        const uint32_t state = ctx->state.load();
        ctx->audio_seen_state.store(state);
        if (state == kStatePlaying || state == kStateEndHeld) {
            PlayerRenderAudio(ctx);
            if (!PlayerDecodeAudio(ctx))
                ThreadSleep(10);
            PlayerReadAudioSample(ctx);
        } else if (state == kStatePaused) {
            // Nothing to do until the state changes; PlayerSetState wakes the task.
            PlayerWaitStateChange(ctx, kStatePaused, 250);
        } else {
            ThreadSleep(10);
        }
    }
}

void PlayerStartAudioTask(PlayerContext* ctx) {
    if (!ctx->audio_active.load())
        return;
    SdkThread thread = ThreadCreate("PlayerEx Audio Task", PlayerAudioTask, ctx, 15, 5120);
    if (thread == kSdkNoThread)
        PlayerSetError(ctx, kSdkErrThreadCreate);
    ctx->audio_task.store(thread);
}
