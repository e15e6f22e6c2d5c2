// The waiting stream over a source that arrives while it is read: reads wait for their
// bytes while the control says so, give up when it is cancelled or stopped, and end as
// a cut file's when the source stops arriving early.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/base/mem.h"
#include "engine/io/waiting_stream.h"

namespace {

constexpr uint64_t kSize = 1000;

// A source of kSize bytes (byte i is i mod 251) of which `arrived` have come; once
// `ended`, it reads as a file of the bytes arrived. Bytes not there yet answer
// 0x80000053 and move nothing. One position per cursor.
struct Arriving {
    std::atomic<uint64_t> arrived{0};
    std::atomic<bool> ended{false};
    std::atomic<int> clones{0};
};

struct ArrivingHandle {
    Arriving* source;
    uint64_t position[kStreamMaxCursors];
    uint64_t sequential;
};

ArrivingHandle* H(void* handle) {
    return static_cast<ArrivingHandle*>(handle);
}

uint64_t Size(const Arriving* s) {
    return s->ended ? s->arrived.load() : kSize;
}

int64_t ReadAt(Arriving* s, uint64_t* position, void* buffer, size_t n) {
    const uint64_t arrived = s->arrived;
    if (*position + n > arrived && !s->ended)
        return kSdkErrNotYetAvailable;
    if (*position >= arrived)
        return kSdkErrReadFailed;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, arrived - *position));
    for (size_t i = 0; i < count; i++)
        static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>((*position + i) % 251);
    *position += count;
    return static_cast<int64_t>(count);
}

SdkStatus Open(ByteStream* stream, const char16_t* source, uint64_t, uint32_t) {
    stream->handle = new ArrivingHandle{reinterpret_cast<Arriving*>(const_cast<char16_t*>(source)), {}, 0};
    return kSdkOk;
}

SdkStatus Clone(void* handle, ByteStream* out) {
    H(handle)->source->clones++;
    out->handle = new ArrivingHandle{H(handle)->source, {}, 0};
    return kSdkOk;
}

const StreamInterface kArrivingInterface = {
    Open,
    Clone,
    [](void* handle) { delete H(handle); },
    [](void*, uint32_t* cursor, uint32_t) {
        *cursor = 0;
        return kSdkOk;
    },
    [](void*, uint32_t) {},
    [](void* handle) { return Size(H(handle)->source); },
    [](void* handle) { return H(handle)->source->arrived.load(); },
    [](void*) -> const char16_t* { return u"arriving"; },
    [](void* handle, uint32_t cursor, void* buffer, size_t n) {
        return ReadAt(H(handle)->source, &H(handle)->position[cursor], buffer, n);
    },
    nullptr,
    [](void* handle, uint32_t cursor, int64_t delta) {
        const uint64_t target = H(handle)->position[cursor] + static_cast<uint64_t>(delta);
        if (target > H(handle)->source->arrived && !H(handle)->source->ended)
            return kSdkErrNotYetAvailable;
        H(handle)->position[cursor] = target;
        return kSdkOk;
    },
    [](void* handle, uint32_t cursor, uint64_t position) {
        H(handle)->position[cursor] = position;
        return kSdkOk;
    },
    [](void* handle, uint32_t cursor, int64_t offset) {
        H(handle)->position[cursor] = Size(H(handle)->source) + static_cast<uint64_t>(offset);
        return kSdkOk;
    },
    [](void* handle, uint32_t cursor) { return H(handle)->position[cursor]; },
    [](void* handle, void* buffer, size_t n) {
        return ReadAt(H(handle)->source, &H(handle)->sequential, buffer, n);
    },
    [](void* handle, int64_t n) {
        H(handle)->sequential += static_cast<uint64_t>(n);
        return kSdkOk;
    },
    [](void* handle) { return H(handle)->sequential; },
    [](void* handle) { H(handle)->sequential = 0; },
};

class WaitingStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StreamOpenWith(&stream_, &kArrivingInterface, reinterpret_cast<const char16_t*>(&source_), 0, 0),
                  kSdkOk);
        ASSERT_EQ(StreamWrapWaiting(stream_, &control_), kSdkOk);
        control_.wait = 1;
    }
    void TearDown() override {
        if (feeder_.joinable())
            feeder_.join();
        StreamClose(stream_);
    }
    // Brings the bytes in steps of 100, a few milliseconds apart, then ends the source
    // (at `end`, short of the size when end < kSize).
    void Feed(uint64_t end) {
        feeder_ = std::thread([this, end] {
            while (source_.arrived < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                source_.arrived = std::min<uint64_t>(source_.arrived + 100, end);
            }
            source_.ended = true;
        });
    }

    Arriving source_;
    StreamWaitControl control_;
    ByteStream* stream_ = nullptr;
    std::thread feeder_;
};

TEST_F(WaitingStream, ReadsWaitForTheirBytes) {
    // While waiting, the whole size is available; the bytes that have come are told apart.
    EXPECT_EQ(StreamGetAvailable(stream_), kSize);
    EXPECT_EQ(StreamArrived(stream_), 0u);
    EXPECT_FALSE(StreamSourceEnded(stream_));
    Feed(kSize);
    uint32_t cursor = 0;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 0), kSdkOk);
    ASSERT_EQ(StreamSetPositionFromEnd(stream_, cursor, -10), kSdkOk);
    uint8_t tail[10];
    ASSERT_EQ(StreamRead(stream_, cursor, tail, sizeof tail), 10);  // the last bytes come last
    EXPECT_EQ(tail[9], (kSize - 1) % 251);
    uint8_t front[4];
    ASSERT_EQ(StreamReadSequential(stream_, front, sizeof front), 4);
    EXPECT_EQ(front[3], 3);
    EXPECT_TRUE(StreamSourceEnded(stream_));

    // A clone shares the control: its reads wait too.
    ByteStream* clone = nullptr;
    ASSERT_EQ(StreamClone(stream_, &clone), kSdkOk);
    EXPECT_EQ(source_.clones.load(), 1);
    EXPECT_EQ(StreamSkipSequential(clone, 500), kSdkOk);
    EXPECT_EQ(StreamReadSequential(clone, front, 1), 1);
    EXPECT_EQ(front[0], 500 % 251);
    StreamClose(clone);
}

TEST_F(WaitingStream, ASourceThatEndsEarlyReadsAsTheCutFile) {
    Feed(600);
    uint32_t cursor = 0;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 0), kSdkOk);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 590), kSdkOk);
    uint8_t bytes[20];
    EXPECT_EQ(StreamRead(stream_, cursor, bytes, sizeof bytes), 10);  // short at the cut
    EXPECT_EQ(StreamRead(stream_, cursor, bytes, sizeof bytes), kSdkErrReadFailed);
    EXPECT_EQ(StreamGetSize(stream_), 600u);
    EXPECT_EQ(StreamGetAvailable(stream_), 600u);
    EXPECT_TRUE(StreamSourceEnded(stream_));
}

bool g_stop = false;

TEST_F(WaitingStream, AnswersPassThroughWhenNotWaiting) {
    uint8_t byte = 0;
    control_.wait = 0;
    EXPECT_EQ(StreamReadSequential(stream_, &byte, 1), kSdkErrNotYetAvailable);
    EXPECT_EQ(StreamGetAvailable(stream_), 0u);
    // A stop test that answers true, or a cancel, gives a wait up at once.
    control_.wait = 1;
    g_stop = true;
    control_.stop = [](void*) { return g_stop; };
    EXPECT_EQ(StreamReadSequential(stream_, &byte, 1), kSdkErrNotYetAvailable);
    EXPECT_EQ(StreamGetAvailable(stream_), 0u);
    control_.stop = nullptr;
    control_.cancel = 1;
    EXPECT_EQ(StreamSkipSequential(stream_, 0), kSdkOk);
    EXPECT_EQ(StreamReadSequential(stream_, &byte, 1), kSdkErrNotYetAvailable);
    EXPECT_EQ(StreamTellSequential(stream_), 0u);  // nothing moved
}

// A description from the front: the bytes arrived are told as available; once the
// reader has taken the end of the data there, the stream reads as a file cut at that end
// instead of waiting, and durations measured up to it are scaled to the whole size.
TEST_F(WaitingStream, AFrontIsDescribedAsACutFile) {
    source_.arrived = 400;
    control_.head = 1;
    EXPECT_EQ(StreamGetAvailable(stream_), 400u);
    uint32_t cursor = 0;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 0), kSdkOk);
    EXPECT_EQ(control_.head_end.load(), 0u);
    EXPECT_EQ(StreamDescribedEnd(stream_), 400u);
    EXPECT_EQ(control_.head_end.load(), 400u);
    EXPECT_EQ(StreamEstimateWhole(stream_, 2000, 400), 5000u);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 390), kSdkOk);
    uint8_t bytes[20];
    EXPECT_EQ(StreamRead(stream_, cursor, bytes, sizeof bytes), 10);  // short at the front's end
    EXPECT_EQ(StreamRead(stream_, cursor, bytes, sizeof bytes), kSdkErrReadFailed);
    EXPECT_EQ(StreamSetPosition(stream_, cursor, 401), kSdkErrPosition);
    EXPECT_EQ(StreamSkipSequential(stream_, 401), kSdkErrPosition);
    EXPECT_EQ(StreamReadSequential(stream_, bytes, 4), 4);

    // Out of the description, reads wait for the whole again, and nothing is estimated
    // on a source that has arrived whole.
    control_.head = 0;
    EXPECT_EQ(StreamGetAvailable(stream_), kSize);
    EXPECT_EQ(StreamDescribedEnd(stream_), kSize);
    Feed(kSize);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 990), kSdkOk);
    EXPECT_EQ(StreamRead(stream_, cursor, bytes, 10), 10);
    EXPECT_EQ(StreamEstimateWhole(stream_, 2000, kSize), 2000u);
}

}  // namespace
