// Lip sync through small faults of the sound: recordings made here with FFmpeg whose
// pictures carry their frame number and whose sound beeps at the start of every second
// (the pitch names the second), played through the engine with the virtual sound device
// and the virtual display. For every beep heard, the tick its onset was played is set
// against the tick the picture of the same second was shown.
//
// Each row plays a recording with one fault:
// - a stretch of sound missing, shorter than a quarter second (its stamps kept);
// - one 188-byte packet of the sound lost every two seconds (a card or cable error);
// - a camera whose sound clock runs fast or slow: more samples per declared second than
//   the rate says (or fewer), every packet stamped by the camera's true clock. The
//   error is large (2 %) so that a short recording shows what an hour does at 0.1 %;
// - the sound device stalled for half a second (a busy machine, a sound server's
//   underrun), resuming where it stopped.
// Every beep must be heard within a frame or so of the time its picture is shown, the
// same all through the recording: the sound plays at its own stamps, and the pictures
// keep to the stamps of the sound being played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/sdk_os.h"
#include "engine/player/player.h"
#include "platform/audio/audio_stream.h"
#include "platform/audio/audio_virtual.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_time.h"
#include "tests/support/headless_player.h"
#include "tests/support/heard_and_shown.h"
#include "tests/support/test_data.h"

namespace {

enum class Fault { kNone, kHole, kHolePs, kLostPackets, kFastClock, kSlowClock, kStall };

struct Case {
    const char* name;
    Fault fault;
    uint32_t seconds;    // of the recording
    double clock_error;  // of the sound clock, in a row with a fast or slow one
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr uint32_t kHoleFrom = 4500, kHoleMs = 200;  // in the quiet part of a second
constexpr uint32_t kLossEveryMs = 2000;
constexpr uint32_t kStallAt = 3500, kStallMs = 500;
constexpr uint16_t kSoundPid = 0x101;  // FFmpeg's for the second stream

std::string Ffmpeg() {
    return "ffmpeg -nostdin -v error -y ";
}

std::string PictureOptions() {
    return " -c:v libx264 -profile:v baseline -g 25 -pix_fmt yuv420p ";
}

std::string BeepSource(uint32_t seconds, uint32_t rate) {
    return "-f lavfi -i \"aevalsrc='" + rrtest::BeepExpression() + "':s=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds) + "\"";
}

std::string Pictures(uint32_t seconds) {
    return "-f lavfi -i \"" + rrtest::NumberedPictures(seconds) + "\"";
}

// The transport stream with the first sound packet that starts no PES dropped once the
// sound's stamps have passed each further kLossEveryMs.
bool LosePackets(const std::string& in_path, const std::string& out_path) {
    std::ifstream in(in_path, std::ios::binary);
    std::vector<uint8_t> ts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out;
    out.reserve(ts.size());
    int64_t first = -1, next_loss = -1;
    bool armed = false;
    int lost = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = &ts[at];
        const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        const bool start = (p[1] & 0x40) != 0;
        if (pid == kSoundPid && start) {
            const uint32_t payload = (p[3] & 0x20) ? 5u + p[4] : 4u;
            const uint8_t* pes = p + payload;
            if (payload + 14 <= 188 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[7] & 0x80)) {
                const uint8_t* s = pes + 9;
                const int64_t pts = (int64_t{s[0] & 0x0E} << 29) | (int64_t{s[1]} << 22) | (int64_t{s[2] & 0xFE} << 14) |
                                    (int64_t{s[3]} << 7) | (s[4] >> 1);
                if (first < 0) {
                    first = pts;
                    next_loss = pts + kLossEveryMs * 90;
                }
                if (pts >= next_loss) {
                    armed = true;
                    next_loss += kLossEveryMs * 90;
                }
            }
        } else if (pid == kSoundPid && armed) {
            armed = false;
            lost++;
            continue;
        }
        out.insert(out.end(), p, p + 188);
    }
    std::ofstream o(out_path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return lost > 0 && o.good();
}

// The recording of the row, in dir; its path, or empty when it could not be made.
std::string MakeRecording(const Case& c, const std::string& dir) {
    const std::string ts = dir + "/sync.ts";
    const std::string sound = " -c:a aac -b:a 96k ";
    switch (c.fault) {
    case Fault::kNone:
    case Fault::kStall:
        return rrtest::RunQuiet(Ffmpeg() + Pictures(c.seconds) + " " + BeepSource(c.seconds, 48000) +
                                PictureOptions() + sound + "-f mpegts '" + ts + "'")
                   ? ts
                   : "";
    case Fault::kHole:
    case Fault::kHolePs: {
        const std::string hole = " -af \"aselect='not(between(t," + std::to_string(kHoleFrom / 1000.0) + "," +
                                 std::to_string((kHoleFrom + kHoleMs) / 1000.0) + "))'\" ";
        // A program stream carries MPEG-4 pictures (FFmpeg's program stream writer takes
        // no AAC: GStreamer's joins the two).
        const bool ps = c.fault == Fault::kHolePs;
        const std::string pictures = ps ? " -c:v mpeg4 -g 25 -q:v 3 -pix_fmt yuv420p " : PictureOptions();
        if (!rrtest::RunQuiet(Ffmpeg() + Pictures(c.seconds) + " " + BeepSource(c.seconds, 48000) + hole + pictures +
                              sound + "-f mpegts '" + ts + "'"))
            return "";
        if (!ps)
            return ts;
        const std::string mpg = dir + "/sync.mpg";
        return rrtest::RunQuiet("gst-launch-1.0 -q filesrc location='" + ts +
                                "' ! tsdemux name=d mpegpsmux name=m ! filesink location='" + mpg +
                                "' d. ! queue ! mpeg4videoparse ! m. d. ! queue ! aacparse ! m.")
                   ? mpg
                   : "";
    }
    case Fault::kLostPackets: {
        const std::string whole = dir + "/whole.ts";
        return rrtest::RunQuiet(Ffmpeg() + Pictures(c.seconds) + " " + BeepSource(c.seconds, 48000) +
                                PictureOptions() + sound + "-f mpegts '" + whole + "'") &&
                       LosePackets(whole, ts)
                   ? ts
                   : "";
    }
    case Fault::kFastClock:
    case Fault::kSlowClock: {
        // The camera samples at its own rate and declares 48 kHz; its sound's stamps
        // follow the true clock (the stamps of the declared rate scaled back).
        const double factor = c.fault == Fault::kFastClock ? 1 + c.clock_error : 1 - c.clock_error;
        const auto rate = static_cast<uint32_t>(48000 * factor + 0.5);
        const std::string aac = dir + "/sound.aac";
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.9f", 1 / factor);
        return rrtest::RunQuiet(Ffmpeg() + BeepSource(c.seconds, rate) + " -af asetrate=48000" + sound + "-f adts '" +
                                aac + "'") &&
                       rrtest::RunQuiet(Ffmpeg() + Pictures(c.seconds) + " -itsscale " + scale + " -i '" + aac +
                                        "' -map 0:v -map 1:a" + PictureOptions() + "-c:a copy -f mpegts '" + ts +
                                        "'")
                   ? ts
                   : "";
    }
    }
    return "";
}

class SoundSync : public testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        audio::SetVirtualFaults({});
        audio::SetVirtualTap(nullptr, nullptr);
        audio::ForceBackend(nullptr);
    }
};

TEST_P(SoundSync, EveryBeepHeardWithItsPicture) {
    const Case& c = GetParam();
    if (!rrtest::RunQuiet("ffmpeg -version"))
        GTEST_SKIP() << "ffmpeg is not installed";
    if (c.fault == Fault::kHolePs && !rrtest::RunQuiet("gst-inspect-1.0 mpegpsmux"))
        GTEST_SKIP() << "GStreamer's program stream writer (mpegpsmux) is not installed";
    const std::string dir = rrtest::TempDir();
    const std::string file = MakeRecording(c, dir);
    ASSERT_FALSE(file.empty()) << "the recording could not be made";

    audio::ForceBackend("virtual");
    rrtest::HeardLog heard(false);
    audio::SetVirtualTap(rrtest::HeardLog::Tap, &heard);
    PlayerContext* ctx = PlayerExCreate(nullptr);
    ASSERT_NE(ctx, nullptr);
    DisplayWindow* window = VirtualWindowCreate(0, 0, 320, 240);
    const std::string y4m = dir + "/shown.y4m";
    ASSERT_TRUE(VirtualWindowWriteY4m(window, y4m.c_str()));
    rrtest::ConfigureHeadlessOutputs(ctx, window);
    const std::u16string path(file.begin(), file.end());
    PlayerOpenParams params{};
    params.path = path.c_str();
    ASSERT_EQ(PlayerExOpen(ctx, &params), 1);

    bool stalled = c.fault != Fault::kStall;
    const uint32_t give_up = os::TickMs() + 60000 + c.seconds * 2000;
    for (;;) {
        ThreadSleep(10);
        PlayerStatus status{};
        PlayerExGetStatus(ctx, &status);
        if (!stalled && status.state == kStatePlaying && status.position_ms >= kStallAt) {
            audio::SetVirtualFaults({false, true});
            ThreadSleep(kStallMs);
            audio::SetVirtualFaults({});
            stalled = true;
        }
        if (status.state == kStateIdle || status.state == kStateStopped || os::TickMs() > give_up)
            break;
    }
    PlayerExClose(ctx);
    PlayerExDestroy(ctx);
    const std::vector<VirtualFrameRecord> records = VirtualWindowFrames(window);
    VirtualWindowWriteY4m(window, nullptr);
    VirtualWindowDestroy(window);
    audio::SetVirtualTap(nullptr, nullptr);

    const std::vector<uint32_t> shown = rrtest::ShownTimes(y4m);
    ASSERT_EQ(shown.size(), records.size());
    const std::vector<rrtest::HeardOnset> onsets = heard.Onsets();
    // Each second's beep against its picture: positive when the beep is heard before
    // the picture is shown (the sound leads).
    std::string leads;
    std::vector<int32_t> offsets;
    for (const rrtest::HeardOnset& onset : onsets) {
        const uint32_t due = onset.second * 1000;
        size_t i = 0;
        while (i < shown.size() && shown[i] < due)
            i++;
        if (onset.second == 0 || i == shown.size() || shown[i] > due + 200)
            continue;
        // A picture passed over (the display caught up) counts from where it was due.
        const auto lead = static_cast<int32_t>(records[i].tick - (shown[i] - due) - onset.tick);
        offsets.push_back(lead);
        leads += " " + std::to_string(onset.second) + ":" + std::to_string(lead);
    }
    std::printf("%s: sound before picture (second:ms)%s\n", c.name, leads.c_str());
    ASSERT_GE(offsets.size(), c.seconds - 3) << "beeps heard with their pictures:" << leads;
    // The same all through, within a picture's time and a little; and near the engine's
    // usual offset (a picture is shown up to 40 ms before its time, and its sound comes
    // a decoder frame or so after it).
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    EXPECT_LE(*high - *low, 50) << leads;
    EXPECT_GE(*low, -110) << leads;
    EXPECT_LE(*high, 40) << leads;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SoundSync,
    testing::Values(Case{"Steady", Fault::kNone, 8, 0}, Case{"HoleInTs", Fault::kHole, 9, 0},
                    Case{"HoleInPs", Fault::kHolePs, 9, 0}, Case{"LostPackets", Fault::kLostPackets, 9, 0},
                    Case{"FastSoundClock", Fault::kFastClock, 12, 0.02},
                    Case{"SlowSoundClock", Fault::kSlowClock, 12, 0.02},
                    Case{"StalledDevice", Fault::kStall, 8, 0}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
