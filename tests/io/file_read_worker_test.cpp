// Reads of a disk file that a closing owner gives up: a file stream opened under a stop
// test reads through a worker; a read the device holds is given up once the test answers,
// the stream (and its clones) fail from then on, and the worker's thread ends by itself
// when the device answers, without touching the reader's buffer or stream again. The
// device that stops answering is the disk files' read observer holding every read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/sdk_file.h"
#include "engine/io/byte_stream.h"
#include "engine/io/file_read_worker.h"
#include "engine/io/stream_open_stop.h"
#include "platform/os/os_file.h"
#include "platform/os/os_file_aside.h"
#include "tests/support/fuse_card.h"
#include "tests/support/test_data.h"

namespace {

// The device: while held, every read of a disk file waits in the observer.
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_held = false;
int g_waiting = 0;

void HoldingObserver(SdkFile*, uint64_t, size_t) {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_held)
        return;
    ++g_waiting;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return !g_held; });
    --g_waiting;
    g_changed.notify_all();
}

void Hold(bool held) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_held = held;
    g_changed.notify_all();
}

bool WaitForHeldRead() {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_waiting > 0; });
}

bool WaitForWorkersEnded(uint32_t count) {
    for (int i = 0; i < 1000 && FileReadWorkersRunning() > count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileReadWorkersRunning() <= count;
}

std::atomic<bool> g_stop{false};
bool StopAsked(void*) { return g_stop.load(); }

class FileReadWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = rrtest::TempDir() + "/worker.bin";
        bytes_.resize(300000);
        for (size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = static_cast<uint8_t>(i * 13 + 5);
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                      static_cast<std::streamsize>(bytes_.size()));
        units_ = os::Utf8ToUtf16(path_);  // streams keep the path they were opened with
        g_stop = false;
        workers_before_ = FileReadWorkersRunning();
        FileSetReadObserver(&HoldingObserver);
    }
    void TearDown() override {
        Hold(false);
        EXPECT_TRUE(WaitForWorkersEnded(workers_before_));
        FileSetReadObserver(nullptr);
    }
    // A stream over the file, opened as a player opens its source: under the stop test.
    ByteStream* OpenUnderStop() {
        StreamSetOpenStop(&StopAsked, nullptr);
        ByteStream* stream = nullptr;
        const SdkStatus status = StreamOpen(&stream, units_.c_str(), 0, 0);
        StreamSetOpenStop(nullptr, nullptr);
        EXPECT_EQ(status, kSdkOk);
        return stream;
    }

    std::string path_;
    std::u16string units_;
    std::vector<uint8_t> bytes_;
    uint32_t workers_before_ = 0;
};

// Through the worker the stream reads what a direct read reads: buffered and straight
// cursor reads, sequential reads, a clone, the end of the file.
TEST_F(FileReadWorkerTest, ReadsAsTheFileReads) {
    ByteStream* stream = OpenUnderStop();
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(FileReadWorkersRunning(), workers_before_);
    uint32_t buffered = 0, straight = 0;
    ASSERT_EQ(StreamOpenCursor(stream, &buffered, 4096), kSdkOk);
    ASSERT_EQ(StreamOpenCursor(stream, &straight, 0), kSdkOk);
    std::vector<uint8_t> got(200000);
    ASSERT_EQ(StreamSetPosition(stream, buffered, 1000), kSdkOk);
    for (size_t at = 1000; at < 21000; at += 100) {
        ASSERT_EQ(StreamRead(stream, buffered, got.data(), 100), 100);
        ASSERT_EQ(std::memcmp(got.data(), bytes_.data() + at, 100), 0) << at;
    }
    ASSERT_EQ(StreamSetPosition(stream, straight, 50000), kSdkOk);
    ASSERT_EQ(StreamRead(stream, straight, got.data(), 200000), 200000);
    EXPECT_EQ(std::memcmp(got.data(), bytes_.data() + 50000, 200000), 0);
    ASSERT_EQ(StreamReadSequential(stream, got.data(), 64), 64);
    EXPECT_EQ(std::memcmp(got.data(), bytes_.data(), 64), 0);
    ASSERT_EQ(StreamSetPosition(stream, straight, bytes_.size() - 10), kSdkOk);
    EXPECT_EQ(StreamRead(stream, straight, got.data(), 100), 10);
    EXPECT_EQ(StreamRead(stream, straight, got.data(), 100), kSdkErrReadFailed);

    ByteStream* clone = nullptr;
    ASSERT_EQ(StreamClone(stream, &clone), kSdkOk);
    uint32_t c = 0;
    ASSERT_EQ(StreamOpenCursor(clone, &c, 0), kSdkOk);
    ASSERT_EQ(StreamSetPosition(clone, c, 123456), kSdkOk);
    ASSERT_EQ(StreamRead(clone, c, got.data(), 1000), 1000);
    EXPECT_EQ(std::memcmp(got.data(), bytes_.data() + 123456, 1000), 0);
    StreamClose(clone);
    StreamClose(stream);
}

// A read the device holds is given up once the stop test answers; the stream fails from
// then on, its clone's held read too, and both close at once. The device answers later:
// the workers end by themselves and the reader's freed buffers are not written.
TEST_F(FileReadWorkerTest, AHeldReadIsGivenUpWhenTheOwnerStops) {
    ByteStream* stream = OpenUnderStop();
    ASSERT_NE(stream, nullptr);
    ByteStream* clone = nullptr;
    ASSERT_EQ(StreamClone(stream, &clone), kSdkOk);
    uint32_t cursor = 0, clone_cursor = 0;
    ASSERT_EQ(StreamOpenCursor(stream, &cursor, 65536), kSdkOk);
    ASSERT_EQ(StreamOpenCursor(clone, &clone_cursor, 0), kSdkOk);
    Hold(true);
    auto buffer = std::make_unique<std::vector<uint8_t>>(4096, 0xEE);
    auto clone_buffer = std::make_unique<std::vector<uint8_t>>(4096, 0xEE);
    int64_t result = 0, clone_result = 0;
    std::thread reader([&] { result = StreamRead(stream, cursor, buffer->data(), 4096); });
    std::thread clone_reader([&] { clone_result = StreamRead(clone, clone_cursor, clone_buffer->data(), 4096); });
    ASSERT_TRUE(WaitForHeldRead());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_stop = true;
    reader.join();
    clone_reader.join();
    EXPECT_EQ(result, kSdkErrReadFailed);
    EXPECT_EQ(clone_result, kSdkErrReadFailed);
    EXPECT_EQ((*buffer)[0], 0xEE);
    // Given up for good, even when the test no longer asks to stop.
    g_stop = false;
    EXPECT_EQ(StreamRead(stream, cursor, buffer->data(), 16), kSdkErrReadFailed);
    StreamClose(clone);
    StreamClose(stream);
    buffer.reset();
    clone_buffer.reset();
    EXPECT_GT(FileReadWorkersRunning(), workers_before_);
    // The device answers: the abandoned workers close their files and end.
    Hold(false);
    EXPECT_TRUE(WaitForWorkersEnded(workers_before_));
}

// A card that stops answering for real (a FUSE mount whose daemon is stopped), where an
// open, the size of a file and a close wait in the kernel: closing a stream returns at
// once, an open waits only until the stop test answers, and the workers end once the
// card answers again.
TEST_F(FileReadWorkerTest, OpensAndClosesOfACardThatDoesNotAnswerLeaveTheCallerFree) {
    const std::string folder = rrtest::TempDir();
    std::filesystem::copy_file(path_, folder + "/rec.bin");
    rrtest::FuseCard card(folder, rrtest::TempDir() + "/mnt");
    if (!card.SkipReason().empty())
        GTEST_SKIP() << card.SkipReason();
    const std::string mounted = card.Mountpoint() + "/rec.bin";
    units_ = os::Utf8ToUtf16(mounted);
    ByteStream* stream = OpenUnderStop();
    ASSERT_NE(stream, nullptr);
    uint8_t got[64];
    ASSERT_EQ(StreamReadSequential(stream, got, sizeof got), 64);
    EXPECT_EQ(std::memcmp(got, bytes_.data(), sizeof got), 0);
    EXPECT_EQ(StreamGetSize(stream), bytes_.size());
    EXPECT_TRUE(os::FileKeeperRunning());
    card.Stall();
    // The close the kernel holds is the keeper's.
    StreamClose(stream);
    // An open waits until the test answers.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_stop = true;
    });
    StreamSetOpenStop(&StopAsked, nullptr);
    ByteStream* again = nullptr;
    EXPECT_EQ(StreamOpen(&again, units_.c_str(), 0, 0), kSdkErrReadFailed);
    StreamSetOpenStop(nullptr, nullptr);
    stopper.join();
    EXPECT_FALSE(card.GaveUp()) << "a call waited for the card";
    EXPECT_GT(FileReadWorkersRunning(), workers_before_);
    card.Answer();
    EXPECT_TRUE(WaitForWorkersEnded(workers_before_));
}

// Without a stop test nothing changes: reads are the reading thread's own.
TEST_F(FileReadWorkerTest, AStreamOpenedWithoutAStopTestReadsDirectly) {
    ByteStream* stream = nullptr;
    ASSERT_EQ(StreamOpen(&stream, units_.c_str(), 0, 0), kSdkOk);
    EXPECT_EQ(FileReadWorkersRunning(), workers_before_);
    uint8_t got[8];
    ASSERT_EQ(StreamReadSequential(stream, got, 8), 8);
    EXPECT_EQ(std::memcmp(got, bytes_.data(), 8), 0);
    StreamClose(stream);
}

}  // namespace
