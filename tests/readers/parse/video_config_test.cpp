// Codec-configuration parsers and the audio frame probes on the worked examples of
// ITU-T H.264, ISO/IEC 13818-2, 14496-2, 13818-7 and 11172-3 headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <cstring>
#include <fstream>
#include <tuple>
#include <string>

#include "engine/base/bit_length.h"
#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"
#include "engine/base/text_util.h"
#include "engine/readers/parse/audio_probe.h"
#include "engine/readers/parse/start_codes.h"
#include "engine/readers/parse/video_config.h"
#include "tests/support/test_data.h"

namespace {

// "1 010 011" -> bytes, most significant bit first, zero-padded.
std::vector<uint8_t> Bits(const std::string& text) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        n++;
    }
    return out;
}

std::string Ue(uint32_t v) {
    std::string bits;
    for (uint32_t x = v + 1; x; x >>= 1)
        bits.insert(bits.begin(), (x & 1) ? '1' : '0');
    return std::string(bits.size() - 1, '0') + bits;
}

std::string Fixed(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; i--)
        s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

// An avcC with one baseline SPS for a picture of w x h macroblocks and one PPS.
std::vector<uint8_t> AvcC(uint32_t mbs_w, uint32_t mbs_h) {
    auto sps = Bits(Fixed(0x67, 8) + Fixed(66, 8) + Fixed(0xC0, 8) + Fixed(30, 8) + Ue(0) + Ue(0) + Ue(2) + Ue(1) +
                    "0" + Ue(mbs_w - 1) + Ue(mbs_h - 1) + "1 0 0 0 1");
    const std::vector<uint8_t> pps = {0x68, 0xCE, 0x38, 0x80};
    // Appended byte by byte: GCC 12 at -O3 takes a range insert here for an overflow.
    std::vector<uint8_t> out = {1, 66, 0xC0, 30, 0xFF, 0xE1, 0, static_cast<uint8_t>(sps.size())};
    std::copy(sps.begin(), sps.end(), std::back_inserter(out));
    for (uint8_t b : {uint8_t{1}, uint8_t{0}, static_cast<uint8_t>(pps.size())})
        out.push_back(b);
    std::copy(pps.begin(), pps.end(), std::back_inserter(out));
    return out;
}

TEST(CodecConfig, FourccAndExpGolomb) {
    EXPECT_EQ(FourccToUpper(FourccFromText("avc1")), FourccFromText("AVC1"));
    EXPECT_EQ(FourccToUpper(FourccFromText("h264")), FourccFromText("H264"));
    EXPECT_EQ(FourccToUpper(FourccFromText("x2_4")), FourccFromText("X2_4"));
    const auto bits = Bits("1 010 011 00100 0000000000000000000000000000000001");
    BitReader* r = BitReaderCreate(bits.data(), bits.size());
    EXPECT_EQ(ReadExpGolomb(r), 0u);
    EXPECT_EQ(ReadExpGolomb(r), 1u);
    EXPECT_EQ(ReadExpGolomb(r), 2u);
    EXPECT_EQ(ReadExpGolomb(r), 3u);
    ReadExpGolomb(r);  // an over-long code ends without running away
    SdkObjectFree(r);
}

// The SPS of an Annex B byte stream: found behind other units, its emulation-prevention
// bytes removed. The crafted SPS (profile 66, constraint flags and level 0, then a
// seq_parameter_set_id whose code begins with six zero bits) needs 00 00 03 02.
TEST(CodecConfig, H264AnnexBPictureSize) {
    const std::vector<uint8_t> stream = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0,             // access unit delimiter
                                         0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x03,  // SPS
                                         0x02, 0x05, 0xA1, 0x89, 0x80, 0x00, 0x00, 0x01, 0x68, 0xCE};
    VideoTrackInfo v{};
    EXPECT_EQ(ParseH264AnnexBSps(stream.data(), stream.size(), &v), 1);
    EXPECT_EQ(v.width, 96u);
    EXPECT_EQ(v.height, 64u);
    const std::vector<uint8_t> no_sps(stream.begin(), stream.begin() + 6);
    EXPECT_EQ(ParseH264AnnexBSps(no_sps.data(), no_sps.size(), &v), 0);
    // Streams from libx264: 120x90 coded as 128x96, 1920x1080 as 1920x1088.
    for (auto [name, width, height] : {std::tuple{"crop_120x90.264", 128u, 96u}, {"size_1080p.264", 1920u, 1088u}}) {
        SCOPED_TRACE(name);
        std::ifstream f(rrtest::DataPath(std::string("h264/x264/") + name), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        VideoTrackInfo x{};
        ASSERT_EQ(ParseH264AnnexBSps(bytes.data(), bytes.size(), &x), 1);
        EXPECT_EQ(x.width, width);
        EXPECT_EQ(x.height, height);
    }
}

TEST(CodecConfig, H264PictureSizeAndStartCodes) {
    VideoTrackInfo v{};
    v.fourcc = FourccFromText("AVC1");
    auto small = AvcC(20, 15);
    EXPECT_EQ(ParseVideoConfig(small.data(), small.size(), &v), 1);
    EXPECT_EQ(v.width, 320u);
    EXPECT_EQ(v.height, 240u);
    auto hd = AvcC(120, 68);
    EXPECT_EQ(ParseH264Sps(hd.data(), hd.size(), &v), 1);
    EXPECT_EQ(v.width, 1920u);
    EXPECT_EQ(v.height, 1088u);  // whole macroblocks: no cropping

    // One SPS of 10 bytes and one PPS of 4 (25 bytes) become 22 bytes.
    std::vector<uint8_t> avcc = {1, 66, 0, 30, 0xFF, 0xE1, 0, 10, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                 1, 0, 4, 0x68, 0xA, 0xB, 0xC};
    ASSERT_EQ(avcc.size(), 25u);
    uint32_t length = 25;
    AvcConfigToStartCodes(avcc.data(), &length);
    EXPECT_EQ(length, 22u);
    const std::vector<uint8_t> expect = {0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 0x68, 0xA, 0xB, 0xC};
    EXPECT_EQ(std::vector<uint8_t>(avcc.begin(), avcc.begin() + 22), expect);
    // A unit running past the record ends the conversion after the units before it.
    std::vector<uint8_t> cut = {1, 66, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 1, 1, 0, 9, 0x68};
    length = static_cast<uint32_t>(cut.size());
    AvcConfigToStartCodes(cut.data(), &length);
    EXPECT_EQ(length, 6u);
}

std::vector<uint8_t> Mpeg2Header(uint32_t rate_code, bool extension) {
    auto b = Bits(Fixed(0x1B3, 32) + Fixed(720, 12) + Fixed(576, 12) + Fixed(2, 4) + Fixed(rate_code, 4) +
                  Fixed(15000, 18) + "1" + Fixed(112, 10) + "0 0 0");
    if (extension) {
        auto e = Bits(Fixed(0x1B5, 32) + Fixed(1, 4) + Fixed(0x48, 8) + "1" + "01" + "00" + "00" + Fixed(1, 12) +
                      "1" + Fixed(0, 8) + "0" + Fixed(1, 2) + Fixed(1, 5));
        b.insert(b.end(), e.begin(), e.end());
        b.insert(b.end(), {0, 0, 0, 0});
    }
    return b;
}

TEST(CodecConfig, Mpeg12SequenceHeader) {
    VideoTrackInfo v{};
    v.fourcc = FourccFromText("MPEG");
    auto h = Mpeg2Header(4, false);
    EXPECT_EQ(ParseVideoConfig(h.data(), h.size(), &v), 1);
    EXPECT_EQ(v.width, 720u);
    EXPECT_EQ(v.height, 576u);
    EXPECT_EQ(v.frame_rate, 29970u);
    EXPECT_EQ(v.bit_rate, 15000u * 400);
    h = Mpeg2Header(1, false);
    ParseMpeg12SequenceHeader(h.data(), h.size(), &v);
    EXPECT_EQ(v.frame_rate, 23975u);
    h = Mpeg2Header(3, true);  // n = 1, d = 1: 25 x 2 / 2; bit rate extension 1
    ParseMpeg12SequenceHeader(h.data(), h.size(), &v);
    EXPECT_EQ(v.frame_rate, 25000u);
    EXPECT_EQ(v.bit_rate, ((1u << 18) + 15000u) * 400);
    const uint8_t only_code[4] = {0, 0, 1, 0xB3};
    const uint8_t* p = only_code;
    size_t left = 4;
    EXPECT_EQ(FindCode32(&p, &left, 0x1B3), 0);
    EXPECT_EQ(ParseMpeg12SequenceHeader(only_code, 4, &v), 0);
}

std::vector<uint8_t> Vol(uint32_t resolution, bool sprite) {
    return Bits(Fixed(0x120, 32) + "0" + Fixed(1, 8) + "0" + Fixed(1, 4) + "0" + "00" + "1" + Fixed(resolution, 16) +
                "1" + "0" + "1" + Fixed(352, 13) + "1" + Fixed(288, 13) + "1" + "0" + "1" + (sprite ? "1" : "0") +
                "0" + "0" + "1" + "0" + "0" + "0" + "00000000");
}

TEST(CodecConfig, Mpeg4Vol) {
    EXPECT_EQ(BitLength(-1), 0u);
    EXPECT_EQ(BitLength(0), 1u);
    EXPECT_EQ(BitLength(1), 1u);
    EXPECT_EQ(BitLength(29999), 15u);
    VideoTrackInfo v{};
    Mp4VolInfo vol{};
    auto b = Vol(30000, false);
    EXPECT_EQ(ParseMpeg4Vol(b.data(), b.size(), &v, &vol), 1);
    EXPECT_EQ(vol.time_increment_resolution, 30000u);
    EXPECT_EQ(vol.time_increment_bits, 15u);
    EXPECT_EQ(vol.width, 352u);
    EXPECT_EQ(vol.height, 288u);
    EXPECT_EQ(vol.resync_markers, 1u);
    EXPECT_EQ(vol.object_type, 1u);
    EXPECT_EQ(v.width, 352u);
    Mp4VolInfo one{};
    b = Vol(1, false);
    EXPECT_EQ(ParseMpeg4Vol(b.data(), b.size(), nullptr, &one), 1);
    EXPECT_EQ(one.time_increment_bits, 1u);
    // Sprites are refused, after the size was written.
    VideoTrackInfo s{};
    b = Vol(25, true);
    EXPECT_EQ(ParseMpeg4Vol(b.data(), b.size(), &s, nullptr), 0);
    EXPECT_EQ(s.width, 352u);
    EXPECT_EQ(s.height, 288u);
    // No start code: nothing written.
    VideoTrackInfo none{};
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ParseMpeg4Vol(junk, sizeof junk, &none, nullptr), 0);
    EXPECT_EQ(none.width, 0u);
}

TEST(CodecConfig, HexAndStartCodes) {
    char text[] = "1210";
    uint8_t out[4] = {};
    EXPECT_EQ(HexToBytes(text, 4, out), 2u);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x10);
    char upper[] = "AB";
    EXPECT_EQ(HexToBytes(upper, 2, out), 1u);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_STREQ(upper, "ab");
    const uint8_t stream[] = {9, 9, 0, 0, 1, 0xB6, 7};
    const uint8_t* p = stream;
    size_t left = sizeof stream;
    uint32_t code = 0;
    ASSERT_EQ(FindStartCode(&p, &left, &code), 1);
    EXPECT_EQ(p, stream + 2);
    EXPECT_EQ(code, 0x1B6u);
}

// ---- audio ----

TEST(AudioProbe, MpegAudioFrames) {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes, 418 with padding.
    std::vector<uint8_t> frames;
    for (int i = 0; i < 4; i++) {
        const bool pad = i % 2;
        std::vector<uint8_t> f(pad ? 418 : 417, 0x55);
        f[0] = 0xFF;
        f[1] = 0xFB;
        f[2] = pad ? 0x92 : 0x90;
        f[3] = 0x44;
        frames.insert(frames.end(), f.begin(), f.end());
    }
    const uint8_t* p = frames.data();
    size_t left = frames.size();
    uint32_t size = 0, spf = 0;
    ASSERT_EQ(MpaFindFrame(&p, &left, &size, &spf), frames.data());
    EXPECT_EQ(size, 417u);
    EXPECT_EQ(spf, 1152u);
    p = frames.data() + 417;
    left = frames.size() - 417;
    MpaFindFrame(&p, &left, &size, nullptr);
    EXPECT_EQ(size, 418u);
    // Behind a tag remnant the first header followed by three more is taken.
    std::vector<uint8_t> tagged = {'T', 'A', 'G', 0xFF, 0xFB, 0x00};
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    p = tagged.data();
    left = tagged.size();
    EXPECT_EQ(MpaFindFrame(&p, &left, &size, nullptr), tagged.data() + 6);
    AudioTrackInfo t{};
    ASSERT_NE(AudioProbeHeader(frames.data(), frames.size(), &t, &spf), nullptr);
    EXPECT_EQ(t.codec_id, kCodecMpegAudio);
    EXPECT_EQ(t.sample_rate, 44100u);
    EXPECT_EQ(t.channels, 2u);
    EXPECT_EQ(t.bit_rate, 128000u);
    EXPECT_EQ(spf, 1152u);
}

TEST(AudioProbe, AacAndSpeechAndTables) {
    const uint8_t six[6] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F};
    const uint8_t* p = six;
    size_t left = 6;
    EXPECT_EQ(AdtsFindFrame(&p, &left, nullptr), nullptr);
    const uint8_t adts[9] = {0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1F, 0xFC, 0, 0};
    p = adts;
    left = sizeof adts;
    uint32_t size = 0;
    EXPECT_EQ(AdtsFindFrame(&p, &left, &size), adts);
    EXPECT_EQ(size, 128u);
    // AudioSpecificConfigs: LC stereo and mono, HE-AAC with PS (the core's rate and
    // channels), an escaped object type, an explicit rate, 7.1, a layout in a program
    // config element (channels left alone), and configs too short or without a rate.
    struct ConfigCase {
        std::vector<uint8_t> asc;
        bool ok;
        uint32_t rate, channels;
    };
    const ConfigCase configs[] = {
        {{0x12, 0x10}, true, 44100, 2},
        {{0x14, 0x08, 0x56, 0xE5, 0x00}, true, 16000, 1},
        {{0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}, true, 22050, 1},
        {{0xF8, 0x06, 0x20}, true, 48000, 1},  // object type 32 (escape 31, then 0)
        {{0x17, 0x80, 0x3E, 0x80, 0x08}, true, 32000, 1},  // index 15: 24-bit rate
        {{0x11, 0xB8}, true, 48000, 8},
        {{0x11, 0x80}, true, 48000, 99},
        {{0x12}, false, 0, 99},
        {{0x16, 0x10}, false, 0, 99},  // index 12: no rate
    };
    for (const ConfigCase& c : configs) {
        uint32_t rate = 0, channels = 99;
        EXPECT_EQ(AacParseConfig(c.asc.data(), c.asc.size(), &rate, &channels), c.ok) << int{c.asc[0]};
        EXPECT_EQ(rate, c.rate) << int{c.asc[0]};
        EXPECT_EQ(channels, c.channels) << int{c.asc[0]};
    }

    AudioTrackInfo amr{};
    const uint8_t amr_file[8] = {'#', '!', 'A', 'M', 'R', '\n', 0x3C, 0};
    EXPECT_EQ(AudioProbeHeader(amr_file, sizeof amr_file, &amr, nullptr), amr_file + 6);
    EXPECT_EQ(amr.codec_id, kCodecAmr);
    EXPECT_EQ(amr.sample_rate, 8000u);
    EXPECT_EQ(amr.channels, 1u);
    const uint8_t erasure[2] = {0x0E, 0x01};
    p = erasure;
    left = 2;
    EXPECT_EQ(EvrcFindFrame(&p, &left, &size), erasure);
    EXPECT_EQ(size, 1u);

    EXPECT_EQ(AudioCodecFromExt(u"/card/a.QCELP"), kCodecQcelp);
    EXPECT_EQ(AudioCodecFromExt(u"/card/a.evrc"), kCodecEvrc);
    EXPECT_EQ(AudioCodecFromExt(u"/card/a.mp3"), 0u);
    EXPECT_EQ(AudioCodecFromExt(u"noext"), 0u);
    EXPECT_EQ(AudioBufferBytes(44100, 128000, 80, 500), 8000u);
    EXPECT_EQ(AudioSamplesPerFrame(255), 1024u);
    EXPECT_EQ(AudioSamplesPerFrame(253), 2048u);
    EXPECT_EQ(AudioSamplesPerFrame(FourccFromText("racp")), 2048u);
    EXPECT_EQ(AudioSamplesPerFrame(41220), 320u);
    EXPECT_EQ(AudioSamplesPerFrame(9999), 0u);
}

TEST(AudioProbe, XingSeek) {
    std::vector<uint8_t> frame(200, 0);
    std::memcpy(frame.data() + 36, "Xing", 4);
    frame[43] = 0x07;  // frames, bytes, TOC
    frame[47] = 100;   // frame count
    const uint32_t bytes = 1000000;
    frame[48] = static_cast<uint8_t>(bytes >> 24);
    frame[49] = static_cast<uint8_t>(bytes >> 16);
    frame[50] = static_cast<uint8_t>(bytes >> 8);
    frame[51] = static_cast<uint8_t>(bytes);
    frame[52 + 50] = 128;
    frame[52 + 51] = 130;
    XingInfo x{};
    ASSERT_EQ(XingParse(frame.data(), frame.size(), &x), 1);
    EXPECT_EQ(x.valid, 1u);
    EXPECT_EQ(x.quality, -1);
    EXPECT_EQ(XingSeek(&x, 50.5f), 503906u);
}

}  // namespace
