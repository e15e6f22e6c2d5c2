// Copying a file to a new name: the copy is exact and keeps the modification time, an
// existing target is never touched (not even one that appears while the copy runs),
// progress is reported per chunk and can stop the copy, and every failure or stop
// leaves no file behind, temporary ones included.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Copy(const std::string& from, const std::string& to, os::FileCopyFailure* failure = nullptr,
          const os::FileCopyProgress& progress = nullptr) {
    return os::FileCopyNew(os::Utf8ToUtf16(from).c_str(), os::Utf8ToUtf16(to).c_str(), failure, progress);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = rrtest::TempDir() + "/copy";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        source_ = dir_ + "/source.mp4";
        // Larger than one copy chunk, with a pattern that shows a shifted or cut copy.
        std::string bytes(3 * 1024 * 1024 + 777, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 4096);
        WriteAll(source_, bytes);
    }
    std::string dir_;
    std::string source_;
};

TEST_F(FileCopy, CopiesEveryByteAndKeepsTheModificationTime) {
    const auto stamp = fs::last_write_time(source_) - std::chrono::hours(49);
    fs::last_write_time(source_, stamp);
    const std::string target = dir_ + "/target.mp4";
    ASSERT_TRUE(Copy(source_, target));
    EXPECT_EQ(ReadAll(target), ReadAll(source_));
    EXPECT_EQ(fs::last_write_time(target), stamp);
}

TEST_F(FileCopy, NeverOverwritesAnExistingTarget) {
    const std::string target = dir_ + "/target.mp4";
    WriteAll(target, "kept");
    os::FileCopyFailure failure;
    EXPECT_FALSE(Copy(source_, target, &failure));
    EXPECT_EQ(ReadAll(target), "kept");
    EXPECT_FALSE(failure.source);
    EXPECT_EQ(failure.error, EEXIST);
    EXPECT_FALSE(Copy(source_, source_));
    EXPECT_EQ(fs::file_size(source_), 3u * 1024 * 1024 + 777);
}

TEST_F(FileCopy, FailuresLeaveNoTarget) {
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        bool source_side;
        int error;
    };
    const Case cases[] = {
        {"missing source", dir_ + "/none.mp4", dir_ + "/t1.mp4", true, ENOENT},
        {"source is a folder", dir_, dir_ + "/t2.mp4", true, EISDIR},
        {"target folder missing", source_, dir_ + "/gone/t3.mp4", false, ENOENT},
        // Reading this file fails with an I/O error after the target was created.
        {"read error", "/proc/self/mem", dir_ + "/t4.mp4", true, EIO},
    };
    for (const Case& c : cases) {
        os::FileCopyFailure failure;
        EXPECT_FALSE(Copy(c.from, c.to, &failure)) << c.what;
        EXPECT_FALSE(fs::exists(c.to)) << c.what;
        EXPECT_EQ(failure.source, c.source_side) << c.what;
        EXPECT_EQ(failure.error, c.error) << c.what;
    }
    EXPECT_FALSE(os::FileCopyNew(nullptr, u"x"));
}

TEST_F(FileCopy, AWriteFailingPartWayRemovesThePartialTarget) {
    // A file size limit makes the writes fail after 64 KiB (for root as for anyone).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string target = dir_ + "/partial.mp4";
    os::FileCopyFailure failure;
    const bool copied = Copy(source_, target, &failure);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(copied);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(failure.source);
    EXPECT_EQ(failure.error, EFBIG);
}

TEST_F(FileCopy, ProgressCountsEachChunkAndCanStopTheCopy) {
    const uint64_t size = fs::file_size(source_);
    std::vector<uint64_t> seen;
    ASSERT_TRUE(Copy(source_, dir_ + "/whole.mp4", nullptr, [&](uint64_t copied, uint64_t total) {
        EXPECT_EQ(total, size);
        seen.push_back(copied);
        return true;
    }));
    ASSERT_GE(seen.size(), 4u);  // the start, then each of the 4 chunks
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_EQ(seen.back(), size);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    // Stopped in the middle, or before the first byte: nothing stays, no temporary
    // file either.
    for (const uint64_t stop_at : {uint64_t{2} << 20, uint64_t{0}}) {
        os::FileCopyFailure failure;
        EXPECT_FALSE(Copy(source_, dir_ + "/stopped.mp4", &failure,
                          [stop_at](uint64_t copied, uint64_t) { return copied < stop_at; }));
        EXPECT_FALSE(failure.source);
        EXPECT_EQ(failure.error, ECANCELED);
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"source.mp4", "whole.mp4"})) << stop_at;
    }
}

TEST_F(FileCopy, TemporaryNamesAndFilesOfOthersAreLeftAlone) {
    // A file that appears at the target while the copy runs is kept.
    const std::string target = dir_ + "/late.mp4";
    os::FileCopyFailure failure;
    EXPECT_FALSE(Copy(source_, target, &failure, [&](uint64_t copied, uint64_t) {
        if (copied > 0 && !fs::exists(target))
            WriteAll(target, "theirs");
        return true;
    }));
    EXPECT_EQ(failure.error, EEXIST);
    EXPECT_EQ(ReadAll(target), "theirs");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"late.mp4", "source.mp4"}));

    // A taken temporary name (another copy to the same name, or one interrupted) is
    // not touched: the copy uses another.
    WriteAll(dir_ + "/busy.mp4.rrtmp", "other");
    ASSERT_TRUE(Copy(source_, dir_ + "/busy.mp4"));
    EXPECT_EQ(ReadAll(dir_ + "/busy.mp4"), ReadAll(source_));
    EXPECT_EQ(ReadAll(dir_ + "/busy.mp4.rrtmp"), "other");
    EXPECT_EQ(Names(dir_).size(), 4u);
}

}  // namespace
