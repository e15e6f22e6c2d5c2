// The engine's own parts for the status thread. Packet queues, decoders and outputs are
// not part of the engine yet, so preparing fails with the code of the missing part.
#include "engine/core/player_context.h"
#include "engine/core/reader_host.h"

namespace {

SdkStatus PrefillQueues(PlayerContext*) {
    return kSdkErrUnsupportedFunction;
}

SdkStatus SetUpVideo(PlayerContext*) {
    return kSdkErrUnsupportedVideoCodec;
}

SdkStatus SetUpText(PlayerContext*) {
    return kSdkErrUnsupportedTextCodec;
}

SdkStatus SetUpAudio(PlayerContext*) {
    return kSdkErrUnsupportedAudioCodec;
}

void StartTasks(PlayerContext*) {}

void FreeOutputs(PlayerContext*) {}

}  // namespace

const PlayerParts kPlayerEngineParts = {
    ReaderOpen, PrefillQueues, SetUpVideo, SetUpText, SetUpAudio, StartTasks, FreeOutputs,
};

void PlayerSetParts(PlayerContext* ctx, const PlayerParts* parts) {
    if (ctx)
        ctx->parts = parts ? parts : &kPlayerEngineParts;
}
