// The allocator's failure seam: only the armed allocation fails, every allocating call
// counts, and the block count follows allocations and frees while armed.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/base/mem.h"

namespace {

struct Pair {
    int a = 7;
    int b = 9;
};

TEST(MemFailAllocation, OnlyTheArmedAllocationFails) {
    MemFailAllocation(3);
    void* first = MemAlloc(16);
    void* second = MemCalloc(4, 4);
    void* third = MemAlloc(16);  // fails
    void* fourth = MemReallocCopy(nullptr, 32, 0);
    Pair* fifth = MemNew<Pair>();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->b, 9);
    EXPECT_EQ(MemAllocationCount(), 5u);
    EXPECT_EQ(MemBlocksOutstanding(), 4);
    MemFree(first);
    MemFree(second);
    MemFree(fourth);
    MemDelete(fifth);
    EXPECT_EQ(MemBlocksOutstanding(), 0);
    MemFailAllocation(0);
    EXPECT_EQ(MemAllocationCount(), 5u);  // kept after disarming
    void* later = MemAlloc(16);
    EXPECT_NE(later, nullptr);
    EXPECT_EQ(MemAllocationCount(), 5u);  // not counted while disarmed
    MemFree(later);
}

TEST(MemFailAllocation, ReallocCountsAndKeepsTheBlockWhenItFails) {
    auto* block = static_cast<uint8_t*>(MemAlloc(8));
    ASSERT_NE(block, nullptr);
    block[0] = 42;
    MemFailAllocation(2);
    void* grown = MemRealloc(block, 64);  // 1: succeeds
    ASSERT_NE(grown, nullptr);
    block = static_cast<uint8_t*>(grown);
    EXPECT_EQ(MemRealloc(block, 128), nullptr);  // 2: fails, the block stays
    EXPECT_EQ(block[0], 42);
    EXPECT_EQ(MemRealloc(block, 0), block);  // size 0 is no allocation
    void* fresh = MemRealloc(nullptr, 8);    // 3: a new block
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(MemAllocationCount(), 3u);
    EXPECT_EQ(MemBlocksOutstanding(), 1);
    MemFree(fresh);
    MemFree(block);  // made before arming
    EXPECT_EQ(MemBlocksOutstanding(), -1);
    MemFailAllocation(0);
}

}  // namespace
