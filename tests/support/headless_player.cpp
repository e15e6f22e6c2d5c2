#include "tests/support/headless_player.h"

#include "engine/player/player.h"

namespace rrtest {

void ConfigureHeadlessOutputs(PlayerContext* ctx, void* window) {
    PlayerVideoConfig video{};
    video.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
    video.device = kVideoDeviceOem;
    video.window = window;
    video.aspect_mode = 1;
    PlayerExSetVideoConfig(ctx, 0, &video);
    PlayerAudioConfig audio{};
    audio.flags = kAudioCfgDevice | kAudioCfgVolume;
    audio.device = kAudioDeviceDirectSound;
    audio.volume = 0xFFFF;
    PlayerExSetAudioConfig(ctx, &audio);
}

}  // namespace rrtest
