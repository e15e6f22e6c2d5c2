// Private files: a new scratch file is created only where nothing exists, never through a
// symbolic link, readable by the user only; a private log refuses links and files with a
// second name; positioned reads leave the file position alone.
#include "platform/os/os_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

mode_t Permissions(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(OsFile, CreateNewNeverOpensWhatExists) {
    const std::string dir = rrtest::TempDir();
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir + "/link");
    fs::create_symlink(dir + "/nowhere", dir + "/dangling");
    for (const char* name : {"/victim", "/link", "/dangling"}) {
        SCOPED_TRACE(name);
        int error = 0;
        EXPECT_EQ(os::FileCreateNew(os::Utf8ToUtf16(dir + name).c_str(), &error), -1);
        EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(ReadAll(victim), "keep");
    EXPECT_FALSE(fs::exists(dir + "/nowhere"));

    int error = 0;
    EXPECT_EQ(os::FileCreateNew(os::Utf8ToUtf16(dir + "/missing/new").c_str(), &error), -1);
    EXPECT_EQ(error, ENOENT);

    const std::string made = dir + "/new";
    const int fd = os::FileCreateNew(os::Utf8ToUtf16(made).c_str(), &error);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Permissions(made), 0600u);
    // Positioned reads see what was written and leave the write position alone.
    ASSERT_EQ(os::FileWrite(fd, "abcdef", 6), 6);
    char got[4] = {};
    EXPECT_EQ(os::FileReadAt(fd, 2, got, 3), 3);
    EXPECT_STREQ(got, "cde");
    ASSERT_EQ(os::FileWrite(fd, "gh", 2), 2);
    EXPECT_EQ(os::FileReadAt(fd, 6, got, 3), 2);
    EXPECT_EQ(os::FileReadAt(fd, 8, got, 3), 0);
    os::FileClose(fd, false);
    EXPECT_EQ(ReadAll(made), "abcdefgh");
}

TEST(OsFile, PrivateLogRefusesLinksAndSecondNames) {
    const std::string dir = rrtest::TempDir();
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir + "/link");
    fs::create_hard_link(victim, dir + "/hard");
    EXPECT_EQ(os::FileOpenPrivate(os::Utf8ToUtf16(dir + "/link").c_str()), -1);
    EXPECT_EQ(os::FileOpenPrivate(os::Utf8ToUtf16(dir + "/hard").c_str()), -1);
    EXPECT_EQ(ReadAll(victim), "keep");

    // A new log, and an old one of the user's: emptied and made private.
    const std::string log = dir + "/log";
    std::ofstream(log) << "old";
    fs::permissions(log, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    for (int round = 0; round < 2; round++) {
        const int fd = os::FileOpenPrivate(os::Utf8ToUtf16(log).c_str());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(os::FileWrite(fd, "new", 3), 3);
        os::FileClose(fd, false);
        EXPECT_EQ(ReadAll(log), "new");
        EXPECT_EQ(Permissions(log), 0600u);
        fs::remove(log);
    }
}

}  // namespace
