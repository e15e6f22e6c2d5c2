// The engine's own parts for the status thread. The video pipeline and the timed-text
// decoder are not part of the engine yet: their set-ups fail with the code of the
// missing part, which drops that kind.
#include "engine/core/player_audio.h"
#include "engine/core/player_context.h"
#include "engine/core/player_read.h"
#include "engine/core/reader_host.h"

namespace {

SdkStatus SetUpVideo(PlayerContext*) {
    return kSdkErrUnsupportedVideoCodec;
}

SdkStatus SetUpText(PlayerContext*) {
    return kSdkErrUnsupportedTextCodec;
}

void StartTasks(PlayerContext* ctx) {
    PlayerStartAudioTask(ctx);
}

void FreeOutputs(PlayerContext* ctx) {
    PlayerAudioRelease(ctx);
    PlayerQueuesRelease(ctx);
}

}  // namespace

const PlayerParts kPlayerEngineParts = {
    ReaderOpen, PlayerPrefill, SetUpVideo, SetUpText, PlayerAudioSetup, StartTasks, FreeOutputs,
};

void PlayerSetParts(PlayerContext* ctx, const PlayerParts* parts) {
    if (ctx)
        ctx->parts = parts ? parts : &kPlayerEngineParts;
}
