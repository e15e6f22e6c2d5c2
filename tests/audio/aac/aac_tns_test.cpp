// Temporal noise shaping under filters no encoder would send: a stream chooses the
// reflection coefficients, so an order-12 filter with every coefficient at the end of the
// table (an all-pole filter of enormous gain) must still give what exact arithmetic
// gives, saturated to 32 bits, without overflowing on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/aac/aac_internal.h"

namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// The filter's answer to an impulse of 2^29 (the largest mantissa the block exponent
// leaves), with twelve reflection coefficients of index 7 at 4-bit resolution: computed
// with arbitrary-precision integers (the Q24 step-up recursion, flooring shifts, each
// output saturated to 32 bits before it feeds back).
const int32_t kImpulseResponse[] = {536870912, kMin, kMin, kMax, kMax, kMax, kMax, kMax,
                                    833657472, kMin, kMin, kMin, kMin, kMin, kMin, kMax};

TEST(AacTns, UnstableFilterSaturatesAsExactArithmeticDoes) {
    for (int8_t direction : {int8_t{1}, int8_t{-1}}) {
        SCOPED_TRACE(static_cast<int>(direction));
        std::vector<int32_t> spectrum(1024, 0);
        AacIcs ics{};
        ics.info.window_sequence = kAacOnlyLong;
        ics.info.num_windows = 1;
        ics.info.num_window_groups = 1;
        ics.info.sampling_index = 3;  // 48 kHz
        ics.info.profile = 1;         // AAC-LC
        ics.info.num_swb = 49;
        ics.info.max_sfb = 40;
        ics.spectrum = spectrum.data();
        ics.tns.present = 1;
        ics.tns.n_filt[0] = 1;
        AacTnsFilter& filter = ics.tns.filter[0][0];
        filter.bottom = 9;
        filter.top = 40;
        filter.direction = direction;
        filter.coef_res = 4;
        filter.order = 12;
        for (int8_t& c : filter.coef)
            c = 7;
        const uint16_t* swb = AacGetSfbOffsets(ics.info);
        // The filter runs from its first line upward, or from its last line downward.
        const int first = direction > 0 ? swb[9] : swb[40] - 1;
        spectrum[first] = 1 << 29;
        AacApplyTns(&ics);
        for (size_t n = 0; n < std::size(kImpulseResponse); n++)
            EXPECT_EQ(spectrum[first + direction * static_cast<int>(n)], kImpulseResponse[n]) << n;
    }
}

// The smallest stream that reaches that filter: one ADTS frame (48 kHz mono AAC-LC, all
// bands in codebook 1 with a single non-zero line, TNS order 12 with every coefficient
// 7). Decoding it twice (the core gives a frame out one call later) must give two
// ordinary calls; the sanitizer build stops here on an overflow.
const uint8_t kHostileTnsFrame[] = {
    0xff, 0xf1, 0x4c, 0x40, 0x06, 0x1f, 0xfc, 0x00, 0xc8, 0x14, 0x07, 0xe9, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x5d, 0x0c, 0x1d, 0xdd, 0xdd, 0xdd, 0xdd, 0xdd, 0xc0, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xc0,
};

TEST(AacTns, HostileFrameDecodes) {
    AacMemBlock blocks[kAacMemBlockCount];
    ASSERT_EQ(AacGetMemSizes(blocks), kAacOk);
    std::vector<std::vector<uint32_t>> memory;
    for (AacMemBlock& b : blocks) {
        memory.emplace_back((b.size + 3) / 4);
        b.pointer = memory.back().data();
    }
    AacDecoderHandle* core = nullptr;
    AacStreamInfo info{};
    info.stream_type = kAacStreamAdts;
    ASSERT_EQ(AacInitDecoder(kAacCoreVersion, &core, &info, blocks), kAacOk);
    std::vector<int16_t> pcm(kAacMinOutputBytes / sizeof(int16_t));
    for (int call = 0; call < 2; call++) {
        const AacInputBuffer input{sizeof kHostileTnsFrame, sizeof kHostileTnsFrame, kHostileTnsFrame};
        AacOutputBuffer output{0, static_cast<int32_t>(kAacMinOutputBytes), pcm.data()};
        EXPECT_EQ(AacDecodeFrame(core, &info, &input, &output), kAacOk);
        EXPECT_EQ(info.bytes_consumed, static_cast<int32_t>(sizeof kHostileTnsFrame));
        EXPECT_EQ(output.bytes_written, call == 0 ? 0 : 2 * kAacFrameLength);
    }
    AacFreeDecoder(core);
}

}  // namespace
