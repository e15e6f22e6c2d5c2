// Files closed aside: the keeper that shares this process's open files closes them, so a
// file handed to it is closed (its number freed, the other end of a pipe sees the end)
// without the caller closing it, marked or not. (A card that stops answering, where the
// close waits in the kernel, is in tests/io/file_read_worker_test.cpp.)
#include "platform/os/os_file_aside.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Whether the read end of a pipe sees the end (every write end closed) within 10 s.
bool SeesTheEnd(int read_end) {
    pollfd p{read_end, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
        return false;
    char byte = 0;
    return read(read_end, &byte, 1) == 0;
}

TEST(OsFileAside, TheKeeperClosesMarkedAndUnmarkedFiles) {
    ASSERT_TRUE(os::FileKeeperRunning());
    for (const bool marked : {false, true}) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        if (marked)
            os::FileMarkAside(ends[1]);
        os::FileCloseAside(ends[1]);
        EXPECT_TRUE(SeesTheEnd(ends[0])) << "marked " << marked;
        EXPECT_EQ(fcntl(ends[1], F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
        close(ends[0]);
    }
    os::FileCloseAside(-1);  // ignored
}

}  // namespace
