#include <gtest/gtest.h>

#include <vector>

#include "engine/streaming/rtp/rtp_h263.h"
#include "engine/streaming/rtp/rtp_mp4v.h"
#include "tests/streaming/rtp/rtp_handler_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Ctx>
using Handler = rrtest::RtpHandlerRig<Ctx, 96>;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RtpH263, PayloadHeaderIsRemovedAndStartCodeRestored) {
    const Bytes d = {0x80, 0x02, 0x1C, 0x44};  // data after the header
    // Header with P and PLEN 5: the bytes 2..6 are the extra picture header.
    const Bytes plen5 = Cat({0x04, 5 << 3, 9, 9, 9, 9, 9}, d);
    const struct {
        Bytes payload;
        Bytes output;
    } cases[] = {
        {Cat({0x04, 0x00}, d), Cat({0, 0}, d)},        // P: the start code's zero bytes
        {Cat({0x00, 0x00}, d), d},                     // a follow-on packet
        {Cat({0x02, 0x00, 0x77}, d), d},               // V without P: the VRC byte goes
        {plen5, Cat({0, 0}, d)},                       // P with PLEN 5
        {Cat({0x06, 1 << 3, 0x77, 9}, d), Cat({0, 0}, d)},  // P, V and PLEN 1
        {Cat({0x05, 0x00}, Bytes(32, 9)), {0, 0}},     // PLEN 32 (high bit in byte 0), no data
    };
    for (const auto& c : cases) {
        Handler<RtpH263Context> h(kRtpH263Handler, RtpH263Create());
        ASSERT_EQ(h.Process(c.payload), 1);
        EXPECT_EQ(h.Output(), c.output);
    }
    // Headers that claim more than the payload holds are refused and write nothing.
    Handler<RtpH263Context> h(kRtpH263Handler, RtpH263Create());
    ASSERT_EQ(h.Process(Cat({0x04, 0x00}, d)), 1);
    for (const Bytes& bad : {Bytes{0x04}, Bytes{0x02, 0x00}, Bytes{0x04, 5 << 3, 1, 2, 3, 4}, Bytes{0x01, 0xF8}})
        EXPECT_EQ(h.Process(bad), 0);
    EXPECT_EQ(h.Output(), Cat({0, 0}, d));
}

TEST(RtpH263, PacketsOfAFrameAppendAndLossDiscardsTheHead) {
    Handler<RtpH263Context> h(kRtpH263Handler, RtpH263Create());
    ASSERT_EQ(h.Process({0x04, 0x00, 0x80, 1}), 1);
    ASSERT_EQ(h.Process({0x00, 0x00, 2, 3}), 1);
    EXPECT_EQ(h.Output(), (Bytes{0, 0, 0x80, 1, 2, 3}));
    h.ops.on_loss(h.ctx, 1);
    EXPECT_EQ(h.frame.length, 0u);
    ASSERT_EQ(h.Process({0x00, 0x00, 4}), 1);
    EXPECT_EQ(h.Output(), Bytes{4});
}

TEST(RtpMp4v, PayloadsAreTheBitstream) {
    Handler<RtpMp4vContext> h(kRtpMp4vHandler, RtpMp4vCreate());
    const Bytes vop = {0, 0, 1, 0xB6, 0x10};
    ASSERT_EQ(h.Process(vop), 1);
    ASSERT_EQ(h.Process({0x22, 0x33}), 1);
    ASSERT_EQ(h.Process({0x44}), 1);
    EXPECT_EQ(h.Output(), (Bytes{0, 0, 1, 0xB6, 0x10, 0x22, 0x33, 0x44}));
    h.ops.on_loss(h.ctx, 0);  // no loss: nothing changes
    EXPECT_EQ(h.frame.length, 8u);
    h.ops.on_loss(h.ctx, 2);
    EXPECT_EQ(h.frame.length, 0u);
    ASSERT_EQ(h.Process({0x55}), 1);
    EXPECT_EQ(h.Output(), Bytes{0x55});
}

}  // namespace
