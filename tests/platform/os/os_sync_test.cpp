// Locks, events, threads, ticks and files of the platform layer, and the engine's
// wrappers over them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include "engine/base/sdk_os.h"
#include "platform/os/os_file.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "tests/support/test_data.h"

namespace {

// An auto-reset event holds at most one signal, and a successful wait uses it up. After two sets,
// the first wait returns 1 and the second returns 0.
TEST(OsSync, AutoResetEventCollapsesSignalsAndTimesOut) {
    SdkEvent event = EventCreate();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(EventWait(event, 0), 0);
    EventSet(event);
    EventSet(event);  // signals given while nobody waits count once
    EXPECT_EQ(EventWait(event, 0), 1);
    EXPECT_EQ(EventWait(event, 0), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EventWait(event, 30), 0);
    // The bound sits 5 ms under the 30 ms asked for, so timer rounding does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    // A null event reads like a timeout: 0, without waiting.
    EXPECT_EQ(EventWait(nullptr, 0), 0);
    HandleClose(event);
}

TEST(OsSync, EventWakesAWaiterOnAnotherThread) {
    SdkEvent event = EventCreate();
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EventSet(event);
    });
    // The order of the threads does not matter: a signal set before this wait begins is kept and
    // ends it at once.
    EXPECT_EQ(EventWait(event, kSdkWaitForever), 1);
    setter.join();
    HandleClose(event);
}

// The result is 0 for a timeout, 1 for the first event and 2 for the second.
TEST(OsSync, WaitEitherReportsWhichEventFired) {
    SdkEvent a = EventCreate();
    SdkEvent b = EventCreate();
    EXPECT_EQ(EventWaitEither(a, b, 10), 0);
    EventSet(b);
    EXPECT_EQ(EventWaitEither(a, b, 1000), 2);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EventSet(a);
    });
    // This also shows that the wait before it consumed b: were b still signalled, the result here
    // could be 2 long before the other thread sets a.
    EXPECT_EQ(EventWaitEither(a, b, kSdkWaitForever), 1);
    setter.join();
    EXPECT_EQ(EventWait(a, 0), 0);  // consumed by the wait
    HandleClose(a);
    HandleClose(b);
}

TEST(OsSync, ManualResetEventStaysSignalled) {
    os::Event event(true);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(OsSync, WaitHookRunsWhileTheThreadWaits) {
    os::Event wake;
    std::atomic<int> runs{0};
    // The hook joins the event that triggers it, the function to run and that function's argument,
    // here the run counter.
    os::WaitHook hook{&wake, [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &runs};
    SdkEvent done = EventCreate();
    os::SetThreadWaitHook(&hook);
    // Each wake is sent once the hook has answered the one before: two wakes sent before
    // the waiting thread runs would be one signal of the auto-reset event.
    std::thread other([&] {
        for (int wakes = 1; wakes <= 2; wakes++) {
            wake.Set();
            while (runs.load() < wakes)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EventSet(done);
    });
    // One wait spans both hook runs: a wake runs the hook and the wait goes on, and only done ends
    // it with 1.
    EXPECT_EQ(EventWait(done, 5000), 1);
    // The hook points at locals of this test, so it is taken off the thread before they go out of
    // scope.
    os::SetThreadWaitHook(nullptr);
    other.join();
    EXPECT_EQ(runs.load(), 2);
    HandleClose(done);
}

TEST(OsSync, RecursiveLockMayBeEnteredAgain) {
    SdkLock lock = LockCreate();
    ASSERT_NE(lock, kSdkNoLock);
    EXPECT_EQ(LockEnter(lock), 1);
    EXPECT_EQ(LockEnter(lock), 1);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        LockEnter(lock);
        entered = true;
        LockLeave(lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This holds even if the other thread starts late, because the lock is still held here. Both
    // leaves below are needed before that thread can enter.
    EXPECT_FALSE(entered.load());
    LockLeave(lock);
    LockLeave(lock);
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(LockDelete(lock), 1);
    EXPECT_EQ(LockDelete(kSdkNoLock), 1);
}

// Filled in by ProbeThread and read by the test that started it. The plain fields are read only
// after a join; a test that cannot join looks at ran alone.
struct ThreadProbe {
    std::atomic<bool> ran{false};
    char name[16] = {};
    size_t deep_bytes = 0;
};

void ProbeThread(void* arg) {
    auto* probe = static_cast<ThreadProbe*>(arg);
    pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
    // The engine asks for stacks of a few KiB; the thread must still hold a real frame.
    volatile char deep[64 * 1024];
    // Touching both ends proves that the whole 64 KiB is usable stack; volatile keeps the writes
    // from being optimised away.
    deep[0] = 1;
    deep[sizeof deep - 1] = 2;
    probe->deep_bytes = sizeof deep;
    probe->ran = true;
}

TEST(OsThread, NamedThreadWithRecordedPriorityAndUsableStack) {
    ThreadProbe probe;
    SdkThread thread = ThreadCreate("PlayerEx Video Task", ProbeThread, &probe, 15, 4096);
    ASSERT_NE(thread, kSdkNoThread);
    EXPECT_EQ(os::GetThreadPriority(thread), 15);  // recorded as given, not mapped
    // 4096 bytes were asked for, but a request below the minimum is raised to it.
    EXPECT_GE(os::GetThreadStackBytes(thread), os::kMinStackBytes);
    EXPECT_FALSE(ThreadIsCurrent(thread));
    ThreadJoin(thread);
    EXPECT_TRUE(probe.ran.load());
    EXPECT_STREQ(probe.name, "PlayerEx Video ");  // the system keeps 15 characters
    // Without a function to run, no thread is made.
    EXPECT_EQ(ThreadCreate("x", nullptr, nullptr, 0, 0), kSdkNoThread);
}

TEST(OsThread, DetachedThreadRunsOn) {
    ThreadProbe probe;
    SdkThread thread = ThreadCreate("detached", ProbeThread, &probe, -2, 0);
    ASSERT_NE(thread, kSdkNoThread);
    ThreadClose(thread);
    // A closed thread can no longer be joined, so the flag is polled, up to 500 times with 2 ms
    // between looks.
    for (int i = 0; i < 500 && !probe.ran.load(); i++)
        ThreadSleep(2);
    EXPECT_TRUE(probe.ran.load());
}

uint32_t g_fake_tick = 0;
uint32_t FakeTick() {
    return g_fake_tick;
}

TEST(OsTime, TickIsMonotonicAndWrapsByUnsignedDifference) {
    const uint32_t a = TickCount();
    ThreadSleep(15);
    EXPECT_GE(TickCount() - a, 14u);
    os::SetTickSourceForTest(FakeTick);
    g_fake_tick = 0xFFFFFFF0u;
    const uint32_t before = TickCount();
    g_fake_tick = 0x10;
    // The tick runs 0x10 steps from 0xFFFFFFF0 to 0 and 0x10 more after the wrap; the unsigned
    // difference gives 0x20 although the later value is smaller.
    EXPECT_EQ(TickCount() - before, 0x20u);
    // Takes the frozen source out again, so tests run later in this process do not read it.
    os::SetTickSourceForTest(nullptr);
}

TEST(OsRandom, RandomIdKeepsItsRangeAndVaries) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; i++) {
        const uint32_t id = RandomId();
        EXPECT_GE(id, 10000000u);
        // The range holds 763 values. Even draws would show about 700 of them in 2000 calls, so
        // the bound of 300 below leaves ample room for chance.
        EXPECT_LE(id, 10000762u);
        seen.insert(id);
    }
    // Calls within one millisecond are independent draws, not one reseeded value.
    EXPECT_GT(seen.size(), 300u);
}

TEST(OsFile, Utf16PathsReachTheSystemAsUtf8) {
    const std::string dir = rrtest::TempDir();
    // The name holds a character of two UTF-8 bytes and one beyond U+FFFF, which is a surrogate
    // pair in UTF-16 and four bytes in UTF-8.
    const std::u16string path = os::Utf8ToUtf16(dir) + u"/\u00e9t\u00e9 \U0001F697.bin";
    EXPECT_EQ(os::Utf16ToUtf8(path), dir + "/\xC3\xA9t\xC3\xA9 \xF0\x9F\x9A\x97.bin");
    int fd = os::FileOpen(path.c_str(), os::FileMode::kWriteCreate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os::FileWrite(fd, "hello", 5), 5);
    os::FileClose(fd, true);
    // Reading back through the standard library checks the name on disk without FileOpen.
    std::ifstream check(os::Utf16ToUtf8(path), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(check)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "hello");

    fd = os::FileOpen(path.c_str(), os::FileMode::kRead);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os::FileSize(fd), 5);
    EXPECT_EQ(os::FileSeek(fd, 2, true), 2);
    char buf[8] = {};
    // Of the 5 bytes, 3 remain after offset 2, so the read is short; the zeroed buffer ends the
    // string.
    EXPECT_EQ(os::FileRead(fd, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "llo");
    os::FileClose(fd, false);
    EXPECT_TRUE(os::FileRemove(path.c_str()));
    EXPECT_LT(os::FileOpen(path.c_str(), os::FileMode::kRead), 0);
    EXPECT_LT(os::FileOpen(os::Utf8ToUtf16(dir).c_str(), os::FileMode::kRead), 0);  // a folder is no file
    // Callers append a file name directly, as the test of non-UTF-8 paths below does.
    EXPECT_EQ(os::TempDir().back(), '/');
}

TEST(OsFile, InvalidUtf8AndLoneSurrogatesAreReplaced) {
    // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
    EXPECT_EQ(os::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    // A sequence cut short gives one replacement character, not one for each byte.
    EXPECT_EQ(os::Utf8ToUtf16("\xE2\x82"), u"\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(os::Utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
}

// Unlike Utf8ToUtf16, PathToUtf16 loses nothing: each byte that is not part of valid UTF-8 becomes
// the lone surrogate 0xDC00 plus the byte, so 0xE9 becomes 0xDCE9, and Utf16ToUtf8 turns it back
// into that byte.
TEST(OsFile, PathsThatAreNotUtf8KeepTheirBytes) {
    struct Case {
        const char* path;
        std::u16string text;  // what the path becomes
    };
    const Case cases[] = {
        {"/media/caf\xC3\xA9/\xF0\x9F\x98\x80", u"/media/caf\u00E9/\U0001F600"},  // UTF-8 as it is
        {"/media/caf\xE9", u"/media/caf\xDCE9"},                                     // Latin-1
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                                               // overlong '/'
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                                    // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},                         // beyond U+10FFFF
        {"a\xE2\x82", u"a\xDCE2\xDC82"},                                             // cut short
        {"\xFF\x80", u"\xDCFF\xDC80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::PathToUtf16(c.path), c.text) << c.path;
        EXPECT_EQ(os::Utf16ToUtf8(os::PathToUtf16(c.path)), c.path) << c.path;
    }
    // Such a path names the same file.
    const std::string path = os::TempDir() + "rr_path_\xE9\xFF.txt";
    const int fd = os::FileOpen(os::PathToUtf16(path).c_str(), os::FileMode::kWriteCreate);
    ASSERT_GE(fd, 0);
    os::FileClose(fd, false);
    // The raw bytes go straight to the system here, so a file found under them shows that FileOpen
    // restored the exact name.
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(os::FileRemove(os::PathToUtf16(path).c_str()));
}

}  // namespace
