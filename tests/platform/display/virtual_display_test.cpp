// The virtual display: surfaces, presented-frame records and the Y4M dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/virtual_display.h"
#include "tests/support/test_data.h"

namespace {

constexpr uint32_t kI420 = 0x30323449;

void PresentI420(DisplayWindow* window, uint32_t w, uint32_t h, uint8_t luma) {
    DisplaySurface* surface = DisplaySurfaceCreate(window, kI420, w, h);
    ASSERT_NE(surface, nullptr);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(DisplaySurfaceLock(surface, &pixels, &pitch));
    EXPECT_EQ(pitch, w);
    std::memset(pixels, luma, static_cast<size_t>(w) * h);
    std::memset(pixels + static_cast<size_t>(w) * h, 128, static_cast<size_t>(w) * h / 2);
    // A locked surface cannot be blitted.
    EXPECT_FALSE(DisplaySurfaceBlit(surface, DisplayRect{0, 0, 8, 8}, DisplayRect{0, 0, 8, 8}));
    DisplaySurfaceUnlock(surface);
    EXPECT_TRUE(DisplaySurfaceBlit(surface, DisplayRect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)},
                                   DisplayRect{10, 10, 20, 20}));
    DisplaySurfaceDestroy(surface);
}

TEST(VirtualDisplay, RecordsFramesAndWritesY4m) {
    DisplayWindow* window = VirtualWindowCreate(5, 6, 100, 50);
    DisplayRect rect{};
    ASSERT_TRUE(DisplayWindowGetRect(window, &rect));
    EXPECT_EQ(rect.right, 105);
    EXPECT_EQ(rect.bottom, 56);
    const std::string path = rrtest::TempDir() + "/frames.y4m";
    ASSERT_TRUE(VirtualWindowWriteY4m(window, path.c_str(), 15, 1));
    PresentI420(window, 16, 8, 40);
    PresentI420(window, 16, 8, 41);
    PresentI420(window, 32, 8, 42);  // another size: recorded, not written
    PresentI420(window, 16, 8, 43);
    const std::vector<VirtualFrameRecord> frames = VirtualWindowFrames(window);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].width, 32u);
    EXPECT_EQ(frames[3].tag[0], 43);
    EXPECT_EQ(frames[3].dest.left, 10);
    // Without records (a long headless run) the pictures are counted, nothing grows.
    VirtualWindowKeepFrameRecords(window, false);
    PresentI420(window, 32, 8, 44);  // another size: not written to the file either
    EXPECT_EQ(VirtualWindowFrames(window).size(), 4u);
    EXPECT_EQ(VirtualWindowFrameCount(window), 5u);
    VirtualWindowDestroy(window);  // closes the file

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    const std::string header = "YUV4MPEG2 W16 H8 F15:1 Ip A1:1 C420jpeg\n";
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    const size_t frame = 6 + 16 * 8 * 3 / 2;
    ASSERT_EQ(bytes.size(), header.size() + 3 * frame);
    const uint8_t expected[3] = {40, 41, 43};
    for (int i = 0; i < 3; i++) {
        const size_t at = header.size() + i * frame;
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 6),
                  "FRAME\n");
        EXPECT_EQ(bytes[at + 6], expected[i]);
        EXPECT_EQ(bytes[at + 6 + 128], 128);
    }
}

TEST(VirtualDisplay, OddSizedPicturesKeepTheirLastColumnAndRow) {
    DisplayWindow* window = VirtualWindowCreate(0, 0, 100, 50);
    const std::string path = rrtest::TempDir() + "/odd.y4m";
    ASSERT_TRUE(VirtualWindowWriteY4m(window, path.c_str(), 0, 0));  // no rate: 25
    // 15 x 9: rows of 16 bytes (the chroma of the last column needs half a pitch of 8).
    const uint32_t w = 15, h = 9, cw = 8, ch = 5;
    DisplaySurface* surface = DisplaySurfaceCreate(window, kI420, w, h);
    ASSERT_NE(surface, nullptr);
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(DisplaySurfaceLock(surface, &pixels, &pitch));
    ASSERT_EQ(pitch, 16u);
    std::vector<uint8_t> expected;
    for (uint32_t r = 0; r < h; r++)
        for (uint32_t x = 0; x < w; x++) {
            pixels[r * pitch + x] = static_cast<uint8_t>(r * 16 + x);
            expected.push_back(static_cast<uint8_t>(r * 16 + x));
        }
    for (uint32_t plane = 0; plane < 2; plane++)
        for (uint32_t r = 0; r < ch; r++)
            for (uint32_t x = 0; x < cw; x++) {
                const uint8_t value = static_cast<uint8_t>(100 + plane * 50 + r * 8 + x);
                pixels[pitch * h + plane * (pitch / 2) * ch + r * (pitch / 2) + x] = value;
                expected.push_back(value);
            }
    DisplaySurfaceUnlock(surface);
    ASSERT_TRUE(DisplaySurfaceBlit(surface, DisplayRect{0, 0, 15, 9}, DisplayRect{0, 0, 15, 9}));
    DisplaySurfaceDestroy(surface);
    std::vector<uint8_t> shown;
    uint32_t sw = 0, sh = 0;
    ASSERT_TRUE(VirtualWindowLastPicture(window, &shown, &sw, &sh));
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    EXPECT_EQ(shown, expected);
    VirtualWindowDestroy(window);

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    const std::string header = "YUV4MPEG2 W15 H9 F25:1 Ip A1:1 C420jpeg\nFRAME\n";
    ASSERT_EQ(bytes.size(), header.size() + expected.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(header.size())));
}

TEST(VirtualDisplay, OffersOnlyItsFormatsAndHonoursFaults) {
    DisplayWindow* window = VirtualWindowCreate(0, 0, 10, 10);
    const uint32_t nv12 = 0x3231564E;
    VirtualWindowSetSurfaceFormats(window, &nv12, 1);
    uint32_t codes[30];
    EXPECT_EQ(DisplayFourccs(window, codes, 30), 1u);
    EXPECT_EQ(DisplaySurfaceCreate(window, kI420, 8, 8), nullptr);
    DisplaySurface* surface = DisplaySurfaceCreate(window, nv12, 8, 8);
    ASSERT_NE(surface, nullptr);
    VirtualWindowSetFaults(window, VirtualDisplayFaults{false, true, false});
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    EXPECT_FALSE(DisplaySurfaceLock(surface, &pixels, &pitch));
    VirtualWindowSetFaults(window, VirtualDisplayFaults{true, false, false});
    EXPECT_FALSE(DisplaySurfacesAvailable(window));
    DisplaySurfaceDestroy(surface);
    // RGB blits land at the window's position.
    VirtualWindowSetFaults(window, VirtualDisplayFaults{});
    std::vector<uint8_t> rgb(4 * 2 * 2, 0xFF);
    EXPECT_TRUE(DisplayBlitRgb565(window, rgb.data(), 4, 2, 8, 3, 1));
    const VirtualFrameRecord f = VirtualWindowFrames(window).back();
    EXPECT_EQ(f.dest.left, 3);
    EXPECT_EQ(f.dest.top, 1);
    EXPECT_EQ(f.format, kDisplayRgb565);
    EXPECT_GE(f.tag[0], 230);  // white: near the top of limited-range luma (235)
    VirtualWindowDestroy(window);
}

}  // namespace
