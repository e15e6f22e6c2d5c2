// The program stream reader on small crafted streams: files without PES packets, AAC
// under an MPEG audio id, scrambled packets, stray start codes, video whose configuration never comes or is of
// an unknown form, LPCM parameters, too many streams and reads into small buffers, and
// H.264 access units cut across packets of any length.
#include <gtest/gtest.h>

#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mp4test::Source;

// An MPEG-2 pack header without stuffing.
Bytes Pack() {
    return {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
}

constexpr uint64_t kNoPts = ~0ull;

// A PES packet in the MPEG-2 form; scrambling sets the scrambling control bits. For
// stream 0xBD the sub-stream byte and (LPCM) its header bytes go before the data.
Bytes Pes(uint32_t id, uint64_t pts, const Bytes& data, int sub = -1, uint8_t lpcm = 0x01, bool scrambled = false) {
    Bytes header = {static_cast<uint8_t>(scrambled ? 0x90 : 0x81), 0x00, 0x00};
    if (pts != kNoPts) {
        header[1] = 0x80;
        header[2] = 5;
        header.insert(header.end(), {static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                                     static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                                     static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)});
    }
    if (sub >= 0) {
        header.insert(header.end(), {static_cast<uint8_t>(sub), 0x01, 0x00, 0x01});
        if (sub >= 0xA0)
            header.insert(header.end(), {0x00, lpcm, 0x80});
    }
    const size_t n = header.size() + data.size();
    return mp4test::Cat({{0x00, 0x00, 0x01, static_cast<uint8_t>(id), static_cast<uint8_t>(n >> 8),
                          static_cast<uint8_t>(n)},
                         header, data});
}

Bytes Lpcm(uint64_t pts, uint8_t fill, size_t n = 200, int sub = 0xA0, bool scrambled = false) {
    return Pes(0xBD, pts, Bytes(n, fill), sub, 0x01, scrambled);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    return mp4test::Cat(parts);
}

TEST(PsCrafted, FilesWithoutPlayableStreams) {
    const Bytes gop_only = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    const Bytes h264 = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42};
    // HEVC's first units (a video parameter set) after a four-byte start code.
    const Bytes hevc = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60};
    // A 20-byte ADTS frame: AAC-LC, 48 kHz, mono.
    Bytes adts = {0xFF, 0xF1, 0x4C, 0x40, 0x02, 0x9F, 0xFC};
    adts.resize(20, 0x00);
    struct Case {
        const char* name;
        Bytes file;
        SdkStatus info;
        uint32_t audio, video;
    };
    const Case cases[] = {
        {"packs without PES packets", Join({Pack(), Pack(), Pack()}), kSdkErrStreamSyntax, 0, 0},
        {"a padding stream only", Join({Pack(), Pes(0xBE, kNoPts, Bytes(30, 0xFF))}), kSdkErrStreamSyntax, 0, 0},
        // The video configuration never comes: the video is left out, the sound plays.
        {"video without a sequence header",
         Join({Pack(), Pes(0xE0, 90000, gop_only), Lpcm(90000, 1), Pes(0xE0, 93600, gop_only), Lpcm(91800, 2)}), 0, 1,
         0},
        // H.264 whose sequence parameter set never comes (cut off here) is left out alike.
        {"H.264 without a whole SPS", Join({Pack(), Pes(0xE0, 90000, h264), Lpcm(90000, 1)}), 0, 1, 0},
        // Video of a codec the reader does not cut into pictures is left out and the sound
        // plays; a file of nothing else is refused with the video's status.
        {"video of another codec", Join({Pack(), Pes(0xE0, 90000, hevc), Lpcm(90000, 1)}), 0, 1, 0},
        {"video of another codec alone", Join({Pack(), Pes(0xE0, 90000, hevc), Pes(0xE0, 93600, hevc)}),
         kSdkErrUnsupportedVideoCodec, 0, 0},
        // GStreamer's muxer puts AAC under an MPEG audio id (its stream map says 0x0F).
        {"AAC in ADTS frames under an MPEG audio id",
         Join({Pack(), Pes(0xC0, 90000, mp4test::Cat({adts, adts})), Lpcm(90000, 1), Pes(0xC0, 91920, adts)}), 0, 2,
         0},
        {"eleven LPCM streams",
         Join({Pack(), Lpcm(90000, 1, 200, 0xA0), Lpcm(90000, 1, 200, 0xA1), Lpcm(90000, 1, 200, 0xA2),
               Lpcm(90000, 1, 200, 0xA3), Lpcm(90000, 1, 200, 0xA4), Lpcm(90000, 1, 200, 0xA5),
               Lpcm(90000, 1, 200, 0xA6), Lpcm(90000, 1, 200, 0xA7), Lpcm(90000, 1, 200, 0xA8),
               Lpcm(90000, 1, 200, 0xA9), Lpcm(90000, 1, 200, 0xAA)}),
         0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.file);
        ASSERT_EQ(src.open_status, 0);
        EXPECT_EQ(src.info_status, c.info);
        if (src.info_status == 0) {
            EXPECT_EQ(src.info.audio_count, c.audio);
            EXPECT_EQ(src.info.video_count, c.video);
        }
    }
}

// LPCM parameters from the header byte: 0x11 is 96,000 Hz, two channels.
TEST(PsCrafted, LpcmParameters) {
    Source src(Join({Pack(), Pes(0xBD, 90000, Bytes(96, 0), 0xA0, 0x11)}));
    ASSERT_EQ(src.info_status, 0);
    const AudioTrackInfo& a = src.info.audio[0];
    EXPECT_EQ(a.codec_id, 1u);
    EXPECT_EQ(a.sample_rate, 96000u);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.bits_per_sample, 16u);
    EXPECT_EQ(a.bit_rate, 3072000u);
}

// A scrambled packet is passed over whole; stray start codes between packets do not
// make the scan skip the packets after them; a packet cut off by the end of the file
// gives what it holds.
TEST(PsCrafted, DamagedPacketsArePassedOver) {
    const Bytes stray = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0x05, 0x10, 0x20};
    Bytes file = Join({Pack(), Lpcm(90000, 1), stray, Lpcm(91800, 2), Lpcm(93600, 3, 200, 0xA0, true), stray,
                       Lpcm(95400, 4), Lpcm(97200, 5)});
    file.resize(file.size() - 50);
    Source src(file);
    ASSERT_EQ(src.info_status, 0);
    const auto samples = mp4test::ReadAll(src.reader, kTrackAudio);
    ASSERT_EQ(samples.size(), 4u);
    const uint8_t fills[] = {1, 2, 4, 5};
    const uint32_t times[] = {0, 20, 60, 80};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(samples[i].bytes.at(0), fills[i]);
        EXPECT_EQ(samples[i].time, times[i]);
    }
    EXPECT_EQ(samples[0].size, 200u);
    EXPECT_EQ(samples[3].size, 150u);
}

// A payload larger than the request: 0x80000051 with its length, and the next read
// with room gets that same payload.
TEST(PsCrafted, AudioReadIntoSmallBuffer) {
    Source src(Join({Pack(), Lpcm(90000, 7, 500), Lpcm(91800, 8, 500)}));
    ASSERT_EQ(src.info_status, 0);
    Bytes buffer(100);
    SampleRequest r{};
    r.buffer = buffer.data();
    r.capacity = 100;
    r.kind = kTrackAudio;
    ASSERT_EQ(ReaderRead(src.reader, &r), kSdkErrBufferTooSmall);
    EXPECT_EQ(r.capacity, 500u);
    buffer.resize(500);
    SampleRequest again{};
    again.buffer = buffer.data();
    again.capacity = 500;
    again.kind = kTrackAudio;
    ASSERT_EQ(ReaderRead(src.reader, &again), 0);
    EXPECT_EQ(again.length, 500u);
    EXPECT_EQ(buffer[0], 7);
}

// A seek reports the time at which its leading track's reading goes on, with either
// flag: sound alone at 0, 20, 40 and 60 ms, and a 64-byte damaged stream whose one
// sound packet lies hours after the file's first time stamp.
TEST(PsCrafted, SeekReportsWhereTheLeadingTrackGoesOn) {
    const Bytes sound = Join({Pack(), Lpcm(90000, 1), Lpcm(91800, 2), Lpcm(93600, 3), Lpcm(95400, 4)});
    const Bytes damaged = {
        0x00, 0x00, 0x01, 0xBA, 0x00, 0x00, 0x01, 0xBD, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x3F, 0xFF, 0xFF,
        0x52, 0x49, 0x46, 0x46, 0xBA, 0xBD, 0xA7, 0xBA, 0x00, 0xFF, 0x00, 0x00, 0x01, 0xBA, 0x00, 0x00,
        0x01, 0xBD, 0xFF, 0x6B, 0xFF, 0xFF, 0x3F, 0x3F, 0xFF, 0xFF, 0x46, 0x46, 0x52, 0x49, 0xBA, 0xBD,
        0xA7, 0xBA, 0x00, 0xFF, 0x01, 0x00, 0x6E, 0x00, 0x01, 0x00, 0x6E, 0x00, 0x3F};
    for (const Bytes* file : {&sound, &damaged}) {
        Source src(*file);
        ASSERT_EQ(src.info_status, 0);
        for (uint32_t target : {0u, 10u, 30u, 40u}) {
            for (uint32_t flag : {0u, 1u}) {
                uint32_t ms = target;
                if (!ReaderSeek(src.reader, &ms, flag))
                    continue;
                const auto next = mp4test::ReadAll(src.reader, kTrackAudio, 0, nullptr, 1);
                ASSERT_EQ(next.size(), 1u);
                EXPECT_EQ(next[0].time, ms) << "target " << target << " flag " << flag;
                if (file == &sound) {
                    EXPECT_EQ(ms, (target + 19) / 20 * 20);
                }
            }
        }
    }
}

// The H.264 stream of GStreamer's file put into PES packets of other lengths (start codes
// and NAL units cut anywhere, several access units to a packet), each stamped with the
// time of the first access unit whose start code begins in it, or not at all: the same
// access units at the same times come out.
TEST(PsCrafted, H264AccessUnitsCutAcrossPackets) {
    Source gst(rrtest::DataPath("mpegps/h264_aac_gst.mpg"));
    ASSERT_EQ(gst.info_status, 0);
    const std::vector<mp4test::Sample> want = mp4test::ReadAll(gst.reader, kTrackVideo);
    ASSERT_EQ(want.size(), 25u);
    Bytes stream;
    std::vector<std::pair<size_t, uint32_t>> starts;  // each start code's place and its time
    for (const mp4test::Sample& s : want) {
        starts.emplace_back(stream.size() + (s.bytes.size() > 2 && s.bytes[2] == 0 ? 1 : 0), s.time);
        stream.insert(stream.end(), s.bytes.begin(), s.bytes.end());
    }
    for (const size_t length : {5u, 97u, 3000u}) {
        SCOPED_TRACE(length);
        Bytes file = Pack();
        size_t next = 0;
        for (size_t at = 0; at < stream.size(); at += length) {
            const size_t end = std::min(stream.size(), at + length);
            uint64_t pts = kNoPts;
            if (next < starts.size() && starts[next].first < end)
                pts = 90000 + starts[next].second * 90ull;
            while (next < starts.size() && starts[next].first < end)
                next++;
            const Bytes piece(stream.begin() + static_cast<ptrdiff_t>(at),
                              stream.begin() + static_cast<ptrdiff_t>(end));
            file = mp4test::Cat({file, Pes(0xE0, pts, piece)});
        }
        Source src(file);
        ASSERT_EQ(src.info_status, 0);
        ASSERT_EQ(src.info.video_count, 1u);
        EXPECT_EQ(src.info.video[0].fourcc, FourccFromText("H264"));
        EXPECT_EQ(src.info.video[0].frame_rate, 25000u);
        const std::vector<mp4test::Sample> got = mp4test::ReadAll(src.reader, kTrackVideo);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
            EXPECT_EQ(got[i].time, want[i].time) << i;
            EXPECT_EQ(got[i].key, want[i].key) << i;
        }
    }
}

}  // namespace
