#include <gtest/gtest.h>

#include <vector>

#include "engine/streaming/rtp/rtp_mpeg4_audio.h"
#include "tests/streaming/rtp/rtp_handler_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The units of the frame, each as its bytes.
std::vector<Bytes> Units(const RtpFrameBuffer& f) {
    std::vector<Bytes> out;
    uint32_t at = 0;
    for (uint32_t i = 0; i < f.unit_count; i++) {
        out.emplace_back(f.data + at, f.data + at + f.unit_sizes[i]);
        at += f.unit_sizes[i];
    }
    EXPECT_EQ(at, f.length);
    return out;
}

template <typename Ctx>
using Handler = rrtest::RtpHandlerRig<Ctx, 0>;

// StreamMuxConfig of AAC-LC 44.1 kHz stereo, one subframe (as RFC 3016 examples carry it),
// and the same with numSubFrames 1.
const Bytes kOneSubframe = {0x40, 0x00, 0x24, 0x20, 0x3F, 0xC0};
const Bytes kTwoSubframes = {0x41, 0x00, 0x24, 0x20, 0x3F, 0xC0};

TEST(LatmConfig, StreamMuxConfigNamesRateAndChannels) {
    LatmStreamMuxConfig c;
    ASSERT_EQ(LatmReadConfig(kOneSubframe.data(), kOneSubframe.size(), &c), 1);
    EXPECT_EQ(c.subframes, 1u);
    EXPECT_EQ(c.object_type, 2u);
    EXPECT_EQ(c.sample_rate, 44100u);
    EXPECT_EQ(c.channel_config, 2u);
    ASSERT_EQ(LatmReadConfig(kTwoSubframes.data(), kTwoSubframes.size(), &c), 1);
    EXPECT_EQ(c.subframes, 2u);
    const Bytes version1 = {0x80, 0, 0, 0};
    EXPECT_EQ(LatmReadConfig(version1.data(), version1.size(), &c), 0);
    EXPECT_EQ(c.subframes, 0u);
    EXPECT_EQ(LatmReadConfig(kOneSubframe.data(), 2, &c), 0);  // cut inside the configuration
}

TEST(RtpLatm, PayloadLengthInfoAndSubframes) {
    Handler<RtpLatmContext> one(kRtpLatmHandler, RtpLatmCreate());
    RtpLatmInit(one.ctx, kOneSubframe.data(), kOneSubframe.size());
    Bytes packet = {255, 255, 10};
    packet.resize(3 + 520, 0x21);
    ASSERT_EQ(one.Process(packet), 1);
    EXPECT_EQ(Units(one.frame), std::vector<Bytes>{Bytes(520, 0x21)});

    Handler<RtpLatmContext> two(kRtpLatmHandler, RtpLatmCreate());
    RtpLatmInit(two.ctx, kTwoSubframes.data(), kTwoSubframes.size());
    ASSERT_EQ(two.Process(Bytes{3, 1, 2, 3, 2, 4, 5}), 1);
    EXPECT_EQ(Units(two.frame), (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));

    // A length past the payload is cut at its end; a run of 255s at the end gives nothing more.
    Handler<RtpLatmContext> cut(kRtpLatmHandler, RtpLatmCreate());
    RtpLatmInit(cut.ctx, kTwoSubframes.data(), kTwoSubframes.size());
    ASSERT_EQ(cut.Process(Bytes{200, 7, 7}), 1);
    EXPECT_EQ(Units(cut.frame), std::vector<Bytes>{Bytes(2, 7)});
    RtpFrameClear(&cut.frame);
    ASSERT_EQ(cut.Process(Bytes{255, 255}), 1);
    EXPECT_EQ(cut.frame.length, 0u);

    Handler<RtpLatmContext> none(kRtpLatmHandler, RtpLatmCreate());
    const Bytes version1 = {0x80, 0, 0, 0};
    RtpLatmInit(none.ctx, version1.data(), version1.size());
    ASSERT_EQ(none.Process(Bytes{3, 1, 2, 3}), 1);
    EXPECT_EQ(none.frame.length, 0u);
}

TEST(RtpGeneric, AuHeadersSplitAccessUnits) {
    // AAC-hbr: 13-bit size, 3-bit index (RFC 3640, 3.3.6).
    Handler<RtpGenericContext> g(kRtpGenericHandler, RtpGenericCreate());
    RtpGenericInit(g.ctx, 3, 13, 3, 3);
    // One header: AU-headers-length 16, size 5.
    ASSERT_EQ(g.Process(Bytes{0, 16, 0, 5 << 3, 1, 2, 3, 4, 5}), 1);
    EXPECT_EQ(Units(g.frame), (std::vector<Bytes>{{1, 2, 3, 4, 5}}));
    RtpFrameClear(&g.frame);
    // Two headers (32 bits): sizes 2 and 3, after the first 6 bytes.
    ASSERT_EQ(g.Process(Bytes{0, 32, 0, 2 << 3, 0, 3 << 3, 1, 2, 3, 4, 5}), 1);
    EXPECT_EQ(Units(g.frame), (std::vector<Bytes>{{1, 2}, {3, 4, 5}}));
    RtpFrameClear(&g.frame);
    // Sizes larger than the data are cut; header lengths past the payload are refused.
    ASSERT_EQ(g.Process(Bytes{0, 32, 0xFF, 0xF8, 0, 3 << 3, 1, 2}), 1);
    EXPECT_EQ(Units(g.frame), (std::vector<Bytes>{{1, 2}}));
    RtpFrameClear(&g.frame);
    EXPECT_EQ(g.Process(Bytes{0xFF, 0xFF, 1, 2}), 0);
    EXPECT_EQ(g.Process(Bytes{0}), 0);
    EXPECT_EQ(g.frame.length, 0u);

    Handler<RtpGenericContext> plain(kRtpGenericHandler, RtpGenericCreate());
    RtpGenericInit(plain.ctx, 0, 0, 0, 0);
    ASSERT_EQ(plain.Process(Bytes{9, 8, 7}), 1);
    EXPECT_EQ(Units(plain.frame), (std::vector<Bytes>{{9, 8, 7}}));
}

}  // namespace

namespace {

TEST(LatmConfig, GStreamerConfigNamesStereo) {
    // What rtpmp4apay describes for 44.1 kHz stereo AAC-LC.
    const Bytes config = {0x40, 0x00, 0x24, 0x20, 0xAD, 0xCA, 0x00};
    LatmStreamMuxConfig c;
    LatmReadConfig(config.data(), config.size(), &c);
    EXPECT_EQ(c.subframes, 1u);
    EXPECT_EQ(c.sample_rate, 44100u);
    EXPECT_EQ(c.channel_config, 2u);
}

}  // namespace
