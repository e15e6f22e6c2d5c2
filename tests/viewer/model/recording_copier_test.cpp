// The Save command's copier: the copies run in order on a worker thread, each exact and
// never over an existing file; a cancel stops the copy in progress and the ones after
// it, and leaves no file of them behind.
#include "viewer/model/recording_copier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RecordingCopierThreads : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = rrtest::TempDir();
        fs::create_directories(dir_ + "/card");
        fs::create_directories(dir_ + "/out");
        // Three recordings of 3 MiB and a bit (four chunks), each with its own pattern.
        for (int i = 0; i < 3; ++i) {
            std::string bytes(3 * 1024 * 1024 + 100, '\0');
            for (size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = static_cast<char>(b * (i + 3) + b / 999);
            std::ofstream(Source(i), std::ios::binary) << bytes;
        }
    }
    void TearDown() override { CRecordingCopier::SetChunkHook(nullptr); }

    std::string Source(int i) const { return dir_ + "/card/rec" + std::to_string(i) + ".mp4"; }
    std::string Target(int i) const { return dir_ + "/out/rec" + std::to_string(i) + ".mp4"; }
    std::vector<RecordingCopyJob> Jobs() const {
        std::vector<RecordingCopyJob> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.push_back({os::Utf8ToUtf16(Source(i)), os::Utf8ToUtf16(Target(i)), "rec" + std::to_string(i)});
        return jobs;
    }

    std::string dir_;
};

TEST_F(RecordingCopierThreads, CopiesInOrderAndNamesEachFailure) {
    std::ofstream(Target(1)) << "kept";
    std::atomic<int> finished_calls{0};
    CRecordingCopier copier(Jobs());
    ASSERT_TRUE(copier.Start([&finished_calls] { ++finished_calls; }));
    EXPECT_FALSE(copier.Start(nullptr));  // once only
    copier.Wait();
    EXPECT_EQ(finished_calls.load(), 1);
    const RecordingCopyProgress p = copier.Progress();
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.job, 3u);
    const std::vector<RecordingCopyResult>& r = copier.Results();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].copied);
    EXPECT_FALSE(r[1].copied);
    EXPECT_EQ(r[1].failure.error, EEXIST);
    EXPECT_TRUE(r[2].copied);
    EXPECT_EQ(ReadAll(Target(0)), ReadAll(Source(0)));
    EXPECT_EQ(ReadAll(Target(1)), "kept");
    EXPECT_EQ(ReadAll(Target(2)), ReadAll(Source(2)));
}

TEST_F(RecordingCopierThreads, CancelStopsTheCopyInProgressAndTheRest) {
    // The worker is held in the second recording's second chunk until the test has
    // looked at the progress and cancelled.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    CRecordingCopier::SetChunkHook([&](size_t job, uint64_t copied) {
        if (job != 1 || copied < (2u << 20))
            return;
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    CRecordingCopier copier(Jobs());
    ASSERT_TRUE(copier.Start(nullptr));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const RecordingCopyProgress p = copier.Progress();
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(p.job, 1u);
    EXPECT_EQ(p.jobs, 3u);
    EXPECT_EQ(p.copied, 2u << 20);
    EXPECT_EQ(p.size, fs::file_size(Source(1)));
    copier.Cancel();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    copier.Wait();
    const std::vector<RecordingCopyResult>& r = copier.Results();
    EXPECT_TRUE(r[0].copied);
    for (size_t i : {1u, 2u}) {
        EXPECT_FALSE(r[i].copied) << i;
        EXPECT_EQ(r[i].failure.error, ECANCELED) << i;
    }
    // Only the finished copy is there: no partial or temporary file.
    EXPECT_EQ(Names(dir_ + "/out"), std::vector<std::string>{"rec0.mp4"});
}

TEST_F(RecordingCopierThreads, DestroyingARunningCopierCancelsIt) {
    std::atomic<bool> reached{false};
    CRecordingCopier::SetChunkHook([&reached](size_t, uint64_t) { reached = true; });
    {
        CRecordingCopier copier(Jobs());
        ASSERT_TRUE(copier.Start(nullptr));
        while (!reached.load())
            std::this_thread::yield();
    }
    // Whatever had been copied in full stays; nothing half-written does.
    for (const std::string& name : Names(dir_ + "/out")) {
        ASSERT_EQ(name.find(".rrtmp"), std::string::npos) << name;
        const int i = name[3] - '0';
        EXPECT_EQ(ReadAll(dir_ + "/out/" + name), ReadAll(Source(i))) << name;
    }
}

TEST_F(RecordingCopierThreads, ACopyHeldInAReadIsLeftToEndByItself) {
    // A card reader that stops answering: the worker waits after the first chunk (where
    // its next read would wait) until the test lets it go, cancel or not. What the hook
    // and the finished callback use is shared with them: the worker outlives the copier.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool let_go = false;
        std::atomic<int> finished{0};
    };
    auto gate = std::make_shared<Gate>();
    CRecordingCopier::SetChunkHook([gate](size_t, uint64_t) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ++gate->held;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::seconds(20), [&gate] { return gate->let_go; });
        --gate->held;
    });
    const uint32_t workers = CRecordingCopier::WorkersRunning();
    {
        CRecordingCopier copier(Jobs());
        ASSERT_TRUE(copier.Start([gate] { ++gate->finished; }));
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&gate] { return gate->held > 0; }));
        }
        EXPECT_FALSE(copier.WaitFor(10));
    }
    {
        std::lock_guard<std::mutex> hold(gate->mutex);
        EXPECT_EQ(gate->held, 1) << "the destructor waited for the read";
        EXPECT_EQ(CRecordingCopier::WorkersRunning(), workers + 1);
        gate->let_go = true;
        gate->changed.notify_all();
    }
    // The read returns: the worker sees the cancel, removes its temporary file, ends and
    // calls no one.
    for (int i = 0; i < 20000 && CRecordingCopier::WorkersRunning() > workers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CRecordingCopier::WorkersRunning(), workers);
    EXPECT_TRUE(Names(dir_ + "/out").empty());
    EXPECT_EQ(gate->finished.load(), 0);
}

}  // namespace
