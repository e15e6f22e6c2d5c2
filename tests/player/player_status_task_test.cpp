// Recordings whose sound ends long before their video, through the whole engine (MP4
// reader, AAC and H.264 decoders, the DirectSound device on the virtual sink, the video
// output on a virtual window): once the sound has played out, the video plays to its
// end on the system clock and playback ends with the stopped callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/player/player.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_file.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

template <typename Pred>
bool WaitFor(Pred pred, int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void PutBigEndian(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The offset of the first box of `type` among the boxes in [begin, end), or 0.
size_t FindBox(const std::vector<uint8_t>& b, size_t begin, size_t end, const char* type) {
    for (size_t at = begin; at + 8 <= end;) {
        const uint32_t size = BigEndian(b, at);
        if (size < 8 || at + size > end)
            return 0;
        if (std::memcmp(&b[at + 4], type, 4) == 0)
            return at;
        at += size;
    }
    return 0;
}

// The offset of the sample table box `type` ("stsz", "stsc") of the sound track, or 0.
size_t SoundTable(const std::vector<uint8_t>& b, const char* type) {
    const size_t moov = FindBox(b, 0, b.size(), "moov");
    if (!moov)
        return 0;
    const size_t moov_end = moov + BigEndian(b, moov);
    for (size_t trak = FindBox(b, moov + 8, moov_end, "trak"); trak;
         trak = FindBox(b, trak + BigEndian(b, trak), moov_end, "trak")) {
        size_t box = trak;
        for (const char* step : {"mdia", "minf", "stbl"}) {
            box = FindBox(b, box + 8, box + BigEndian(b, box), step);
            if (!box)
                return 0;
        }
        const size_t mdia = FindBox(b, trak + 8, trak + BigEndian(b, trak), "mdia");
        const size_t hdlr = FindBox(b, mdia + 8, mdia + BigEndian(b, mdia), "hdlr");
        if (hdlr && std::memcmp(&b[hdlr + 16], "soun", 4) == 0)
            return FindBox(b, box + 8, box + BigEndian(b, box), type);
    }
    return 0;
}

struct Session {
    std::mutex mutex;
    PlayerContext* ctx = nullptr;
    int opened = 0;
    int stopped = 0;
    uint32_t furthest_ms = 0;  // the furthest position a tick saw
};

void OnOpened(void* user) {
    auto* s = static_cast<Session*>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->opened++;
}

void OnStopped(void* user) {
    auto* s = static_cast<Session*>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopped++;
}

void OnTick(void* user) {
    auto* s = static_cast<Session*>(user);
    PlayerStatus status{};
    PlayerExGetStatus(s->ctx, &status);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->furthest_ms = std::max(s->furthest_ms, status.position_ms);
}

enum class Damage { kSoundCutToOneFrame, kChunkEntryClaims200Frames };

struct Case {
    const char* name;
    Damage damage;
    uint32_t seek_ms;  // 0: none
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SoundEndsEarly : public ::testing::TestWithParam<Case> {};

// rec_sound_2s.mp4: 20 pictures, 100 ms apart, the last at 1,900 ms; 33 AAC frames.
// Cut to one frame, the sound fits one renderer chunk, whose end is the only time it
// reports; after a seek past the damaged chunk entry no sound is decoded at all. Both
// used to stay in state 7 at the position they started from, for ever.
TEST_P(SoundEndsEarly, VideoPlaysToItsEndAndPlaybackStops) {
    const Case& c = GetParam();
    std::vector<uint8_t> file = mp4test::ReadFileBytes(rrtest::DataPath("mp4/rec_sound_2s.mp4"));
    if (c.damage == Damage::kSoundCutToOneFrame) {
        const size_t stsz = SoundTable(file, "stsz");
        ASSERT_NE(stsz, 0u);
        ASSERT_EQ(BigEndian(file, stsz + 16), 33u);  // the sample count
        PutBigEndian(file, stsz + 16, 1);
    } else {
        const size_t stsc = SoundTable(file, "stsc");
        ASSERT_NE(stsc, 0u);
        ASSERT_GT(BigEndian(file, stsc + 12), 2u);                // entries
        ASSERT_EQ(BigEndian(file, stsc + 16 + 12 + 4), 2u);       // entry 2: two frames a chunk
        PutBigEndian(file, stsc + 16 + 12 + 4, 200);
    }
    const std::string path = rrtest::TempDir() + "/damaged.mp4";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));

    Session session;
    PlayerCallbacks callbacks{OnOpened, OnStopped, OnTick, nullptr, &session};
    session.ctx = PlayerExCreate(&callbacks);
    ASSERT_NE(session.ctx, nullptr);
    DisplayWindow* window = VirtualWindowCreate(0, 0, 320, 240);
    PlayerVideoConfig video{};
    video.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
    video.device = kVideoDeviceOem;
    video.window = window;
    video.aspect_mode = 1;
    PlayerExSetVideoConfig(session.ctx, 0, &video);
    PlayerAudioConfig audio{};
    audio.flags = kAudioCfgDevice | kAudioCfgVolume;
    audio.device = kAudioDeviceDirectSound;
    audio.volume = 0xFFFF;
    PlayerExSetAudioConfig(session.ctx, &audio);

    const std::u16string wide = os::Utf8ToUtf16(path);
    PlayerOpenParams params{};
    params.path = wide.c_str();
    ASSERT_EQ(PlayerExOpen(session.ctx, &params), 1);
    if (c.seek_ms) {
        // Seek once the clock runs with the sound (the sound before the damage plays).
        ASSERT_TRUE(WaitFor(
            [&] {
                PlayerStatus status{};
                PlayerExGetStatus(session.ctx, &status);
                return status.state == kStatePlaying && status.position_ms >= 200;
            },
            5000));
        ASSERT_EQ(PlayerExSeek(session.ctx, c.seek_ms, 0), 1);
    }
    const bool stopped = WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(session.mutex);
            return session.stopped == 1;
        },
        8000);
    PlayerExDestroy(session.ctx);
    VirtualWindowDestroy(window);
    EXPECT_TRUE(stopped) << c.name << ": playback did not end";
    EXPECT_EQ(session.opened, 1);
    EXPECT_GE(session.furthest_ms, 1800u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Damaged, SoundEndsEarly,
                         ::testing::Values(Case{"SoundCutToOneFrame", Damage::kSoundCutToOneFrame, 0},
                                           Case{"SeekPastADamagedChunkEntry", Damage::kChunkEntryClaims200Frames,
                                                1500}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
