// The audio renderer is not part of the engine yet: with no audio output object, its
// calls have nothing to act on.
#include "engine/core/player_outputs.h"

#include "engine/core/player_context.h"
#include "engine/video/video_out.h"

void PlayerAudioPause(PlayerContext*) {}
void PlayerAudioResume(PlayerContext*) {}
void PlayerAudioFlush(PlayerContext*) {}
void PlayerAudioEndOfStream(PlayerContext*) {}

bool PlayerAudioPlayedAll(PlayerContext* ctx) {
    return ctx->audio_out == nullptr;
}

int PlayerAudioSetRate(PlayerContext*, uint32_t) {
    return 1;
}

int PlayerAudioConfigure(PlayerContext*, const PlayerAudioConfig*) {
    return 0;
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
