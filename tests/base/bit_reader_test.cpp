#include <gtest/gtest.h>

#include <vector>

#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"

namespace {

TEST(BitReader, WorkedExample) {
    const uint8_t data[] = {0xA5, 0xF0, 0x00, 0x00};
    BitReader* r = BitReaderCreate(data, sizeof(data));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->total_bits, 32u);
    EXPECT_EQ(BitReaderRead(r, 4), 0xAu);
    EXPECT_EQ(BitReaderRead(r, 4), 0x5u);
    EXPECT_EQ(BitReaderRead1(r), 1u);
    EXPECT_EQ(BitReaderAlign(r), 7u);
    EXPECT_EQ(r->current, data + 2);
    EXPECT_EQ(r->bit_offset, 0u);
    EXPECT_EQ(r->bits_read, 16u);
    EXPECT_EQ(BitReaderAlign(r), 0u);
    SdkObjectFree(r);
}

TEST(BitReader, WideReadsAtEveryOffset) {
    const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const uint64_t all = 0x123456789ABCDEF0ull;
    for (uint32_t offset = 0; offset < 8; offset++) {
        for (uint32_t n : {1u, 7u, 25u, 32u}) {
            BitReader* r = BitReaderCreate(data, sizeof(data));
            ASSERT_NE(r, nullptr);
            BitReaderSkip(r, static_cast<int32_t>(offset));
            const auto expected = static_cast<uint32_t>((all >> (64 - offset - n)) & ((uint64_t{1} << n) - 1));
            EXPECT_EQ(BitReaderRead(r, n), expected) << "offset " << offset << " n " << n;
            EXPECT_EQ(r->bits_read, offset + n);
            SdkObjectFree(r);
        }
    }
    // Read(25) at offset 7 gives the 25 bits after the first 7.
    BitReader* r = BitReaderCreate(data, sizeof(data));
    BitReaderSkip(r, 7);
    EXPECT_EQ(BitReaderRead(r, 25), static_cast<uint32_t>((all >> 32) & 0x1FFFFFF));
    EXPECT_EQ(BitReaderRead(r, 0), 0u);
    EXPECT_EQ(r->bits_read, 32u);
    SdkObjectFree(r);
}

TEST(BitReader, SkipCountsAndMovesBothWays) {
    const uint8_t data[] = {0x0F, 0x80, 0xFF};
    BitReader* r = BitReaderCreate(data, sizeof(data));
    BitReaderSkip(r, 4);
    EXPECT_EQ(BitReaderRead(r, 5), 0x1Fu);
    EXPECT_EQ(r->current, data + 1);
    EXPECT_EQ(r->bit_offset, 1u);
    BitReaderSkip(r, -9);
    EXPECT_EQ(r->current, data);
    EXPECT_EQ(r->bit_offset, 0u);
    EXPECT_EQ(r->bits_read, 0u);
    EXPECT_EQ(BitReaderRead(r, 8), 0x0Fu);
    BitReaderSkip(r, 11);
    EXPECT_EQ(BitReaderRead1(r), 1u);
    EXPECT_EQ(r->bits_read, 20u);
    SdkObjectFree(r);
}

TEST(BitReader, NeverReadsOutsideTheBuffer) {
    // The reader sits exactly on a heap block of 3 bytes: any look-ahead past it would
    // show under AddressSanitizer. Bits past the end read as zero.
    auto* data = static_cast<uint8_t*>(MemAlloc(3));
    data[0] = 0xFF;
    data[1] = 0xFF;
    data[2] = 0xFF;
    BitReader* r = BitReaderCreate(data, 3);
    BitReaderSkip(r, 20);
    EXPECT_EQ(BitReaderRead(r, 8), 0xF0u);
    EXPECT_EQ(BitReaderRead(r, 32), 0u);
    EXPECT_EQ(BitReaderRead1(r), 0u);
    EXPECT_GT(r->bits_read, r->total_bits);  // how callers see the overrun
    BitReaderSkip(r, -1000);  // before the start also reads as zero
    EXPECT_EQ(BitReaderRead(r, 16), 0u);
    SdkObjectFree(r);
    MemFree(data);

    BitReader* empty = BitReaderCreate(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(BitReaderRead(empty, 12), 0u);
    SdkObjectFree(empty);
    EXPECT_EQ(BitReaderCreate(nullptr, 4), nullptr);
}

}  // namespace
