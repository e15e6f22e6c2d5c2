// The DirectDraw and GDI ports over the virtual display: each of the DirectDraw port's
// fall-backs forced in turn and the GDI port at 16, 24 and 32 bits present what the OEM
// port presents (its picture, after the same colour conversion), at the same place, for
// pictures smaller and larger than the screen; and windows reaching beyond the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/video/ddraw_port.h"
#include "engine/output/video/oem_port.h"
#include "engine/output/video/video_out.h"
#include "engine/pixel/yuv_convert.h"
#include "platform/display/virtual_display.h"
#include "platform/os/os_file.h"
#include "tests/support/jpeg_file.h"
#include "tests/support/test_data.h"

namespace {

struct OutDeleter {
    void operator()(VideoOut* out) const { VideoOutDestroy(out); }
};
using OutPtr = std::unique_ptr<VideoOut, OutDeleter>;

// A picture with detail in all three planes.
struct TestPicture {
    uint32_t w, h;
    std::vector<uint8_t> planes;
    VideoPicture picture{};
    TestPicture(uint32_t width, uint32_t height) : w(width), h(height), planes(width * height * 3 / 2) {
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++)
                planes[r * w + c] = static_cast<uint8_t>(16 + (r * 7 + c * 3) % 220);
        for (size_t i = w * h; i < planes.size(); i++)
            planes[i] = static_cast<uint8_t>(64 + (i * 13) % 128);
        picture.y = planes.data();
        picture.u = planes.data() + w * h;
        picture.v = picture.u + w * h / 4;
        picture.stride = w;
    }
};

struct Shown {
    VirtualFrameRecord frame{};
    std::vector<uint8_t> i420;
    std::vector<uint8_t> rgb;       // RGB presents only
    uint32_t rgb_format = 0;
    uint32_t w = 0, h = 0;
};

// RGB rows of w * bytes, as the virtual display keeps them.
std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& i420, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h,
                           uint32_t depth) {
    const uint32_t bytes = depth == 32 ? 4 : depth == 24 ? 3 : 2;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * bytes);
    std::vector<uint8_t> staging(static_cast<size_t>(w + 1) * (h + 1) * 3 / 2 + 16);
    YuvToRgbScaled(rgb.data(), w, h, w * bytes, depth, i420.data(), i420.data() + pw * ph,
                   i420.data() + pw * ph + pw * ph / 4, pw, ph, pw, staging.data());
    return rgb;
}

class VideoPorts : public ::testing::Test {
protected:
    void SetUp() override { window_ = VirtualWindowCreate(40, 30, 320, 240); }
    void TearDown() override { VirtualWindowDestroy(window_); }

    OutPtr Open(uint32_t device, const TestPicture& p, int expect = 1) {
        VideoTrackInfo track{};
        track.picture_fourcc = FourccFromText("I420");
        track.width = p.w;
        track.height = p.h;
        VideoOut* raw = nullptr;
        EXPECT_EQ(VideoOutCreate(&raw, &track, nullptr, 0), kSdkOk);
        OutPtr out(raw);
        PlayerVideoConfig config{};
        config.flags = kVideoCfgDevice | kVideoCfgWindow | kVideoCfgAspect;
        config.device = device;
        config.window = window_;
        config.aspect_mode = 1;
        EXPECT_EQ(VideoOutConfig(out.get(), &config), expect);
        return out;
    }
    Shown Present(uint32_t device, const TestPicture& p) {
        VirtualWindowClearFrames(window_);
        OutPtr out = Open(device, p);
        EXPECT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkOk);
        Shown s;
        const auto frames = VirtualWindowFrames(window_);
        EXPECT_EQ(frames.size(), 1u);
        if (!frames.empty())
            s.frame = frames.back();
        VirtualWindowLastPicture(window_, &s.i420, &s.w, &s.h);
        VirtualWindowLastRgb(window_, &s.rgb, &s.rgb_format, &s.w, &s.h);
        mode_ = device == kVideoDeviceDirectDraw ? DDrawVideoOutMode(out.get()) : 0;
        output_format_ = out->output_format;
        return s;
    }
    void Offer(std::initializer_list<const char*> codes) {
        std::vector<uint32_t> list;
        for (const char* c : codes)
            list.push_back(MakeFourcc(c[0], c[1], c[2], c[3]));
        VirtualWindowSetSurfaceFormats(window_, list.data(), static_cast<uint32_t>(list.size()));
    }

    DisplayWindow* window_ = nullptr;
    uint32_t mode_ = 0;
    uint32_t output_format_ = 0;
};

void ExpectSamePlace(const DisplayRect& a, const DisplayRect& b) {
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
}

TEST_F(VideoPorts, DirectDrawFallBacksShowTheOemPortsPicture) {
    struct Size {
        uint32_t pw, ph, screen_w, screen_h;
    };
    // A picture smaller than the screen, and one larger than it.
    for (const Size size : {Size{96, 64, 1920, 1080}, Size{640, 480, 400, 300}}) {
        SCOPED_TRACE(size.pw);
        VirtualWindowSetScreenSize(window_, size.screen_w, size.screen_h);
        const TestPicture p(size.pw, size.ph);
        Offer({"I420", "YV12", "YUY2"});
        const Shown oem = Present(kVideoDeviceOem, p);
        ASSERT_EQ(oem.w, p.w);

        // The picture's own layout.
        Shown dd = Present(kVideoDeviceDirectDraw, p);
        EXPECT_EQ(mode_, 1u);
        EXPECT_EQ(output_format_, FourccFromText("I420"));
        EXPECT_EQ(dd.frame.format, FourccFromText("I420"));
        EXPECT_EQ(dd.i420, oem.i420);
        ExpectSamePlace(dd.frame.dest, oem.frame.dest);

        // No I420 surfaces: "YV12".
        Offer({"YV12", "UYVY"});
        dd = Present(kVideoDeviceDirectDraw, p);
        EXPECT_EQ(dd.frame.format, FourccFromText("YV12"));
        EXPECT_EQ(dd.i420, oem.i420);
        ExpectSamePlace(dd.frame.dest, oem.frame.dest);

        // No YUV surfaces: an RGB surface of the picture's size at the screen's depth.
        Offer({"UYVY"});
        for (uint32_t depth : {32u, 24u, 16u}) {
            VirtualWindowSetScreenDepth(window_, depth);
            dd = Present(kVideoDeviceDirectDraw, p);
            EXPECT_EQ(mode_, 1u);
            EXPECT_EQ(output_format_, 0u);
            EXPECT_EQ(dd.rgb_format, DisplayRgbFormat(depth));
            EXPECT_EQ(dd.w, p.w);
            EXPECT_EQ(dd.rgb, ToRgb(oem.i420, p.w, p.h, p.w, p.h, depth)) << depth;
            ExpectSamePlace(dd.frame.dest, oem.frame.dest);
        }

        // No off-screen surfaces at all: straight into the primary, scaled in software.
        VirtualWindowSetOffscreen(window_, false);
        VirtualWindowSetScreenDepth(window_, 32);
        dd = Present(kVideoDeviceDirectDraw, p);
        EXPECT_EQ(mode_, 0u);
        const uint32_t dw = static_cast<uint32_t>(oem.frame.dest.right - oem.frame.dest.left);
        const uint32_t dh = static_cast<uint32_t>(oem.frame.dest.bottom - oem.frame.dest.top);
        ExpectSamePlace(dd.frame.dest, oem.frame.dest);
        EXPECT_EQ(dd.rgb, ToRgb(oem.i420, p.w, p.h, dw, dh, 32));
        VirtualWindowSetOffscreen(window_, true);
    }
}

TEST_F(VideoPorts, GdiShowsTheOemPortsPictureAtTheScreenDepth) {
    const TestPicture small(96, 64), large(1280, 720);
    for (const TestPicture* p : {&small, &large}) {
        VirtualWindowSetScreenSize(window_, 800, 600);
        const Shown oem = Present(kVideoDeviceOem, *p);
        const uint32_t dw = static_cast<uint32_t>(oem.frame.dest.right - oem.frame.dest.left);
        const uint32_t dh = static_cast<uint32_t>(oem.frame.dest.bottom - oem.frame.dest.top);
        // 8 bits: a 16-bit DIB gets the 16-bit pixels.
        for (uint32_t depth : {16u, 24u, 32u, 8u}) {
            SCOPED_TRACE(depth);
            VirtualWindowSetScreenDepth(window_, depth);
            const Shown gdi = Present(kVideoDeviceGdi, *p);
            const uint32_t drawn = depth == 8 ? 16 : depth;
            EXPECT_EQ(gdi.rgb_format, DisplayRgbFormat(drawn));
            EXPECT_EQ(gdi.w, dw);
            EXPECT_EQ(gdi.rgb, ToRgb(oem.i420, p->w, p->h, dw, dh, drawn));
            ExpectSamePlace(gdi.frame.dest, oem.frame.dest);
        }
    }
}

TEST_F(VideoPorts, ThePrimarySurfaceIsCutToTheScreen) {
    VirtualWindowSetOffscreen(window_, false);
    VirtualWindowSetScreenSize(window_, 200, 150);
    VirtualWindowSetScreenDepth(window_, 24);
    const TestPicture p(160, 120);
    struct Place {
        int32_t left, top, width, height;
    };
    // Reaching beyond each edge, and wholly off the screen.
    for (const Place place : {Place{-50, -40, 160, 120}, Place{120, 90, 160, 120}, Place{-10, 20, 400, 300},
                              Place{500, 500, 160, 120}}) {
        VirtualWindowSetRect(window_, place.left, place.top, place.width, place.height);
        VirtualWindowClearFrames(window_);
        OutPtr out = Open(kVideoDeviceDirectDraw, p);
        EXPECT_EQ(DDrawVideoOutMode(out.get()), 0u);
        EXPECT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkOk);
        for (const VirtualFrameRecord& f : VirtualWindowFrames(window_)) {
            EXPECT_GE(f.dest.left, 0);
            EXPECT_GE(f.dest.top, 0);
            EXPECT_LE(f.dest.right, 200);
            EXPECT_LE(f.dest.bottom, 150);
        }
        if (place.left == 500) {
            EXPECT_EQ(VirtualWindowFrameCount(window_), 0u);
        }
    }
    // The visible part is the part of the whole picture that lies on the screen.
    VirtualWindowSetRect(window_, -48, -32, 160, 120);
    OutPtr out = Open(kVideoDeviceDirectDraw, p);
    ASSERT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkOk);
    std::vector<uint8_t> rgb;
    uint32_t format = 0, w = 0, h = 0;
    ASSERT_TRUE(VirtualWindowLastRgb(window_, &rgb, &format, &w, &h));
    ASSERT_EQ(w, 160u - 48u);
    ASSERT_EQ(h, 112u - 28u);  // display 160 x 112 at y 4 in the window, from y -28 on
    const std::vector<uint8_t> whole = ToRgb(p.planes, p.w, p.h, 160, 112, 24);
    for (uint32_t r = 0; r < h; r++)
        ASSERT_EQ(0, std::memcmp(rgb.data() + r * w * 3, whole.data() + ((r + 28) * 160 + 48) * 3, w * 3)) << r;
}

// What a display shows of an I420 surface scaled by nearest sampling from src to dest:
// 32-bit RGB rows (B G R 0), limited-range BT.601 in 16.16 fixed point.
std::vector<uint8_t> NearestRgb32(const std::vector<uint8_t>& i420, uint32_t pw, uint32_t ph, const DisplayRect& src,
                                  uint32_t dw, uint32_t dh) {
    const auto clamp = [](int x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
    std::vector<uint8_t> rgb(static_cast<size_t>(dw) * dh * 4);
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    for (uint32_t r = 0; r < dh; r++) {
        const uint32_t sy = static_cast<uint32_t>(src.top + static_cast<int64_t>(r) * sh / dh);
        for (uint32_t x = 0; x < dw; x++) {
            const uint32_t sx = static_cast<uint32_t>(src.left + static_cast<int64_t>(x) * sw / dw);
            const int c = (i420[sy * pw + sx] - 16) * 76309;
            const int d = i420[pw * ph + (sy / 2) * (pw / 2) + sx / 2] - 128;
            const int e = i420[pw * ph + pw * ph / 4 + (sy / 2) * (pw / 2) + sx / 2] - 128;
            uint8_t* o = &rgb[(static_cast<size_t>(r) * dw + x) * 4];
            o[0] = clamp((c + 132201 * d + 32768) >> 16);
            o[1] = clamp((c - 25675 * d - 53279 * e + 32768) >> 16);
            o[2] = clamp((c + 104597 * e + 32768) >> 16);
            o[3] = 0;
        }
    }
    return rgb;
}

// A display that prefers scaled RGB gets from the OEM port, in place of the surface it
// would have scaled, that surface's picture already scaled and converted, at the same
// place: for pictures enlarged and shrunk, and one whose sides are not multiples of 8.
TEST_F(VideoPorts, OemPortScalesAndConvertsOnceForADisplayThatPrefersRgb) {
    struct Case {
        uint32_t pw, ph;
        int32_t ww, wh;
    };
    for (const Case c : {Case{96, 64, 320, 240}, Case{640, 480, 320, 240}, Case{100, 70, 250, 333},
                         Case{1920, 1080, 505, 350}}) {
        SCOPED_TRACE(c.pw);
        VirtualWindowSetRect(window_, 40, 30, c.ww, c.wh);
        const TestPicture p(c.pw, c.ph);
        VirtualWindowSetPrefersScaledRgb32(window_, false);
        const Shown surface = Present(kVideoDeviceOem, p);
        ASSERT_EQ(surface.frame.format, FourccFromText("I420"));
        VirtualWindowSetPrefersScaledRgb32(window_, true);
        const Shown rgb = Present(kVideoDeviceOem, p);
        EXPECT_EQ(output_format_, FourccFromText("I420"));
        ASSERT_EQ(rgb.frame.format, kDisplayRgb32);
        ExpectSamePlace(rgb.frame.dest, surface.frame.dest);
        const uint32_t dw = static_cast<uint32_t>(surface.frame.dest.right - surface.frame.dest.left);
        const uint32_t dh = static_cast<uint32_t>(surface.frame.dest.bottom - surface.frame.dest.top);
        ASSERT_EQ(rgb.w, dw);
        ASSERT_EQ(rgb.h, dh);
        EXPECT_TRUE(rgb.rgb == NearestRgb32(surface.i420, p.w, p.h, surface.frame.src, dw, dh));
    }
}

TEST_F(VideoPorts, OpenFailuresAndLostPictures) {
    const TestPicture p(64, 48);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{true, false, false});
    OutPtr out = Open(kVideoDeviceDirectDraw, p, 0);
    out.reset();
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{false, true, false});
    out = Open(kVideoDeviceDirectDraw, p);
    EXPECT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkErrBadArgument);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{false, false, true});
    EXPECT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkErrBadArgument);
    VirtualWindowSetFaults(window_, VirtualDisplayFaults{false, false, false});
    EXPECT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkOk);
    // A window too small for a display rectangle draws nothing and fails nothing.
    VirtualWindowSetRect(window_, 0, 0, 8, 8);
    VirtualWindowClearFrames(window_);
    EXPECT_EQ(VideoOutDraw(out.get(), &p.picture), kSdkOk);
    OutPtr gdi = Open(kVideoDeviceGdi, p);
    EXPECT_EQ(VideoOutDraw(gdi.get(), &p.picture), kSdkOk);
    EXPECT_EQ(VirtualWindowFrameCount(window_), 0u);
}

// Whether every pixel of RGB rows (B G R[ 0] or 5-6-5) is grey: the same level in each
// colour (5-6-5: the green's top five bits are the red's and the blue's).
bool AllGrey(const std::vector<uint8_t>& rgb, uint32_t format) {
    if (format == kDisplayRgb565) {
        for (size_t i = 0; i + 1 < rgb.size(); i += 2) {
            const uint32_t px = static_cast<uint32_t>(rgb[i] | rgb[i + 1] << 8);
            const uint32_t r = px >> 11, g = (px >> 5) & 63, b = px & 31;
            if (r != b || g >> 1 != r)
                return false;
        }
        return true;
    }
    const size_t bytes = format == kDisplayRgb32 ? 4 : 3;
    for (size_t i = 0; i + 2 < rgb.size(); i += bytes) {
        if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2])
            return false;
    }
    return true;
}

// A grey picture (luma only, as the JPEG decoder hands out for a one-component image)
// reaches every port and every surface layout with neutral chroma: each shows what it
// shows for the same luma with chroma planes of 128, and its RGB is grey.
TEST_F(VideoPorts, AGreyPictureIsShownGreyByEveryPortAndLayout) {
    TestPicture full(100, 70);
    std::memset(full.picture.u, 128, full.planes.size() - full.w * full.h);
    TestPicture grey(100, 70);
    grey.picture.u = grey.picture.v = nullptr;
    std::memset(grey.planes.data() + grey.w * grey.h, 0xEE, grey.planes.size() - grey.w * grey.h);
    const auto same = [&](uint32_t device, const char* what) {
        SCOPED_TRACE(what);
        const Shown expect = Present(device, full);
        const Shown shown = Present(device, grey);
        EXPECT_EQ(shown.i420, expect.i420);
        EXPECT_EQ(shown.rgb, expect.rgb);
        if (!shown.rgb.empty()) {
            EXPECT_TRUE(AllGrey(shown.rgb, shown.rgb_format));
        } else {
            ASSERT_EQ(shown.i420.size(), static_cast<size_t>(full.w) * full.h * 3 / 2);
            for (size_t i = full.w * full.h; i < shown.i420.size(); i++)
                ASSERT_EQ(shown.i420[i], 128) << i;
        }
    };
    for (const char* layout : {"I420", "YV12", "NV12", "YUY2", "UYVY"}) {
        Offer({layout});
        same(kVideoDeviceOem, layout);
    }
    Offer({});
    same(kVideoDeviceOem, "OEM in RGB");
    Offer({"I420"});
    VirtualWindowSetPrefersScaledRgb32(window_, true);
    same(kVideoDeviceOem, "OEM scaled RGB");
    VirtualWindowSetPrefersScaledRgb32(window_, false);
    same(kVideoDeviceDirectDraw, "DirectDraw I420");
    Offer({"YV12"});
    same(kVideoDeviceDirectDraw, "DirectDraw YV12");
    Offer({"UYVY"});
    for (uint32_t depth : {16u, 24u, 32u}) {
        VirtualWindowSetScreenDepth(window_, depth);
        same(kVideoDeviceDirectDraw, "DirectDraw RGB");
        same(kVideoDeviceGdi, "GDI");
    }
    VirtualWindowSetOffscreen(window_, false);
    same(kVideoDeviceDirectDraw, "DirectDraw primary");
    VirtualWindowSetOffscreen(window_, true);

    // The snapshot of a grey picture is grey, at the picture's size.
    Offer({"I420"});
    OutPtr out = Open(kVideoDeviceOem, grey);
    const std::string path = rrtest::TempDir() + "/grey_snapshot.jpg";
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = OemDevOutSnapshot(os::Utf8ToUtf16(path).c_str(), 0, 5000); });
    while (result.load() < 0) {
        EXPECT_EQ(VideoOutDraw(out.get(), &grey.picture), kSdkOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waiter.join();
    ASSERT_EQ(result.load(), 1);
    uint32_t jw = 0, jh = 0;
    int components = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(rrtest::DecodeJpeg(path, &rgb, &jw, &jh, &components));
    ASSERT_EQ(components, 3);
    ASSERT_EQ(jw, grey.w);
    ASSERT_EQ(jh, grey.h);
    int spread = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        spread = std::max({spread, std::abs(rgb[i] - rgb[i + 1]), std::abs(rgb[i] - rgb[i + 2])});
    EXPECT_LE(spread, 2);
    std::remove(path.c_str());
}

}  // namespace
