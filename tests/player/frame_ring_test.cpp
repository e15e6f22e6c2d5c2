// Packet queue: reservations, padding, wrap-around, partial consumption, growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/player/frame_ring.h"

namespace {

struct RingDeleter {
    void operator()(FrameRing* r) const { FrameRingDestroy(r); }
};
using RingPtr = std::unique_ptr<FrameRing, RingDeleter>;

RingPtr MakeRing(uint32_t hint, uint32_t max_frame, uint32_t area, uint32_t alignment, uint32_t allocator = 0) {
    return RingPtr(FrameRingCreate(hint, max_frame, area, alignment, allocator));
}

// Reserves and commits one frame of n bytes filled with value; false when there is no room.
bool Push(FrameRing* ring, uint32_t n, uint8_t value, uint32_t time = 0) {
    SampleRequest request{};
    if (!FrameRingReserve(ring, &request) || request.capacity < n)
        return false;
    std::memset(request.buffer, value, n);
    request.length = n;
    request.time = time;
    FrameRingCommit(ring, &request);
    return true;
}

std::vector<uint8_t> PeekBytes(FrameRing* ring, SampleRequest* request) {
    *request = SampleRequest{};
    if (!FrameRingPeek(ring, request))
        return {};
    return std::vector<uint8_t>(request->buffer, request->buffer + request->length);
}

TEST(FrameRing, CreationSizes) {
    RingPtr small = MakeRing(3, 100, 300, 0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->slot_count, 20u);
    EXPECT_EQ(small->area_size, 300u);
    // A maximum frame above the given area: max frame x hint.
    RingPtr big = MakeRing(25, 1000, 500, 8);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->slot_count, 25u);
    EXPECT_EQ(big->area_size, 25000u);
}

TEST(FrameRing, AlignedFramesArePaddedWithZeros) {
    RingPtr ring = MakeRing(10, 64, 640, 8);
    struct Case {
        uint32_t length, padded;
    };
    for (const Case& c : {Case{13, 24}, Case{16, 24}, Case{20, 24}, Case{1, 8}, Case{5, 16}}) {
        SampleRequest request{};
        ASSERT_TRUE(FrameRingReserve(ring.get(), &request));
        std::memset(request.buffer, 0xAB, 64);  // garbage beyond the sample
        request.length = c.length;
        FrameRingCommit(ring.get(), &request);
        const FrameSlot& slot = ring->slots[(ring->write_index + ring->slot_count - 1) % ring->slot_count];
        EXPECT_EQ(slot.padded, c.padded) << c.length;
        for (uint32_t i = c.length; i < slot.padded; i++)
            EXPECT_EQ(slot.data[i], 0) << c.length << " byte " << i;
    }
    // Audio queues are not aligned.
    RingPtr audio = MakeRing(3, 64, 192, 0);
    ASSERT_TRUE(Push(audio.get(), 13, 1));
    EXPECT_EQ(audio->slots[0].padded, 13u);
}

TEST(FrameRing, FramesComeOutInOrderAcrossTheWrap) {
    RingPtr ring = MakeRing(3, 100, 300, 0);
    int pushed = 0, popped = 0;
    for (int round = 0; round < 50; round++) {
        while (Push(ring.get(), 60 + round % 40, static_cast<uint8_t>(pushed), pushed))
            pushed++;
        ASSERT_GT(FrameRingCount(ring.get()), 0u);
        // Drain two, so that reservations wrap to the region start.
        for (int k = 0; k < 2 && FrameRingCount(ring.get()); k++) {
            SampleRequest request{};
            const std::vector<uint8_t> bytes = PeekBytes(ring.get(), &request);
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(request.time, static_cast<uint32_t>(popped));
            for (uint8_t b : bytes)
                ASSERT_EQ(b, static_cast<uint8_t>(popped));
            request.length = 0;
            FrameRingRelease(ring.get(), &request);
            popped++;
        }
    }
    EXPECT_EQ(popped, 100);
    EXPECT_GE(pushed, popped);
}

TEST(FrameRing, FullSlotTableRefusesReservations) {
    RingPtr ring = MakeRing(1, 4, 10000, 0);
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(Push(ring.get(), 4, 1));
    SampleRequest request{};
    EXPECT_EQ(FrameRingReserve(ring.get(), &request), 0);
    // A commit into a full queue changes nothing.
    request.length = 4;
    FrameRingCommit(ring.get(), &request);
    EXPECT_EQ(FrameRingCount(ring.get()), 20u);
}

TEST(FrameRing, UnconsumedBytesJoinTheNextFrame) {
    RingPtr ring = MakeRing(3, 16, 48, 0);
    ASSERT_TRUE(Push(ring.get(), 10, 'a', 100));
    ASSERT_TRUE(Push(ring.get(), 6, 'b', 200));
    SampleRequest request{};
    PeekBytes(ring.get(), &request);
    request.buffer += 7;  // the decoder used 7 bytes
    request.length = 3;
    FrameRingRelease(ring.get(), &request);
    const std::vector<uint8_t> next = PeekBytes(ring.get(), &request);
    EXPECT_EQ(next, std::vector<uint8_t>({'a', 'a', 'a', 'b', 'b', 'b', 'b', 'b', 'b'}));
    EXPECT_EQ(request.time, 200u);
}

TEST(FrameRing, HalfConsumedLastFrameIsDecodedFirstJoinedToTheNextRead) {
    RingPtr ring = MakeRing(3, 40, 120, 0);
    ASSERT_TRUE(Push(ring.get(), 40, 'x'));
    SampleRequest request{};
    PeekBytes(ring.get(), &request);
    request.buffer += 20;
    request.length = 20;
    FrameRingRelease(ring.get(), &request);
    EXPECT_EQ(FrameRingCount(ring.get()), 0u);
    ASSERT_NE(ring->pending, nullptr);
    EXPECT_EQ(ring->pending + 20, ring->area + kFrameRingGuardBytes);  // ends at the region start
    ASSERT_TRUE(Push(ring.get(), 5, 'y', 77));
    const std::vector<uint8_t> joined = PeekBytes(ring.get(), &request);
    ASSERT_EQ(joined.size(), 25u);
    EXPECT_EQ(std::string(joined.begin(), joined.end()), std::string(20, 'x') + std::string(5, 'y'));
    EXPECT_EQ(request.time, 77u);
    // Reset drops everything, a pending tail included.
    FrameRingReset(ring.get());
    EXPECT_EQ(FrameRingCount(ring.get()), 0u);
    EXPECT_EQ(ring->pending, nullptr);
}

TEST(FrameRing, TailLongerThanTheGuardStaysInTheRegion) {
    RingPtr ring = MakeRing(3, 8000, 24000, 0);
    ASSERT_TRUE(Push(ring.get(), 8000, 'z'));
    SampleRequest request{};
    PeekBytes(ring.get(), &request);
    request.buffer += 1000;
    request.length = 7000;
    FrameRingRelease(ring.get(), &request);
    ASSERT_TRUE(Push(ring.get(), 10, 'w'));
    const std::vector<uint8_t> joined = PeekBytes(ring.get(), &request);
    ASSERT_EQ(joined.size(), 7010u);
    EXPECT_EQ(joined[6999], 'z');
    EXPECT_EQ(joined[7000], 'w');
}

TEST(FrameRing, PutBackKeepsTheRestWithItsNewTime) {
    RingPtr ring = MakeRing(10, 32, 320, 8);
    ASSERT_TRUE(Push(ring.get(), 16, 'p', 1000));
    SampleRequest request{};
    PeekBytes(ring.get(), &request);
    request.buffer += 8;
    request.length = 8;
    request.time = 1040;
    FrameRingPutBack(ring.get(), &request);
    EXPECT_EQ(request.buffer, nullptr);  // zeroed
    const std::vector<uint8_t> rest = PeekBytes(ring.get(), &request);
    EXPECT_EQ(rest.size(), 8u);
    EXPECT_EQ(request.time, 1040u);
    EXPECT_EQ(FrameRingCount(ring.get()), 1u);
}

TEST(FrameRing, GrowsOnlyWhenEmptyWithEveryAllocator) {
    for (uint32_t allocator : {kFrameRingRealloc, kFrameRingReallocCopy, kFrameRingReallocPlain}) {
        RingPtr ring = MakeRing(10, 100, 1000, 8, allocator);
        ASSERT_TRUE(Push(ring.get(), 50, 1));
        EXPECT_EQ(FrameRingGrow(ring.get(), 5000), 1);  // frames queued: later
        EXPECT_EQ(ring->area_size, 1000u);
        SampleRequest request{};
        PeekBytes(ring.get(), &request);
        request.length = 0;
        FrameRingRelease(ring.get(), &request);
        ASSERT_EQ(FrameRingGrow(ring.get(), 5000), 1) << allocator;
        EXPECT_EQ(ring->area_size, 10000u);
        EXPECT_EQ(ring->max_frame, 5000u);
        ASSERT_TRUE(FrameRingReserve(ring.get(), &request));
        EXPECT_GE(request.capacity, 5000u);
        std::memset(request.buffer, 7, 5000);
        request.length = 5000;
        FrameRingCommit(ring.get(), &request);
        const std::vector<uint8_t> grown = PeekBytes(ring.get(), &request);
        ASSERT_EQ(grown.size(), 5000u);
        EXPECT_EQ(grown[4999], 7);
    }
}

TEST(FrameRing, GrowthIsRefusedWithAPendingTailOrAnAbsurdSize) {
    RingPtr ring = MakeRing(3, 40, 120, 0);
    EXPECT_EQ(FrameRingGrow(ring.get(), 0xFFFFFFFFu), 0);
    EXPECT_EQ(ring->area_size, 120u);
    ASSERT_TRUE(Push(ring.get(), 40, 'x'));
    SampleRequest request{};
    PeekBytes(ring.get(), &request);
    request.buffer += 30;
    request.length = 10;
    FrameRingRelease(ring.get(), &request);
    EXPECT_EQ(FrameRingGrow(ring.get(), 500), 0);
    // Nothing changed, so the offered capacity still fits the allocation.
    EXPECT_EQ(ring->area_size, 120u);
    EXPECT_EQ(ring->max_frame, 40u);
}

// Random reads, partial consumption, put-backs and releases against a plain model of
// the queue: every peek shows exactly the bytes the model expects, across wraps, tails
// kept in the guard and tails joined to the next frame.
TEST(FrameRing, RandomOperationsMatchAModel) {
    for (uint32_t alignment : {0u, 8u}) {
        std::mt19937 rng(alignment + 11);
        RingPtr ring = MakeRing(3, 300, 900, alignment);
        std::deque<std::vector<uint8_t>> model;
        std::vector<uint8_t> pending;  // tail kept while the model queue is empty
        uint8_t next_byte = 0;
        for (int step = 0; step < 20000; step++) {
            const uint32_t op = rng() % 3;
            if (op == 0) {
                SampleRequest request{};
                if (!FrameRingReserve(ring.get(), &request))
                    continue;
                const uint32_t n = 1 + rng() % std::min<uint32_t>(request.capacity, 300);
                std::vector<uint8_t> bytes(n);
                for (uint8_t& b : bytes)
                    b = next_byte++;
                std::memcpy(request.buffer, bytes.data(), n);
                request.length = n;
                FrameRingCommit(ring.get(), &request);
                if (model.empty() && !pending.empty()) {
                    bytes.insert(bytes.begin(), pending.begin(), pending.end());
                    pending.clear();
                }
                model.push_back(bytes);
            } else {
                SampleRequest request{};
                const std::vector<uint8_t> bytes = PeekBytes(ring.get(), &request);
                ASSERT_EQ(bytes.empty(), model.empty()) << step;
                if (bytes.empty())
                    continue;
                ASSERT_EQ(bytes, model.front()) << step;
                const uint32_t used = rng() % (request.length + 1);
                request.buffer += used;
                request.length -= used;
                std::vector<uint8_t> rest(model.front().begin() + used, model.front().end());
                if (op == 1 && request.length > 0) {
                    FrameRingPutBack(ring.get(), &request);
                    model.front() = rest;
                } else {
                    FrameRingRelease(ring.get(), &request);
                    model.pop_front();
                    if (!rest.empty()) {
                        if (!model.empty())
                            model.front().insert(model.front().begin(), rest.begin(), rest.end());
                        else
                            pending = rest;
                    }
                }
            }
            ASSERT_EQ(FrameRingCount(ring.get()), model.size());
        }
    }
}

// One thread reads frames in while another decodes them, as the video task and the
// status thread do; every frame arrives whole and in order.
TEST(FrameRingThreads, ProducerAndConsumerOnTwoThreads) {
    RingPtr ring = MakeRing(10, 200, 2000, 8);
    constexpr int kFrames = 3000;
    std::thread producer([&] {
        for (int i = 0; i < kFrames;) {
            SampleRequest request{};
            if (!FrameRingReserve(ring.get(), &request)) {
                std::this_thread::yield();
                continue;
            }
            const uint32_t n = 20 + static_cast<uint32_t>(i % 180);
            std::memset(request.buffer, i & 0xFF, n);
            request.length = n;
            request.time = static_cast<uint32_t>(i);
            FrameRingCommit(ring.get(), &request);
            i++;
        }
    });
    int errors = 0;
    for (int i = 0; i < kFrames;) {
        SampleRequest request{};
        if (!FrameRingPeek(ring.get(), &request)) {
            std::this_thread::yield();
            continue;
        }
        errors += request.time != static_cast<uint32_t>(i);
        errors += request.length != 20 + static_cast<uint32_t>(i % 180);
        for (uint32_t k = 0; k < request.length; k++)
            errors += request.buffer[k] != (i & 0xFF);
        request.length = 0;
        FrameRingRelease(ring.get(), &request);
        i++;
    }
    producer.join();
    EXPECT_EQ(errors, 0);
}

}  // namespace
