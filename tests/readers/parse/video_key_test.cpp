// The key-frame guess of containers without key-frame marks: H.264 access units with
// delimiters, parameter sets and SEI before the first slice, and files that repeat their
// parameter sets in every access unit against ffprobe's key flags.
#include "engine/readers/parse/video_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/media_types.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/packet_list_files.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit with its start code; the payload bytes follow the header byte as given.
Bytes Nal(uint8_t header, const Bytes& payload) {
    Bytes unit = {0, 0, 0, 1, header};
    unit.insert(unit.end(), payload.begin(), payload.end());
    return unit;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Bytes kAud = Nal(0x09, {0xF0});
const Bytes kSps = Nal(0x67, {0x42, 0xC0, 0x0B, 0xDA, 0x0C, 0x12, 0xC8});
const Bytes kPps = Nal(0x68, {0xCE, 0x3C, 0x80});
const Bytes kIdr = Nal(0x65, {0x88, 0x84, 0x21});
const Bytes kP = Nal(0x41, {0x9A, 0x02, 0x11});
const Bytes kNonRefP = Nal(0x01, {0x9A, 0x02, 0x11});

// An SEI recovery point (payloadType 6, 1 byte): recovery_frame_cnt as ue(v) in the top
// bits, exact_match 1, broken_link 0, changing_slice_group_idc 0.
Bytes RecoveryPoint(uint8_t first_byte) {
    return Nal(0x06, {0x06, 0x01, first_byte, 0x80});
}

// An SEI user-data message of n bytes of zeros (emulation-prevention bytes inserted, as
// an encoder writes them), then the given message bytes.
Bytes UserDataSei(size_t n, const Bytes& then = {}) {
    Bytes payload = {0x05};  // user_data_unregistered
    size_t size = 16 + n;    // uuid and the data, without emulation-prevention bytes
    for (; size >= 255; size -= 255)
        payload.push_back(0xFF);
    payload.push_back(static_cast<uint8_t>(size));
    payload.insert(payload.end(), 16, 0x11);
    for (size_t i = 0; i < n; i++) {
        if (i >= 2 && i % 2 == 0)
            payload.push_back(0x03);  // after every two zeros
        payload.push_back(0);
    }
    payload.insert(payload.end(), then.begin(), then.end());
    payload.push_back(0x80);
    return Nal(0x06, payload);
}

// The sample with each 4-byte start code replaced by the length of the NAL unit it
// begins (the form of MP4 tracks); payloads hold no start code (emulation prevention).
Bytes LengthForm(const Bytes& sample) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= sample.size(); i++)
        if (sample[i] == 0 && sample[i + 1] == 0 && sample[i + 2] == 0 && sample[i + 3] == 1)
            starts.push_back(i);
    Bytes out;
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : sample.size();
        const auto length = static_cast<uint32_t>(end - starts[k] - 4);
        out.insert(out.end(), {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        out.insert(out.end(), sample.begin() + static_cast<long>(starts[k]) + 4, sample.begin() + static_cast<long>(end));
    }
    return out;
}

TEST(VideoKey, H264FirstSliceDecides) {
    const uint32_t h264 = FourccFromText("H264");
    struct Case {
        const char* what;
        Bytes sample;
        uint32_t key;
    };
    const Case cases[] = {
        {"IDR after the parameter sets", Cat({kAud, kSps, kPps, kIdr}), 1},
        {"P after the parameter sets", Cat({kAud, kSps, kPps, kP}), 2},
        {"P after a PPS", Cat({kAud, kPps, kP}), 2},
        {"non-reference P", Cat({kPps, kNonRefP}), 2},
        {"IDR after 600 bytes of SEI", Cat({kAud, kSps, kPps, UserDataSei(600), kIdr}), 1},
        {"P after 600 bytes of SEI", Cat({kAud, kSps, kPps, UserDataSei(600), kP}), 2},
        // recovery_frame_cnt 0 (ue "1") and 3 (ue "00100").
        {"P after a recovery point with no frames to recover", Cat({kAud, RecoveryPoint(0xC0), kP}), 1},
        {"P after a recovery point 3 frames ahead", Cat({kAud, RecoveryPoint(0x24), kP}), 2},
        {"recovery point as the second message of an SEI", Cat({UserDataSei(40, {0x06, 0x01, 0xC0}), kP}), 1},
        {"recovery point after a P slice belongs to no slice before it", Cat({kP, RecoveryPoint(0xC0)}), 2},
        {"no slice: cannot tell", Cat({kAud, kSps, kPps}), 1},
        {"cut inside the SEI", Bytes{0, 0, 0, 1, 0x06, 0x06, 0x01}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VideoGuessKey(h264, c.sample.data(), c.sample.size()), c.key);
        EXPECT_EQ(VideoGuessKey(FourccFromText("avc1"), c.sample.data(), c.sample.size()), c.key);
        const Bytes lengths = LengthForm(c.sample);
        EXPECT_EQ(VideoGuessKey(FourccFromText("avc1"), lengths.data(), lengths.size()), c.key);
    }
    // Other codecs are not read as H.264.
    const Bytes p = Cat({kAud, kPps, kP});
    EXPECT_EQ(VideoGuessKey(FourccFromText("MJPG"), p.data(), p.size()), 1u);
}

// Files whose every access unit starts with a delimiter, an SPS and a PPS (ffprobe: 2 of
// 20 key): a transport stream and an AVI written to a pipe (read by scanning, no index).
TEST(VideoKey, ParameterSetsInEveryAccessUnitAreNotKeys) {
    rrtest::ExpectFilePacketList("h264/containers", "headers_every_au.ts", kContainerMpegTs,
                                 rrtest::RelativeTimesWithin(1));
    rrtest::ExpectFilePacketList("h264/containers", "headers_every_au.avi", kContainerAvi,
                                 rrtest::RelativeTimesWithin(1));
    // A seek into the first second lands on the next key frame (1 s), not on the P
    // picture at the time asked for.
    mp4test::Source src(rrtest::DataPath("h264/containers/headers_every_au.ts"));
    ASSERT_EQ(src.info_status, 0);
    for (uint32_t target : {300u, 500u, 900u}) {
        SCOPED_TRACE(target);
        uint32_t ms = target;
        ASSERT_EQ(ReaderSeek(src.reader, &ms, 0), 1);
        const std::vector<mp4test::Sample> video = mp4test::ReadAll(src.reader, kTrackVideo, 0, nullptr, 1);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].key, 1u);
        EXPECT_EQ(video[0].time - ms, 0u);
        EXPECT_GE(video[0].time, 1000u);
    }
}

}  // namespace
