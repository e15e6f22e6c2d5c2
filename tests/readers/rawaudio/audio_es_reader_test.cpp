// The raw audio stream reader on MP3, ADTS, ADIF and AMR files against ffprobe's packet
// lists (tests/data/rawaudio/make_data.sh), and on crafted streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/player/reader_host.h"
#include "tests/support/audio_damage.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/stream_slices.h"
#include "tests/support/test_data.h"

namespace {

using mp4test::Source;

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RawFile {
    const char* file;         // under tests/data
    const char* list;         // under tests/data/rawaudio
    uint32_t container;
    uint32_t codec;
    uint64_t data_start;
    uint64_t data_end;        // 0: the file's end
    int64_t time_slack_ms;    // -1: not compared
    uint32_t duration_ms;
};

class RawAudioFiles : public ::testing::TestWithParam<RawFile> {};

// The bytes from the first frame on, sliced at ffprobe's packets, with bit-rate times.
TEST_P(RawAudioFiles, SlicesMatchFfprobe) {
    const RawFile& f = GetParam();
    Source src(rrtest::DataPath(f.file));
    ASSERT_EQ(src.open_status, 0);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.container_type, f.container);
    ASSERT_EQ(src.info.audio_count, 1u);
    EXPECT_EQ(src.info.video_count, 0u);
    EXPECT_EQ(src.info.audio[0].codec_id, f.codec);
    EXPECT_EQ(src.info.duration, f.duration_ms);
    rrtest::StreamRules rules;
    rules.data_start = f.data_start;
    rules.data_end = f.data_end;
    rules.time_slack_ms = f.time_slack_ms;
    rrtest::ExpectStreamSlices(src.reader, rrtest::DataPath(f.file),
                               rrtest::DataPath(std::string("rawaudio/") + f.list), rules);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RawAudioFiles,
    ::testing::Values(
        // 32 kbit/s: the file's bytes time every frame to the millisecond.
        RawFile{"rawaudio/cbr.mp3", "cbr.mp3.packets.txt", kContainerRawMpegAudio, kCodecMpegAudio, 0, 0, 1, 1567},
        // Xing: the duration is the frame count (60) times 576 samples at 22.05 kHz, as
        // ffprobe gives it (1.567 s); the Xing frame leads.
        RawFile{"rawaudio/vbr_xing.mp3", "vbr_xing.mp3.packets.txt", kContainerRawMpegAudio, kCodecMpegAudio, 0,
                0, -1, 1567},
        // An ID3v2.3 tag in front is skipped; the ID3v1 tag at the end is delivered.
        RawFile{"rawaudio/tags_v23.mp3", "tags_v23.mp3.packets.txt", kContainerRawMpegAudio, kCodecMpegAudio, 384,
                0, 1, 1599},
        RawFile{"rawaudio/tags_v24.mp3", "tags_v24.mp3.packets.txt", kContainerRawMpegAudio, kCodecMpegAudio, 346,
                0, 1, 1567},
        RawFile{"aac/fixture-adts-mpeg4-2.aac", "fixture-adts-mpeg4-2.aac.packets.txt", kContainerRawAac,
                kCodecAac, 0, 0, 40, 325},
        RawFile{"aac/fixture-id3v2.aac", "fixture-id3v2.aac.packets.txt", kContainerRawAac, kCodecAac, 109462, 0,
                40, 1044},
        // Stray AC-3 and MPEG audio headers in the first frames (96 kHz), and channel
        // configuration 0 with a program_config_element (16 kHz mono, 32 kHz stereo);
        // timed by the mean bit rate, from which the frames' own rates stray.
        RawFile{"aac/s96k_48_stray.aac", "s96k_48_stray.aac.packets.txt", kContainerRawAac, kCodecAac, 0, 0, 70,
                8010},
        RawFile{"aac/m16k_24_pce.aac", "m16k_24_pce.aac.packets.txt", kContainerRawAac, kCodecAac, 0, 0, 60, 8064},
        RawFile{"aac/s32k_96_pce.aac", "s32k_96_pce.aac.packets.txt", kContainerRawAac, kCodecAac, 0, 0, 40, 1056},
        // Channel configuration 0 with an element of 3 and of 4 channels: every frame
        // counts, the first (which holds the element) too.
        RawFile{"rawaudio/pce_3ch.aac", "pce_3ch.aac.packets.txt", kContainerRawAac, kCodecAac, 0, 0, 130, 1152},
        RawFile{"rawaudio/pce_4ch.aac", "pce_4ch.aac.packets.txt", kContainerRawAac, kCodecAac, 0, 0, 130, 1152},
        // 42 frames of 20 ms; timed by a whole 12 kbit/s for its 12.8, so times drift.
        RawFile{"rawaudio/fixture.amr", "fixture.amr.packets.txt", kContainerRawAmr, kCodecAmr, 6, 0, -1, 840}),
    [](const ::testing::TestParamInfo<RawFile>& p) {
        std::string n = p.param.list;
        n = n.substr(0, n.find(".packets"));
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

std::vector<mp4test::Sample> ReadSlices(Reader* reader, uint32_t capacity, SdkStatus* end) {
    std::vector<mp4test::Sample> out;
    std::vector<uint8_t> buffer(capacity);
    for (;;) {
        SampleRequest r{};
        r.buffer = buffer.data();
        r.capacity = capacity;
        r.kind = kTrackAudio;
        *end = ReaderRead(reader, &r);
        if (SdkFailed(*end))
            return out;
        out.push_back({r.time, r.duration, r.length, r.key, std::vector<uint8_t>(buffer.begin(), buffer.begin() + r.length)});
    }
}

// ADIF has no frames to count: its header's bit rate times it, and it stays the time base
// for reading and seeking (it used to be cleared, and every read divided by zero).
TEST(RawAudioAdif, TimedByTheHeaderBitRate) {
    const std::string path = rrtest::DataPath("aac/lc_adif_44s.aac");
    Source src(path);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.container_type, kContainerRawAac);
    EXPECT_EQ(src.info.audio[0].codec_id, kCodecAac);
    EXPECT_EQ(src.info.audio[0].sample_rate, 44100u);
    EXPECT_EQ(src.info.audio[0].bit_rate, 96000u);
    const size_t size = FileBytes(path).size();
    EXPECT_EQ(src.info.duration, static_cast<uint32_t>(size * 8.0 / 96));
    SdkStatus end = 0;
    const auto slices = ReadSlices(src.reader, 4096, &end);
    EXPECT_EQ(end, kSdkErrEndOfTrack);
    ASSERT_GT(slices.size(), 2u);
    EXPECT_EQ(slices[0].size, 4096u);
    EXPECT_EQ(slices[1].time, 4096 * 8 / 96);
    EXPECT_EQ(slices[1].duration, 4096 * 8 / 96);
    uint32_t ms = 3000;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    const auto after = ReadSlices(src.reader, 1000, &end);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].time, 3000u);
    const std::vector<uint8_t> file = FileBytes(path);
    EXPECT_TRUE(std::equal(after[0].bytes.begin(), after[0].bytes.end(), file.begin() + 3000 * 96 / 8));
}

// A constant-bit-rate seek lands at t x kbit/s / 8 after the data start; a read gives the
// caller's buffer size whatever the frame boundaries.
TEST(RawAudioMp3, SeekByBitRateAndRawSlices) {
    const std::string path = rrtest::DataPath("rawaudio/tags_v23.mp3");
    const std::vector<uint8_t> file = FileBytes(path);
    Source src(path);
    ASSERT_EQ(src.info_status, 0);
    uint32_t ms = 1000;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    SdkStatus end = 0;
    const auto slices = ReadSlices(src.reader, 4096, &end);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices[0].time, 1000u);
    const size_t at = 384 + 1000 * 32 / 8;
    ASSERT_GE(file.size(), at + slices[0].size);
    EXPECT_TRUE(std::equal(slices[0].bytes.begin(), slices[0].bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at)));
}

// The Xing table of contents places a seek inside the stream, from the Xing frame on:
// 750 ms of 1,560 is 48 %, between entries 48 and 49 of the table (file bytes 29 on).
TEST(RawAudioMp3, SeekThroughXing) {
    const std::string path = rrtest::DataPath("rawaudio/vbr_xing.mp3");
    const std::vector<uint8_t> file = FileBytes(path);
    Source src(path);
    ASSERT_EQ(src.info_status, 0);
    uint32_t ms = 750;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    SdkStatus end = 0;
    const auto slices = ReadSlices(src.reader, 4, &end);
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices[0].time, 750u);
    const uint32_t byte_count = 2211;
    const size_t at = static_cast<size_t>(file[29 + 48] / 256.0 * byte_count);
    EXPECT_GT(at, 0u);
    EXPECT_TRUE(std::equal(slices[0].bytes.begin(), slices[0].bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at)));
}

// An Info frame (the constant-bit-rate Xing header) coded at 56 kbit/s before 64 kbit/s
// sound: the frame count gives the duration (78 frames, 2,037 ms as ffprobe says) and the
// sound's first frame the bit rate; without the frame count the sound's bytes after the
// Info frame at that rate give the duration.
TEST(RawAudioMp3, InfoFrameAtAnotherBitRate) {
    std::vector<uint8_t> file = FileBytes(rrtest::DataPath("rawaudio/info_56k.mp3"));
    ASSERT_GT(file.size(), 40u);
    ASSERT_EQ(std::string(file.begin() + 21, file.begin() + 25), "Info");
    for (bool frame_count : {true, false}) {
        SCOPED_TRACE(frame_count ? "with the frame count" : "without the frame count");
        file[28] = frame_count ? 0x0F : 0x0E;  // the low byte of the flags: bit 0 is the frame count
        Source src(file);
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.audio[0].bit_rate, 64000u);
        EXPECT_EQ(src.info.audio[0].sample_rate, 44100u);
        EXPECT_EQ(src.info.audio[0].channels, 1u);
        EXPECT_NEAR(src.info.duration, 2037, frame_count ? 0 : 2);
    }
}

// ADTS and AMR are timed by counting frames; their index places seeks on frame starts.
TEST(RawAudioFrames, SeekThroughTheFrameIndex) {
    const std::string path = rrtest::DataPath("rawaudio/fixture.amr");
    const std::vector<uint8_t> file = FileBytes(path);
    Source src(path);
    ASSERT_EQ(src.info_status, 0);
    uint32_t ms = 400;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    SdkStatus end = 0;
    const auto slices = ReadSlices(src.reader, 32, &end);
    ASSERT_FALSE(slices.empty());
    // Frame 20 (20 ms each) of 32-byte frames after the 6-byte magic.
    EXPECT_TRUE(std::equal(slices[0].bytes.begin(), slices[0].bytes.end(), file.begin() + 6 + 20 * 32));
    ms = 900;
    EXPECT_EQ(ReaderSeek(src.reader, &ms, 0), 0);
}

std::vector<uint8_t> Mp3Frames(size_t count) {
    // MPEG-1 Layer III, 32 kbit/s, 32 kHz, mono: 144000 x 32 / 32000 = 144 bytes.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; i++) {
        std::vector<uint8_t> frame(144, 0x55);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x18;
        frame[3] = 0xC4;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST(RawAudioCrafted, Statuses) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SdkStatus open;
        SdkStatus info;
    };
    std::vector<uint8_t> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    midi.resize(600, 0x11);
    std::vector<uint8_t> text(3000, 'x');
    // A tag that claims more bytes than the file has, then nothing recognisable.
    std::vector<uint8_t> big_tag = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    big_tag.resize(2000, 'y');
    // A lone AC-3 header (a codec this reader does not play), then a lone MPEG audio
    // header: no stream of four MPEG audio frames follows, so nothing is found.
    std::vector<uint8_t> lone(3000, 0x22);
    const uint8_t ac3[] = {0x0B, 0x77, 0x00, 0x00, 0x00, 0x40, 0x40, 0x00};
    const uint8_t mpa[] = {0xFF, 0xFB, 0x90, 0x44};
    std::copy(std::begin(ac3), std::end(ac3), lone.begin());
    std::copy(std::begin(mpa), std::end(mpa), lone.begin() + 500);
    const Case cases[] = {
        {"midi", midi, kSdkErrUnsupportedFile, 0},
        {"lone AC-3 and MPEG audio headers", lone, 0, kSdkErrUnsupportedFile},
        // Nothing is found anywhere: "Unsupported file", not a bad argument.
        {"text", text, 0, kSdkErrUnsupportedFile},
        {"tag larger than the file", big_tag, 0, kSdkErrUnsupportedFile},
        {"empty after magic", {'#', '!', 'A', 'M', 'R', '\n'}, 0, kSdkErrUnsupportedFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source src(c.bytes);
        EXPECT_EQ(src.open_status, c.open);
        if (!SdkFailed(src.open_status)) {
            EXPECT_EQ(src.info_status, c.info);
        }
    }
}

// AMR-WB: 50 frames of mode 0 (18 bytes with the header byte) after the magic: 1 s,
// counted by the frame scan.
TEST(RawAudioCrafted, AmrWideband) {
    std::vector<uint8_t> bytes = {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'};
    for (int i = 0; i < 50; i++) {
        bytes.push_back(0x04);
        bytes.insert(bytes.end(), 17, static_cast<uint8_t>(i));
    }
    Source src(bytes);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.container_type, kContainerRawAmr);
    EXPECT_EQ(src.info.audio[0].codec_id, kCodecAmrWb);
    EXPECT_EQ(src.info.audio[0].sample_rate, 16000u);
    EXPECT_EQ(src.info.duration, 1000u);
    uint32_t ms = 500;
    ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
    SdkStatus end = 0;
    const auto slices = ReadSlices(src.reader, 18, &end);
    ASSERT_EQ(slices.size(), 25u);
    EXPECT_EQ(slices[0].bytes[1], 25);
}

// Bytes that look like another codec (speech packets) ahead of MPEG audio: the search
// finds the MPEG audio at byte 300.
TEST(RawAudioCrafted, MpegAudioAfterOtherBytes) {
    std::vector<uint8_t> bytes(300, 0x01);
    const std::vector<uint8_t> frames = Mp3Frames(40);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    Source src(bytes);
    ASSERT_EQ(src.info_status, 0);
    EXPECT_EQ(src.info.container_type, kContainerRawMpegAudio);
    EXPECT_EQ(src.info.audio[0].sample_rate, 32000u);
    EXPECT_EQ(src.info.duration, static_cast<uint32_t>(frames.size() * 8.0 / 32));
    SdkStatus end = 0;
    const auto slices = ReadSlices(src.reader, 144, &end);
    ASSERT_EQ(slices.size(), 40u);
    EXPECT_EQ(slices[0].bytes[0], 0xFF);
    EXPECT_EQ(slices[1].time, 36u);
}

// ADTS streams described as ffprobe describes them, from a path and from memory (neither
// names a codec): the 96 kHz stream whose first frames hold a pair of bytes that reads as
// an AC-3 header and a lone MPEG audio header, and channel configuration 0 with the
// channels in a program_config_element (3 and 4 of them too, which the decoder does not
// play: the description says what the stream holds).
TEST(RawAudioProbe, AdtsStreamsAsFfprobeDescribesThem) {
    struct Case {
        const char* file;
        uint32_t rate, channels, duration_ms;  // ffprobe: rate, channels, frames x 1024
    };
    const Case cases[] = {
        {"aac/s96k_48_stray.aac", 96000, 2, 8010},
        {"aac/m16k_24_pce.aac", 16000, 1, 8064},
        {"aac/s32k_96_pce.aac", 32000, 2, 1056},
        {"rawaudio/pce_3ch.aac", 8000, 3, 1152},
        {"rawaudio/pce_4ch.aac", 8000, 4, 1152},
    };
    for (const Case& c : cases) {
        const std::string path = rrtest::DataPath(c.file);
        for (bool memory : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (memory ? " from memory" : " from its path"));
            const Source src = memory ? Source(FileBytes(path)) : Source(path);
            ASSERT_EQ(src.info_status, 0);
            EXPECT_EQ(src.info.container_type, kContainerRawAac);
            ASSERT_EQ(src.info.audio_count, 1u);
            EXPECT_EQ(src.info.audio[0].codec_id, kCodecAac);
            EXPECT_EQ(src.info.audio[0].sample_rate, c.rate);
            EXPECT_EQ(src.info.audio[0].channels, c.channels);
            EXPECT_EQ(src.info.duration, c.duration_ms);
        }
    }
}

// Damage anywhere in the first 4 KB of ADTS streams never makes them another codec: at
// each position in turn a byte of all ones (a sync candidate), the bit that makes an ADTS
// header's layer field an MPEG audio layer, an AC-3 sync word, and a whole MPEG audio
// header. The stream is still AAC at its rate (found at its first frame that a second
// one follows) and with its channels, unless the damage lands on the counts of the
// program_config_element in the first frame (its first 9 bytes after the 7-byte header),
// which may then say another number of channels. The files are cut to their first 16 KB.
TEST(RawAudioProbe, DamagedStartStaysAac) {
    struct Patch {
        const char* what;
        std::vector<uint8_t> bytes;
        bool flip;  // XOR instead of overwrite
    };
    const Patch patches[] = {
        {"0xFF", {0xFF}, false},
        {"layer bit", {0x02}, true},
        {"AC-3 sync", {0x0B, 0x77, 0x00, 0x00, 0x00, 0x40, 0x40}, false},
        {"MPEG audio header", {0xFF, 0xFB, 0x90, 0x44}, false},
    };
    for (const char* name :
         {"aac/s96k_48_stray.aac", "aac/m16k_24_pce.aac", "aac/s32k_96_pce.aac", "aac/fixture-adts-mpeg4-2.aac",
          "aac/lc_crc_44s.aac"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> good = FileBytes(rrtest::DataPath(name));
        good.resize(std::min<size_t>(good.size(), 16384));
        const Source ref(good);
        ASSERT_EQ(ref.info_status, 0);
        ASSERT_EQ(ref.info.container_type, kContainerRawAac);
        const bool config_zero = (good[2] & 1) == 0 && (good[3] >> 6) == 0;
        int failures = 0;
        for (const Patch& patch : patches) {
            for (size_t at = 0; at < 4096 && at + patch.bytes.size() <= good.size() && failures < 5; at++) {
                std::vector<uint8_t> bytes = good;
                for (size_t i = 0; i < patch.bytes.size(); i++)
                    bytes[at + i] = patch.flip ? bytes[at + i] ^ patch.bytes[i] : patch.bytes[i];
                const Source src(bytes);
                const AudioTrackInfo& a = src.info.audio[0];
                const bool on_counts = config_zero && at < 16 && at + patch.bytes.size() > 7;
                const bool channels_kept = a.channels == ref.info.audio[0].channels || on_counts;
                if (src.info_status != 0 || src.info.container_type != kContainerRawAac || a.codec_id != kCodecAac ||
                    a.sample_rate != ref.info.audio[0].sample_rate || !channels_kept) {
                    ADD_FAILURE() << patch.what << " at " << at << ": status " << src.info_status << ", container "
                                  << src.info.container_type << ", codec " << a.codec_id << ", " << a.sample_rate
                                  << " Hz, " << a.channels << " channels";
                    failures++;
                }
            }
        }
    }
}

// The file offsets of an ADTS stream's frames, by their aac_frame_length.
std::vector<size_t> AdtsFrameOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 7 <= bytes.size();) {
        offsets.push_back(at);
        at += size_t{bytes[at + 3] & 3u} << 11 | size_t{bytes[at + 4]} << 3 | bytes[at + 5] >> 5;
    }
    return offsets;
}

// One damaged ADTS header in the middle of a stream (frame 6 of ffprobe's 126, 64 ms
// each) costs that frame only: the scan goes on at the next frame that the header after
// it confirms, so the duration is that of the other 125 frames, and the index places a
// seek past the damage on a frame start. A length of 0 used to end the scan (384 ms),
// and the bit rate made from it timed every slice wrong.
TEST(RawAudioDamage, DamagedAdtsHeaderMidStream) {
    const std::vector<uint8_t> good = FileBytes(rrtest::DataPath("aac/m16k_24_pce.aac"));
    const std::vector<size_t> frames = AdtsFrameOffsets(good);
    ASSERT_EQ(frames.size(), 126u);
    const size_t damaged = frames[6];
    struct Case {
        const char* what;
        void (*damage)(uint8_t* header);
    };
    const Case cases[] = {
        {"length 0", [](uint8_t* h) { h[3] &= 0xFC, h[4] = 0, h[5] &= 0x1F; }},
        {"length 5, shorter than the header", [](uint8_t* h) { h[3] &= 0xFC, h[4] = 0, h[5] = (h[5] & 0x1F) | 0xA0; }},
        {"sync word lost", [](uint8_t* h) { h[0] = 0x00; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes.data() + damaged);
        Source src(bytes);
        ASSERT_EQ(src.info_status, 0);
        EXPECT_EQ(src.info.audio[0].channels, 1u);
        EXPECT_EQ(src.info.duration, 125u * 64);
        // The 21st frame counted is the file's frame 22.
        uint32_t ms = 21 * 64;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        SdkStatus end = 0;
        const auto slices = ReadSlices(src.reader, 16, &end);
        ASSERT_FALSE(slices.empty());
        EXPECT_TRUE(std::equal(slices[0].bytes.begin(), slices[0].bytes.end(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(frames[22])));
    }
}

// A recording behind more than the first 8 KB of junk or zeros (a damaged start, a
// card's unwritten sectors) is looked for further on, found at its first frame and
// described as without them; such files were refused, or taken for AAC at whatever rate
// a stray header in the junk named. The search is bounded: behind more than 1 MB nothing
// is found.
TEST(RawAudioProbe, StreamBehindJunk) {
    std::mt19937 random(49);
    std::vector<uint8_t> junk(40000);
    for (uint8_t& b : junk)
        b = static_cast<uint8_t>(random() & 0xFF);
    struct Front {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Front fronts[] = {
        {"10,000 random bytes", std::vector<uint8_t>(junk.begin(), junk.begin() + 10000)},
        {"40,000 random bytes", junk},
        {"9,000 zeros", std::vector<uint8_t>(9000, 0)},
    };
    for (const char* name : {"aac/m16k_48.aac", "rawaudio/cbr.mp3"}) {
        const std::vector<uint8_t> file = FileBytes(rrtest::DataPath(name));
        const Source clean(file);
        ASSERT_EQ(clean.info_status, 0);
        for (const Front& front : fronts) {
            SCOPED_TRACE(std::string(name) + " behind " + front.what);
            std::vector<uint8_t> bytes = front.bytes;
            bytes.insert(bytes.end(), file.begin(), file.end());
            Source src(bytes);
            ASSERT_EQ(src.info_status, 0);
            EXPECT_EQ(src.info.container_type, clean.info.container_type);
            EXPECT_EQ(src.info.audio[0].codec_id, clean.info.audio[0].codec_id);
            EXPECT_EQ(src.info.audio[0].sample_rate, clean.info.audio[0].sample_rate);
            EXPECT_EQ(src.info.audio[0].channels, clean.info.audio[0].channels);
            EXPECT_EQ(src.info.duration, clean.info.duration);
            SdkStatus end = 0;
            const auto slices = ReadSlices(src.reader, 64, &end);
            ASSERT_FALSE(slices.empty());
            EXPECT_TRUE(std::equal(slices[0].bytes.begin(), slices[0].bytes.end(), file.begin()));
        }
        std::vector<uint8_t> far(1100000, 0);
        far.insert(far.end(), file.begin(), file.end());
        EXPECT_EQ(Source(far).info_status, kSdkErrUnsupportedFile);
    }
}

// Damaged tags and frame headers (the first 600 bytes hold the ID3v2 tag and the first
// frames), and cut files.
TEST(RawAudioDamage, DamagedFilesEndCleanly) {
    for (const char* name : {"rawaudio/tags_v23.mp3", "rawaudio/vbr_xing.mp3", "aac/fixture-adts-mpeg4-2.aac",
                             "rawaudio/fixture.amr", "aac/lc_adif_44s.aac"}) {
        SCOPED_TRACE(name);
        rrtest::ExpectDamageHandled(FileBytes(rrtest::DataPath(name)), 600, 150, 77);
    }
}

}  // namespace
