// The speaker mute and the waveOut volume behind the main window's speaker switches and
// volume sliders. Both act on the process's own audio output (the output mixer of
// platform/audio), never on the desktop's mixer.
//
// Volume: percent 0 to 100 in the viewer; 0 to 65,535 per channel on the output, the
// same level in both halves of the volume word.
//
// Mute: CRkSpeakerMute opens the output's mixer with a notice to the main window: each
// change of the mute switch, by the viewer or anyone else in the process, posts
// MM_MIXM_CONTROL_CHANGE to that window (wParam the mixer handle, lParam the control id).
// Every operation reports failure by its result only (1 done, 0 not).
//
// Threads: the UI thread, except that notices are posted from whichever thread changed
// the mute.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

namespace audio {
struct Mixer;
}
namespace ui {
class Window;
}

constexpr uint32_t MM_MIXM_CONTROL_CHANGE = 0x3D1;

// Sets waveOut device 0's volume: percent x 65,535 / 100 into both 16-bit halves.
void SetWaveOutVolume(int32_t percent);
// waveOut device 0's left level / 655, in percent; 0 when it cannot be read.
int32_t GetWaveOutVolume();

class CRkSpeakerMute {
public:
    CRkSpeakerMute() = default;
    CRkSpeakerMute(const CRkSpeakerMute&) = delete;
    CRkSpeakerMute& operator=(const CRkSpeakerMute&) = delete;
    ~CRkSpeakerMute() { MuteClose(); }

    // Opens the mixer with notices to `notify`; 1 also when there is no mixer (muting
    // then does nothing), 0 when it cannot be opened.
    int MuteInit(ui::Window* notify);
    // Finds the speaker line's MUTE control; 0 without an open mixer.
    int MuteFindControl();
    // Reads the mute state into *muted (1 muted); 0 when it cannot be read.
    int MuteGet(uint32_t* muted);
    int MuteSet(uint32_t muted);
    // Closes the mixer; 1 also when none was open.
    int MuteClose();

    // Whether a MM_MIXM_CONTROL_CHANGE notice names this mixer's MUTE control.
    bool IsMuteNotice(ui::WParam mixer, ui::LParam control_id) const;

private:
    uint32_t mixer_count_ = 0;
    audio::Mixer* mixer_ = nullptr;
    uint32_t control_id_ = 0;
};
