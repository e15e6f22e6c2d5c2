#include "tests/support/headless_player.h"

#include "engine/player/player.h"
#include "platform/display/virtual_display.h"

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

HeadlessPlayer::HeadlessPlayer() : ctx(PlayerExCreate(nullptr)), window(VirtualWindowCreate(0, 0, 320, 240)) {
    if (ctx)
        ConfigureHeadlessOutputs(ctx, window);
}

HeadlessPlayer::~HeadlessPlayer() {
    PlayerExDestroy(ctx);
    VirtualWindowDestroy(window);
}

int HeadlessPlayer::Open(const std::string& url) {
    path_.assign(url.begin(), url.end());
    PlayerOpenParams params{};
    params.path = path_.c_str();
    return PlayerExOpen(ctx, &params);
}

}  // namespace rrtest
