// The transport stream reader on the habits of camera firmware and of muxers other than
// FFmpeg's (tests/support/ts_habits_writer.h), over bar-coded pictures whose number a
// decode reads back (tests/data/mpegts/make_habits.sh): however the PES packets cut the
// pictures and the sound and however the program tables are written (a map over several
// packets, a data stream, a last program with nothing to play, sound a later map adds),
// every picture is delivered as one access unit that decodes to its own picture at its
// own time, every sound frame is delivered whole at its time, and starts land on the key
// picture they name and decode from there.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/video/h264/avc_plugin.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"
#include "tests/support/ts_habits_writer.h"
#include "tests/support/video_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rrtest::TsHabits;

constexpr uint32_t kPictures = 75;
constexpr uint32_t kWidth = 192;
constexpr uint32_t kHeight = 128;

struct Material {
    std::vector<Bytes> pictures = vtest::ReadAccessUnits(rrtest::DataPath("mpegts/habits_v.264"));
    std::vector<Bytes> frames = rrtest::ReadAdtsFrames(rrtest::DataPath("mpegts/habits_a.aac"));
};

const Material& Fixture() {
    static const Material material;
    return material;
}

// The picture number of the bar code: eight bars of 24 pixels along the top rows.
int BarCode(const VideoPicture& pic) {
    int n = 0;
    for (uint32_t b = 0; b < 8; b++) {
        const uint8_t luma = pic.y[8 * pic.stride + b * 24 + 12];
        if (luma > 100 && luma < 150)
            return -1;
        n = n * 2 + (luma >= 150 ? 1 : 0);
    }
    return n;
}

// An H.264 decoder started on the first sample it is given, as the player starts one.
class Decoder {
public:
    Decoder() {
        dec_.source_fourcc = FourccFromText("H264");
        dec_.output_fourcc = FourccFromText("I420");
        dec_.width = kWidth;
        dec_.height = kHeight;
        dec_.restart = 1;
        AvcPluginInstall(&dec_.plugin);
        track_.fourcc = FourccFromText("H264");
        track_.width = kWidth;
        track_.height = kHeight;
    }
    ~Decoder() {
        if (started_)
            dec_.plugin.close(&dec_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The bar code of the picture the sample decodes to; -1 when none, -2 when the
    // decoder could not start on it.
    int Decode(const mp4test::Sample& s) {
        buffer_ = s.bytes;
        buffer_.resize(s.bytes.size() + 3);  // the decoder may read 3 bytes past the data
        SampleRequest r{};
        r.buffer = buffer_.data();
        r.length = s.size;
        r.time = s.time;
        r.key = s.key;
        if (!started_) {
            if (dec_.plugin.init(&dec_, &r, &track_) != kSdkOk)
                return -2;
            started_ = true;
        }
        VideoPicture pic{};
        if (dec_.plugin.decode(&dec_, &r, &pic) != kSdkOk || !pic.y)
            return -1;
        return BarCode(pic);
    }

private:
    VideoDec dec_{};
    VideoTrackInfo track_{};
    Bytes buffer_;
    bool started_ = false;
};

// The ADTS frames a sample holds, when it holds nothing but whole frames; -1 else.
int WholeFrames(const Bytes& s) {
    int frames = 0;
    for (size_t at = 0; at < s.size(); frames++) {
        if (s.size() - at < 7 || s[at] != 0xFF || (s[at + 1] & 0xF6) != 0xF0)
            return -1;
        const size_t length = ((s[at + 3] & 3u) << 11) | (size_t{s[at + 4]} << 3) | (s[at + 5] >> 5);
        if (length < 7 || at + length > s.size())
            return -1;
        at += length;
    }
    return frames;
}

uint32_t FrameMs(size_t frame) {
    return static_cast<uint32_t>(frame * 1024 * 1000 / 48000);
}

struct HabitCase {
    const char* name;
    TsHabits habits;
    // Pictures whose data the damage cut may fail to decode (and those that refer to
    // them); each one that decodes is still itself, and the key pictures decode.
    bool damaged = false;
};

const HabitCase kCases[] = {
    {"one_picture_per_packet", {}},
    {"pictures_split", {.video_split = 1000}},
    {"pictures_split_each_stamped", {.video_split = 1000, .split_stamped = true}},
    {"pictures_split_small", {.video_split = 150}},
    {"two_pictures_per_packet", {.video_pairs = true}},  // the key picture at 1 s second in its packet
    {"sound_split", {.audio_split = 500}},
    {"sound_split_wide", {.audio_split = 2000}},
    {"stamps_on_keys_only", {.stamp_keys_only = true}},
    {"sei_before_slice", {.sei_bytes = 300}},
    {"parameter_sets_once", {.sets_once = true}},
    {"map_over_two_packets_with_data", {.map_descriptors = 80, .data_type = 0x06}},
    {"map_over_four_packets_with_data", {.map_descriptors = 180, .data_type = 0x06}},
    {"last_program_of_data", {.last_program_type = 0x06, .last_program_units = true}},
    {"last_program_stream_never_shows", {.last_program_type = 0x1B}},
    {"sound_added_by_a_later_map", {.sound_from_ms = 1000}},
    // One picture's PES header early and one late: each stray stamp is one unit stamped
    // wrong, also as the stream's second stamp.
    {"picture_heads_1_and_68_swapped", {.swap_first = 1, .swap_second = 68}, true},
    {"picture_heads_20_and_60_swapped", {.swap_first = 20, .swap_second = 60}, true},
    // The first unit of a track stamped out of the run the next ones keep: the run places
    // it, whichever way its stamp points.
    {"picture_heads_0_and_67_swapped", {.swap_first = 0, .swap_second = 67}, true},
    {"first_picture_and_frame_stamped_2s_late", {.firsts_off_ms = 2000}},
    {"first_picture_and_frame_stamped_5s_early", {.firsts_off_ms = -5000}},
    {"picture_heads_swapped_stamps_on_keys_only", {.stamp_keys_only = true, .swap_first = 10, .swap_second = 60}, true},
    // The head of a recording 2 h later in front: of one track, of both, of a 32 KB cluster,
    // and in front of swapped picture heads.
    {"stray_head_of_pictures", {.stray_head = 6 * 1024}},
    {"stray_head_of_both_tracks", {.stray_head = 12 * 1024}},
    {"stray_head_of_a_32k_cluster", {.stray_head = 32 * 1024}},
    {"stray_head_before_swapped_heads", {.swap_first = 1, .swap_second = 68, .stray_head = 6 * 1024}, true},
    // One unit stamped seconds ahead, the next on time again: the unit keeps its place.
    {"picture_stamped_2s_ahead", {.picture_ahead = 40}},
    {"sound_frame_stamped_3s_ahead", {.frame_ahead = 70}},
};

void PrintTo(const HabitCase& c, std::ostream* os) {
    *os << c.name;
}

class TsHabitsTest : public ::testing::TestWithParam<HabitCase> {};

TEST_P(TsHabitsTest, PicturesSoundAndStartsReadBack) {
    const Material& m = Fixture();
    ASSERT_EQ(m.pictures.size(), kPictures);
    ASSERT_GT(m.frames.size(), 100u);
    const Bytes file = rrtest::WriteHabitsTs(m.pictures, m.frames, GetParam().habits);
    {
        mp4test::Source src(file);
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        ASSERT_EQ(src.info.audio_count, 1u);

        // Every picture, one per sample, at its time, decoding to itself; the video is
        // described to its last picture.
        const auto video = mp4test::ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(video.size(), kPictures);
        Decoder decoder;
        for (uint32_t i = 0; i < kPictures; i++) {
            EXPECT_EQ(video[i].time, i * 40) << "picture " << i;
            const int shown = decoder.Decode(video[i]);
            if (!GetParam().damaged || i % 25 == 0 || shown >= 0) {
                EXPECT_EQ(shown, static_cast<int>(i)) << "picture " << i;
            }
        }
        EXPECT_EQ(src.info.video[0].duration, video.back().time);

        // Every sound frame, whole, at the time of the first frame of its sample (from the
        // first the file holds).
        const auto audio = mp4test::ReadAll(src.reader, kTrackAudio);
        size_t frames = 0;
        while (FrameMs(frames) < GetParam().habits.sound_from_ms)
            frames++;
        for (const auto& s : audio) {
            const int n = WholeFrames(s.bytes);
            ASSERT_GE(n, 1) << "sample " << &s - audio.data() << " of " << s.size << " bytes";
            EXPECT_NEAR(s.time, FrameMs(frames), 1) << "frame " << frames;
            frames += static_cast<size_t>(n);
        }
        EXPECT_EQ(frames, m.frames.size());
        // The sound is described to its last frame.
        EXPECT_NEAR(src.info.audio[0].duration, FrameMs(m.frames.size() - 1), 1);
        EXPECT_EQ(src.info.duration, std::max(src.info.video[0].duration, src.info.audio[0].duration));
    }

    // Starts: at a key picture and between two; the pictures land on the key picture at or
    // after the time, where a decoder started shows it, the sound at the time (its first
    // packet at or after it). In the last group of pictures (no key picture after the
    // time) the pictures land on its key picture and the sound goes along.
    struct Start {
        uint32_t ms;
        uint32_t landed;
    };
    const uint32_t first_key = 1000;
    // The sound lands on its first packet at or after the time: a frame, or a cut piece of
    // the 64 kbit/s sound.
    const uint32_t split = GetParam().habits.audio_split;
    const double sound_packet_ms = split ? split * 8.0 / 64 + 25 : 25;
    for (const Start start :
         {Start{1000, first_key}, Start{1500, 2000}, Start{520, first_key}, Start{2500, 2000}, Start{2050, 2000}}) {
        mp4test::Source src(file);
        ASSERT_EQ(src.info_status, 0);
        uint32_t ms = start.ms;
        ASSERT_NE(ReaderSeek(src.reader, &ms, 0), 0) << "start at " << start.ms;
        const auto video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 2);
        ASSERT_EQ(video.size(), 2u) << "start at " << start.ms;
        EXPECT_EQ(video[0].time, start.landed) << "start at " << start.ms;
        Decoder decoder;
        EXPECT_EQ(decoder.Decode(video[0]), static_cast<int>(start.landed / 40)) << "start at " << start.ms;
        EXPECT_EQ(decoder.Decode(video[1]), static_cast<int>(start.landed / 40 + 1)) << "start at " << start.ms;
        const auto audio = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_GE(WholeFrames(audio[0].bytes), 1) << "start at " << start.ms;
        EXPECT_NEAR(audio[0].time, std::max(std::min(start.ms, start.landed), GetParam().habits.sound_from_ms),
                    sound_packet_ms)
            << "start at " << start.ms;
    }
}

INSTANTIATE_TEST_SUITE_P(Habits, TsHabitsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HabitCase>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// The transport stream with the PTS of every video PES packet that does not begin an
// intra VOP turned into stuffing (its flags cleared, its bytes 0xFF), in place.
Bytes StampMpeg4KeysOnly(Bytes ts, uint32_t video_pid) {
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        uint8_t* p = ts.data() + at;
        if (!(p[1] & 0x40) || static_cast<uint32_t>((p[1] & 0x1F) << 8 | p[2]) != video_pid)
            continue;
        const size_t start = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        uint8_t* pes = p + start;
        if (start + 14 > 188 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[7] & 0x80) == 0)
            continue;
        const uint8_t* end = p + 188;
        bool intra = false;
        for (const uint8_t* q = pes + 9 + pes[8]; q + 4 < end; q++) {
            if (q[0] == 0 && q[1] == 0 && q[2] == 1 && q[3] == 0xB6) {
                intra = (q[4] >> 6) == 0;
                break;
            }
        }
        if (intra)
            continue;
        const size_t stamps = (pes[7] & 0x40) ? 10 : 5;
        pes[7] &= 0x3F;
        std::fill(pes + 9, pes + 9 + stamps, 0xFF);
    }
    return ts;
}

// MPEG-4 Part 2 with stamps on its key pictures only: the other pictures are placed by
// their VOPs' time increments, at the times the stamps gave them.
TEST(TsHabits, Mpeg4StampsOnKeysOnly) {
    const Bytes intact = mp4test::ReadFileBytes(rrtest::DataPath("mpegts/mpeg4_mp2.ts"));
    const Bytes stripped = StampMpeg4KeysOnly(intact, 0x100);
    ASSERT_NE(stripped, intact);
    mp4test::Source want_src(intact);
    mp4test::Source got_src(stripped);
    ASSERT_EQ(got_src.info_status, 0);
    const auto want = mp4test::ReadAll(want_src.reader, kTrackVideo);
    const auto got = mp4test::ReadAll(got_src.reader, kTrackVideo);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(want.size(), 8u);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].time, want[i].time) << "picture " << i;
        EXPECT_EQ(got[i].bytes, want[i].bytes) << "picture " << i;
    }
}

}  // namespace
