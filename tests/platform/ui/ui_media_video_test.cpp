// The UI layer's video window (pictures presented from another thread and painted on
// the UI thread), the media-change watcher, and the dialog wrappers' answer hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display/display.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_dialogs.h"
#include "platform/ui/ui_media_notify.h"
#include "platform/ui/ui_message.h"
#include "platform/ui/ui_video_window.h"
#include "platform/ui/ui_window.h"
#include "tests/platform/ui/ui_test_env.h"

namespace {

constexpr uint32_t kI420 = 0x30323449;

// A shown parent with a 160 x 120 video window at (10, 10).
class UiVideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        ASSERT_TRUE(parent_.Create(nullptr, 0, ui::Rect{0, 0, 200, 150}, 0, "parent"));
        parent_.ShowWindow(ui::SW_SHOW);
        ASSERT_TRUE(video_.Create("", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{10, 10, 170, 130}, &parent_, 401));
    }
    void TearDown() override {
        video_.Destroy();
        parent_.Destroy();
        ui::PumpPendingMessages();
    }
    ui::Window parent_;
    ui::VideoWindow video_;
};

TEST_F(UiVideoWindow, PicturesFromAnotherThreadArePaintedOnTheUiThread) {
    DisplayWindow* display = video_.Display();
    DisplayRect rect{};
    ASSERT_TRUE(DisplayWindowGetRect(display, &rect));
    EXPECT_EQ(rect.right - rect.left, 160);
    EXPECT_EQ(rect.bottom - rect.top, 120);
    uint32_t codes[4] = {};
    ASSERT_EQ(DisplayFourccs(display, codes, 4), 1u);
    EXPECT_EQ(codes[0], kI420);
    EXPECT_EQ(DisplaySurfaceCreate(display, 0x32595559 /* YUY2 */, 16, 16), nullptr);

    // A 32 x 24 picture, luma 235 (white) in its left half and 16 (black) in its right,
    // neutral chroma, shown over the whole window from a thread of its own.
    std::thread presenter([display, rect] {
        DisplaySurface* surface = DisplaySurfaceCreate(display, kI420, 32, 24);
        ASSERT_NE(surface, nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            uint8_t* pixels = nullptr;
            uint32_t pitch = 0;
            ASSERT_TRUE(DisplaySurfaceLock(surface, &pixels, &pitch));
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    pixels[y * pitch + x] = x < 16 ? 235 : 16;
            std::fill(pixels + 24 * pitch, pixels + 24 * pitch + 2 * (pitch / 2) * 12, 128);
            DisplaySurfaceUnlock(surface);
            ASSERT_TRUE(DisplaySurfaceBlit(surface, DisplayRect{0, 0, 32, 24}, rect));
        }
        DisplaySurfaceDestroy(surface);
    });
    presenter.join();
    EXPECT_EQ(video_.FramesPresented(), 3u);
    const uint32_t start = os::TickMs();
    while (video_.FramesPainted() == 0 && os::TickMs() - start < 2000)
        ui::PumpMessagesFor(10);
    ASSERT_GE(video_.FramesPainted(), 1u);
    EXPECT_EQ(video_.Surface().GetPixel(20, 60), ui::Rgb(255, 255, 255));
    EXPECT_EQ(video_.Surface().GetPixel(140, 60), ui::Rgb(0, 0, 0));
}

// A caller that drops the UI thread's queued messages unhandled (as the viewer does
// before it opens a recording) while a picture waits to be shown: the pictures
// presented after it still reach the window.
TEST_F(UiVideoWindow, PicturesAfterDroppedMessagesArePainted) {
    ui::PumpPendingMessages();  // nothing waits to be painted
    DisplayWindow* display = video_.Display();
    std::vector<uint32_t> pixels(32 * 24);
    auto present = [&](uint32_t colour) {
        std::fill(pixels.begin(), pixels.end(), colour);
        ASSERT_TRUE(DisplayBlitScaledRgb32(display, reinterpret_cast<const uint8_t*>(pixels.data()), 32, 24, 32 * 4,
                                           0, 0, 32, 24));
    };
    for (uint32_t round = 1; round <= 3; ++round) {
        present(0x0000FF00u);
        ui::Message msg{};
        for (int peek = 0; peek < 8; ++peek)
            ui::PeekMessage(&msg, true);
        const uint32_t red = 0x00FF0000u | round;
        present(red);
        const uint32_t start = os::TickMs();
        while (video_.LastPaintedPicture() < 2 * round && os::TickMs() - start < 2000)
            ui::PumpMessagesFor(10);
        ASSERT_EQ(video_.LastPaintedPicture(), 2 * round) << round;
        EXPECT_EQ(video_.Surface().GetPixel(5, 5), ui::Rgb(255, 0, static_cast<uint8_t>(round))) << round;
    }
}

// The engine's scaled pictures: 32-bit RGB at the destination size is shown as it is,
// black around it, and the picture it was scaled from is reported as the picture's size;
// other RGB layouts are refused.
TEST_F(UiVideoWindow, ScaledRgbPicturesAreShownAsTheyAre) {
    DisplayWindow* display = video_.Display();
    EXPECT_TRUE(DisplayPrefersScaledRgb32(display));
    // 48 x 32 pixels at (16, 8) of the window: blue on the left half, red on the right
    // (bytes B G R 0), made from a 1920 x 1080 picture.
    std::vector<uint8_t> rgb(48 * 32 * 4, 0);
    for (int i = 0; i < 48 * 32; ++i)
        rgb[static_cast<size_t>(i) * 4 + (i % 48 < 24 ? 0 : 2)] = 255;
    ASSERT_TRUE(DisplayBlitScaledRgb32(display, rgb.data(), 48, 32, 48 * 4, 16, 8, 1920, 1080));
    EXPECT_FALSE(DisplayBlitRgb(display, kDisplayRgb565, rgb.data(), 48, 32, 48 * 2, 16, 8));
    EXPECT_EQ(video_.FramesPresented(), 1u);
    const uint32_t start = os::TickMs();
    while (video_.FramesPainted() == 0 && os::TickMs() - start < 2000)
        ui::PumpMessagesFor(10);
    ASSERT_GE(video_.FramesPainted(), 1u);
    uint32_t width = 0, height = 0;
    video_.LastPictureSize(&width, &height);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    const ui::Bitmap& shown = video_.Surface();
    EXPECT_EQ(shown.GetPixel(16, 8), ui::Rgb(0, 0, 255));
    EXPECT_EQ(shown.GetPixel(39, 39), ui::Rgb(0, 0, 255));
    EXPECT_EQ(shown.GetPixel(40, 8), ui::Rgb(255, 0, 0));
    EXPECT_EQ(shown.GetPixel(63, 39), ui::Rgb(255, 0, 0));
    for (const ui::Point p : {ui::Point{15, 8}, ui::Point{16, 7}, ui::Point{64, 20}, ui::Point{30, 40},
                              ui::Point{159, 119}})
        EXPECT_EQ(shown.GetPixel(p.x, p.y), ui::Rgb(0, 0, 0)) << p.x << "," << p.y;
}

class MediaWindow : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == ui::WM_DEVICECHANGE)
            device.emplace_back(static_cast<uint32_t>(wp), static_cast<uint32_t>(lp));
        if (msg == 0x3412)
            shell.emplace_back(ui::MediaNoticePath(wp), static_cast<uint32_t>(lp));
        return DefWindowProc(msg, wp, lp);
    }
    std::vector<std::pair<uint32_t, uint32_t>> device;
    std::vector<std::pair<std::string, uint32_t>> shell;
};

TEST(UiMediaWatcher, FolderArrivalAndRemovalBecomeDeviceAndShellNotices) {
    rrtest::StartUiForTest();
    MediaWindow window;
    ASSERT_TRUE(window.Create(nullptr, 0, ui::Rect{0, 0, 10, 10}, 0, "media"));
    const std::string folder = rrtest::TempDir() + "/card";
    ui::MediaWatcher watcher;
    ASSERT_TRUE(watcher.Start(&window, 0x3412, {folder}, 20));
    EXPECT_FALSE(watcher.Start(&window, 0x3412, {folder}, 20));
    std::filesystem::create_directories(folder);
    uint32_t start = os::TickMs();
    while (window.shell.empty() && os::TickMs() - start < 2000)
        ui::PumpMessagesFor(10);
    ASSERT_EQ(window.device.size(), 1u);
    EXPECT_EQ(window.device[0], std::make_pair(ui::DBT_DEVICEARRIVAL, ui::DBT_DEVTYP_VOLUME));
    ASSERT_EQ(window.shell.size(), 1u);
    EXPECT_EQ(window.shell[0], std::make_pair(folder, ui::SHCNE_MEDIAINSERTED));
    std::filesystem::remove(folder);
    start = os::TickMs();
    while (window.shell.size() < 2 && os::TickMs() - start < 2000)
        ui::PumpMessagesFor(10);
    ASSERT_EQ(window.shell.size(), 2u);
    EXPECT_EQ(window.device[1].first, ui::DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(window.shell[1].second, ui::SHCNE_MEDIAREMOVED);
    watcher.Stop();
    EXPECT_FALSE(watcher.Started());
    EXPECT_EQ(ui::MediaNoticePath(0), "");
    window.Destroy();
}

TEST(UiMediaWatcher, AFolderReplacedOrDescribedAnewIsRemovedThenArrives) {
    rrtest::StartUiForTest();
    MediaWindow window;
    ASSERT_TRUE(window.Create(nullptr, 0, ui::Rect{0, 0, 10, 10}, 0, "media"));
    const std::string temp = rrtest::TempDir();
    const std::string folder = temp + "/card";
    std::filesystem::create_directories(folder);
    // The test's probe: the default identity, and whether the folder holds "x".
    const auto probe = [](const std::string& f) {
        const std::string id = ui::FolderIdentity(f);
        return id.empty() ? id : id + (std::filesystem::exists(f + "/x") ? "+x" : "");
    };
    std::filesystem::create_directories(folder + "/x");
    ui::MediaWatcher watcher;
    ASSERT_TRUE(watcher.Start(&window, 0x3412, {folder}, 20, probe));
    // The folder's shell notices (mounts made meanwhile by other programs have their own).
    const auto events = [&window, &folder] {
        std::vector<uint32_t> out;
        for (const auto& [path, event] : window.shell) {
            if (path == folder)
                out.push_back(event);
        }
        return out;
    };
    const auto wait_until = [&](const auto& done) {
        const uint32_t start = os::TickMs();
        while (!done() && os::TickMs() - start < 5000)
            ui::PumpMessagesFor(10);
    };
    const auto ends_with_arrival = [&] { return !events().empty() && events().back() == ui::SHCNE_MEDIAINSERTED; };
    // Another folder takes its place (the old one kept aside: its inode stays taken). A
    // look between the two steps sees no folder: a removal, then an arrival, all the same.
    std::filesystem::rename(folder, temp + "/old");
    std::filesystem::create_directories(folder);
    wait_until(ends_with_arrival);
    ASSERT_EQ(events(), (std::vector<uint32_t>{ui::SHCNE_MEDIAREMOVED, ui::SHCNE_MEDIAINSERTED}));
    // What the probe sees changes while the folder stays.
    std::filesystem::create_directories(folder + "/x");
    wait_until([&] { return events().size() >= 4; });
    EXPECT_EQ(events(), (std::vector<uint32_t>{ui::SHCNE_MEDIAREMOVED, ui::SHCNE_MEDIAINSERTED,
                                               ui::SHCNE_MEDIAREMOVED, ui::SHCNE_MEDIAINSERTED}));
    watcher.Stop();
    EXPECT_EQ(ui::FolderIdentity(temp + "/nothing"), "");
    EXPECT_NE(ui::FolderIdentity(folder), ui::FolderIdentity(temp + "/old"));
    window.Destroy();
}

TEST(UiMediaWatcher, StopDoesNotWaitForALookThatNeverComesBack) {
    rrtest::StartUiForTest();
    MediaWindow window;
    ASSERT_TRUE(window.Create(nullptr, 0, ui::Rect{0, 0, 10, 10}, 0, "media"));
    const std::string folder = rrtest::TempDir() + "/card";
    std::filesystem::create_directories(folder);
    // A drive that stops answering: once held, a look waits until the test lets it go
    // (or 20 s pass), then describes the folder as changed, which a watcher that goes on
    // would post. The gate is shared with the probe: the watcher's thread may outlive it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool hold = false;
        int held = 0;
        bool let_go = false;
    };
    auto gate = std::make_shared<Gate>();
    const auto probe = [gate](const std::string& f) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        if (!gate->hold)
            return ui::FolderIdentity(f);
        ++gate->held;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::seconds(20), [&gate] { return gate->let_go; });
        --gate->held;
        return std::string("changed");
    };
    const uint32_t threads = ui::MediaWatcherThreadsRunning();
    {
        ui::MediaWatcher watcher;
        ASSERT_TRUE(watcher.Start(&window, 0x3412, {folder}, 20, probe));
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->hold = true;
            ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&gate] { return gate->held > 0; }));
        }
        watcher.Stop();
        EXPECT_FALSE(watcher.Started());
        std::lock_guard<std::mutex> hold(gate->mutex);
        EXPECT_EQ(gate->held, 1) << "Stop waited for the look";
    }
    EXPECT_EQ(ui::MediaWatcherThreadsRunning(), threads + 1);
    // The drive answers: the thread ends by itself and posts nothing.
    {
        std::lock_guard<std::mutex> hold(gate->mutex);
        gate->let_go = true;
        gate->changed.notify_all();
    }
    const uint32_t start = os::TickMs();
    while (ui::MediaWatcherThreadsRunning() > threads && os::TickMs() - start < 20000)
        ui::PumpMessagesFor(10);
    EXPECT_EQ(ui::MediaWatcherThreadsRunning(), threads);
    ui::PumpMessagesFor(50);
    for (const auto& [path, event] : window.shell)
        EXPECT_NE(path, folder);
    window.Destroy();
}

TEST(UiMediaWatcher, MountPointsWithEscapes) {
    const std::string text =
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 35 8:17 / /media/user/CAM\\040CARD rw - vfat /dev/sdb1 rw\n"
        "short line\n";
    EXPECT_EQ(ui::MountPointsOf(text), (std::vector<std::string>{"/mnt/parent", "/media/user/CAM CARD"}));
}

TEST(UiDialogs, HooksAnswerAndFiltersConvert) {
    rrtest::StartUiForTest();
    std::vector<ui::MessageBoxCall> boxes;
    ui::SetMessageBoxHook([&boxes](const ui::MessageBoxCall& call) {
        boxes.push_back(call);
        return ui::IDCANCEL;
    });
    EXPECT_EQ(ui::MessageBox(nullptr, "text", "caption", ui::MB_OKCANCEL), ui::IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "caption");
    EXPECT_EQ(boxes[0].type, ui::MB_OKCANCEL);
    ui::SetMessageBoxHook(nullptr);

    ui::OpenFileCall seen;
    ui::SetOpenFileHook([&seen](const ui::OpenFileCall& call, std::vector<std::string>* paths) {
        seen = call;
        paths->push_back("/a.mp4");
        paths->push_back("/b.avi");
        return true;
    });
    std::vector<std::string> paths;
    ui::OpenFileCall call;
    call.filter = "Movie Files (*.mp4) |*.mp4|Movie Files (*.avi)|*.avi|";
    call.flags = ui::OFN_ALLOWMULTISELECT;
    EXPECT_TRUE(ui::GetOpenFileNames(nullptr, call, &paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.mp4", "/b.avi"}));
    EXPECT_EQ(seen.flags, ui::OFN_ALLOWMULTISELECT);
    ui::SetOpenFileHook(nullptr);
    EXPECT_EQ(ui::FilterToToolkit(call.filter), "Movie Files (*.mp4) (*.mp4);;Movie Files (*.avi) (*.avi)");
    EXPECT_EQ(ui::FilterToToolkit("All|*.mp4;*.avi|"), "All (*.mp4 *.avi)");
}

}  // namespace
