// The outputs of a player under test: its pictures go to a headless display window
// through the OEM port, its sound to the DirectSound-style device at full volume.
#pragma once

#include <string>

struct DisplayWindow;
struct PlayerContext;

namespace rrtest {

// Applies both output configurations to ctx; window is the display window to draw in.
void ConfigureHeadlessOutputs(PlayerContext* ctx, void* window);

// A player (ctx null when it could not be made) with those outputs, drawing in a 320x240
// virtual window of its own. Destroying it destroys the player (closing it first when
// it is open) and then the window.
class HeadlessPlayer {
public:
    HeadlessPlayer();
    ~HeadlessPlayer();
    HeadlessPlayer(const HeadlessPlayer&) = delete;
    HeadlessPlayer& operator=(const HeadlessPlayer&) = delete;

    // Opens the URL (or file path) as a host does; PlayerExOpen's answer.
    int Open(const std::string& url);

    PlayerContext* const ctx;
    DisplayWindow* const window;

private:
    std::u16string path_;  // kept while the player may read it
};

}  // namespace rrtest
