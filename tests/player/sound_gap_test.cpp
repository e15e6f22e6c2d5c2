// Pictures and sound at their own times while the sound is missing: recordings made
// here with FFmpeg whose pictures carry their frame number as a time code (ten bars,
// one bit each) and whose sound is a tone that steps its pitch every second, played
// through the engine with the virtual sound device and the virtual display.
//
// - gap.ts: 12 s of pictures; the sound is missing from 4 to 7 s.
// - late.ts: 6 s of pictures; the sound begins 3 s in.
// The same recordings as MP4 (the late sound behind an empty edit, as FFmpeg writes it)
// and AVI (the missing sound as empty chunks).
//
// A tap on the sound device records what is heard and when; the display records when
// each picture is shown, and its Y4M dump what it shows. At every tenth of a second of
// the run: the sound heard is the pitch of the second the shown picture belongs to, or
// silence in a stretch without sound; the pictures advance with the time that passes
// once the clock runs (no burst, no hold); and the engine's position, which the viewer's
// time bar and time display read, is the shown picture's within 0.2 s. A busy machine may
// leave the sound device dry (the device names such stretches): the playback then falls
// behind by that much, which the pace check allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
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
#include "tests/support/script_peer.h"
#include "tests/support/test_data.h"

namespace {

constexpr uint32_t kFrameMs = rrtest::kProbeFrameMs;  // 25 pictures a second
constexpr uint32_t kGapFrom = 4000, kGapTo = 7000;
constexpr uint32_t kLateSound = 3000;

struct Case {
    const char* name;
    bool late;             // late.ts, else gap.ts
    uint32_t start_ms;
    uint32_t seek_at;      // position at which to seek (0: no seek)
    uint32_t seek_to;
    uint32_t stop_ms;      // the run ends once the position is here
    bool http;
    const char* container = "ts";  // the recording's file name extension
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Where the sound of media time `ms` lies: in a stretch without sound (0), or the pitch
// of its second; -1 within a quarter second of a change, where either may be heard.
int ExpectedPitch(const Case& c, uint32_t ms) {
    constexpr uint32_t kEdge = 250;
    const auto near = [&](uint32_t edge) { return ms + kEdge > edge && ms < edge + kEdge; };
    if (near((ms + kEdge) / 1000 * 1000))
        return -1;
    if (c.late ? ms < kLateSound : ms >= kGapFrom && ms < kGapTo)
        return 0;
    if (c.late ? near(kLateSound) : near(kGapFrom) || near(kGapTo))
        return -1;
    return 400 + 100 * static_cast<int>(ms / 1000);
}

class SoundGap : public testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        audio::SetVirtualTap(nullptr, nullptr);
        audio::ForceBackend(nullptr);
    }
};

TEST_P(SoundGap, PicturesAndSoundKeepTheirTimes) {
    const Case& c = GetParam();
    const std::string dir = rrtest::TempDir();
    const std::string file = std::string(c.late ? "late." : "gap.") + c.container;
    ASSERT_TRUE(c.late ? rrtest::MakeNumberedRecording(dir + "/" + file, 6, "-af atrim=start=3")
                       : rrtest::MakeNumberedRecording(dir + "/" + file, 12, "-af \"aselect='not(between(t,4,7))'\""));
    std::unique_ptr<rrtest::ScriptPeer> server;
    std::string source = dir + "/" + file;
    if (c.http) {
        server = std::make_unique<rrtest::ScriptPeer>("http_test_server.py", std::vector<std::string>{dir});
        ASSERT_TRUE(server->started());
        source = server->Url("http", "pace128k/" + file);
    }

    audio::ForceBackend("virtual");
    rrtest::HeardLog heard(true);
    audio::SetVirtualTap(rrtest::HeardLog::Tap, &heard);
    const uint64_t device_gaps = audio::VirtualGapFrames();
    PlayerContext* ctx = PlayerExCreate(nullptr);
    ASSERT_NE(ctx, nullptr);
    DisplayWindow* window = VirtualWindowCreate(0, 0, 320, 240);
    const std::string y4m = dir + "/shown.y4m";
    ASSERT_TRUE(VirtualWindowWriteY4m(window, y4m.c_str()));
    rrtest::ConfigureHeadlessOutputs(ctx, window);
    const std::u16string path(source.begin(), source.end());
    PlayerOpenParams params{};
    params.path = path.c_str();
    params.start_ms = c.start_ms;
    ASSERT_EQ(PlayerExOpen(ctx, &params), 1);

    // The engine's position through the run, as the viewer reads it.
    std::vector<std::pair<uint32_t, uint32_t>> positions;
    bool sought = c.seek_at == 0;
    uint32_t seek_tick = 0;
    const uint32_t give_up = os::TickMs() + 60000;
    for (;;) {
        ThreadSleep(10);
        PlayerStatus status{};
        PlayerExGetStatus(ctx, &status);
        if (status.state == kStatePlaying)
            positions.emplace_back(os::TickMs(), status.position_ms);
        if (!sought && status.state == kStatePlaying && status.position_ms >= c.seek_at) {
            sought = PlayerExSeek(ctx, c.seek_to, 0) != 0;
            seek_tick = os::TickMs();
        }
        if ((sought && status.state == kStatePlaying && status.position_ms >= c.stop_ms) ||
            status.state == kStateIdle || os::TickMs() > give_up)
            break;
    }
    PlayerExClose(ctx);
    PlayerExDestroy(ctx);
    const std::vector<VirtualFrameRecord> records = VirtualWindowFrames(window);
    VirtualWindowWriteY4m(window, nullptr);
    VirtualWindowDestroy(window);
    audio::SetVirtualTap(nullptr, nullptr);
    const uint32_t device_gap_ms =
        static_cast<uint32_t>((audio::VirtualGapFrames() - device_gaps) * 1000 / rrtest::kProbeRate);

    const std::vector<uint32_t> shown = rrtest::ShownTimes(y4m);
    ASSERT_EQ(shown.size(), records.size());
    // The run is checked from the first picture of the place played to (the start or the
    // seek target) on.
    const uint32_t target = c.seek_at ? c.seek_to : c.start_ms;
    size_t first = 0;
    while (first < shown.size() && (records[first].tick < seek_tick || shown[first] + kFrameMs <= target ||
                                    shown[first] >= target + 1000))
        first++;
    ASSERT_LT(first, shown.size());
    EXPECT_LT(shown[first], target + 500) << "the first picture shown";
    ASSERT_FALSE(positions.empty());
    const uint32_t from = records[first].tick, to = positions.back().first;
    const auto shown_at = [&](uint32_t t) {
        size_t i = first;
        while (i + 1 < records.size() && records[i + 1].tick <= t)
            i++;
        return shown[i];
    };
    const auto position_at = [&](uint32_t t) {
        auto p = std::lower_bound(positions.begin(), positions.end(), std::make_pair(t, uint32_t{0}));
        return p == positions.end() ? positions.back().second : p->second;
    };
    ASSERT_GT(to, from + 2000) << "played too little";
    // When the clock began to run from the place played to, and where it was then.
    std::pair<uint32_t, uint32_t> moved{from, shown[first]};
    for (const auto& [tick, position] : positions) {
        if (tick >= from && position > std::max(target, shown[first]) + kFrameMs) {
            moved = {tick, position};
            break;
        }
    }
    if (c.late && c.start_ms == 0) {
        std::printf("play position 1.0 / 2.0 / 2.5 s: picture %u / %u / %u ms\n", shown_at(from + 1000),
                    shown_at(from + 2000), shown_at(from + 2500));
    }
    int wrong_sound = 0, off_pace = 0, off_position = 0, checked = 0;
    for (uint32_t t = from + 200; t + 300 < to; t += 100) {
        const uint32_t picture = shown_at(t);
        const int expected = ExpectedPitch(c, picture);
        const int pitch = heard.PitchAt(t);
        checked++;
        // A pitch within 40 Hz is its second's (the stretches are 100 Hz apart).
        if (expected >= 0 && pitch >= 0 && (expected == 0 ? pitch != 0 : std::abs(pitch - expected) > 40)) {
            if (wrong_sound++ < 5)
                ADD_FAILURE() << "at " << t - from << " ms: picture " << picture << " ms, heard " << pitch
                              << " Hz, expected " << expected << " Hz";
        }
        // The pictures keep pace with the time passed since the clock began to run (it
        // waits for the first sound, which a busy machine may be slow to play), behind it
        // by no more than the device ran dry.
        const int32_t ahead = t < moved.first ? 0
                                              : static_cast<int32_t>(picture - moved.second) -
                                                    static_cast<int32_t>(t - moved.first);
        if (ahead > 300 || ahead < -300 - static_cast<int32_t>(device_gap_ms)) {
            if (off_pace++ < 5)
                ADD_FAILURE() << "at " << t - from << " ms: picture " << picture << " ms, "
                              << (ahead > 0 ? "ahead of" : "behind") << " the time passed by " << std::abs(ahead)
                              << " ms";
        }
        // The picture shown keeps to the clock, on a busy machine too.
        const int32_t position = static_cast<int32_t>(position_at(t)) - static_cast<int32_t>(picture);
        if (std::abs(position) > 200) {
            if (off_position++ < 5)
                ADD_FAILURE() << "at " << t - from << " ms: position " << position_at(t) << " ms, picture "
                              << picture << " ms";
        }
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(wrong_sound, 0);
    EXPECT_EQ(off_pace, 0) << "device dry for " << device_gap_ms << " ms";
    EXPECT_EQ(off_position, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SoundGap,
    testing::Values(Case{"GapFromTheStart", false, 0, 0, 0, 9000, false},
                    Case{"GapStartBeforeIt", false, 2500, 0, 0, 9000, false},
                    Case{"GapStartInIt", false, 5000, 0, 0, 9000, false},
                    Case{"GapSeekIntoIt", false, 0, 1000, 5000, 9000, false},
                    Case{"GapSeekBackBeforeIt", false, 8000, 8500, 3000, 9000, false},
                    Case{"GapStartInItOverHttp", false, 5000, 0, 0, 9000, true},
                    Case{"LateSoundFromTheStart", true, 0, 0, 0, 5000, false},
                    Case{"LateSoundStartBeforeIt", true, 1000, 0, 0, 5000, false},
                    Case{"Mp4LateSoundFromTheStart", true, 0, 0, 0, 5000, false, "mp4"},
                    Case{"Mp4LateSoundStartBeforeIt", true, 1000, 0, 0, 5000, false, "mp4"},
                    Case{"Mp4LateSoundStartBeforeItOverHttp", true, 1000, 0, 0, 5000, true, "mp4"},
                    Case{"AviGapStartInIt", false, 6000, 0, 0, 9000, false, "avi"},
                    Case{"AviGapSeekIntoIt", false, 0, 1000, 6000, 9000, false, "avi"},
                    Case{"AviLateSoundStartBeforeIt", true, 2000, 0, 0, 5000, false, "avi"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
