/*
 * Checks that a stream over an HTTP download can be read like a file while its bytes are still
 * arriving. Tests open it through the HTTP interface table and then use the general stream calls,
 * with cursors, clones and sequential reads each keeping their own position. What a read gives at
 * the end of the stored bytes depends on the download: "not yet" while it runs, a short count and
 * then a read failure once it has ended, and a write failure if the storage filled up. The last
 * test lets two threads read while the download is still appending.
 */
#include "engine/streaming/http/http_stream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/sdk_file.h"
#include "engine/base/sdk_os.h"
#include "engine/io/stream_open_stop.h"
#include "tests/streaming/http/scripted_server.h"
#include "tests/support/test_data.h"

namespace {

using rrtest::ScriptedServer;

// A file that cannot be read gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns each char into one UTF-16 unit, which is right for ASCII only; the test URLs are plain
// ASCII.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Waits (at most 20 s) until the download has ended: the available bytes stop short of
// the size only while it runs.
void WaitForWhole(ByteStream* stream) {
    // A download that fails lowers the size to the bytes it stored, so the loop also ends then and
    // does not sit out the full wait.
    for (int i = 0; i < 2000 && StreamGetAvailable(stream) < StreamGetSize(stream); i++)
        ThreadSleep(10);
}

class HttpStreamTest : public ::testing::Test {
protected:
    ScriptedServer server{rrtest::DataPath("mp4")};
    std::vector<uint8_t> file = ReadAll(rrtest::DataPath("mp4/rec_basic.mp4"));

    void SetUp() override { ASSERT_TRUE(server.started()); }

    // Hands back the status unchecked, so that the same helper serves the tests that expect the
    // open to fail.
    SdkStatus Open(const std::string& scheme, const std::string& path, ByteStream** out) {
        return StreamOpenWith(out, &kHttpStreamInterface, Wide(server.Url(scheme, path)).c_str(), 0, 0);
    }
};

TEST_F(HttpStreamTest, ReadsAsTheFileItDownloads) {
    for (const char* scheme : {"http", "httpm"}) {
        SCOPED_TRACE(scheme);
        ByteStream* stream = nullptr;
        ASSERT_EQ(Open(scheme, "plain/rec_basic.mp4", &stream), kSdkOk);
        ASSERT_EQ(StreamGetSize(stream), file.size());
        WaitForWhole(stream);
        ASSERT_EQ(StreamGetAvailable(stream), file.size());

        // Two cursors read alternately from different places of one read handle, a
        // clone (as the MP4 reader makes per track) through its own.
        ByteStream* clone = nullptr;
        ASSERT_EQ(StreamClone(stream, &clone), kSdkOk);
        uint32_t a, b, c;
        // The cursors get different buffer sizes, 0 included, so that reads with and without
        // read-ahead are mixed on the same data.
        ASSERT_EQ(StreamOpenCursor(stream, &a, 4096), kSdkOk);
        ASSERT_EQ(StreamOpenCursor(stream, &b, 1000), kSdkOk);
        ASSERT_EQ(StreamOpenCursor(clone, &c, 0), kSdkOk);
        ASSERT_EQ(StreamSetPosition(stream, b, 20000), kSdkOk);
        std::vector<uint8_t> got_a, got_b, got_c;
        uint8_t slice[1500];
        for (int i = 0; i < 8; i++) {
            // The slices do not divide the buffers evenly (1500 into 4096, 700 into 1000), so some
            // reads cross the end of what was read ahead.
            ASSERT_EQ(StreamRead(stream, a, slice, 1500), 1500);
            got_a.insert(got_a.end(), slice, slice + 1500);
            ASSERT_EQ(StreamRead(stream, b, slice, 700), 700);
            got_b.insert(got_b.end(), slice, slice + 700);
            ASSERT_EQ(StreamRead(clone, c, slice, 333), 333);
            got_c.insert(got_c.end(), slice, slice + 333);
        }
        EXPECT_TRUE(std::equal(got_a.begin(), got_a.end(), file.begin()));
        EXPECT_TRUE(std::equal(got_b.begin(), got_b.end(), file.begin() + 20000));
        EXPECT_TRUE(std::equal(got_c.begin(), got_c.end(), file.begin()));
        // Eight rounds of 1500 bytes make 12000 for a, and 8 x 700 = 5600 on top of its start for
        // b, so neither cursor moved the other.
        EXPECT_EQ(StreamTell(stream, a), 12000u);
        EXPECT_EQ(StreamTell(stream, b), 20000u + 5600u);

        // Back inside the read-ahead, then forward past it.
        ASSERT_EQ(StreamSkip(stream, a, -100), kSdkOk);
        ASSERT_EQ(StreamRead(stream, a, slice, 10), 10);
        EXPECT_TRUE(std::equal(slice, slice + 10, file.begin() + 11900));
        // The read of 10 bytes at 11900 left the cursor at 11910, and 9000 further is 20910.
        ASSERT_EQ(StreamSkip(stream, a, 9000), kSdkOk);
        ASSERT_EQ(StreamRead(stream, a, slice, 10), 10);
        EXPECT_TRUE(std::equal(slice, slice + 10, file.begin() + 20910));

        // The end of a complete download reads as the end of a file: short, then a
        // failure, never "not yet".
        ASSERT_EQ(StreamSetPositionFromEnd(stream, b, -10), kSdkOk);
        // Asking for more than is left is no error: the 10 remaining bytes are returned, and only
        // the next read fails.
        EXPECT_EQ(StreamRead(stream, b, slice, 100), 10);
        EXPECT_TRUE(std::equal(slice, slice + 10, file.end() - 10));
        EXPECT_EQ(StreamRead(stream, b, slice, 1), kSdkErrReadFailed);
        // One byte past the end is refused as a position, and not left for a later read to find
        // out.
        EXPECT_EQ(StreamSetPosition(stream, b, file.size() + 1), kSdkErrPosition);

        std::vector<uint8_t> all(file.size());
        // Sequential reads have a position of their own: cursor c has already moved 2664 bytes
        // along this clone, yet this read starts at 0.
        ASSERT_EQ(StreamReadSequential(clone, all.data(), all.size()), static_cast<int64_t>(file.size()));
        EXPECT_TRUE(all == file);
        EXPECT_EQ(StreamReadSequential(clone, slice, 1), kSdkErrReadFailed);
        StreamClose(clone);
        StreamClose(stream);
    }
}

TEST_F(HttpStreamTest, AnswersNotYetAtTheDownloadFront) {
    for (const char* scheme : {"http", "httpm"}) {
        SCOPED_TRACE(scheme);
        ByteStream* stream = nullptr;
        ASSERT_EQ(Open(scheme, "trickle/rec_basic.mp4", &stream), kSdkOk);
        const uint64_t available = StreamGetAvailable(stream);
        // The open has waited for at least the first 4096 bytes, so a reader can begin at once.
        ASSERT_GE(available, 4096u);
        ASSERT_LT(available + 8192, file.size());  // the trickle takes seconds
        uint32_t cursor;
        ASSERT_EQ(StreamOpenCursor(stream, &cursor, 512), kSdkOk);
        // The available count only grows while the download runs, so a read of this many bytes
        // must succeed in full.
        std::vector<uint8_t> front(available);
        ASSERT_EQ(StreamRead(stream, cursor, front.data(), front.size()), static_cast<int64_t>(available));
        EXPECT_TRUE(std::equal(front.begin(), front.end(), file.begin()));

        uint8_t byte;
        ASSERT_EQ(StreamSetPosition(stream, cursor, file.size() - 1), kSdkOk);
        // Moving the cursor beyond the download front was accepted; it is the read that answers
        // "not yet", and it leaves the position alone so that it can be repeated.
        EXPECT_EQ(StreamRead(stream, cursor, &byte, 1), kSdkErrNotYetAvailable);
        EXPECT_EQ(StreamTell(stream, cursor), file.size() - 1);
        ASSERT_EQ(StreamSetPosition(stream, cursor, 0), kSdkOk);
        // Unlike setting a position, a cursor's skip across missing bytes is refused and the
        // cursor stays where it was.
        EXPECT_EQ(StreamSkip(stream, cursor, static_cast<int64_t>(file.size()) - 1), kSdkErrNotYetAvailable);
        EXPECT_EQ(StreamTell(stream, cursor), 0u);
        // The sequential skip, in contrast, succeeds across the missing bytes, and the read after
        // it gives "not yet".
        ASSERT_EQ(StreamSkipSequential(stream, static_cast<int64_t>(file.size()) - 1), kSdkOk);
        EXPECT_EQ(StreamReadSequential(stream, &byte, 1), kSdkErrNotYetAvailable);

        // Later the same read succeeds.
        WaitForWhole(stream);
        // The failed read did not move the sequential position, so repeating it now yields the
        // last byte of the file.
        ASSERT_EQ(StreamReadSequential(stream, &byte, 1), 1);
        EXPECT_EQ(byte, file.back());
        StreamClose(stream);
    }
}

TEST_F(HttpStreamTest, DownloadCutShortReadsAsACutFile) {
    for (const char* scheme : {"http", "httpm"}) {
        SCOPED_TRACE(scheme);
        ByteStream* stream = nullptr;
        ASSERT_EQ(Open(scheme, "cut/rec_basic.mp4", &stream), kSdkOk);
        WaitForWhole(stream);
        const uint64_t half = file.size() / 2;
        // The size announced by the server was the whole file; once the connection is lost it
        // becomes what was stored.
        EXPECT_EQ(StreamGetSize(stream), half);
        uint32_t cursor;
        ASSERT_EQ(StreamOpenCursor(stream, &cursor, 0), kSdkOk);
        ASSERT_EQ(StreamSetPosition(stream, cursor, half - 4), kSdkOk);
        uint8_t slice[16];
        // Four bytes are left before the cut, so a request for 16 returns 4 and the next one
        // fails, just as at the end of a complete file.
        EXPECT_EQ(StreamRead(stream, cursor, slice, sizeof slice), 4);
        EXPECT_EQ(StreamRead(stream, cursor, slice, sizeof slice), kSdkErrReadFailed);
        StreamClose(stream);
    }
}

TEST_F(HttpStreamTest, LengthlessBodyCutShortOpensAsTheCutFile) {
    // Every chunk but the final one; half the body and a reset, in HTTP/1.1 and 1.0.
    for (const char* path : {"chunkcut/rec_basic.mp4", "closereset/rec_basic.mp4", "http10reset/rec_basic.mp4"}) {
        for (const char* scheme : {"http", "httpm"}) {
            SCOPED_TRACE(std::string(scheme) + " " + path);
            ByteStream* stream = nullptr;
            ASSERT_EQ(Open(scheme, path, &stream), kSdkOk);
            // Without an announced length the open waits for the body to end, so size and
            // available bytes already agree here, and the failed download still opens.
            const uint64_t size = StreamGetSize(stream);
            EXPECT_EQ(StreamGetAvailable(stream), size);
            EXPECT_GE(size, 4096u);
            // How much survives a reset varies, so the size is only held between the 4096 bytes an
            // open needs and the whole file.
            EXPECT_LE(size, file.size());
            std::vector<uint8_t> all(size);
            ASSERT_EQ(StreamReadSequential(stream, all.data(), all.size()), static_cast<int64_t>(size));
            EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin()));
            StreamClose(stream);
        }
    }
}

TEST_F(HttpStreamTest, StorageThatFillsUpIsNoCutFile) {
    // The process may write no file beyond 16 KiB (as a full temporary folder): the bytes
    // stored read, a read beyond them gives the write failure, not the end of a cut file.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft one again afterwards.
    limited.rlim_cur = 16 << 10;
    // Passing the limit raises SIGXFSZ, which by default ends the process. When it is ignored the
    // write simply fails, and that is the error under test.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ByteStream* stream = nullptr;
    const SdkStatus opened = Open("http", "pace64k/rec_basic.mp4", &stream);
    if (opened == kSdkOk)
        WaitForWhole(stream);
    // The limit and the handler are restored before the assertion on the open, because a fatal
    // failure leaves the test at once and would pass both on to later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(opened, kSdkOk);
    const uint64_t stored = StreamGetSize(stream);
    EXPECT_LE(stored, 16u << 10);
    std::vector<uint8_t> all(stored);
    ASSERT_EQ(StreamReadSequential(stream, all.data(), all.size()), static_cast<int64_t>(stored));
    EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin()));
    uint8_t more[16];
    // The bytes stored were all read above, so this read meets the storage failure. A read failure
    // here would wrongly look like the end of a cut file.
    EXPECT_EQ(StreamReadSequential(stream, more, sizeof more), kSdkErrWriteFailed);
    StreamClose(stream);
}

TEST_F(HttpStreamTest, StopEndsTheWaitForALengthlessBody) {
    // The body would take about a minute at 4 KiB/s; the stop comes after a few steps.
    std::atomic<int> asked{0};
    // Answers false for the first 20 calls and true from the 21st on.
    StreamSetOpenStop([](void* arg) { return ++*static_cast<std::atomic<int>*>(arg) > 20; }, &asked);
    ByteStream* stream = nullptr;
    const uint32_t start = TickCount();
    EXPECT_EQ(Open("http", "closepace4k/rec_basic.mp4", &stream), kSdkErrNotYetAvailable);
    // The stop stays set until it is cleared. It points at a local counter that is already past
    // 20, so a later open would be stopped at once or read a variable that is gone.
    StreamSetOpenStop(nullptr, nullptr);
    EXPECT_LT(TickCount() - start, 30000u);
    EXPECT_EQ(stream, nullptr);
}

TEST_F(HttpStreamTest, SmallAndLengthlessResourcesOpenWhole) {
    const std::vector<uint8_t> small = ReadAll(rrtest::DataPath("mp4/rec_bars.mp4"));
    // Keeps the small file below the 4096 bytes an open otherwise waits for; such a body must open
    // when it is complete, not wait for more.
    ASSERT_LT(small.size(), 4096u);
    for (const std::string path : {"plain/rec_bars.mp4", "chunked/rec_bars.mp4", "close/rec_basic.mp4"}) {
        SCOPED_TRACE(path);
        ByteStream* stream = nullptr;
        ASSERT_EQ(Open("http", path, &stream), kSdkOk);
        // Paths with "bars" in them serve the small recording, the others the large one.
        const std::vector<uint8_t>& expected = path.find("bars") != std::string::npos ? small : file;
        EXPECT_EQ(StreamGetSize(stream), expected.size());
        EXPECT_EQ(StreamGetAvailable(stream), expected.size());
        std::vector<uint8_t> all(expected.size());
        ASSERT_EQ(StreamReadSequential(stream, all.data(), all.size()), static_cast<int64_t>(all.size()));
        EXPECT_TRUE(all == expected);
        StreamClose(stream);
    }
    // A body of 4 bytes kept in memory.
    ByteStream* stream = nullptr;
    ASSERT_EQ(Open("httpm", "status/200", &stream), kSdkOk);
    ASSERT_EQ(StreamGetSize(stream), 4u);
    // Zeroed and larger than the body, so the 4 bytes read are followed by a terminator and
    // compare as a string.
    char body[8] = {};
    EXPECT_EQ(StreamReadSequential(stream, body, sizeof body), 4);
    EXPECT_STREQ(body, "body");
    StreamClose(stream);
}

TEST_F(HttpStreamTest, StorageHasNoPath) {
    // The temporary file's name is removed once it is created (the client's tests check
    // the folder); neither storage has a path to hand out.
    for (const char* scheme : {"http", "httpm"}) {
        ByteStream* stream = nullptr;
        ASSERT_EQ(Open(scheme, "plain/rec_basic.mp4", &stream), kSdkOk);
        // The result is a null pointer, not an empty string, so callers have to test for it.
        EXPECT_EQ(StreamGetPath(stream), nullptr);
        StreamClose(stream);
    }
}

TEST_F(HttpStreamTest, OpenFailures) {
    ByteStream* stream = nullptr;
    EXPECT_EQ(Open("http", "status/404", &stream), kSdkErrFileNotFound);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(Open("httpm", "status/500", &stream), kSdkErrServerInternal);
    // The download stalls before the front has arrived: the open ends with it.
    EXPECT_EQ(Open("http", "stallfront/rec_basic.mp4", &stream), kSdkErrDisconnected);
    // A null URL is answered like one that cannot be used.
    EXPECT_EQ(StreamOpenWith(&stream, &kHttpStreamInterface, nullptr, 0, 0), kSdkErrUnsupportedUrl);
}

TEST_F(HttpStreamTest, TwentyCursorsAtMost) {
    ByteStream* stream = nullptr;
    ASSERT_EQ(Open("http", "plain/rec_basic.mp4", &stream), kSdkOk);
    uint32_t cursor;
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(StreamOpenCursor(stream, &cursor, 64), kSdkOk);
    EXPECT_EQ(StreamOpenCursor(stream, &cursor, 64), kSdkErrNoMemory);
    StreamCloseCursor(stream, 7);
    EXPECT_EQ(StreamOpenCursor(stream, &cursor, 64), kSdkOk);
    // Cursor numbers are reused: with all 20 taken, closing number 7 frees the only place, and the
    // next open gets 7 back.
    EXPECT_EQ(cursor, 7u);
    StreamClose(stream);
}

// The download thread appends (and grows the memory block) while readers on their own
// clones follow it, each retrying at the front as the engine does.
TEST(HttpStreamThreads, ReadersFollowTheDownload) {
    ScriptedServer server{rrtest::DataPath("mp4")};
    ASSERT_TRUE(server.started());
    const std::vector<uint8_t> file = ReadAll(rrtest::DataPath("mp4/fixture.3gp"));
    // The file has to be large enough for the download to be still running when the readers start,
    // which the check on the available bytes then confirms.
    ASSERT_GT(file.size(), 256u * 1024);
    for (const char* scheme : {"http", "httpm"}) {
        SCOPED_TRACE(scheme);
        ByteStream* stream = nullptr;
        ASSERT_EQ(StreamOpenWith(&stream, &kHttpStreamInterface, Wide(server.Url(scheme, "slow/fixture.3gp")).c_str(),
                                 0, 0),
                  kSdkOk);
        ASSERT_LT(StreamGetAvailable(stream), file.size());
        ByteStream* clones[2] = {};
        ASSERT_EQ(StreamClone(stream, &clones[0]), kSdkOk);
        ASSERT_EQ(StreamClone(stream, &clones[1]), kSdkOk);
        std::vector<uint8_t> got[2];
        // Each thread uses only its own clone and its own result vector, both chosen by i, so the
        // test needs no lock. A cursor that fails to open leaves the vector empty, which the
        // comparison after the joins reports.
        auto follow = [&](int i, uint32_t slice_size) {
            uint32_t cursor;
            if (SdkFailed(StreamOpenCursor(clones[i], &cursor, i ? 0 : 2048)))
                return;
            std::vector<uint8_t> slice(slice_size);
            // Only waits at the front count as spins, at 1 ms or more each, so a stalled download
            // ends the loop after about 20 s or more and a long one that moves on is not cut off.
            for (int spins = 0; got[i].size() < file.size() && spins < 20000;) {
                const int64_t n = StreamRead(clones[i], cursor, slice.data(), slice.size());
                // Tested before the general check below, because this status is negative too and
                // would otherwise end the loop at the front.
                if (n == kSdkErrNotYetAvailable) {
                    ThreadSleep(1);
                    spins++;
                    continue;
                }
                if (n <= 0)
                    break;
                // A read near the front may return less than a full slice, so only the n bytes it
                // reports are taken.
                got[i].insert(got[i].end(), slice.begin(), slice.begin() + n);
            }
        };
        // The two readers differ in slice and buffer size: 777 bytes with a buffer of 2048, and
        // 4096 bytes with none.
        std::thread first(follow, 0, 777);
        std::thread second(follow, 1, 4096);
        // Both threads must have ended before the vectors they fill are compared and the clones
        // they read are closed.
        first.join();
        second.join();
        EXPECT_TRUE(got[0] == file);
        EXPECT_TRUE(got[1] == file);
        StreamClose(clones[0]);
        StreamClose(clones[1]);
        StreamClose(stream);
    }
}

}  // namespace
