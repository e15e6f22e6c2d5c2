// The outputs of a player under test: its pictures go to a headless display window
// through the OEM port, its sound to the DirectSound-style device at full volume.
#pragma once

struct PlayerContext;

namespace rrtest {

// Applies both output configurations to ctx; window is the display window to draw in.
void ConfigureHeadlessOutputs(PlayerContext* ctx, void* window);

}  // namespace rrtest
