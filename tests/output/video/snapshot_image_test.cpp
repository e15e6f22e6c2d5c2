// The snapshot image writer, checked by decoding its files with libjpeg.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/output/video/snapshot_image.h"
#include "platform/os/os_file.h"
#include "tests/support/jpeg_file.h"
#include "tests/support/test_data.h"

namespace {

// The density fields start at -1 and 0, so a density that was never read cannot pass for the 1 and
// 96 expected below. Pixels are interleaved with the top row first: with three components, pixel
// (x, y) starts at byte (y * width + x) * 3.
struct Decoded {
    uint32_t width = 0, height = 0;
    int components = 0;
    int density_unit = -1, x_density = 0, y_density = 0;
    std::vector<uint8_t> pixels;
};

// The picture goes straight into the caller's object, while the density passes through a local and
// is copied only after a successful decode.
bool Decode(const std::string& path, Decoded* out) {
    rrtest::JpegDensity density;
    if (!rrtest::DecodeJpeg(path, &out->pixels, &out->width, &out->height, &out->components, &density))
        return false;
    out->density_unit = density.unit;
    out->x_density = density.x;
    out->y_density = density.y;
    return true;
}

// Any stat failure counts as absent. Every kind of entry counts as present, so the check works for
// a device node as well as for a file.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// An empty vector is turned into a null pointer, which is how a test asks for a picture without
// pixels. The default flip keeps the first row of the buffer at the top.
SdkStatus Save(const std::string& path, const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, uint32_t bpp,
               uint32_t bytes_per_row, int flip = 1) {
    return SaveFrameAsImage(os::Utf8ToUtf16(path).c_str(), pixels.empty() ? nullptr : pixels.data(), w, h, bpp,
                            bytes_per_row, flip);
}

// A B, G, R picture: red grows to the right, green downwards, blue constant.
std::vector<uint8_t> Gradient(uint32_t w, uint32_t h, uint32_t bytes_per_pixel) {
    // Widening before the multiplication keeps the byte count out of 32-bit arithmetic. With four
    // bytes per pixel the fourth byte stays 0.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * bytes_per_pixel, 0);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* px = p.data() + (static_cast<size_t>(y) * w + x) * bytes_per_pixel;
            px[0] = 60;
            // Both sides must be at least 2, or the divisor is zero. The ramp covers the full
            // range: with h = 40, row 0 gives 0 and row 39 gives 39 * 255 / 39 = 255.
            px[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            px[2] = static_cast<uint8_t>(x * 255 / (w - 1));
        }
    return p;
}

// Peak signal-to-noise ratio in decibels over all three colours; stride is the source's bytes per
// pixel, not per row. Identical pictures give an error of 0 and so infinity, which still passes a
// greater-than check.
double Psnr(const std::vector<uint8_t>& jpeg_rgb, const std::vector<uint8_t>& bgr, size_t pixels, int stride) {
    double error = 0;
    for (size_t i = 0; i < pixels; i++)
        for (int c = 0; c < 3; c++) {
            // The index 2 - c turns B, G, R into R, G, B: for c = 0 the decoded red meets byte 2
            // of the source pixel.
            const double d = double(jpeg_rgb[3 * i + c]) - double(bgr[i * stride + 2 - c]);
            error += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 / (error / (3.0 * pixels)));
}

TEST(SnapshotImage, OddWidthTwentyFourBitPictureKeepsOrientationAndColours) {
    const std::string path = rrtest::TempDir() + "/odd.jpg";
    const std::vector<uint8_t> picture = Gradient(350, 40, 3);  // rows of 1,050 bytes
    // 1,050 is not a multiple of four, so a writer that took the rows as padded to 1,052 bytes
    // would shear the picture.
    ASSERT_EQ(Save(path, picture, 350, 40, 24, 350 * 3), kSdkOk);
    Decoded d;
    ASSERT_TRUE(Decode(path, &d));
    EXPECT_EQ(d.width, 350u);
    EXPECT_EQ(d.height, 40u);
    EXPECT_EQ(d.components, 3);
    EXPECT_EQ(d.density_unit, 1);
    EXPECT_EQ(d.x_density, 96);
    EXPECT_EQ(d.y_density, 96);
    // 38 dB allows a mean squared error of about 10, or roughly three levels per sample, which
    // leaves room for JPEG loss but not for swapped colours or shifted rows.
    EXPECT_GT(Psnr(d.pixels, picture, 350 * 40, 3), 38.0);
    // Top row stays on top: green is low there; left stays left: red is low there.
    EXPECT_LT(d.pixels[1], 40);
    EXPECT_LT(d.pixels[0], 40);
    // The bottom right pixel, where red reaches 255; the limit leaves 40 levels for compression
    // loss.
    EXPECT_GT(d.pixels[(39 * 350 + 349) * 3 + 0], 215);
}

TEST(SnapshotImage, WithoutFlipTheFirstRowIsTheBottom) {
    const std::string path = rrtest::TempDir() + "/noflip.jpg";
    ASSERT_EQ(Save(path, Gradient(64, 64, 3), 64, 64, 24, 192, 0), kSdkOk);
    Decoded d;
    ASSERT_TRUE(Decode(path, &d));
    // Source row 63 has green 63 * 255 / 63 = 255. Had the rows kept their order, this pixel would
    // show the 0 of row 0.
    EXPECT_GT(d.pixels[1], 215);  // green of the source's last row
}

TEST(SnapshotImage, ThirtyTwoBitAndGreyPictures) {
    const std::string path32 = rrtest::TempDir() + "/rgb32.jpg";
    const std::vector<uint8_t> picture = Gradient(48, 32, 4);
    ASSERT_EQ(Save(path32, picture, 48, 32, 32, 48 * 4), kSdkOk);
    Decoded d;
    ASSERT_TRUE(Decode(path32, &d));
    EXPECT_EQ(d.components, 3);
    EXPECT_GT(Psnr(d.pixels, picture, 48 * 32, 4), 38.0);

    const std::string grey = rrtest::TempDir() + "/grey.jpg";
    std::vector<uint8_t> luma(40 * 24);
    // The remainder is taken first, so each row climbs from 0 to 39 * 6 = 234 and never wraps in a
    // byte.
    for (size_t i = 0; i < luma.size(); i++)
        luma[i] = static_cast<uint8_t>(i % 40 * 6);
    ASSERT_EQ(Save(grey, luma, 40, 24, 8, 40), kSdkOk);
    ASSERT_TRUE(Decode(grey, &d));
    EXPECT_EQ(d.components, 1);
    EXPECT_EQ(d.width, 40u);
    // With one component, byte 39 is the last pixel of the top row.
    EXPECT_NEAR(d.pixels[39], 234, 4);
}

TEST(SnapshotImage, FailuresReportAndLeaveNoFile) {
    const std::string dir = rrtest::TempDir();
    const std::vector<uint8_t> picture = Gradient(16, 16, 3);
    struct Case {
        std::string path;
        bool pixels;
        uint32_t w, h, bpp;
        SdkStatus result;
    };
    // The buffer behind the rows holds only 16 x 16 pixels, so the huge case must be refused
    // before any pixel is read. Its 0x10000 * 0x10000 pixels would also wrap to 0 in 32 bits.
    const Case cases[] = {
        {dir + "/missing/folder/a.jpg", true, 16, 16, 24, kSdkErrFileCreate},
        {dir + "/zero_width.jpg", true, 0, 16, 24, kSdkErrBadArgument},
        {dir + "/zero_height.jpg", true, 16, 0, 24, kSdkErrBadArgument},
        {dir + "/no_pixels.jpg", false, 16, 16, 24, kSdkErrBadArgument},
        {dir + "/four_bit.jpg", true, 16, 16, 4, kSdkErrBadArgument},
        {dir + "/one_bit.jpg", true, 16, 16, 1, kSdkErrBadArgument},
        {dir + "/sixteen_bit.jpg", true, 16, 16, 16, kSdkErrBadArgument},
        {dir + "/huge.jpg", true, 0x10000, 0x10000, 24, kSdkErrBadArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Save(c.path, c.pixels ? picture : std::vector<uint8_t>{}, c.w, c.h, c.bpp, c.w * 3), c.result)
            << c.path;
        EXPECT_FALSE(Exists(c.path)) << c.path;
    }
}

TEST(SnapshotImage, AWriteFailureIsReportedAndLeavesTheDeviceAlone) {
    // This Linux device opens like a file but fails writes as if the disk were full.
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::vector<uint8_t> picture = Gradient(256, 256, 3);
    EXPECT_EQ(Save("/dev/full", picture, 256, 256, 24, 256 * 3), kSdkErrWriteFailed);
    // Removing a failed output must not extend to a device node, which a process with enough
    // rights could really delete.
    EXPECT_TRUE(Exists("/dev/full"));
}

TEST(SnapshotImage, AWriteFailureHalfwayRemovesThePartialFile) {
    // Files of this process may not grow beyond 2,000 bytes while the writer runs.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error that the writer can report, so this has to come before the limit
    // is set.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops; the hard limit stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string dir = rrtest::TempDir();
    const std::string path = dir + "/partial.jpg";
    // A picture already there, which the user chose to replace, stays as it was.
    const std::string kept = dir + "/kept.jpg";
    const std::string old_bytes = "the picture saved before";
    {
        // These 24 bytes fit under the limit already in force.
        std::FILE* f = std::fopen(kept.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(old_bytes.data(), 1, old_bytes.size(), f);
        std::fclose(f);
    }
    std::vector<uint8_t> noise(256 * 256 * 3);
    // Noise compresses badly, so the JPEG outgrows 2,000 bytes and the failure comes after part of
    // it is written.
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    // Both results are stored and checked once the limit is lifted, since a failing check prints,
    // and output redirected to a file falls under the same limit.
    const SdkStatus status = Save(path, noise, 256, 256, 24, 256 * 3);
    const SdkStatus replaced = Save(kept, noise, 256, 256, 24, 256 * 3);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(status, kSdkErrWriteFailed);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(replaced, kSdkErrWriteFailed);
    std::string now;
    if (std::FILE* f = std::fopen(kept.c_str(), "rb")) {
        char buffer[64];
        // The buffer is larger than the 24 bytes expected, so a longer file would show as a
        // difference too. If the file cannot be opened, the string stays empty and the comparison
        // fails.
        now.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    EXPECT_EQ(now, old_bytes);
    // Nothing but the two names the test made is left in the folder.
    EXPECT_FALSE(Exists(kept + ".rrtmp"));
    EXPECT_FALSE(Exists(path + ".rrtmp"));
    // Once writing can succeed, the new picture replaces the old one.
    ASSERT_EQ(Save(kept, noise, 256, 256, 24, 256 * 3), kSdkOk);
    Decoded d;
    EXPECT_TRUE(Decode(kept, &d));
    EXPECT_FALSE(Exists(kept + ".rrtmp"));
}

}  // namespace
