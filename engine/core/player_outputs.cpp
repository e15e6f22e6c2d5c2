// The audio renderer and the video outputs are not part of the engine yet: with no
// output objects, these calls have nothing to act on.
#include "engine/core/player_outputs.h"

#include "engine/core/player_context.h"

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

int PlayerVideoConfigure(PlayerContext*, uint32_t, const PlayerVideoConfig*) {
    return 0;
}

void PlayerVideoSeekDone(PlayerContext*) {}
