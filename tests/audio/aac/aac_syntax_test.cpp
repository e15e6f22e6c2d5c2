// raw_data_block element rules on hand-made access units: channel layouts, the SBR
// payload list of fill elements.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/aac/aac_decoder.h"
#include "tests/audio/aac/aac_test_util.h"

namespace {

// Builds an access unit bit by bit. Each call appends one syntax element in the order of the calls
// and checks nothing, which lets a test write forbidden sequences. End has to come last.
class BlockWriter {
public:
    // Writes the lowest n bits of value, highest first, starting a new zero byte at every eighth
    // bit. Put(6, 3) on an empty writer sets 0x80 and 0x40 and gives the byte 0xC0.
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    // A silent individual_channel_stream: long window, max_sfb 0, no tools.
    void SilentIcs() {
        Put(100, 8);  // global_gain
        Put(0, 1);    // ics_reserved_bit
        Put(0, 2);    // ONLY_LONG_SEQUENCE
        Put(0, 1);    // window_shape
        Put(0, 6);    // max_sfb
        Put(0, 1);    // predictor_data_present
        Put(0, 3);    // pulse, tns, gain control
    }
    // Id 0 is a single channel and id 3 an LFE channel; both share the same layout, so one method
    // writes either.
    void Sce(int id = 0) {
        Put(static_cast<uint32_t>(id), 3);
        Put(0, 4);
        SilentIcs();
    }
    void Cpe() {
        Put(1, 3);
        Put(0, 4);
        // Without a common window each channel carries its own window information, so two complete
        // silent streams follow.
        Put(0, 1);  // common_window
        SilentIcs();
        SilentIcs();
    }
    // A count below 15 is the payload length itself. With 15 an extra byte follows and the length
    // is 14 + esc, so esc 254 gives 268 bytes. The type and four zero bits make up the first byte,
    // which is why the loop writes total - 1 more.
    void Fill(int count, int type, int esc = 0) {
        Put(6, 3);
        Put(static_cast<uint32_t>(count), 4);
        if (count == 15) Put(static_cast<uint32_t>(esc), 8);
        int total = count == 15 ? 14 + esc : count;
        // An empty fill element has no type field; writing one would shift all that follows.
        if (total == 0) return;
        Put(static_cast<uint32_t>(type), 4);
        Put(0, 4);
        for (int i = 1; i < total; ++i) Put(0xA5, 8);
    }
    void Dse() {
        Put(4, 3);
        Put(0, 4);
        Put(0, 1);
        // The length in bytes, matching the 16 bits written next.
        Put(2, 8);
        Put(0x1234, 16);
    }
    std::vector<uint8_t> End() {
        // Id 7 ends the block, and zero bits then fill the last byte.
        Put(7, 3);
        while (bits_ % 8) Put(0, 1);
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    // Total bits written; the remainder by 8 is the next position in the last byte.
    size_t bits_ = 0;
};

struct Outcome {
    int32_t result;
    int32_t channels;
    int32_t sbr_payloads;
    std::vector<int> sbr_sizes;
};

// Decodes the access unit twice (the first call only fills the concealment delay).
Outcome DecodeBlock(const std::vector<uint8_t>& au) {
    // A bare access unit has no header that states a rate, so it is given here.
    aactest::CoreDecoder core(44100);
    std::vector<int16_t> pcm;
    core.Decode(au.data(), au.size(), &pcm);
    Outcome o;
    o.result = core.Decode(au.data(), au.size(), &pcm);
    o.channels = core.info().channels;
    // The entries are read while the core still exists, since the list is reached through its
    // handle.
    const SbrPayloadList* list = AacGetSbrPayloads(core.handle());
    o.sbr_payloads = list->count;
    for (int i = 0; i < list->count; ++i) o.sbr_sizes.push_back(list->entries[i].byte_count);
    return o;
}

TEST(AacSyntaxTest, ChannelLayouts) {
    BlockWriter mono;
    mono.Sce();
    Outcome o = DecodeBlock(mono.End());
    EXPECT_EQ(o.result, kAacOk);
    EXPECT_EQ(o.channels, 1);

    BlockWriter two_singles;
    two_singles.Sce();
    two_singles.Sce();
    o = DecodeBlock(two_singles.End());
    EXPECT_EQ(o.result, kAacOk);
    EXPECT_EQ(o.channels, 2);

    BlockWriter with_lfe;
    with_lfe.Sce();
    with_lfe.Sce(3);
    o = DecodeBlock(with_lfe.End());
    EXPECT_EQ(o.result, kAacOk);
    EXPECT_EQ(o.channels, 2);

    BlockWriter pair;
    pair.Cpe();
    o = DecodeBlock(pair.End());
    EXPECT_EQ(o.result, kAacOk);
    EXPECT_EQ(o.channels, 2);

    // A pair after a single channel and a third channel are bad frames: never decoded,
    // so there is no channel count to output with.
    BlockWriter pair_after_single;
    pair_after_single.Sce();
    pair_after_single.Cpe();
    EXPECT_EQ(DecodeBlock(pair_after_single.End()).result, kAacErrUnsupportedFrame);
    BlockWriter three;
    three.Sce();
    three.Sce();
    three.Sce();
    EXPECT_EQ(DecodeBlock(three.End()).result, kAacErrUnsupportedFrame);
    // Just the end element, without any channel.
    BlockWriter empty;
    EXPECT_EQ(DecodeBlock(empty.End()).result, kAacErrUnsupportedFrame);
}

TEST(AacSyntaxTest, FillElementsListSbrPayloads) {
    BlockWriter after_sce;
    after_sce.Sce();
    after_sce.Fill(10, 13);
    Outcome o = DecodeBlock(after_sce.End());
    EXPECT_EQ(o.result, kAacOk);
    ASSERT_EQ(o.sbr_payloads, 1);
    EXPECT_EQ(o.sbr_sizes[0], 10);

    BlockWriter after_dse;
    after_dse.Sce();
    // The data element breaks the link between the channel and its fill element, so the payload is
    // not listed.
    after_dse.Dse();
    after_dse.Fill(10, 13);
    EXPECT_EQ(DecodeBlock(after_dse.End()).sbr_payloads, 0);

    BlockWriter other_type;
    other_type.Sce();
    // Types 13 and 14 are listed as SBR payloads, type 1 is not.
    other_type.Fill(10, 1);
    EXPECT_EQ(DecodeBlock(other_type.End()).sbr_payloads, 0);

    BlockWriter three;
    three.Sce();
    three.Fill(5, 13);
    three.Sce();
    three.Fill(6, 14);
    three.Fill(7, 13);  // follows a fill element, and the list is full anyway
    o = DecodeBlock(three.End());
    ASSERT_EQ(o.sbr_payloads, 2);
    EXPECT_EQ(o.sbr_sizes[1], 6);

    BlockWriter longest;
    longest.Sce();
    longest.Fill(15, 13, 254);  // 268 bytes
    o = DecodeBlock(longest.End());
    ASSERT_EQ(o.sbr_payloads, 1);
    EXPECT_EQ(o.sbr_sizes[0], 268);

    BlockWriter too_long;
    too_long.Sce();
    too_long.Fill(15, 13, 255);  // 269 bytes
    EXPECT_EQ(DecodeBlock(too_long.End()).sbr_payloads, 0);
}

}  // namespace
