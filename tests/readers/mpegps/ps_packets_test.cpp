// The program stream's packet scan over a file cursor with a read-ahead buffer: looking
// for the next start code does not read the bytes before it again, wherever the packs
// lie against the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/player/reader_host.h"
#include "tests/support/bytes_read.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/pes_restamp.h"
#include "tests/support/test_data.h"

namespace {

TEST(PsPackets, DescribingALongFileReadsWhatItLooksAtOnce) {
    if (!std::ifstream("/proc/self/io"))
        GTEST_SKIP() << "no /proc/self/io";
    const std::vector<uint8_t> clip = mp4test::ReadFileBytes(rrtest::DataPath("mpegps/mpeg4_mp2_4s.mpg"));
    const uint64_t ticks = rrtest::ClipTicks(clip, false);
    std::vector<uint64_t> shifts;
    for (uint64_t k = 0; k < 150; k++)
        shifts.push_back(k * ticks);
    const std::vector<uint8_t> file = rrtest::JoinCopies(clip, false, shifts);
    const std::string path = rrtest::TempDir() + "/joined.mpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    const std::u16string path16(path.begin(), path.end());  // the path is ASCII
    const uint64_t before = rrtest::ProcessBytesRead();
    ReaderOpenParams params{};
    params.path = path16.c_str();
    Reader* reader = nullptr;
    MediaInfo info{};
    ASSERT_EQ(ReaderOpen(&reader, &params), 0);
    EXPECT_EQ(ReaderGetInfo(reader, &info), 0);
    ReaderClose(reader);
    const uint64_t read = rrtest::ProcessBytesRead() - before;
    EXPECT_GT(info.duration, 590000u);
    // The description looks at the start, at places spread over the file and at its
    // last stretch: about a seventh of this file. Scans stepping back behind a refilled
    // read-ahead buffer read most of those bytes two or three times (over a third).
    EXPECT_LE(read, file.size() / 4) << "of " << file.size();
}

}  // namespace
