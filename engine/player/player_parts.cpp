// The engine's own parts for the status thread. The timed-text decoder is not part of
// the engine yet: its set-up fails with the code of the missing part, which drops text.
#include "engine/player/player_audio.h"
#include "engine/player/player_context.h"
#include "engine/player/player_read.h"
#include "engine/player/player_video.h"
#include "engine/player/reader_host.h"

namespace {

SdkStatus SetUpText(PlayerContext*) {
    return kSdkErrUnsupportedTextCodec;
}

void StartTasks(PlayerContext* ctx) {
    PlayerStartVideoTask(ctx);
    PlayerStartAudioTask(ctx);
}

void FreeOutputs(PlayerContext* ctx) {
    PlayerAudioRelease(ctx);
    VideoPipelineRelease(ctx);
    PlayerQueuesRelease(ctx);
}

}  // namespace

const PlayerParts kPlayerEngineParts = {
    ReaderOpen, PlayerPrefill, VideoPipelineSetup, SetUpText, PlayerAudioSetup, StartTasks, FreeOutputs,
};

void PlayerSetParts(PlayerContext* ctx, const PlayerParts* parts) {
    if (ctx)
        ctx->parts = parts ? parts : &kPlayerEngineParts;
}
