#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/sdk_file.h"
#include "engine/io/byte_stream.h"
#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

uint8_t PatternByte(size_t i) {
    return static_cast<uint8_t>(i * 7 + 3);
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = PatternByte(i);
    return bytes;
}

// A memory block: 4-byte big-endian length, then the pattern.
std::vector<uint8_t> MemoryBlock(uint32_t stored_length, size_t block_size) {
    std::vector<uint8_t> block(block_size);
    block[0] = static_cast<uint8_t>(stored_length >> 24);
    block[1] = static_cast<uint8_t>(stored_length >> 16);
    block[2] = static_cast<uint8_t>(stored_length >> 8);
    block[3] = static_cast<uint8_t>(stored_length);
    for (size_t i = 4; i < block_size; i++)
        block[i] = PatternByte(i - 4);
    return block;
}

StreamCursor* CursorState(ByteStream* stream, uint32_t cursor) {
    return static_cast<StreamCursorTable*>(stream->handle)->cursors[cursor];
}

class FileStreamTest : public ::testing::Test {
protected:
    static constexpr size_t kFileSize = 64;

    void SetUp() override {
        path_ = os::Utf8ToUtf16(rrtest::TempDir() + "/source.bin");
        const auto bytes = Pattern(kFileSize);
        std::ofstream(os::Utf16ToUtf8(path_), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(StreamOpen(&stream_, path_.c_str(), 0, 0), kSdkOk);
    }

    void TearDown() override { StreamClose(stream_); }

    void ExpectPattern(const uint8_t* got, size_t offset, size_t n) {
        for (size_t i = 0; i < n; i++)
            ASSERT_EQ(got[i], PatternByte(offset + i)) << "byte " << offset + i;
    }

    std::u16string path_;
    ByteStream* stream_ = nullptr;
};

// The disk reads of the files this process reads while it is installed.
struct DiskReads {
    static inline std::vector<std::pair<uint64_t, size_t>> reads;
    static void Note(SdkFile*, uint64_t position, size_t n) { reads.emplace_back(position, n); }
    DiskReads() {
        reads.clear();
        FileSetReadObserver(Note);
    }
    ~DiskReads() { FileSetReadObserver(nullptr); }
};

TEST_F(FileStreamTest, ReadAheadFillsWithOneReadAndLargeReadsGoStraight) {
    uint32_t cursor = 99;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 8), kSdkOk);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(StreamGetSize(stream_), kFileSize);
    EXPECT_EQ(StreamGetAvailable(stream_), kFileSize);  // no GetAvailable: the size
    EXPECT_EQ(StreamGetPath(stream_), path_.c_str());
    DiskReads disk;

    uint8_t buf[16];
    // One read of the file: the 4 bytes asked for come from a fill of the buffer.
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 4), 4);
    ExpectPattern(buf, 0, 4);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);  // from the buffer
    ExpectPattern(buf, 4, 2);
    // 6 bytes with 2 buffered: those 2, then 4 from a new fill.
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 6), 6);
    ExpectPattern(buf, 6, 6);
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 4u);
    EXPECT_EQ(StreamTell(stream_, cursor), 12u);
    // 14 with 4 buffered: the 10 after them are as many as the buffer holds, read straight.
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 14), 14);
    ExpectPattern(buf, 12, 14);
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 0u);
    EXPECT_EQ(StreamTell(stream_, cursor), 26u);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 60), kSdkOk);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 1), 1);  // the fill stops at the end
    ExpectPattern(buf, 60, 1);
    const std::vector<std::pair<uint64_t, size_t>> expected = {{0, 8}, {8, 8}, {16, 10}, {60, 4}};
    EXPECT_EQ(DiskReads::reads, expected);
}

// A cursor that steps over other bytes (a track's samples between another track's)
// reads the file once per window, backwards as well as forwards.
TEST_F(FileStreamTest, MovesAmongTheBytesOfTheLastFillReadNothing) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 32), kSdkOk);
    DiskReads disk;
    uint8_t buf[8];
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 20), kSdkOk);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 4), 4);
    ExpectPattern(buf, 20, 4);
    ASSERT_EQ(StreamSkip(stream_, cursor, -19), kSdkOk);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 8), 8);
    ExpectPattern(buf, 5, 8);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 32), kSdkOk);  // the end of the fill
    EXPECT_EQ(DiskReads::reads.size(), 1u);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 8), 8);
    ExpectPattern(buf, 32, 8);
    ASSERT_EQ(StreamSkip(stream_, cursor, -30), kSdkOk);  // before the second fill
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);
    ExpectPattern(buf, 10, 2);
    const std::vector<std::pair<uint64_t, size_t>> expected = {{0, 32}, {32, 32}, {10, 32}};
    EXPECT_EQ(DiskReads::reads, expected);
}

// The size is taken at open: bytes written to the file afterwards are never read ahead.
TEST_F(FileStreamTest, ReadAheadStopsAtTheSizeOfAGrowingFile) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 1024), kSdkOk);
    const auto more = Pattern(100);
    std::ofstream(os::Utf16ToUtf8(path_), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
    DiskReads disk;
    uint8_t buf[kFileSize + 8];
    ASSERT_EQ(StreamSetPosition(stream_, cursor, kFileSize - 10), kSdkOk);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 4), 4);
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 6u);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 20), 6);
    ExpectPattern(buf, kFileSize - 6, 6);
    EXPECT_EQ(StreamRead(stream_, cursor, buf, 1), kSdkErrReadFailed);
    ASSERT_EQ(DiskReads::reads.size(), 1u);
    EXPECT_EQ(DiskReads::reads[0].second, 10u);
    // Nor are they read straight, at a cursor without a buffer or sequentially.
    uint32_t direct;
    ASSERT_EQ(StreamOpenCursor(stream_, &direct, 0), kSdkOk);
    ASSERT_EQ(StreamSetPosition(stream_, direct, kFileSize - 4), kSdkOk);
    EXPECT_EQ(StreamRead(stream_, direct, buf, 20), 4);
    EXPECT_EQ(StreamRead(stream_, direct, buf, 1), kSdkErrReadFailed);
    ASSERT_EQ(StreamSkipSequential(stream_, kFileSize - 3), kSdkOk);
    EXPECT_EQ(StreamReadSequential(stream_, buf, 20), 3);
    EXPECT_EQ(StreamReadSequential(stream_, buf, 1), kSdkErrReadFailed);
}

TEST_F(FileStreamTest, EndOfFileGivesNothingReadInsteadOfRepeatingData) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 8), kSdkOk);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, kFileSize - 6), kSdkOk);
    uint8_t buf[16];
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);  // buffer now holds the last 4
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 4u);
    // A read larger than what is left delivers the buffered tail.
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 10), 4);
    ExpectPattern(buf, kFileSize - 4, 4);
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 0u);
    EXPECT_EQ(StreamRead(stream_, cursor, buf, 1), kSdkErrReadFailed);
    EXPECT_EQ(StreamTell(stream_, cursor), kFileSize);
}

TEST_F(FileStreamTest, PositionsUpToTheSizeAreValid) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 16), kSdkOk);
    uint8_t buf[4];
    EXPECT_EQ(StreamSetPosition(stream_, cursor, kFileSize), kSdkOk);
    EXPECT_EQ(StreamRead(stream_, cursor, buf, 1), kSdkErrReadFailed);
    EXPECT_EQ(StreamSetPosition(stream_, cursor, kFileSize + 1), kSdkErrPosition);
    EXPECT_EQ(StreamTell(stream_, cursor), kFileSize);

    EXPECT_EQ(StreamSetPositionFromEnd(stream_, cursor, -4), kSdkOk);
    EXPECT_EQ(StreamTell(stream_, cursor), kFileSize - 4);
    EXPECT_EQ(StreamSetPositionFromEnd(stream_, cursor, 1), kSdkErrPosition);
    EXPECT_EQ(StreamSetPositionFromEnd(stream_, cursor, -static_cast<int64_t>(kFileSize) - 1), kSdkErrPosition);
    EXPECT_EQ(StreamTell(stream_, cursor), kFileSize - 4);
}

TEST_F(FileStreamTest, SkipMovesInsideTheBufferOrRepositions) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 16), kSdkOk);
    uint8_t buf[4];
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);  // buffer holds 0..15
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);  // consumed 4 of it
    EXPECT_EQ(StreamSkip(stream_, cursor, 5), kSdkOk);  // inside the buffer
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 7u);
    EXPECT_EQ(StreamSkip(stream_, cursor, -7), kSdkOk);  // back inside the buffer
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 14u);
    EXPECT_EQ(StreamTell(stream_, cursor), 2u);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 1), 1);
    ExpectPattern(buf, 2, 1);

    EXPECT_EQ(StreamSkip(stream_, cursor, -4), kSdkErrPosition);  // before 0: unchanged
    EXPECT_EQ(StreamTell(stream_, cursor), 3u);
    EXPECT_EQ(StreamSkip(stream_, cursor, static_cast<int64_t>(kFileSize)), kSdkErrPosition);
    EXPECT_EQ(StreamTell(stream_, cursor), 3u);
    EXPECT_EQ(StreamSkip(stream_, cursor, 40), kSdkOk);  // beyond the buffer
    EXPECT_EQ(CursorState(stream_, cursor)->buffered, 0u);
    EXPECT_EQ(StreamTell(stream_, cursor), 43u);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 4), 4);
    ExpectPattern(buf, 43, 4);
    EXPECT_EQ(StreamSkip(stream_, cursor, static_cast<int64_t>(kFileSize) - 47), kSdkOk);  // to the size
    EXPECT_EQ(StreamTell(stream_, cursor), kFileSize);
}

TEST_F(FileStreamTest, CursorsAreIndependentAndLimitedToTwenty) {
    uint32_t ids[kStreamMaxCursors];
    for (uint32_t i = 0; i < kStreamMaxCursors; i++) {
        ASSERT_EQ(StreamOpenCursor(stream_, &ids[i], i % 2 ? 4 : 0), kSdkOk);
        EXPECT_EQ(ids[i], i);
    }
    uint32_t extra = 77;
    EXPECT_EQ(StreamOpenCursor(stream_, &extra, 0), kSdkErrNoMemory);
    EXPECT_EQ(extra, 77u);

    // Interleaved reads at two cursors each see their own positions.
    ASSERT_EQ(StreamSetPosition(stream_, ids[3], 30), kSdkOk);
    uint8_t a[3], b[3];
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(StreamRead(stream_, ids[2], a, 3), 3);
        ASSERT_EQ(StreamRead(stream_, ids[3], b, 3), 3);
        ExpectPattern(a, static_cast<size_t>(round) * 3, 3);
        ExpectPattern(b, 30 + static_cast<size_t>(round) * 3, 3);
    }

    StreamCloseCursor(stream_, ids[5]);
    StreamCloseCursor(stream_, 42);  // unknown ids are ignored
    uint32_t reopened;
    ASSERT_EQ(StreamOpenCursor(stream_, &reopened, 0), kSdkOk);
    EXPECT_EQ(reopened, 5u);
    EXPECT_EQ(StreamRead(stream_, 20, a, 1), kSdkErrBadArgument);
}

TEST_F(FileStreamTest, SequentialPositionIsSeparateFromCursors) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 0), kSdkOk);
    uint8_t buf[8];
    ASSERT_EQ(StreamReadSequential(stream_, buf, 5), 5);
    ExpectPattern(buf, 0, 5);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 50), kSdkOk);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 2), 2);
    ASSERT_EQ(StreamReadSequential(stream_, buf, 3), 3);  // continues at 5
    ExpectPattern(buf, 5, 3);
    EXPECT_EQ(StreamTellSequential(stream_), 8u);
    EXPECT_EQ(StreamSkipSequential(stream_, 52), kSdkOk);
    ASSERT_EQ(StreamReadSequential(stream_, buf, 8), 4);  // short at the end
    ExpectPattern(buf, 60, 4);
    EXPECT_EQ(StreamReadSequential(stream_, buf, 1), kSdkErrReadFailed);
    EXPECT_EQ(StreamSkipSequential(stream_, 1), kSdkErrPosition);
    EXPECT_EQ(StreamTellSequential(stream_), kFileSize);
    StreamRewindSequential(stream_);
    EXPECT_EQ(StreamTellSequential(stream_), 0u);
    EXPECT_EQ(StreamSkipSequential(stream_, -1), kSdkErrPosition);
    ASSERT_EQ(StreamReadSequential(stream_, buf, 1), 1);
    ExpectPattern(buf, 0, 1);
}

TEST_F(FileStreamTest, CloneHasItsOwnHandleAndNoCursors) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 8), kSdkOk);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 10), kSdkOk);
    ByteStream* clone = nullptr;
    ASSERT_EQ(StreamClone(stream_, &clone), kSdkOk);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->handle, stream_->handle);
    EXPECT_EQ(StreamGetSize(clone), kFileSize);
    EXPECT_EQ(StreamGetPath(clone), path_.c_str());
    uint8_t buf[4];
    EXPECT_EQ(StreamRead(clone, cursor, buf, 1), kSdkErrBadArgument);  // cursors are not copied
    uint32_t clone_cursor;
    ASSERT_EQ(StreamOpenCursor(clone, &clone_cursor, 0), kSdkOk);
    ASSERT_EQ(StreamRead(clone, clone_cursor, buf, 4), 4);
    ExpectPattern(buf, 0, 4);
    ASSERT_EQ(StreamRead(stream_, cursor, buf, 4), 4);
    ExpectPattern(buf, 10, 4);
    StreamClose(clone);
}

TEST_F(FileStreamTest, TypedReadsAssembleByteOrders) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 32), kSdkOk);
    // Pattern bytes: 03 0A 11 18 1F 26 2D 34 3B 42 ...
    EXPECT_EQ(StreamReadU8(stream_, cursor), 0x03u);
    EXPECT_EQ(StreamReadU16BE(stream_, cursor), 0x0A11u);
    EXPECT_EQ(StreamReadU16LE(stream_, cursor), 0x1F18u);
    EXPECT_EQ(StreamReadU24BE(stream_, cursor), 0x262D34u);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 0), kSdkOk);
    EXPECT_EQ(StreamReadU32BE(stream_, cursor), 0x030A1118u);
    EXPECT_EQ(StreamReadU32LE(stream_, cursor), 0x342D261Fu);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 0), kSdkOk);
    EXPECT_EQ(StreamReadU64BE(stream_, cursor), 0x030A11181F262D34ull);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 0), kSdkOk);
    EXPECT_EQ(StreamReadU64LE(stream_, cursor), 0x342D261F18110A03ull);
    EXPECT_EQ(stream_->last_error, kSdkOk);
}

TEST_F(FileStreamTest, TypedReadsAtTheEnd) {
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream_, &cursor, 8), kSdkOk);
    // A short U32BE read fails and leaves the count it got.
    ASSERT_EQ(StreamSetPosition(stream_, cursor, kFileSize - 2), kSdkOk);
    EXPECT_EQ(StreamReadU32BE(stream_, cursor), 0u);
    EXPECT_EQ(stream_->last_error, 2);
    // Nothing left: the read's failure code.
    EXPECT_EQ(StreamReadU16BE(stream_, cursor), 0u);
    EXPECT_EQ(stream_->last_error, kSdkErrReadFailed);
    // Other short reads fill the missing bytes with zeros, never with stale ones.
    ASSERT_EQ(StreamSetPosition(stream_, cursor, 0), kSdkOk);
    StreamReadU64BE(stream_, cursor);
    ASSERT_EQ(StreamSetPosition(stream_, cursor, kFileSize - 1), kSdkOk);
    EXPECT_EQ(StreamReadU32LE(stream_, cursor), static_cast<uint32_t>(PatternByte(kFileSize - 1)));
}

TEST(ByteStream, OpenReadsFilesWhateverThePathLooksLike) {
    ByteStream* stream = reinterpret_cast<ByteStream*>(1);
    // A URL given to the file-and-memory table is a file path, and no such file exists.
    EXPECT_EQ(StreamOpen(&stream, u"http://host/clip.mp4", 0, 0), kSdkErrFileNotFound);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(StreamOpenWith(&stream, nullptr, u"clip.mp4", 0, 0), kSdkErrBadArgument);
    EXPECT_EQ(stream, nullptr);
}

TEST(ByteStream, MemoryBlockSizeComesFromItsLengthWord) {
    auto block = MemoryBlock(100, 104);
    ByteStream* stream = nullptr;
    ASSERT_EQ(StreamOpenMemory(&stream, block.data(), block.size()), kSdkOk);
    EXPECT_EQ(StreamGetSize(stream), 100u);
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream, &cursor, 4096), kSdkOk);
    EXPECT_EQ(CursorState(stream, cursor)->buffer, nullptr);  // memory reads directly
    uint8_t buf[128];
    ASSERT_EQ(StreamRead(stream, cursor, buf, sizeof(buf)), 100);
    for (size_t i = 0; i < 100; i++)
        ASSERT_EQ(buf[i], PatternByte(i));
    EXPECT_EQ(StreamRead(stream, cursor, buf, 1), kSdkErrReadFailed);
    ASSERT_EQ(StreamSetPosition(stream, cursor, 96), kSdkOk);
    EXPECT_EQ(StreamReadU32BE(stream, cursor), uint32_t{PatternByte(96)} << 24 | uint32_t{PatternByte(97)} << 16 |
                                                   uint32_t{PatternByte(98)} << 8 | PatternByte(99));

    ByteStream* clone = nullptr;
    ASSERT_EQ(StreamClone(stream, &clone), kSdkOk);
    EXPECT_EQ(StreamGetSize(clone), 100u);
    StreamClose(clone);
    StreamClose(stream);
    EXPECT_EQ(block[3], 100);  // the length written back is unchanged
}

TEST(ByteStream, MemoryBlockLengthIsClampedToTheBlock) {
    // A block of 20 bytes that claims 100 bytes of data holds only 16.
    auto block = MemoryBlock(100, 20);
    ByteStream* stream = nullptr;
    ASSERT_EQ(StreamOpenMemory(&stream, block.data(), block.size()), kSdkOk);
    EXPECT_EQ(StreamGetSize(stream), 16u);
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream, &cursor, 0), kSdkOk);
    uint8_t buf[100];
    EXPECT_EQ(StreamRead(stream, cursor, buf, sizeof(buf)), 16);
    EXPECT_EQ(StreamSetPosition(stream, cursor, 17), kSdkErrPosition);
    EXPECT_EQ(StreamReadSequential(stream, buf, sizeof(buf)), 16);
    StreamClose(stream);

    // A block too small for the length word, or an empty one, does not open.
    uint8_t tiny[3] = {0, 0, 0};
    EXPECT_EQ(StreamOpenMemory(&stream, tiny, sizeof(tiny)), kSdkErrFileNotFound);
    EXPECT_EQ(StreamOpenMemory(&stream, nullptr, 0), kSdkErrFileNotFound);
    // A memory block is never taken for a URL, whatever its bytes.
    uint8_t text_block[4] = {'h', 0, 't', 0};
    EXPECT_EQ(StreamOpenMemory(&stream, text_block, sizeof(text_block)), kSdkOk);
    EXPECT_EQ(StreamGetSize(stream), 0u);
    StreamClose(stream);
}

TEST(ByteStream, PositionsBeyondFourGigabytes) {
    // A sparse file of just over 5 GiB with a marker at its end.
    const std::u16string path = os::Utf8ToUtf16(rrtest::TempDir() + "/large.bin");
    const uint64_t marker_at = 5ull << 30;
    SdkFile* file = FileOpen(path.c_str(), kSdkFileWrite | kSdkFileCreate);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(FileSeek(file, marker_at), 1);
    ASSERT_EQ(FileWrite(file, "\x12\x34\x56\x78", 4), 4);
    FileClose(file);

    ByteStream* stream = nullptr;
    ASSERT_EQ(StreamOpen(&stream, path.c_str(), 0, 0), kSdkOk);
    EXPECT_EQ(StreamGetSize(stream), marker_at + 4);
    uint32_t cursor;
    ASSERT_EQ(StreamOpenCursor(stream, &cursor, 64), kSdkOk);
    ASSERT_EQ(StreamSetPositionFromEnd(stream, cursor, -4), kSdkOk);
    EXPECT_EQ(StreamTell(stream, cursor), marker_at);
    EXPECT_EQ(StreamReadU32BE(stream, cursor), 0x12345678u);
    ASSERT_EQ(StreamSetPosition(stream, cursor, 0), kSdkOk);
    EXPECT_EQ(StreamSkip(stream, cursor, static_cast<int64_t>(marker_at) + 2), kSdkOk);
    EXPECT_EQ(StreamReadU16BE(stream, cursor), 0x5678u);
    EXPECT_EQ(StreamSkipSequential(stream, static_cast<int64_t>(marker_at)), kSdkOk);
    EXPECT_EQ(StreamTellSequential(stream), marker_at);
    StreamClose(stream);
    FileDelete(path.c_str());
}

}  // namespace
