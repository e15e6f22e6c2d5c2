// The status thread's and the host's calls on the audio renderer and the video outputs
// of the open source. Each does nothing while its output does not exist.
#include "engine/player/player_outputs.h"

#include "engine/audio/pcm_buffer.h"
#include "engine/output/audio/audio_out.h"
#include "engine/output/video/video_out.h"
#include "engine/player/player_context.h"

// The status thread's calls: it owns the renderer pointer, so it reads it unlocked.
void PlayerAudioPause(PlayerContext* ctx) {
    AudioOutPause(ctx->audio_out);
}

void PlayerAudioResume(PlayerContext* ctx) {
    AudioOutResume(ctx->audio_out);
}

void PlayerAudioFlush(PlayerContext* ctx) {
    AudioOutFlush(ctx->audio_out);
}

// Reached from the read step on the audio task (or the status thread's prefill).
void PlayerAudioEndOfStream(PlayerContext* ctx) {
    if (ctx->audio_pcm)
        PcmBufferSetEos(ctx->audio_pcm);
}

bool PlayerAudioPlayedAll(PlayerContext* ctx) {
    return AudioOutIsDrained(ctx->audio_out);
}

// The host's calls, under the context lock.
int PlayerAudioSetRate(PlayerContext* ctx, uint32_t percent) {
    return ctx->audio_out ? AudioOutSetRate(ctx->audio_out, percent) : 1;
}

int PlayerAudioConfigure(PlayerContext* ctx, const PlayerAudioConfig* config) {
    return AudioOutConfig(ctx->audio_out, config);
}

// Called under the context lock, which also guards the display's output pointer.
int PlayerVideoConfigure(PlayerContext* ctx, uint32_t display, const PlayerVideoConfig* config) {
    return VideoOutConfig(ctx->display[display].out, config);
}

void PlayerVideoSeekDone(PlayerContext* ctx) {
    for (PlayerDisplay& display : ctx->display) {
        if (display.out)
            VideoOutControl(display.out, 0);
    }
}
