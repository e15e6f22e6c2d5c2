// Heard against shown: what a player under test made audible and visible, and when.
//
// Recordings for it are made here with FFmpeg: pictures that carry their frame number as
// a time code (bars of 16 pixels in the middle row, one bit each, 25 pictures a
// second) and a sound whose second k has the pitch 400 + 100 k Hz. The sound is either a
// steady tone that steps its pitch every second, or a beep of 0.3 s at the start of every
// second, whose onset tells to a sample when the sound of that second is heard (its pitch
// names the second within a cycle of kBeepCycle seconds).
//
// HeardLog taps the virtual sound device: the tick and pitch of every beep onset heard,
// and optionally every sample played (for the pitch heard at any tick). ShownTimes reads
// the virtual display's Y4M dump: the time code of every picture shown, in the order
// shown (the display's frame records give the tick of each).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rrtest {

inline constexpr uint32_t kProbeRate = 48000;
// The beeps' pitch comes round again after this many seconds (below the highest pitch
// the sound can carry); the log counts the rounds.
inline constexpr uint32_t kBeepCycle = 150;
inline constexpr uint32_t kProbeFrameMs = 40;

bool RunQuiet(const std::string& command);

// The lavfi source of the numbered pictures, `seconds` long.
std::string NumberedPictures(uint32_t seconds);
// The lavfi expression of the sound at time t: the stepping tone, or the beeps.
std::string ToneExpression();
std::string BeepExpression();

// Makes a recording of the numbered pictures and the stepping tone, in the container
// the name's extension says (.ts, .mp4, .avi), `sound_filter` (FFmpeg options,
// "-af ...") applied to the sound.
bool MakeNumberedRecording(const std::string& out, uint32_t seconds, const std::string& sound_filter);

struct HeardOnset {
    uint32_t tick;    // os::TickMs() when the onset's sample was played
    uint32_t second;  // the second of the sound the beep belongs to (from its pitch)
};

class HeardLog {
public:
    explicit HeardLog(bool keep_samples) : keep_samples_(keep_samples) {}
    // The virtual device's tap (user: the HeardLog).
    static void Tap(void* user, const int16_t* s, uint32_t frames, uint32_t channels, uint32_t rate);
    // The pitch heard around tick t (Hz from the zero crossings of a tenth of a second),
    // 0 for silence, -1 when the device played nothing there. Needs the samples kept.
    int PitchAt(uint32_t t);
    std::vector<HeardOnset> Onsets();

private:
    void Scan(int16_t sample, uint32_t tick);

    bool keep_samples_;
    std::mutex mutex_;
    std::vector<int16_t> left_;
    std::vector<std::pair<uint32_t, uint64_t>> passes_;  // tick of a pump pass, samples played by then
    std::vector<HeardOnset> onsets_;
    uint64_t played_ = 0;
    uint32_t quiet_ = 0;        // samples of silence before this one
    uint32_t measuring_ = 0;    // samples of the beep still to count crossings in
    uint32_t crossings_ = 0;
    int peak_ = 0;
    int16_t last_ = 0;
    uint32_t onset_tick_ = 0;
};

// The time code (ms) of every picture in a Y4M dump of the virtual display.
std::vector<uint32_t> ShownTimes(const std::string& y4m);

}  // namespace rrtest
