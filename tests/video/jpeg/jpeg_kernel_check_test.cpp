// The JPEG kernels: the entries of every processor level's table the machine offers
// against the reference entries on random and worst-case blocks (bit-exact, the guard
// bytes around the written block included), the inverse DCT's shortcuts against its full
// passes, and its known values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/base/cpu_level.h"
#include "engine/video/jpeg/jpeg_kernels.h"
#include "engine/video/jpeg/jpeg_tables.h"

namespace {

enum class Fill { Random, Small, Extremes, DcOnly, Sparse3, Column0 };
constexpr Fill kFills[] = {Fill::Random, Fill::Small, Fill::Extremes, Fill::DcOnly, Fill::Sparse3, Fill::Column0};

// A dequantised block of the given kind and the sparsity mask of its non-zero positions.
void MakeBlock(Fill fill, std::mt19937& rng, int16_t* block, uint32_t* mask) {
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> small(-300, 300);
    std::memset(block, 0, 64 * sizeof(int16_t));
    for (int pos = 0; pos < 64; pos++) {
        const int r = pos / 8, c = pos % 8;
        int v = 0;
        switch (fill) {
        case Fill::Random: v = any(rng); break;
        case Fill::Small: v = (rng() % 3 == 0) ? small(rng) : 0; break;
        case Fill::Extremes: v = (rng() & 1) ? 32767 : -32768; break;
        case Fill::DcOnly: v = pos == 0 ? any(rng) : 0; break;
        case Fill::Sparse3: v = (r < 3 && c < 3) ? small(rng) * 8 : 0; break;
        case Fill::Column0: v = c == 0 ? small(rng) * 4 : 0; break;
        }
        block[pos] = static_cast<int16_t>(v);
    }
    *mask = 0;
    for (int pos = 0; pos < 64; pos++)
        if (block[pos] != 0)
            *mask |= kJpegMaskBits[static_cast<size_t>(pos)];
}

// The levels above the reference that this processor offers.
std::vector<CpuLevel> FastLevels() {
    std::vector<CpuLevel> levels;
    for (int l = kCpuLevelSse2; l <= CpuDetectedLevel(); l++)
        levels.push_back(static_cast<CpuLevel>(l));
    return levels;
}

TEST(JpegKernels, FastIdctMatchesTheReference) {
    for (CpuLevel level : FastLevels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const JpegKernelTable* fast = JpegGetKernelsForLevel(level);
        const JpegKernelTable* ref = JpegGetReferenceKernels();
        std::mt19937 rng(11);
        for (Fill fill : kFills) {
            for (int i = 0; i < 2000; i++) {
                int16_t in[64];
                uint32_t mask = 0;
                MakeBlock(fill, rng, in, &mask);
                int16_t a[64], b[64], full_in[64];
                std::memcpy(a, in, sizeof(in));
                std::memcpy(b, in, sizeof(in));
                std::memcpy(full_in, in, sizeof(in));
                int16_t out_ref[64], out_fast[64], out_full[64];
                ref->idct(a, out_ref, mask);
                fast->idct(b, out_fast, mask);
                JpegIdct8x8Full(full_in, out_full);
                ASSERT_EQ(std::memcmp(out_ref, out_fast, sizeof(out_ref)), 0)
                    << "fill " << static_cast<int>(fill) << " #" << i;
                ASSERT_EQ(std::memcmp(out_ref, out_full, sizeof(out_ref)), 0)
                    << "shortcut, fill " << static_cast<int>(fill);
                // In place, as the sequential decoder calls it.
                std::memcpy(a, in, sizeof(in));
                fast->idct(a, a, mask);
                ASSERT_EQ(std::memcmp(a, out_ref, sizeof(out_ref)), 0);
            }
        }
    }
}

TEST(JpegKernels, IdctKnownBlocks) {
    struct Case {
        int16_t dc;
        int16_t want;
    };
    for (const Case c : {Case{8, 129}, Case{-1024, 0}, Case{1016, 255}, Case{0, 128}}) {
        int16_t block[64] = {c.dc};
        int16_t out[64];
        JpegGetKernels()->idct(block, out, 0);
        for (int16_t v : out)
            ASSERT_EQ(v, c.want) << c.dc;
    }
}

TEST(JpegKernels, FastWritersMatchTheReference) {
    for (CpuLevel level : FastLevels()) {
        SCOPED_TRACE(CpuLevelName(level));
        const JpegKernelTable* fast = JpegGetKernelsForLevel(level);
        const JpegKernelTable* ref = JpegGetReferenceKernels();
        std::mt19937 rng(5);
        // The largest MCU (768 samples, low bytes stored), two MCUs wide and high, with guard
        // bytes.
        const uint32_t wa = 32, ha = 32;
        int16_t mcu[768];
        for (int16_t& s : mcu)
            s = static_cast<int16_t>(rng() % 65536);
        for (int writer = 0; writer < 10; writer++) {
            const JpegMcuWriter r = writer < 5 ? ref->put_mcu[writer] : ref->put_mcu_doubled[writer - 5];
            const JpegMcuWriter f = writer < 5 ? fast->put_mcu[writer] : fast->put_mcu_doubled[writer - 5];
            for (uint32_t row = 0; row < 2; row++)
                for (uint32_t col = 0; col < 2; col++) {
                    std::vector<uint8_t> a(wa * ha * 3 + 64, 0xA5), b(a);
                    r(mcu, a.data() + 32, col, row, wa, ha);
                    f(mcu, b.data() + 32, col, row, wa, ha);
                    ASSERT_EQ(a, b) << "writer " << writer << " MCU " << col << "," << row;
                }
        }
        std::vector<uint8_t> a(8 * 40 + 16, 0x5A), b(a);
        ref->put_block(mcu, a.data() + 8, 40);
        fast->put_block(mcu, b.data() + 8, 40);
        EXPECT_EQ(a, b);
    }
}

// The decoder's table is the active level's; a level above the processor's gives the
// processor's own table.
TEST(JpegKernels, TablesFollowTheProcessorLevel) {
    EXPECT_EQ(JpegGetKernels(), JpegGetKernelsForLevel(CpuActiveLevel()));
    EXPECT_EQ(JpegGetKernelsForLevel(kCpuLevelReference), JpegGetReferenceKernels());
    EXPECT_EQ(JpegGetKernelsForLevel(kCpuLevelAvx2), JpegGetKernelsForLevel(CpuDetectedLevel()));
}

}  // namespace
