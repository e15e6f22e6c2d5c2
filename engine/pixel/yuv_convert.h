// Pixel routines over planar 4:2:0 YUV pictures: planar copies, planar <-> packed 4:2:2,
// conversion to 16-, 24- and 32-bit RGB, a bilinear scaler, rotation and cropping.
//
// Layouts:
// - planar 4:2:0: Y plane W x H with luma stride S; U and V planes W/2 x H/2 with chroma
//   stride S/2. "I420" stores Y, U, V; "YV12" stores Y, V, U. A contiguous 4:2:0 buffer
//   holds Y at 0, the first chroma plane at W*H and the second at W*H + W*H/4, each
//   plane with its own width as stride.
// - packed 4:2:2, two bytes per pixel: "YUY2" Y0 U Y1 V, "YVYU" Y0 V Y1 U, "UYVY" U Y0 V Y1.
// - RGB: 16 bits 5-6-5 (little-endian words, red in bits 15-11), 24 bits B G R,
//   32 bits B G R 0.
//
// The routines keep no state, allocate nothing and report nothing: callers guarantee
// sizes and buffers. The pitch is the distance in bytes between destination rows.
// Widths and heights may be odd: a last odd column or row uses the chroma sample of its
// pair.
#pragma once

#include <cstdint>

void CopyPlanesI420(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride);
void CopyPlanesYV12(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride);

void I420ToYuy2(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride);
void I420ToYvyu(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride);
void I420ToUyvy(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride);
// NV12: the luma rows, then H/2 rows of W/2 (U, V) pairs; both with the pitch.
void I420ToNv12(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                const uint8_t* v, uint32_t stride);

// Packed frames (H rows of 2W bytes) to contiguous I420; the chroma of two rows is
// averaged (truncating).
void Yuy2ToI420(uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src);
void YvyuToI420(uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src);
void UyvyToI420(uint8_t* dst, uint32_t w, uint32_t h, const uint8_t* src);

// Planar 4:2:0 to RGB: ITU-R BT.601 on limited-range YCbCr (luma 16-235), as the video
// window shows pictures and FFmpeg converts H.264 without colour information; with
// u = U - 128, v = V - 128 (16.16 fixed point, rounded, clamped to 0..255):
//   R = 1.164383 (Y - 16) + 1.596027 v, G = 1.164383 (Y - 16) - 0.391762 u - 0.812968 v,
//   B = 1.164383 (Y - 16) + 2.017232 u.
void YuvToRgb16Rows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride);
void YuvToRgb24Rows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride);
void YuvToRgb32Rows(uint8_t* dst, uint32_t w, uint32_t h, uint32_t pitch, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, uint32_t stride);

// Nearest sampling of the top-left src_w x src_h of a 4:2:0 picture to dst_w x dst_h
// pixels of 32-bit RGB, converted as YuvToRgb32Rows: destination pixel (x, r) shows
// source pixel (x * src_w / dst_w, r * src_h / dst_h) and the chroma of its 2 x 2 block.
// cols is scratch room for dst_w entries. The rows run through the table of
// yuv_kernels.h.
void YuvToRgb32Nearest(uint8_t* dst, uint32_t dst_w, uint32_t dst_h, uint32_t pitch, const uint8_t* y,
                       const uint8_t* u, const uint8_t* v, uint32_t stride, uint32_t src_w, uint32_t src_h,
                       uint32_t* cols);

// One plane set of the scaler: planes, size, the window's top-left corner and the luma
// stride (chroma stride is half of it).
struct YuvPlanes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    uint32_t width;
    uint32_t height;
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t stride;
};

struct YuvPlanesOut {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
};

// Bilinear scale of all three planes (16.16 fixed point).
void ScaleYuv420(const YuvPlanes& src, const YuvPlanesOut& dst);
// Bilinear scale of one plane: positions start at (x_start, y_start) and advance by the
// steps, all 16.16; neighbours beyond the last column or row enter with weight 0.
void ScalePlaneBilinear(const uint8_t* src, uint8_t* dst, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                        uint32_t dst_h, uint32_t src_stride, uint32_t dst_stride, uint32_t x_step, uint32_t y_step,
                        uint32_t x_start, uint32_t y_start);
// Unsigned 32-bit division with remainder.
void FixedDiv16(uint32_t dividend, uint32_t divisor, uint32_t* quotient, uint32_t* remainder);
// Scales a src_w x src_h picture to dst_w x dst_h into the contiguous 4:2:0 staging
// buffer (dst_w * dst_h * 3 / 2 bytes), then converts it to RGB of the bit depth (32,
// 24, anything else 16) at dst with the pitch.
void YuvToRgbScaled(uint8_t* dst, uint32_t dst_w, uint32_t dst_h, uint32_t pitch, uint32_t depth,
                    const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t src_w, uint32_t src_h,
                    uint32_t stride, uint8_t* staging);

enum YuvRotation : uint32_t {
    kRotateNone = 0,
    kRotateClockwise = 1,         // destination H x W
    kRotateHalf = 2,
    kRotateCounterClockwise = 3,  // destination H x W
    kMirrorLeftRight = 4,
    kMirrorTopBottom = 5,
};

// Rotates or mirrors a contiguous 4:2:0 picture into dst (contiguous); other modes
// write nothing.
void YuvRotate(uint8_t* dst, uint32_t mode, const uint8_t* src, uint32_t w, uint32_t h);
// Copies the crop_w x crop_h window at (crop_x, crop_y) into a contiguous 4:2:0 buffer.
void YuvCropCopy(uint8_t* dst, uint32_t crop_w, uint32_t crop_h, const uint8_t* y, const uint8_t* u,
                 const uint8_t* v, uint32_t crop_x, uint32_t crop_y, uint32_t stride);
