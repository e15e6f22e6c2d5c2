// Damaged input: truncated samples, flipped bits, garbage and VOLs that change the
// picture size must never crash, hang or write outside the picture buffers (the sanitizer
// builds run these too), and concealment keeps the pictures coming.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_data.h"
#include "tests/video/mpeg4/mp4v_test_util.h"

namespace {

using mp4vtest::DecodeOptions;

struct Stream {
    const char* name;
    uint32_t maxWidth;
    uint32_t maxHeight;
    int shortHeader;
};

constexpr Stream kStreams[] = {{"default.m4v", 80, 48, 0},   {"partitioned.m4v", 80, 48, 0},
                               {"resync.m4v", 80, 48, 0},    {"mv4_aic.m4v", 80, 48, 0},
                               {"subqcif.h263", 128, 96, 1}, {"plusptype.h263", 128, 96, 1},
                               {"qpel.m4v", 96, 64, 0},      {"gmc_zoom.m4v", 96, 64, 0},
                               {"gmc_pan.m4v", 96, 64, 0},   {"gmc_qpel.m4v", 96, 64, 0},
                               {"bframes3.m4v", 80, 48, 0},  {"partitioned_b.m4v", 80, 48, 0},
                               {"interlaced_top1.m4v", 96, 64, 0}, {"qpel_b.m4v", 96, 64, 0},
                               {"xvid_qpel_b.m4v", 96, 64, 0},     {"interlaced_qpel.m4v", 96, 64, 0},
                               {"interlaced_qpel_p.m4v", 128, 96, 0}};

std::vector<std::vector<uint8_t>> Load(const Stream& s) {
    const auto bytes = mp4vtest::ReadFile(rrtest::DataPath(std::string("mp4v/") + s.name));
    return s.shortHeader ? mp4vtest::SplitPictures(bytes) : mp4vtest::SplitVops(bytes);
}

DecodeOptions Options(const Stream& s) {
    DecodeOptions o;
    o.maxWidth = s.maxWidth;
    o.maxHeight = s.maxHeight;
    o.shortHeader = s.shortHeader;
    return o;
}

TEST(Mp4vRobustness, FlippedBitsKeepEveryPictureComing) {
    std::mt19937 rng(7);
    for (const Stream& s : kStreams) {
        const auto clean = Load(s);
        // Not-coded placeholder VOPs give no picture: count against the clean decode.
        const size_t cleanPictures = mp4vtest::Decode(clean, Options(s)).pictures.size();
        for (int round = 0; round < 30; ++round) {
            auto samples = clean;
            // Flip bits after the first sample's headers, so that the decoder is made.
            for (size_t i = 1; i < samples.size(); ++i) {
                auto& bytes = samples[i];
                for (int f = 0; f < 3 && bytes.size() > 8; ++f) {
                    const size_t at = 4 + rng() % (bytes.size() - 4);
                    bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (rng() % 8)));
                }
            }
            const auto r = mp4vtest::Decode(samples, Options(s));
            ASSERT_TRUE(r.initOk) << s.name;
            EXPECT_TRUE(r.guardsIntact) << s.name;
            // The clean decode's pictures, give or take those whose start code was hit.
            EXPECT_GE(r.pictures.size() + 3, cleanPictures) << s.name << " round " << round;
        }
    }
}

TEST(Mp4vRobustness, TruncatedSamplesAndGarbage) {
    std::mt19937 rng(11);
    for (const Stream& s : kStreams) {
        const auto clean = Load(s);
        for (size_t cut = 1; cut < 64; cut += 3) {
            auto samples = clean;
            for (size_t i = 1; i < samples.size(); ++i)
                samples[i].resize(std::min(samples[i].size(), cut * samples[i].size() / 64 + 1));
            const auto r = mp4vtest::Decode(samples, Options(s));
            EXPECT_TRUE(r.guardsIntact) << s.name << " cut " << cut;
        }
        auto garbage = clean;
        for (size_t i = 1; i < garbage.size(); ++i)
            for (auto& b : garbage[i])
                b = static_cast<uint8_t>(rng());
        // Start codes among the garbage: headers out of nowhere.
        for (size_t i = 1; i < garbage.size(); ++i)
            if (garbage[i].size() > 16) {
                garbage[i][4] = 0;
                garbage[i][5] = 0;
                garbage[i][6] = s.shortHeader ? 0x80 : 1;
                garbage[i][7] = s.shortHeader ? garbage[i][7] : static_cast<uint8_t>(0x20 + (i & 1) * 0x96);
            }
        const auto r = mp4vtest::Decode(garbage, Options(s));
        EXPECT_TRUE(r.guardsIntact) << s.name;
    }
}

// B-VOPs out of place: one right after the first I-VOP has no past reference (a stream
// that starts inside an open GOP) and is dropped; after the same P-VOP twice both
// references have one time stamp (direct mode with a zero distance); the same B-VOP
// twice. The others each give a picture.
TEST(Mp4vRobustness, BVopsOutOfPlace) {
    for (const char* name : {"bframes1.m4v", "interlaced_top0.m4v"}) {
        const Stream s{name, 96, 64, 0};
        const auto clean = Load(s);
        ASSERT_GE(clean.size(), 4u);
        // Decoding order I0 P2 B1 ...: send I0 B1 P2 P2 B1 B1.
        const std::vector<std::vector<uint8_t>> samples = {clean[0], clean[2], clean[1],
                                                           clean[1], clean[2], clean[2]};
        const auto r = mp4vtest::Decode(samples, Options(s));
        ASSERT_TRUE(r.initOk) << name;
        EXPECT_TRUE(r.guardsIntact) << name;
        ASSERT_EQ(r.pictures.size(), 5u) << name;
        const int types[5] = {0, 1, 2, 2, 1};
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(r.pictures[i].codingType, types[i]) << name << " " << i;
    }
}

TEST(Mp4vRobustness, VolsThatChangeTheSize) {
    const Stream small{"default.m4v", 96, 64, 0};
    const Stream odd{"odd_84x52.m4v", 96, 64, 0};
    auto samples = Load(small);
    const auto other = Load(odd);
    samples.insert(samples.end(), other.begin(), other.end());
    const auto again = Load(small);
    samples.insert(samples.end(), again.begin(), again.end());
    DecodeOptions o = Options(small);
    const auto r = mp4vtest::Decode(samples, o);
    ASSERT_TRUE(r.initOk);
    EXPECT_TRUE(r.guardsIntact);
    EXPECT_EQ(r.pictures.size(), 26u);
    // A VOL beyond the maximum: its pictures are skipped with the size message, the
    // stream goes on once a VOL that fits comes back.
    o.maxWidth = 80;
    o.maxHeight = 48;
    const auto refused = mp4vtest::Decode(samples, o);
    ASSERT_TRUE(refused.initOk);
    EXPECT_TRUE(refused.guardsIntact);
    EXPECT_EQ(refused.pictures.size(), 20u);
    bool told = false;
    for (const auto& m : refused.messages)
        told |= m == "Error : VOL width/height is zero or larger than uMaxDecodableWidth/Height\n";
    EXPECT_TRUE(told);
}

}  // namespace
