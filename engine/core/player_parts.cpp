// The engine's own parts for the status thread. The audio path and the timed-text
// decoder are not part of the engine yet: their set-ups fail with the code of the
// missing part, which drops that kind.
#include "engine/core/player_context.h"
#include "engine/core/player_read.h"
#include "engine/core/player_video.h"
#include "engine/core/reader_host.h"

namespace {

SdkStatus SetUpText(PlayerContext*) {
    return kSdkErrUnsupportedTextCodec;
}

SdkStatus SetUpAudio(PlayerContext*) {
    return kSdkErrUnsupportedAudioCodec;
}

void StartTasks(PlayerContext* ctx) {
    PlayerStartVideoTask(ctx);
}

void FreeOutputs(PlayerContext* ctx) {
    VideoPipelineRelease(ctx);
    PlayerQueuesRelease(ctx);
}

}  // namespace

const PlayerParts kPlayerEngineParts = {
    ReaderOpen, PlayerPrefill, VideoPipelineSetup, SetUpText, SetUpAudio, StartTasks, FreeOutputs,
};

void PlayerSetParts(PlayerContext* ctx, const PlayerParts* parts) {
    if (ctx)
        ctx->parts = parts ? parts : &kPlayerEngineParts;
}
