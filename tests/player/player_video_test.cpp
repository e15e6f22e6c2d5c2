// The video path end to end: fake reader, the real queues, decoder wrapper, pipeline,
// video task, video output and OEM port, presenting to the virtual display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/video/oem_port.h"
#include "engine/pixel/yuv_convert.h"
#include "engine/player/player_context.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_file.h"
#include "platform/os/os_time.h"
#include "tests/support/jpeg_file.h"
#include "tests/support/pes_restamp.h"
#include "tests/support/test_data.h"
#include "tests/support/video_fixtures.h"

namespace {

using rrtest::DecodeJpeg;
using vtest::FakeVideoSource;

template <typename Pred>
bool WaitFor(Pred pred, int ms = 8000) {
    for (int waited = 0; waited < ms; waited += 2) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

struct Events {
    std::mutex mutex;
    int opened = 0;
    int stopped = 0;
};

void OnOpened(void* user) {
    auto* e = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->opened++;
}

void OnStopped(void* user) {
    auto* e = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->stopped++;
}

class PlayerVideoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerCallbacks callbacks{OnOpened, OnStopped, nullptr, nullptr, &events_};
        ctx_ = PlayerExCreate(&callbacks);
        ASSERT_NE(ctx_, nullptr);
        for (int i = 0; i < 2; i++)
            windows_[i] = VirtualWindowCreate(100, 50, 320, 240);
    }
    void TearDown() override {
        PlayerExDestroy(ctx_);
        for (DisplayWindow* w : windows_)
            VirtualWindowDestroy(w);
    }
    void Configure(uint32_t display) {
        PlayerVideoConfig config{};
        config.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
        config.device = kVideoDeviceOem;
        config.window = windows_[display];
        config.aspect_mode = 1;
        PlayerExSetVideoConfig(ctx_, display, &config);
    }
    bool Open(uint32_t pause_at_end = 0, uint32_t picture_reset = 0, uint32_t rewind = 0) {
        PlayerSetParts(ctx_, vtest::FakeVideoParts(&source_));
        Configure(0);
        Configure(1);
        PlayerOpenParams params{};
        params.path = u"fake.tvid";
        params.pause_at_end = pause_at_end;
        params.picture_reset = picture_reset;
        params.rewind_and_pause_at_end = rewind;
        return PlayerExOpen(ctx_, &params) == 1;
    }
    uint32_t State() { return ctx_->state.load(); }
    int Stopped() {
        std::lock_guard<std::mutex> lock(events_.mutex);
        return events_.stopped;
    }
    std::vector<uint32_t> ShownIndexes(uint32_t display = 0) {
        std::vector<uint32_t> shown;
        for (const VirtualFrameRecord& f : VirtualWindowFrames(windows_[display]))
            if (shown.empty() || shown.back() != vtest::TagIndex(f.tag[0]))
                shown.push_back(vtest::TagIndex(f.tag[0]));
        return shown;
    }

    vtest::TvidPluginScope plugin_;
    FakeVideoSource source_;
    Events events_;
    PlayerContext* ctx_ = nullptr;
    DisplayWindow* windows_[2] = {};
};

TEST_F(PlayerVideoEndToEnd, FramesReachTheDisplayInOrderAtTheClocksPace) {
    source_.frame_count = 20;
    ASSERT_TRUE(Open());
    // While it plays, find when the free-running clock started: position = tick - start,
    // so the tick read just before a position gives a lower bound of the start.
    int64_t clock_start = INT64_MIN;
    ASSERT_TRUE(WaitFor([&] {
        const uint32_t before = os::TickMs();
        PlayerStatus status{};
        PlayerExGetStatus(ctx_, &status);
        if (status.state == kStatePlaying && status.position_ms > 0 && status.position_ms < 800)
            clock_start = std::max<int64_t>(clock_start, static_cast<int64_t>(before) - status.position_ms);
        return Stopped() == 1 && State() == kStateIdle;
    }));
    ASSERT_NE(clock_start, INT64_MIN);
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(windows_[0]);
    const std::vector<uint32_t> shown = ShownIndexes();
    ASSERT_EQ(shown.size(), 20u);
    for (uint32_t i = 0; i < shown.size(); i++)
        EXPECT_EQ(shown[i], i);
    // No picture appears while the clock is more than 40 ms before its time.
    uint32_t last_index = 0;
    for (const VirtualFrameRecord& f : frames) {
        const uint32_t index = vtest::TagIndex(f.tag[0]);
        EXPECT_GE(index, last_index);
        last_index = index;
        EXPECT_GE(static_cast<int64_t>(f.tick) + 2, clock_start + static_cast<int64_t>(index) * 40 - 40) << index;
    }
    // The picture is laid out in the window (aspect 4:3 fills 320 x 240) at the
    // window's screen position, from the picture rounded down to multiples of 8.
    EXPECT_EQ(frames.back().format, FourccFromText("I420"));
    EXPECT_EQ(frames.back().dest.left, 100);
    EXPECT_EQ(frames.back().dest.top, 50);
    EXPECT_EQ(frames.back().dest.right, 420);
    EXPECT_EQ(frames.back().dest.bottom, 290);
    EXPECT_EQ(frames.back().src.right, 64);
    EXPECT_EQ(frames.back().src.bottom, 48);
}

TEST_F(PlayerVideoEndToEnd, DoubleSpeedShowsThePicturesTwiceAsFast) {
    source_.frame_count = 20;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return PlayerExSetSpeed(ctx_, 200) == 1 && State() == kStatePlaying; }));
    ASSERT_TRUE(WaitFor([&] { return Stopped() == 1 && State() == kStateIdle; }));
    ASSERT_EQ(ShownIndexes().size(), 20u);
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(windows_[0]);
    // 19 frame periods of 40 ms at twice the speed take about 380 ms, far from 760.
    EXPECT_LT(frames.back().tick - frames.front().tick, 650u);
}

TEST_F(PlayerVideoEndToEnd, SeekShowsNoPictureBeforeTheTarget) {
    source_.frame_count = 60;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePlaying && !ShownIndexes().empty(); }));
    ASSERT_LT(ShownIndexes().back(), 30u);
    ASSERT_TRUE(WaitFor([&] { return PlayerExSeek(ctx_, 1800, 0) == 1; }));
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint32_t> shown = ShownIndexes();
        return shown.back() >= 47 && shown.back() < 60;
    }));
    // The reader went back to the key frame at 1,600 ms; pictures 40 to 44 are decoded
    // but only 45 (1,800 ms) onwards is shown.
    std::vector<uint32_t> after_seek;
    for (uint32_t index : ShownIndexes())
        if (index >= 30)
            after_seek.push_back(index);
    ASSERT_GE(after_seek.size(), 3u);
    EXPECT_EQ(after_seek[0], 45u);
    EXPECT_EQ(after_seek[1], 46u);
    EXPECT_EQ(after_seek[2], 47u);
}

TEST_F(PlayerVideoEndToEnd, PauseKeepsThePictureAndStopsTheClock) {
    source_.frame_count = 60;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return ShownIndexes().size() >= 5; }));
    ASSERT_EQ(PlayerExPause(ctx_), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PlayerStatus before{};
    PlayerExGetStatus(ctx_, &before);
    const uint32_t paused_at = ShownIndexes().back();
    VirtualWindowClearFrames(windows_[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PlayerStatus after{};
    PlayerExGetStatus(ctx_, &after);
    EXPECT_EQ(after.position_ms, before.position_ms);
    // The paused picture was drawn once and stays in the window: no redraws.
    EXPECT_EQ(VirtualWindowFrameCount(windows_[0]), 0u);
    // Moved, the window gets the same picture again, once.
    VirtualWindowSetRect(windows_[0], 120, 60, 320, 240);
    ASSERT_TRUE(WaitFor([&] { return VirtualWindowFrameCount(windows_[0]) >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(VirtualWindowFrameCount(windows_[0]), 1u);
    EXPECT_EQ(ShownIndexes(), std::vector<uint32_t>{paused_at});

    ASSERT_EQ(PlayerExPlay(ctx_), 1);
    ASSERT_TRUE(WaitFor([&] { return ShownIndexes().size() >= 3; }));
    const std::vector<uint32_t> shown = ShownIndexes();
    EXPECT_EQ(shown[0], paused_at);
    EXPECT_EQ(shown[1], paused_at + 1);
}

TEST_F(PlayerVideoEndToEnd, PauseAtEndHoldsTheLastPicture) {
    source_.frame_count = 8;
    ASSERT_TRUE(Open(1));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    EXPECT_EQ(ShownIndexes().back(), 7u);
    EXPECT_EQ(Stopped(), 0);
}

TEST_F(PlayerVideoEndToEnd, RewindAtEndPausesOnTheFirstPicture) {
    source_.frame_count = 8;
    ASSERT_TRUE(Open(0, 0, 1));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused && source_.seeks.load() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return ShownIndexes().back() == 0; }));
    const std::vector<uint32_t> shown = ShownIndexes();
    ASSERT_GE(shown.size(), 9u);
    EXPECT_EQ(shown[7], 7u);
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.position_ms, 0u);
}

TEST_F(PlayerVideoEndToEnd, SnapshotOfThePausedPictureMatchesTheDisplay) {
    source_.frame_count = 60;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return ShownIndexes().size() >= 4; }));
    ASSERT_EQ(PlayerExPause(ctx_), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    const std::string path = rrtest::TempDir() + "/paused.jpg";
    ASSERT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0), 1);

    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(VirtualWindowLastPicture(windows_[0], &shown, &w, &h));
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 3);
    YuvToRgb24Rows(expected.data(), w, h, w * 3, shown.data(), shown.data() + w * h, shown.data() + w * h * 5 / 4,
                   w);
    std::vector<uint8_t> rgb;
    uint32_t jw = 0, jh = 0;
    int components = 0;
    ASSERT_TRUE(DecodeJpeg(path, &rgb, &jw, &jh, &components));
    ASSERT_EQ(jw, w);
    ASSERT_EQ(jh, h);
    ASSERT_EQ(components, 3);
    double error = 0;
    for (size_t p = 0; p < static_cast<size_t>(w) * h; p++)
        for (int c = 0; c < 3; c++) {
            // The JPEG holds R, G, B; the snapshot buffer B, G, R.
            const double d = double(rgb[3 * p + c]) - double(expected[3 * p + 2 - c]);
            error += d * d;
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (error / (3.0 * w * h)));
    EXPECT_GT(psnr, 40.0);
    RecordProperty("psnr_db", std::to_string(psnr));
}

TEST_F(PlayerVideoEndToEnd, ARecordingWithPaddingRowsIsShownAndSavedAtItsSizeInTheColoursShown) {
    // 100 % colour bars, 320 x 180 coded as 320 x 192, every picture alike; the
    // reference is FFmpeg's RGB of that picture at the middle of each bar.
    Configure(0);
    const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath("mp4/rec_bars.mp4"));
    PlayerOpenParams params{};
    params.path = path.c_str();
    params.pause_at_end = 1;
    ASSERT_EQ(PlayerExOpen(ctx_, &params), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(windows_[0]);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().width, 320u);
    EXPECT_EQ(frames.back().height, 180u);
    const std::string shot = rrtest::TempDir() + "/bars.jpg";
    ASSERT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(shot).c_str(), 0), 1);
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    int components = 0;
    ASSERT_TRUE(DecodeJpeg(shot, &rgb, &w, &h, &components));
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 180u);
    ASSERT_EQ(components, 3);
    std::ifstream reference(rrtest::DataPath("mp4/rec_bars.rgb.txt"));
    std::string line;
    int bars = 0;
    while (std::getline(reference, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        uint32_t x = 0, y = 0;
        int expected[3] = {};
        fields >> x >> y >> expected[0] >> expected[1] >> expected[2];
        const uint8_t* px = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(px[c], expected[c], 3) << "bar at " << x << ", channel " << c;
        bars++;
    }
    EXPECT_EQ(bars, 8);
}

TEST_F(PlayerVideoEndToEnd, Mpeg4RecordingShowsEveryPictureIncludingTheHeldBackLast) {
    // Ten MPEG-4 Part 2 pictures of 80 x 48 in MP4: the decoder gives each picture one
    // sample late, so the last one comes only from the drain at the end of the track.
    Configure(0);
    const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath("mp4v/default.mp4"));
    PlayerOpenParams params{};
    params.path = path.c_str();
    params.pause_at_end = 1;
    ASSERT_EQ(PlayerExOpen(ctx_, &params), 1);
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(windows_[0]);
    EXPECT_EQ(frames.size(), 10u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().width, 80u);
    EXPECT_EQ(frames.back().height, 48u);
    EXPECT_EQ(ctx_->last_error.load(), kSdkOk);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files whose time stamps step back, jump or wrap (tests/support/pes_restamp.h) play to
// their end at eight times the speed, as far as their content lasts: the play position
// reached is the undamaged file's end (for the file cut after its late unit, about its
// share of the file), with the same status.
TEST_F(PlayerVideoEndToEnd, RestampedStreamsPlayToTheContentsEnd) {
    struct Case {
        const char* name;
        rrtest::StampCase stamps;
        bool cut;
    };
    const Case cases[] = {
        {"step back 5 s mid-file", rrtest::StampCase::kBack5s, false},
        {"first stamp near 0, then below it", rrtest::StampCase::kNearZero, false},
        {"an hour late at the end of a cut file", rrtest::StampCase::kLateEndCut, true},
        {"one unit an hour late mid-file", rrtest::StampCase::kLateMiddle, false},
        {"an hour ahead from the middle on", rrtest::StampCase::kAhead1h, false},
        {"33-bit wrap mid-file", rrtest::StampCase::kWrap, false},
    };
    struct Played {
        uint32_t reached = 0;
        SdkStatus error = kSdkOk;
    };
    auto play = [&](const std::vector<uint8_t>& bytes, const std::string& name, Played* out) {
        const std::string path = rrtest::TempDir() + "/" + name;
        {
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        VirtualWindowClearFrames(windows_[0]);
        const int stopped = Stopped();
        Configure(0);
        const std::u16string wide = os::Utf8ToUtf16(path);
        PlayerOpenParams params{};
        params.path = wide.c_str();
        ASSERT_EQ(PlayerExOpen(ctx_, &params), 1);
        bool fast = false;
        // A few seconds of content; a playback that does not end takes an hour.
        ASSERT_TRUE(WaitFor(
            [&] {
                PlayerStatus status{};
                PlayerExGetStatus(ctx_, &status);
                if (!fast && status.state == kStatePlaying)
                    fast = PlayerExSetSpeed(ctx_, 800) != 0;
                out->reached = std::max(out->reached, status.position_ms);
                // The status read clears the error it reports: keep it.
                if (status.last_error != kSdkOk)
                    out->error = status.last_error;
                return Stopped() == stopped + 1 && State() == kStateIdle;
            },
            30000));
        if (const SdkStatus late = ctx_->last_error.load(); late != kSdkOk)
            out->error = late;
        std::remove(path.c_str());
    };
    for (const bool transport : {true, false}) {
        const char* file = transport ? "mpegts/h264_aac_4s.ts" : "mpegps/mpeg4_mp2_4s.mpg";
        SCOPED_TRACE(file);
        const std::vector<uint8_t> original = ReadBytes(rrtest::DataPath(file));
        const std::string ext = transport ? ".ts" : ".mpg";
        Played intact;
        play(original, "intact" + ext, &intact);
        EXPECT_GE(intact.reached, 3800u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> damaged = rrtest::RestampPes(original, transport, c.stamps);
            ASSERT_FALSE(damaged.empty());
            Played got;
            play(damaged, "restamped" + ext, &got);
            EXPECT_EQ(got.error, intact.error);
            const double part =
                c.cut ? static_cast<double>(damaged.size()) / static_cast<double>(original.size()) : 1.0;
            EXPECT_NEAR(got.reached, intact.reached * part, 400.0);
        }
    }
}

TEST_F(PlayerVideoEndToEnd, SnapshotFailuresLeaveNoFile) {
    const std::string missing = rrtest::TempDir() + "/no/such/folder/shot.jpg";
    // No instance at all: nothing to wait for.
    EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(missing).c_str(), 0, 50), 0);
    source_.frame_count = 200;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return ShownIndexes().size() >= 2; }));
    EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(missing).c_str(), 0), 0);
    EXPECT_EQ(std::fopen(missing.c_str(), "rb"), nullptr);
    // The second slot is empty with one video track.
    EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(rrtest::TempDir() + "/second.jpg").c_str(), 1, 50), 0);
}

TEST_F(PlayerVideoEndToEnd, TwoTracksDrawOnTheirOwnDisplaysAndTheWiderIsTheMainSnapshot) {
    source_.video_tracks = 2;
    source_.frame_count = 12;
    ASSERT_TRUE(Open(1));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    EXPECT_EQ(ShownIndexes(0).back(), 11u);
    EXPECT_EQ(ShownIndexes(1).back(), 11u);
    EXPECT_EQ(VirtualWindowFrames(windows_[0]).back().width, 64u);
    EXPECT_EQ(VirtualWindowFrames(windows_[1]).back().width, 128u);
    const std::string path = rrtest::TempDir() + "/main.jpg";
    ASSERT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0), 1);
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    int components = 0;
    ASSERT_TRUE(DecodeJpeg(path, &rgb, &w, &h, &components));
    EXPECT_EQ(w, 128u);
}

TEST_F(PlayerVideoEndToEnd, PictureResetShowsOnlyKeyFrames) {
    source_.frame_count = 20;
    ASSERT_TRUE(Open(0, 1));
    ASSERT_TRUE(WaitFor([&] { return Stopped() == 1 && State() == kStateIdle; }));
    EXPECT_EQ(ShownIndexes(), (std::vector<uint32_t>{0, 5, 10, 15}));
}

TEST_F(PlayerVideoEndToEnd, ConfigurationChangesReachTheLiveOutput) {
    source_.frame_count = 100;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return ShownIndexes().size() >= 2; }));
    // Aspect mode 2 in a 640 x 200 window: the picture fills it.
    VirtualWindowSetRect(windows_[0], 0, 0, 640, 200);
    PlayerVideoConfig config{};
    config.flags = kVideoCfgAspect;
    config.aspect_mode = 2;
    EXPECT_EQ(PlayerExSetVideoConfig(ctx_, 0, &config), 1);
    VirtualWindowClearFrames(windows_[0]);
    ASSERT_TRUE(WaitFor([&] { return VirtualWindowFrameCount(windows_[0]) >= 2; }));
    const VirtualFrameRecord f = VirtualWindowFrames(windows_[0]).back();
    EXPECT_EQ(f.dest.right - f.dest.left, 640);
    EXPECT_EQ(f.dest.bottom - f.dest.top, 192);
    // Selecting the port again while it draws: closed and reopened between two pictures,
    // here onto a display that offers only UYVY surfaces.
    const uint32_t uyvy = FourccFromText("UYVY");
    VirtualWindowSetSurfaceFormats(windows_[0], &uyvy, 1);
    config.flags = kVideoCfgDevice;
    config.device = kVideoDeviceOem;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(PlayerExSetVideoConfig(ctx_, 0, &config), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    VirtualWindowClearFrames(windows_[0]);
    ASSERT_TRUE(WaitFor([&] { return VirtualWindowFrameCount(windows_[0]) >= 2; }));
    EXPECT_EQ(VirtualWindowFrames(windows_[0]).back().format, uyvy);
}

// FNV-1a (64 bits) of each picture of FFmpeg's decode of the stream:
//   ffmpeg -i tests/data/h264/x264/deblock_strong.264 -f rawvideo -pix_fmt yuv420p out.yuv
// hashed picture by picture (176 x 144, 4:2:0).
constexpr uint64_t kDeblockStrongPictures[] = {
    0x10717989fbd8fe3bull, 0xc0997ea60e86e7ffull, 0x3bc1209cd9020af0ull, 0x8d66c5d493e8c302ull,
    0x6b626ffaa93b87f2ull, 0xabe81f3bc1b23d05ull, 0x49378a875fe901bdull, 0x563b7ade8ac100fdull,
    0x13c6f29144cf6885ull, 0xbe084ab0b63e4966ull, 0xde82ba31d3a12b7dull, 0x297eb2984af7baacull,
};

uint64_t Fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST_F(PlayerVideoEndToEnd, H264StreamReachesTheDisplayPictureForPicture) {
    source_.fourcc = FourccFromText("AVC1");
    source_.width = 176;
    source_.height = 144;
    source_.units = vtest::ReadAccessUnits(rrtest::DataPath("h264/x264/deblock_strong.264"));
    ASSERT_EQ(source_.units.size(), 12u);
    source_.frame_count = 12;
    source_.max_sample_size = 1024;  // some pictures are larger: the queue grows
    const std::string y4m = rrtest::TempDir() + "/h264.y4m";
    ASSERT_TRUE(VirtualWindowWriteY4m(windows_[0], y4m.c_str()));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return Stopped() == 1 && State() == kStateIdle; }));
    VirtualWindowWriteY4m(windows_[0], nullptr);  // closes the dump

    FILE* f = std::fopen(y4m.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    const std::string header = "YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420jpeg\n";
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    const size_t picture = 176 * 144 * 3 / 2, frame = 6 + picture;
    ASSERT_EQ(bytes.size(), header.size() + 12 * frame);
    for (size_t i = 0; i < 12; i++)
        EXPECT_EQ(Fnv1a(bytes.data() + header.size() + i * frame + 6, picture), kDeblockStrongPictures[i]) << i;
}

// 6 pictures of 64x48, then a new SPS of 128x96: the outputs were made for the first
// size, so the track ends after the 6 pictures with "Picture size changed" recorded,
// instead of running on without pictures and ending as if whole.
TEST_F(PlayerVideoEndToEnd, AStreamThatChangesItsPictureSizeEndsWithThatStatus) {
    source_.fourcc = FourccFromText("AVC1");
    source_.width = 64;
    source_.height = 48;
    source_.units = vtest::ReadAccessUnits(rrtest::DataPath("h264/x264/size_change.264"));
    ASSERT_EQ(source_.units.size(), 12u);
    source_.frame_count = 12;
    source_.max_sample_size = 1024;
    const std::string y4m = rrtest::TempDir() + "/change.y4m";
    ASSERT_TRUE(VirtualWindowWriteY4m(windows_[0], y4m.c_str()));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return Stopped() == 1 && State() == kStateIdle; }));
    VirtualWindowWriteY4m(windows_[0], nullptr);
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.last_error, kSdkErrPictureSizeChanged);

    std::ifstream f(y4m, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    EXPECT_EQ(bytes.size(), header.size() + 6 * (6 + 64 * 48 * 3 / 2));
}

// Every picture's slices damaged past their first bytes: the decoder starts on the
// parameter sets but gives no picture. The track did not play, and the end says so as
// for a decoder that could not start.
TEST_F(PlayerVideoEndToEnd, ATrackNoneOfWhosePicturesDecodeIsNamedAtItsEnd) {
    source_.fourcc = FourccFromText("AVC1");
    source_.width = 176;
    source_.height = 144;
    source_.units = vtest::ReadAccessUnits(rrtest::DataPath("h264/x264/deblock_strong.264"));
    ASSERT_EQ(source_.units.size(), 12u);
    uint32_t noise = 12345;
    for (std::vector<uint8_t>& unit : source_.units) {
        for (size_t i = 0; i + 4 < unit.size(); i++) {
            const uint32_t type = unit[i + 3] & 0x1Fu;
            if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1 || (type != 1 && type != 5))
                continue;
            for (size_t k = i + 6; k < unit.size(); k++) {
                noise = noise * 1103515245u + 12345u;
                unit[k] = static_cast<uint8_t>(noise >> 16);
            }
            break;
        }
    }
    source_.frame_count = 12;
    source_.max_sample_size = 1024;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return Stopped() == 1 && State() == kStateIdle; }));
    PlayerStatus status{};
    PlayerExGetStatus(ctx_, &status);
    EXPECT_EQ(status.last_error, kSdkErrVideoDecoderInit);
    EXPECT_TRUE(ShownIndexes().empty());
}

TEST_F(PlayerVideoEndToEnd, UnknownCodecFailsThePrepare) {
    source_.fourcc = FourccFromText("WMV3");
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor([&] { return Stopped() == 1 && State() == kStateIdle; }));
    std::lock_guard<std::mutex> lock(events_.mutex);
    EXPECT_EQ(events_.opened, 0);
}

TEST_F(PlayerVideoEndToEnd, RawI420TrackPlaysThroughTheRawPlugIn) {
    source_.fourcc = FourccFromText("I420");
    source_.frame_count = 6;
    source_.max_sample_size = 16;  // far too small: the queue grows on the first read
    ASSERT_TRUE(Open(1));
    ASSERT_TRUE(WaitFor([&] { return State() == kStatePaused; }));
    EXPECT_EQ(ShownIndexes(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
