#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/base/mem.h"
#include "engine/streaming/rtp/rtp_reorder.h"

namespace {

// A packet whose first two bytes hold its sequence number, as the reader checks them.
uint8_t* Packet(uint16_t seq) {
    auto* data = static_cast<uint8_t*>(MemAlloc(2));
    data[0] = static_cast<uint8_t>(seq >> 8);
    data[1] = static_cast<uint8_t>(seq);
    return data;
}

std::vector<int> Insert(RtpReorderBuffer* b, std::initializer_list<int> seqs) {
    std::vector<int> refused;
    for (int s : seqs) {
        uint8_t* data = Packet(static_cast<uint16_t>(s));
        if (!RtpReorderInsert(b, data, 2, static_cast<uint16_t>(s))) {
            MemFree(data);
            refused.push_back(s);
        }
    }
    return refused;
}

std::vector<int> ReadAll(RtpReorderBuffer* b) {
    std::vector<int> out;
    uint32_t length = 0;
    while (const uint8_t* data = RtpReorderNext(b, &length, 0))
        out.push_back(data[0] << 8 | data[1]);
    EXPECT_EQ(length, 0u);
    return out;
}

TEST(RtpSeqDiff, WrapAroundDistances) {
    EXPECT_EQ(RtpSeqDiff(5, 7), 2);
    EXPECT_EQ(RtpSeqDiff(7, 5), -2);
    EXPECT_EQ(RtpSeqDiff(65535, 0), 1);
    EXPECT_EQ(RtpSeqDiff(0, 65535), -1);
    EXPECT_EQ(RtpSeqDiff(40000, 7232), 32768);
    EXPECT_EQ(RtpSeqDiff(7232, 40000), -32768);
    EXPECT_EQ(RtpSeqDiff(9, 9), 0);
}

TEST(RtpReorder, ReadsInSequenceOrder) {
    struct Case {
        std::initializer_list<int> in;
        std::vector<int> out;
    };
    const Case cases[] = {
        {{5, 7, 6}, {5, 6, 7}},
        {{10, 9}, {9, 10}},
        {{65535, 0, 65534, 1}, {65534, 65535, 0, 1}},
        {{1, 3, 3, 2}, {1, 2, 3, 3}},  // a duplicate of the tail is kept
        {{1, 2, 3, 4, 2}, {1, 2, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        RtpReorderBuffer* b = RtpReorderCreate(1);
        Insert(b, c.in);
        EXPECT_EQ(ReadAll(b), c.out);
        RtpReorderDestroy(b);
    }
}

TEST(RtpReorder, LatePacketsAfterReadingStarted) {
    RtpReorderBuffer* b = RtpReorderCreate(1);
    Insert(b, {20, 21});
    EXPECT_EQ(ReadAll(b), (std::vector<int>{20, 21}));
    EXPECT_EQ(Insert(b, {19}), (std::vector<int>{19}));
    EXPECT_EQ(Insert(b, {22}), (std::vector<int>{}));
    EXPECT_EQ(ReadAll(b), (std::vector<int>{22}));  // nothing until a new packet, then it
    EXPECT_EQ(RtpReorderBytesQueued(b), 2u);        // the last packet handed out is kept
    RtpReorderReset(b);
    EXPECT_EQ(RtpReorderBytesQueued(b), 0u);
    EXPECT_EQ(Insert(b, {30, 29}), (std::vector<int>{29}));  // still late after a reset
    EXPECT_EQ(ReadAll(b), (std::vector<int>{30}));
    RtpReorderDestroy(b);
    EXPECT_EQ(RtpReorderCreate(0), nullptr);
    EXPECT_EQ(RtpReorderCreate(10), nullptr);
}

// What is still to come for a reader leaves out the packet it holds: a stream whose last
// packet has been read has nothing unread, whatever that packet's size.
TEST(RtpReorder, UnreadBytesAndTimeSpanLeaveOutThePacketHeld) {
    // RTP-like packets: the time stamp in bytes 4-7, sizes that tell them apart.
    const auto packet = [](uint32_t stamp, uint32_t size) {
        auto* data = static_cast<uint8_t*>(MemAlloc(size));
        memset(data, 0, size);
        data[4] = static_cast<uint8_t>(stamp >> 24);
        data[5] = static_cast<uint8_t>(stamp >> 16);
        data[6] = static_cast<uint8_t>(stamp >> 8);
        data[7] = static_cast<uint8_t>(stamp);
        return data;
    };
    RtpReorderBuffer* b = RtpReorderCreate(1);
    ASSERT_EQ(RtpReorderInsert(b, packet(1000, 100), 100, 1), 1);
    ASSERT_EQ(RtpReorderInsert(b, packet(4000, 1109), 1109, 2), 1);
    EXPECT_EQ(RtpReorderBytesUnread(b, 0), 1209u);
    EXPECT_EQ(RtpReorderTimeSpan(b, 0), 3000u);
    uint32_t length = 0;
    ASSERT_NE(RtpReorderNext(b, &length, 0), nullptr);
    EXPECT_EQ(RtpReorderBytesUnread(b, 0), 1109u);
    EXPECT_EQ(RtpReorderTimeSpan(b, 0), 0u);
    ASSERT_NE(RtpReorderNext(b, &length, 0), nullptr);
    EXPECT_EQ(RtpReorderNext(b, &length, 0), nullptr);
    EXPECT_EQ(RtpReorderBytesQueued(b), 1109u);  // held for the reader
    EXPECT_EQ(RtpReorderBytesUnread(b, 0), 0u);
    ASSERT_EQ(RtpReorderInsert(b, packet(7000, 30), 30, 3), 1);
    ASSERT_EQ(RtpReorderInsert(b, packet(9000, 40), 40, 4), 1);
    EXPECT_EQ(RtpReorderBytesUnread(b, 0), 70u);
    EXPECT_EQ(RtpReorderTimeSpan(b, 0), 2000u);
    EXPECT_EQ(RtpReorderBytesUnread(b, 1), 0u);  // no such reader
    RtpReorderDestroy(b);
}

// The bound of what a buffer holds: the oldest unread packets go, by bytes held or by
// the time the unread ones span; the packet the reader holds and the newest one stay.
TEST(RtpReorder, DropOldestBoundsBytesAndTime) {
    const auto packet = [](uint32_t stamp, uint32_t size) {
        auto* data = static_cast<uint8_t*>(MemAlloc(size));
        memset(data, 0, size);
        data[0] = static_cast<uint8_t>(stamp >> 8);  // the stamp's low bytes tell them apart
        data[1] = static_cast<uint8_t>(stamp);
        data[6] = static_cast<uint8_t>(stamp >> 8);
        data[7] = static_cast<uint8_t>(stamp);
        return data;
    };
    RtpReorderBuffer* b = RtpReorderCreate(1);
    for (uint16_t seq = 0; seq < 10; seq++)
        ASSERT_EQ(RtpReorderInsert(b, packet(seq * 1000u, 100), 100, seq), 1);
    EXPECT_EQ(RtpReorderDropOldest(b, 1000, 0), 0u);  // within both
    EXPECT_EQ(RtpReorderDropOldest(b, 650, 0), 4u);   // by bytes: 600 left
    EXPECT_EQ(RtpReorderBytesQueued(b), 600u);
    EXPECT_EQ(RtpReorderDropOldest(b, 1000, 3000), 2u);  // by time: 6000 to 9000 left
    uint32_t length = 0;
    const uint8_t* held = RtpReorderNext(b, &length, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held[0] << 8 | held[1], 6000);
    // The packet held for the reader is not dropped, nor is the newest.
    EXPECT_EQ(RtpReorderDropOldest(b, 0, 1), 2u);
    EXPECT_EQ(RtpReorderBytesQueued(b), 200u);
    EXPECT_EQ(held[0] << 8 | held[1], 6000);
    const uint8_t* next = RtpReorderNext(b, &length, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next[0] << 8 | next[1], 9000);
    EXPECT_EQ(RtpReorderNext(b, &length, 0), nullptr);
    // Out of order at the edges (the newest stamped before the first unread): no time bound.
    ASSERT_EQ(RtpReorderInsert(b, packet(20000, 100), 100, 10), 1);
    ASSERT_EQ(RtpReorderInsert(b, packet(10000, 100), 100, 11), 1);
    EXPECT_EQ(RtpReorderDropOldest(b, 1000, 1), 0u);
    RtpReorderDestroy(b);
    RtpReorderBuffer* two = RtpReorderCreate(2);  // only a buffer of one reader is bounded
    ASSERT_EQ(RtpReorderInsert(two, packet(0, 100), 100, 0), 1);
    ASSERT_EQ(RtpReorderInsert(two, packet(1, 100), 100, 1), 1);
    EXPECT_EQ(RtpReorderDropOldest(two, 0, 0), 0u);
    RtpReorderDestroy(two);
    // Inserting with the bounds applies them at once: a packet far later than the one
    // before it (those between were lost on the way) leaves no moment over the bound.
    RtpReorderBuffer* lossy = RtpReorderCreate(1);
    uint32_t dropped = 9;
    for (uint16_t seq = 0; seq < 4; seq++) {
        ASSERT_EQ(RtpReorderInsertBounded(lossy, packet(seq * 1000u, 100), 100, seq, 1000, 3000, &dropped), 1);
        EXPECT_EQ(dropped, 0u);
    }
    ASSERT_EQ(RtpReorderInsertBounded(lossy, packet(9000, 100), 100, 20, 1000, 3000, &dropped), 1);
    EXPECT_EQ(dropped, 4u);
    EXPECT_EQ(RtpReorderTimeSpan(lossy, 0), 0u);
    EXPECT_EQ(RtpReorderBytesQueued(lossy), 100u);
    RtpReorderDestroy(lossy);
}

TEST(RtpReorder, ConcurrentInsertAndRead) {
    RtpReorderBuffer* b = RtpReorderCreate(1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; i++) {
            const uint16_t seq = static_cast<uint16_t>(i % 2 ? i - 1 : i + 1);  // pairs swapped
            uint8_t* data = Packet(seq);
            if (!RtpReorderInsert(b, data, 2, seq))
                MemFree(data);
        }
        done = true;
    });
    int last = -1;
    int read = 0;
    for (;;) {
        uint32_t length = 0;
        const uint8_t* data = RtpReorderNext(b, &length, 0);
        if (!data) {
            if (done && !RtpReorderNext(b, &length, 0))
                break;
            continue;
        }
        const int seq = data[0] << 8 | data[1];
        EXPECT_EQ(RtpSeqDiff(static_cast<uint32_t>(last < 0 ? seq - 1 : last), static_cast<uint32_t>(seq)) > 0, true);
        last = seq;
        read++;
    }
    writer.join();
    EXPECT_GT(read, 0);
    RtpReorderDestroy(b);
}

}  // namespace
