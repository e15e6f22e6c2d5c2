// Concealment and damaged input: lost, dropped and corrupted frames play on, truncated
// files end cleanly, garbage never crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/test_data.h"

namespace {

using aactest::AdtsFrame;
using aactest::CoreDecoder;

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<AdtsFrame> frames;
};

Stream LoadStream(const char* name) {
    Stream s;
    s.bytes = aactest::LoadFile(rrtest::DataPath(std::string("aac/") + name));
    s.frames = aactest::SplitAdts(s.bytes);
    return s;
}

// Decodes frame by frame; frames whose index is in `lost` are replaced by lost-frame
// requests. Returns the output of each call (interleaved), one entry per call.
std::vector<std::vector<int16_t>> DecodeCalls(const Stream& s, const std::vector<int>& lost) {
    CoreDecoder core;
    std::vector<std::vector<int16_t>> calls;
    for (size_t i = 0; i < s.frames.size(); ++i) {
        bool is_lost = std::find(lost.begin(), lost.end(), static_cast<int>(i)) != lost.end();
        std::vector<int16_t> pcm;
        core.Decode(s.bytes.data() + s.frames[i].offset, s.frames[i].size, &pcm, is_lost);
        calls.push_back(pcm);
    }
    return calls;
}

double Energy(const std::vector<int16_t>& pcm) {
    double e = 0;
    for (int16_t v : pcm) e += static_cast<double>(v) * v;
    return e;
}

TEST(AacConcealTest, LostFramesFollowTheConcealmentStates) {
    Stream s = LoadStream("s44k_128_ms.aac");
    ASSERT_GT(s.frames.size(), 30u);
    std::vector<std::vector<int16_t>> clean = DecodeCalls(s, {});
    // Call k outputs frame k - 1.
    // One lost frame between good ones: its slot is rebuilt, not silent, and the stream
    // is back to the clean output two calls later.
    std::vector<std::vector<int16_t>> one = DecodeCalls(s, {10});
    for (int k = 0; k <= 10; ++k) EXPECT_EQ(one[k], clean[k]) << k;
    EXPECT_GT(Energy(one[11]), 0.0);
    EXPECT_NE(one[11], clean[11]);
    for (size_t k = 14; k < clean.size(); ++k) EXPECT_EQ(one[k], clean[k]) << k;

    // Two lost frames: the first lost call repeats the last good frame, the second is
    // silent (only the overlap tail sounds), so is the call of the next good frame, and
    // the call after it outputs that frame again.
    std::vector<std::vector<int16_t>> two = DecodeCalls(s, {10, 11});
    EXPECT_EQ(two[10], clean[10]);
    EXPECT_GT(Energy(two[11]), 0.0);
    EXPECT_EQ(Energy(two[12]), 0.0);
    EXPECT_GT(Energy(two[13]), 0.0);
    for (size_t k = 14; k < clean.size(); ++k) EXPECT_EQ(two[k], clean[k]) << k;

    // A long run mutes; output returns only after the recovery counts (5 + 5 good calls).
    std::vector<int> run;
    for (int k = 10; k < 17; ++k) run.push_back(k);
    std::vector<std::vector<int16_t>> muted = DecodeCalls(s, run);
    for (int k = 12; k < 27; ++k) EXPECT_EQ(Energy(muted[k]), 0.0) << "call " << k;
    EXPECT_GT(Energy(muted[27]), 0.0);
    for (size_t k = 28; k < clean.size(); ++k) EXPECT_EQ(muted[k], clean[k]) << k;
}

TEST(AacConcealTest, DroppedAndCorruptedFramesPlayOn) {
    Stream s = LoadStream("s44k_64_is.aac");
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<uint8_t> damaged;
        for (size_t i = 0; i < s.frames.size(); ++i) {
            uint32_t roll = rng() % 10;
            if (roll == 0) continue;  // dropped
            std::vector<uint8_t> frame(s.bytes.begin() + static_cast<long>(s.frames[i].offset),
                                       s.bytes.begin() + static_cast<long>(s.frames[i].offset + s.frames[i].size));
            if (roll <= 2) {
                for (int flips = 0; flips < 1 + trial % 5; ++flips) {
                    size_t at = 7 + rng() % (frame.size() - 7);
                    frame[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
            }
            damaged.insert(damaged.end(), frame.begin(), frame.end());
        }
        aactest::Decoded d = aactest::DecodeWithPlugin(damaged, 255, 44100, 2);
        EXPECT_EQ(d.channels, 2);
        EXPECT_GT(d.pcm.size(), s.frames.size() * 1024u);  // most frames still produce sound
    }
}

TEST(AacConcealTest, TruncatedStreamsEndCleanly) {
    for (const char* name : {"m8k_32.aac", "s32k_96_pce.aac", "lc_adif_44s.aac", "lc_crc_44s.aac"}) {
        std::vector<uint8_t> stream = aactest::LoadFile(rrtest::DataPath(std::string("aac/") + name));
        ASSERT_FALSE(stream.empty());
        for (size_t cut : {size_t{1}, size_t{5}, size_t{9}, size_t{100}, stream.size() / 3, stream.size() - 1}) {
            std::vector<uint8_t> head(stream.begin(), stream.begin() + static_cast<long>(cut));
            aactest::Decoded core = aactest::DecodeWithCore(head);
            aactest::Decoded plugin = aactest::DecodeWithPlugin(head, 255, 44100, 2);
            EXPECT_LE(core.pcm.size(), cut * 2048u) << name << " " << cut;
            EXPECT_LE(plugin.pcm.size(), core.pcm.size() + 4096u) << name << " " << cut;
        }
    }
}

TEST(AacConcealTest, GarbageNeverCrashes) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> junk(1 + rng() % 3000);
        for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
        if (trial % 2 == 0 && junk.size() > 8) {  // make it look like ADTS
            junk[0] = 0xFF;
            junk[1] = 0xF1;
            junk[2] = static_cast<uint8_t>((junk[2] & 0xC3) | (3 << 2));
        }
        if (trial % 7 == 0 && junk.size() > 4) {
            junk[0] = 'A';
            junk[1] = 'D';
            junk[2] = 'I';
            junk[3] = 'F';
        }
        aactest::DecodeWithCore(junk);
        aactest::DecodeWithPlugin(junk, 255, 44100, 2);
        CoreDecoder raw(48000);
        std::vector<int16_t> pcm;
        raw.Decode(junk.data(), junk.size(), &pcm);
        raw.Decode(junk.data(), junk.size(), &pcm);
        EXPECT_LE(pcm.size(), 2048u);
    }
}

}  // namespace
