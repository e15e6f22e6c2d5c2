// Video output: layout, device selection, and the OEM port's surface fall-backs,
// debug lines, RGB mode and snapshot slots, over the virtual display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine/output/video/oem_port.h"
#include "engine/output/video/video_out.h"
#include "engine/pixel/yuv_convert.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

// Lets a unique_ptr end an instance through VideoOutDestroy, so resetting the pointer in a test
// also closes the port that the instance opened.
struct OutDeleter {
    void operator()(VideoOut* out) const { VideoOutDestroy(out); }
};
using OutPtr = std::unique_ptr<VideoOut, OutDeleter>;

// Makes an instance for decoded I420 pictures with no device selected; tests then set its fields
// by hand or go through VideoOutConfig. EXPECT is used because ASSERT cannot leave a function that
// returns a value.
OutPtr MakeOut(uint32_t pw, uint32_t ph) {
    VideoTrackInfo track{};
    track.fourcc = FourccFromText("AVC1");
    track.picture_fourcc = FourccFromText("I420");
    track.width = pw;
    track.height = ph;
    VideoOut* out = nullptr;
    EXPECT_EQ(VideoOutCreate(&out, &track, nullptr, 0), kSdkOk);
    return OutPtr(out);
}

// The first six values are the input, the last four the expected display rectangle.
struct LayoutCase {
    uint32_t pw, ph, ww, wh, mode, rotation;
    uint32_t x, y, w, h;
};

TEST(VideoOutLayout, PlacesThePictureByAspectMode) {
    // Expected widths and heights are multiples of 16, rounded down, and the rounded rectangle is
    // centred: 360 becomes 352, and (600 - 352) / 2 gives y = 124. In the wide and small case
    // 9.375 % of 1920 x 1080 is 194,400 pixels; over 1,024 columns that is 189 rows, rounded to
    // 176. This is taller than the window, so y stays 0 instead of going negative. A width of 15
    // rounds to 0, with x = 7.
    const LayoutCase cases[] = {
        // Fit 1280 x 720 into 640 x 600: height 360, rounded to 352, centred.
        {1280, 720, 640, 600, 1, 0, 0, 124, 640, 352},
        // Own size in a larger window, centred; in a smaller window cut to it.
        {200, 100, 640, 480, 0, 0, 224, 192, 192, 96},
        {800, 600, 640, 480, 0, 0, 0, 0, 640, 480},
        // Mode 2 ignores the ratio.
        {1280, 720, 500, 500, 2, 0, 2, 2, 496, 496},
        // Fixed ratios.
        {100, 100, 800, 800, 3, 0, 0, 104, 800, 592},
        {100, 100, 800, 800, 4, 0, 0, 176, 800, 448},
        {100, 100, 1000, 1000, 5, 0, 4, 236, 992, 528},
        {100, 100, 1000, 1000, 6, 0, 4, 292, 992, 416},
        // Quarter turns exchange the window's sides first.
        {1280, 720, 600, 640, 1, 1, 0, 124, 640, 352},
        {1280, 720, 600, 640, 1, 3, 0, 124, 640, 352},
        // Wide and small: raised to 9.375 % of the picture area.
        {1920, 1080, 1024, 60, 2, 0, 0, 0, 1024, 176},
        // Narrower than 16 pixels.
        {320, 240, 15, 100, 2, 0, 7, 2, 0, 96},
    };
    // Each case gets a new instance, so no rectangle is carried over from the case before. Writing
    // the fields directly tests the layout without a window or a port.
    for (const LayoutCase& c : cases) {
        OutPtr out = MakeOut(c.pw, c.ph);
        out->window_width = c.ww;
        out->window_height = c.wh;
        out->aspect_mode = c.mode;
        out->rotation = c.rotation;
        VideoOutLayout(out.get());
        EXPECT_EQ(out->display_x, c.x) << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh << " mode " << c.mode;
        EXPECT_EQ(out->display_y, c.y) << c.pw << "x" << c.ph << " mode " << c.mode;
        EXPECT_EQ(out->display_width, c.w) << c.pw << "x" << c.ph << " mode " << c.mode;
        EXPECT_EQ(out->display_height, c.h) << c.pw << "x" << c.ph << " mode " << c.mode;
    }
    // Custom ratio from the aspect words; a zero ratio changes nothing.
    OutPtr out = MakeOut(100, 100);
    out->window_width = 900;
    out->window_height = 900;
    // Mode 7 takes its ratio from aspect_x and aspect_y: 900 columns at 3:1 give 300 rows, rounded
    // down to 288, while the width rounds to 896.
    out->aspect_mode = 7;
    out->aspect_x = 3;
    out->aspect_y = 1;
    VideoOutLayout(out.get());
    EXPECT_EQ(out->display_width, 896u);
    EXPECT_EQ(out->display_height, 288u);
    out->aspect_x = 0;
    VideoOutLayout(out.get());
    // The height returns to the window's 900, rounded to 896; it does not keep the 288 of the
    // layout before.
    EXPECT_EQ(out->display_height, 896u);
}

TEST(VideoOut, DeviceSelectionAndDrawingWithoutAPort) {
    OutPtr out = MakeOut(64, 48);
    EXPECT_EQ(out->overlay_visible, 1u);
    // The empty picture has no planes, but without a port the call is refused as unsupported
    // whatever it contains.
    const VideoPicture picture{};
    EXPECT_EQ(VideoOutDraw(out.get(), &picture), kSdkErrUnsupportedFunction);
    EXPECT_EQ(VideoOutRedraw(out.get(), &picture), kSdkErrUnsupportedFunction);
    EXPECT_EQ(VideoOutRedraw(nullptr, &picture), kSdkErrBadArgument);
    EXPECT_EQ(VideoOutSelectDevice(out.get(), 3), kSdkErrVideoOutputInit);
    // Without a window DirectDraw has no surfaces to make; the GDI port opens all the same.
    EXPECT_EQ(VideoOutSelectDevice(out.get(), kVideoDeviceDirectDraw), kSdkErrVideoOutputInit);
    EXPECT_EQ(VideoOutSelectDevice(out.get(), kVideoDeviceGdi), kSdkOk);
    EXPECT_EQ(VideoOutControl(out.get(), 0), 0u);
    // Control returns an unsigned value, so the error status has to be cast before the two can be
    // compared.
    EXPECT_EQ(VideoOutControl(nullptr, 0), static_cast<uint32_t>(kSdkErrBadArgument));
    // Configuration answers 1 or 0 rather than a status, so 0 here means failure.
    EXPECT_EQ(VideoOutConfig(nullptr, nullptr), 0);
}

// The expected bytes come from the conversion routines called directly. What is tested is the
// choice of routine and the arguments passed to it, not the pixel arithmetic.
TEST(VideoOut, ConversionFollowsTheOutputFormat) {
    OutPtr out = MakeOut(16, 8);
    std::vector<uint8_t> planes(16 * 8 * 3 / 2);
    for (size_t i = 0; i < planes.size(); i++)
        planes[i] = static_cast<uint8_t>(i * 13);
    // 16 x 8 luma takes 128 bytes and each chroma plane 8 x 4 = 32, so U starts at 128 and V at
    // 160.
    const VideoPicture picture{planes.data(), planes.data() + 128, planes.data() + 160, 16, 0};
    struct Case {
        uint32_t format;
        void (*reference)(uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                          uint32_t);
    };
    for (const Case& c : {Case{FourccFromText("I420"), CopyPlanesI420}, Case{FourccFromText("YV12"), CopyPlanesYV12},
                          Case{FourccFromText("YUY2"), I420ToYuy2}, Case{FourccFromText("YVYU"), I420ToYvyu},
                          Case{FourccFromText("UYVY"), I420ToUyvy}}) {
        out->output_format = c.format;
        // The row pitch of 40 is wider than the 32 bytes of a packed row, so a mix-up of width and
        // pitch shows. 640 bytes hold either kind of layout: packed needs 40 * 8 * 2, planar only
        // 40 * 8 * 3 / 2 = 480.
        std::vector<uint8_t> got(40 * 8 * 2, 0), expected(40 * 8 * 2, 0);
        VideoOutConvert(out.get(), &picture, got.data(), 16, 8, 2, 40);
        c.reference(expected.data(), 16, 8, 40, picture.y, picture.u, picture.v, 16);
        EXPECT_EQ(got, expected);
    }
    // RGB output (format 0): scaled to the given size at the output depth.
    out->output_format = 0;
    out->output_depth = 16;
    // The staging buffer has room for an I420 picture at the target size, 32 x 16, not at the
    // source size.
    std::vector<uint8_t> rgb(32 * 16 * 2), staging(32 * 16 * 3 / 2), expected(32 * 16 * 2);
    // The target is twice the picture in both directions, so this path has to scale; 64 is the row
    // pitch of 32 pixels at two bytes.
    VideoOutConvert(out.get(), &picture, rgb.data(), 32, 16, 2, 64);
    YuvToRgbScaled(expected.data(), 32, 16, 64, 16, picture.y, picture.u, picture.v, 16, 8, 16, staging.data());
    EXPECT_EQ(rgb, expected);
    // Without a picture format nothing is converted; neither for an unknown output.
    std::vector<uint8_t> untouched(64, 0x42);
    // Both refused calls get the same buffer, so a write by either one spoils the 0x42 fill
    // checked at the end.
    out->output_format = FourccFromText("ABCD");
    VideoOutConvert(out.get(), &picture, untouched.data(), 4, 2, 2, 8);
    out->picture_format = 0;
    out->output_format = FourccFromText("I420");
    VideoOutConvert(out.get(), &picture, untouched.data(), 4, 2, 2, 8);
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0x42));
}

TEST(VideoOut, ConfigurationFollowsTheWindowRectangle) {
    DisplayWindow* window = VirtualWindowCreate(10, 20, 300, 200);
    OutPtr out = MakeOut(64, 48);
    PlayerVideoConfig config{};
    // The flags choose which parts of the configuration apply. kVideoCfgDevice is left out, so no
    // device is asked for here.
    config.flags = kVideoCfgWindow | kVideoCfgOverlay | kVideoCfgAspect | 0x40000;
    config.window = window;
    // Chosen to differ from the window's own 10 and 300, so the result shows which source was
    // used.
    config.left = 1;
    config.width = 2;
    config.rotation = 2;
    config.overlay_visible = 0;
    config.aspect_mode = 5;
    config.extra[2] = 99;
    ASSERT_EQ(VideoOutConfig(out.get(), &config), 1);
    EXPECT_EQ(out->window_left, 10u);
    EXPECT_EQ(out->window_width, 300u);
    EXPECT_EQ(out->rotation, 2u);
    EXPECT_EQ(out->overlay_visible, 0u);
    EXPECT_EQ(out->aspect_mode, 5u);
    EXPECT_EQ(out->extra[2], 99u);
    // Without a window the configured rectangle stands.
    config.window = nullptr;
    ASSERT_EQ(VideoOutConfig(out.get(), &config), 1);
    EXPECT_EQ(out->window_left, 1u);
    EXPECT_EQ(out->window_width, 2u);
    // The instance goes first, so it does not outlive the window it was configured with.
    out.reset();
    VirtualWindowDestroy(window);
}

// Draws the picture every 5 ms on another thread until destroyed, as the video task would.
class Renderer {
public:
    // The picture structure is copied into the thread, but its planes and the instance are only
    // pointed to. Both must outlive this object.
    Renderer(VideoOut* out, const VideoPicture& picture)
        : thread_([this, out, picture] {
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  VideoOutDraw(out, &picture);
              }
          }) {}
    // Joining here means that no draw is running once the scope closes, so the test may use or
    // destroy the instance again.
    ~Renderer() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before the thread because members are initialised in order: the thread reads this
    // flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Trace has no context argument, so the lines collect in globals. The mutex is needed because a
// port may also be driven from a second thread.
std::mutex g_trace_mutex;
std::vector<std::string> g_trace;

// The line is copied into a string, so the caller's buffer need not last beyond the call.
void Trace(const char* line) {
    std::lock_guard<std::mutex> lock(g_trace_mutex);
    g_trace.push_back(line);
}

// Gives each test its own 320 x 240 virtual window and an empty trace. Instances are locals of the
// test body, so they are destroyed, and their ports closed, before TearDown destroys the window.
class OemPort : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = VirtualWindowCreate(0, 0, 320, 240);
        {
            std::lock_guard<std::mutex> lock(g_trace_mutex);
            g_trace.clear();
        }
        OemDevOutSetTraceHook(Trace);
    }
    void TearDown() override {
        OemDevOutSetTraceHook(nullptr);
        VirtualWindowDestroy(window_);
    }
    // Opens the OEM port through the public configuration call, with the picture fitted to the
    // window. The surface layout is chosen during this call, so Offer and any faults must come
    // before it. Pass expect = 0 when opening should fail.
    OutPtr Configured(uint32_t pw, uint32_t ph, int expect = 1) {
        OutPtr out = MakeOut(pw, ph);
        PlayerVideoConfig config{};
        config.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
        config.device = kVideoDeviceOem;
        config.window = window_;
        config.aspect_mode = 1;
        EXPECT_EQ(VideoOutConfig(out.get(), &config), expect);
        return out;
    }
    // Replaces the window's whole list of surface formats; an empty list leaves the display with
    // none.
    void Offer(std::initializer_list<const char*> codes) {
        std::vector<uint32_t> list;
        for (const char* c : codes)
            list.push_back(MakeFourcc(c[0], c[1], c[2], c[3]));
        VirtualWindowSetSurfaceFormats(window_, list.data(), static_cast<uint32_t>(list.size()));
    }
    // Returns a copy made under the lock, so the caller can walk it while more lines arrive.
    std::vector<std::string> TraceLines() {
        std::lock_guard<std::mutex> lock(g_trace_mutex);
        return g_trace;
    }
    DisplayWindow* window_ = nullptr;
};

TEST_F(OemPort, FallsBackThroughTheSurfaceLayouts) {
    struct Case {
        std::initializer_list<const char*> offered;
        const char* chosen;
        int fails;
    };
    // The failure counts reveal the port's own order: I420, YV12, YUY2, then UYVY. UYVY is
    // therefore reached after three failures even though NV12 is offered with it, and I420 wins
    // although YV12 is listed first.
    const Case cases[] = {
        {{"YUY2"}, "YUY2", 2},
        {{"NV12", "UYVY"}, "UYVY", 3},
        {{"YVU9"}, "YVU9", 5},
        {{"YV12", "I420"}, "I420", 0},
    };
    std::vector<uint8_t> planes(64 * 48 * 3 / 2);
    // i * 37 alone repeats every 256 bytes, which is four rows of 64. Adding i / 64 makes those
    // rows differ, so a misplaced row is noticed.
    for (size_t i = 0; i < planes.size(); i++)
        planes[i] = static_cast<uint8_t>(i * 37 + i / 64);
    for (const Case& c : cases) {
        Offer(c.offered);
        {
            std::lock_guard<std::mutex> lock(g_trace_mutex);
            g_trace.clear();
        }
        OutPtr out = Configured(64, 48);
        EXPECT_EQ(out->device, kVideoDeviceOem);
        EXPECT_EQ(out->output_format, MakeFourcc(c.chosen[0], c.chosen[1], c.chosen[2], c.chosen[3]));
        int fails = 0;
        // Searching backwards from position 0 can match only at the start of the line. Other trace
        // lines do not count.
        for (const std::string& line : TraceLines())
            fails += line.rfind("[OemDevOut]Fail ", 0) == 0;
        EXPECT_EQ(fails, c.fails) << c.chosen;
        // Luma takes 64 * 48 = 3,072 bytes and each chroma plane 768, so V starts at 3,840 = 64 *
        // 60.
        const VideoPicture picture{planes.data(), planes.data() + 64 * 48, planes.data() + 64 * 60, 64, 0};
        // The window is shared by all cases; clearing its records makes the count below cover this
        // draw alone.
        VirtualWindowClearFrames(window_);
        EXPECT_EQ(VideoOutDraw(out.get(), &picture), kSdkOk);
        const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(window_);
        ASSERT_EQ(frames.size(), 1u) << c.chosen;
        EXPECT_EQ(frames[0].format, out->output_format);
        // What the display received is the picture (4:1:0 YVU9 keeps only the luma).
        std::vector<uint8_t> shown;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(VirtualWindowLastPicture(window_, &shown, &w, &h));
        // YVU9 has one chroma sample for 4 x 4 pixels, too few to give back the I420 chroma, so
        // only the first 3,072 bytes are compared.
        const size_t compared = std::string(c.chosen) == "YVU9" ? 64 * 48 : planes.size();
        EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + static_cast<long>(compared), planes.begin()))
            << c.chosen;
    }
    // The first lines for a YUY2-only display.
    Offer({"YUY2"});
    {
        std::lock_guard<std::mutex> lock(g_trace_mutex);
        g_trace.clear();
    }
    OutPtr out = Configured(64, 48);
    const std::vector<std::string> lines = TraceLines();
    // Stops the test here if lines are missing, before the indexing below would run past the end.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[OemDevOut] DirectXGetFourcc YUY2\n");
    EXPECT_EQ(lines[1], "[OemDevOut]Fail I420\n");
    EXPECT_EQ(lines[2], "[OemDevOut]Fail YV12\n");
}

TEST_F(OemPort, SourceRectangleIsRoundedDownToEight) {
    OutPtr out = Configured(1278, 46);
    std::vector<uint8_t> planes(1278 * 46 * 3 / 2, 50);
    // Chroma is 639 x 23 = 14,697 bytes, a quarter of the luma, so V starts at five quarters of
    // 1278 * 46.
    const VideoPicture picture{planes.data(), planes.data() + 1278 * 46, planes.data() + 1278 * 46 * 5 / 4, 1278, 0};
    VideoOutDraw(out.get(), &picture);
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(window_);
    ASSERT_EQ(frames.size(), 1u);
    // 1278 drops to 159 * 8 = 1272 and 46 to 5 * 8 = 40.
    EXPECT_EQ(frames[0].src.right, 1272);
    EXPECT_EQ(frames[0].src.bottom, 40);
}

TEST_F(OemPort, WithoutSurfacesItDrawsRgbAtTheDisplaySizeAndSnapshotsAtThePictureSize) {
    Offer({});
    OutPtr out = Configured(64, 48);
    EXPECT_EQ(out->output_format, FourccFromText("RGBA"));
    // One failure for each layout tried: the five that fail before YVU9 in the fall-back test, and
    // now YVU9 as well.
    EXPECT_EQ(TraceLines().size(), 6u);
    std::vector<uint8_t> planes(64 * 48 * 3 / 2, 128);
    const VideoPicture picture{planes.data(), planes.data() + 64 * 48, planes.data() + 64 * 60, 64, 0};
    EXPECT_EQ(VideoOutDraw(out.get(), &picture), kSdkOk);
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(window_);
    ASSERT_EQ(frames.size(), 1u);
    // The output format reads RGBA, but the surface that is drawn has the display's 16-bit format.
    EXPECT_EQ(frames[0].format, kDisplayRgb565);
    EXPECT_EQ(frames[0].width, 320u);  // 4:3 in 320 x 240
    EXPECT_EQ(frames[0].height, 240u);

    // A snapshot waits for the next render, taken here on another thread.
    const std::string path = rrtest::TempDir() + "/rgb_mode.jpg";
    {
        // The snapshot call blocks this thread until a picture is rendered, so the drawing has to
        // come from another one.
        Renderer renderer(out.get(), picture);
        EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0), 1);
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The JPEG's frame header carries the picture's own size, 64 x 48.
    std::vector<uint8_t> bytes(4096);
    // Shrinking to the bytes actually read keeps the scan below inside the file's data.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    bool found = false;
    // Adding on the left avoids subtracting 8 from an unsigned size, which would wrap for a file
    // shorter than that.
    for (size_t i = 0; i + 8 < bytes.size(); i++) {
        // FF C0 opens a baseline frame header. Two length bytes and one precision byte follow,
        // then the height at offset 5 and the width at offset 7, high byte first.
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            EXPECT_EQ(bytes[i + 5] << 8 | bytes[i + 6], 48);
            EXPECT_EQ(bytes[i + 7] << 8 | bytes[i + 8], 64);
            found = true;
            break;
        }
    }
    // Without this check a file that has no frame header would pass, as the size comparisons would
    // never run.
    EXPECT_TRUE(found);
}

// The size in a JPEG file's baseline frame header; 0 x 0 without one.
void JpegSize(const std::string& path, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    // The size is already 0 x 0 here, so a file that cannot be opened reports the same as one
    // without a header.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::vector<uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    for (size_t i = 0; i + 8 < bytes.size(); i++) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            *height = static_cast<uint32_t>(bytes[i + 5] << 8 | bytes[i + 6]);
            *width = static_cast<uint32_t>(bytes[i + 7] << 8 | bytes[i + 8]);
            return;
        }
    }
}

TEST_F(OemPort, AnOddSizedWindowOfALargerPictureIsShownWholeInEveryLayout) {
    // The decoder wrapper hands out a crop window as planes inside the decoded picture,
    // with its strides: here 61 x 45 at (2, 2) of 64 x 48 (chroma 31 x 23 at (1, 1)).
    const uint32_t w = 61, h = 45, cw = 31, ch = 23;
    std::vector<uint8_t> planes(64 * 48 * 3 / 2);
    for (size_t i = 0; i < planes.size(); i++)
        planes[i] = static_cast<uint8_t>(i * 37 + i / 64);
    // The luma pointer skips two rows and two columns, 2 * 64 + 2 = 130 bytes. Each chroma pointer
    // skips one row of 32 and one column. Rows are still 64 and 32 bytes apart, so code that takes
    // the width 61 as the stride reads the wrong samples.
    const VideoPicture picture{planes.data() + 2 * 64 + 2, planes.data() + 64 * 48 + 32 + 1,
                               planes.data() + 64 * 60 + 32 + 1, 64, 0};
    std::vector<uint8_t> window;  // the window as contiguous I420
    for (uint32_t r = 0; r < h; r++)
        window.insert(window.end(), picture.y + r * 64, picture.y + r * 64 + w);
    // U before V, the order in which the virtual display returns its picture whatever the surface
    // layout was.
    for (const uint8_t* plane : {picture.u, picture.v})
        for (uint32_t r = 0; r < ch; r++)
            window.insert(window.end(), plane + r * 32, plane + r * 32 + cw);
    // YVU9 is left out because its coarser chroma could not match the window byte for byte.
    for (const char* layout : {"I420", "YV12", "NV12", "YUY2", "UYVY"}) {
        Offer({layout});
        OutPtr out = Configured(w, h);
        ASSERT_EQ(out->output_format, MakeFourcc(layout[0], layout[1], layout[2], layout[3]));
        EXPECT_EQ(VideoOutDraw(out.get(), &picture), kSdkOk);
        std::vector<uint8_t> shown;
        uint32_t sw = 0, sh = 0;
        ASSERT_TRUE(VirtualWindowLastPicture(window_, &shown, &sw, &sh));
        EXPECT_EQ(sw, w) << layout;
        EXPECT_EQ(sh, h) << layout;
        // Vector equality also compares lengths: 61 * 45 luma bytes plus twice 31 * 23 chroma
        // bytes, 4,171 in all.
        EXPECT_EQ(shown, window) << layout;  // the last column and row included
    }
    // The snapshot is the window too.
    Offer({"I420"});
    OutPtr out = Configured(w, h);
    const std::string path = rrtest::TempDir() + "/odd_window.jpg";
    {
        Renderer renderer(out.get(), picture);
        ASSERT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0), 1);
    }
    uint32_t jw = 0, jh = 0;
    JpegSize(path, &jw, &jh);
    // The file keeps the odd size, with no rounding to 8 or 16.
    EXPECT_EQ(jw, w);
    EXPECT_EQ(jh, h);
}

TEST_F(OemPort, FailuresOfTheDisplay) {
    // No surface path at all: the port cannot be made.
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{true, false, false});
    OutPtr none = Configured(64, 48, 0);
    // A port that failed to open is not recorded as the selected device.
    EXPECT_EQ(none->device, 0u);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{});
    // A failing lock or blit loses that picture only.
    OutPtr out = Configured(64, 48);
    // The port state starts with the OemDevOut pointer. Taking it out lets the test call the
    // renderer directly and see its 0 or 1; this holds only while the OEM port is open.
    OemDevOut* port = *static_cast<OemDevOut**>(out->port_state);
    std::vector<uint8_t> planes(64 * 48 * 3 / 2, 1);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{false, true, false});
    EXPECT_EQ(OemDevOutRender(port, planes.data(), planes.data() + 3072, planes.data() + 3840, 64), 0);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{false, false, true});
    EXPECT_EQ(OemDevOutRender(port, planes.data(), planes.data() + 3072, planes.data() + 3840, 64), 0);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{});
    // The same port draws again once the faults are gone, so neither failure left it unusable.
    EXPECT_EQ(OemDevOutRender(port, planes.data(), planes.data() + 3072, planes.data() + 3840, 64), 1);
    // Missing chroma planes are refused here: the video output lends grey pictures
    // neutral chroma before they reach the port.
    EXPECT_EQ(OemDevOutRender(port, planes.data(), nullptr, nullptr, 64), 0);
    // Only the one successful render was recorded; the failed and refused calls left no frame.
    EXPECT_EQ(VirtualWindowFrameCount(window_), 1u);
    const VideoPicture grey{planes.data(), nullptr, nullptr, 64, 0};
    EXPECT_EQ(VideoOutDraw(out.get(), &grey), kSdkOk);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 2u);
}

TEST_F(OemPort, SnapshotSlotsHoldTheWidestInstanceFirst) {
    // The narrow instance comes first and the wide one second, so the order of creation alone
    // would give the main slot to the wrong one.
    OutPtr narrow = Configured(64, 48);
    OutPtr wide = Configured(128, 48);
    std::vector<uint8_t> planes(128 * 48 * 3 / 2, 90);
    const VideoPicture picture{planes.data(), planes.data() + 128 * 48, planes.data() + 128 * 60, 128, 0};
    const std::string path = rrtest::TempDir() + "/slot.jpg";
    // Nothing renders: the wait ends without a picture and no file is made.
    EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0, 30), 0);
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    {
        // Only the wide instance draws, so the snapshot can succeed only if slot 0 belongs to it.
        Renderer renderer(wide.get(), picture);
        EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0), 1);  // main = the wide one
    }
    // Destroying the wide instance moves the narrow one into the main slot.
    wide.reset();
    {
        // The narrow instance gets the same 128-wide planes; the stride in the picture tells it
        // where each row starts.
        Renderer renderer(narrow.get(), picture);
        EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0), 1);
    }
    // The second slot gives no picture: one instance is left, and nothing is rendering any more.
    EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 1, 10), 0);
}

TEST_F(OemPort, ASnapshotWaitingWhileItsPortCloses) {
    OutPtr out = Configured(64, 48);
    // -1 is not a result the snapshot tests expect, so it marks a call that has not returned.
    std::atomic<int> result{-1};
    const std::string path = rrtest::TempDir() + "/closing.jpg";
    std::thread waiter([&] { result = OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0, 10000); });
    // Gives the other thread time to enter its wait before the port is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    out.reset();  // closes the port: the wait ends without a picture
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    // The wait alone would last 10 seconds, so finishing within 5 shows that closing the port
    // ended it, not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

TEST_F(OemPort, RedrawDrawsAgainOnlyWhenMovedResizedOrASnapshotWaits) {
    OutPtr out = Configured(64, 48);
    std::vector<uint8_t> planes(64 * 48 * 3 / 2, 70);
    const VideoPicture picture{planes.data(), planes.data() + 64 * 48, planes.data() + 64 * 60, 64, 0};
    // Nothing drawn yet: the first redraw draws.
    EXPECT_EQ(VideoOutRedraw(out.get(), &picture), kSdkOk);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 1u);
    // Nothing has changed since the last draw, so these calls succeed without adding a frame.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(VideoOutRedraw(out.get(), &picture), kSdkOk);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 1u);
    // The window moves, then grows: one draw for each, at the new place.
    VirtualWindowSetRect(window_, 40, 30, 320, 240);
    // Two redraws follow each change: the first must draw and the second must not, so the count
    // rises by exactly one.
    VideoOutRedraw(out.get(), &picture);
    VideoOutRedraw(out.get(), &picture);
    ASSERT_EQ(VirtualWindowFrameCount(window_), 2u);
    // The destination is in screen coordinates, so it includes the window's own position.
    EXPECT_EQ(VirtualWindowFrames(window_).back().dest.left, 40);
    VirtualWindowSetRect(window_, 40, 30, 640, 480);
    VideoOutRedraw(out.get(), &picture);
    VideoOutRedraw(out.get(), &picture);
    ASSERT_EQ(VirtualWindowFrameCount(window_), 3u);
    // 64 x 48 and 640 x 480 are both 4:3, so the fitted picture fills the full width.
    EXPECT_EQ(VirtualWindowFrames(window_).back().dest.right - VirtualWindowFrames(window_).back().dest.left, 640);
    // A snapshot waits for the next picture: the redraws serve it.
    const std::string path = rrtest::TempDir() + "/redraw.jpg";
    std::atomic<bool> stop{false};
    // Renderer cannot be used here because it calls VideoOutDraw; this loop has to go through
    // VideoOutRedraw, which may decide to skip.
    std::thread redrawer([&] {
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            VideoOutRedraw(out.get(), &picture);
        }
    });
    EXPECT_EQ(OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0, 3000), 1);
    stop = true;
    // The count is read only after the thread has ended, so no late draw can change it.
    redrawer.join();
    // Served, the redraws stop again.
    const size_t served = VirtualWindowFrameCount(window_);
    EXPECT_GT(served, 3u);
    VideoOutRedraw(out.get(), &picture);
    EXPECT_EQ(VirtualWindowFrameCount(window_), served);
}

TEST_F(OemPort, FourccNames) {
    EXPECT_EQ(DirectXGetFourcc(FourccFromText("NV12")), FourccFromText("NV12"));
    EXPECT_EQ(DirectXGetFourcc(MakeFourcc('c', 'y', 'u', 'v')), MakeFourcc('c', 'y', 'u', 'v'));
    // The earlier calls may have added lines, so the unknown code is measured against the count at
    // this point: it returns 0 and traces nothing.
    const size_t before = TraceLines().size();
    EXPECT_EQ(DirectXGetFourcc(FourccFromText("ABCD")), 0u);
    EXPECT_EQ(TraceLines().size(), before);
}

}  // namespace
