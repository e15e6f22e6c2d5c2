// Inverse transforms and residual reconstruction (ITU-T H.264 clauses 8.5.6 to 8.5.12).
#include "engine/video/h264/h264_transform.h"

namespace {

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void H264IdctAdd4x4(uint8_t* dst, int stride, const int16_t* c) {
    int t[16];
    for (int i = 0; i < 4; ++i) {   // rows
        const int16_t* r = c + 4 * i;
        int e = r[0] + r[2];
        int f = r[0] - r[2];
        int g = (r[1] >> 1) - r[3];
        int h = r[1] + (r[3] >> 1);
        t[4 * i + 0] = e + h;
        t[4 * i + 1] = f + g;
        t[4 * i + 2] = f - g;
        t[4 * i + 3] = e - h;
    }
    for (int j = 0; j < 4; ++j) {   // columns
        int e = t[j] + t[8 + j];
        int f = t[j] - t[8 + j];
        int g = (t[4 + j] >> 1) - t[12 + j];
        int h = t[4 + j] + (t[12 + j] >> 1);
        dst[0 * stride + j] = Clip255(dst[0 * stride + j] + ((e + h + 32) >> 6));
        dst[1 * stride + j] = Clip255(dst[1 * stride + j] + ((f + g + 32) >> 6));
        dst[2 * stride + j] = Clip255(dst[2 * stride + j] + ((f - g + 32) >> 6));
        dst[3 * stride + j] = Clip255(dst[3 * stride + j] + ((e - h + 32) >> 6));
    }
}

void H264IdctDcAdd4x4(uint8_t* dst, int stride, int dc) {
    int add = (dc + 32) >> 6;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            dst[y * stride + x] = Clip255(dst[y * stride + x] + add);
        }
    }
}

void H264LumaDcTransform(const int32_t* c, int32_t scale, int32_t* dcOut) {
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {   // rows: c x H
        const int32_t* r = c + 4 * i;
        int32_t a = r[0] + r[1];
        int32_t b = r[0] - r[1];
        int32_t d = r[2] + r[3];
        int32_t e = r[2] - r[3];
        t[4 * i + 0] = a + d;
        t[4 * i + 1] = a - d;
        t[4 * i + 2] = b - e;
        t[4 * i + 3] = b + e;
    }
    for (int j = 0; j < 4; ++j) {   // columns: H x (c x H)
        int32_t a = t[j] + t[4 + j];
        int32_t b = t[j] - t[4 + j];
        int32_t d = t[8 + j] + t[12 + j];
        int32_t e = t[8 + j] - t[12 + j];
        dcOut[0 + j] = ((a + d) * scale + 2) >> 2;
        dcOut[4 + j] = ((a - d) * scale + 2) >> 2;
        dcOut[8 + j] = ((b - e) * scale + 2) >> 2;
        dcOut[12 + j] = ((b + e) * scale + 2) >> 2;
    }
}

void H264ChromaDcTransform(const int32_t* c, int32_t scale, int32_t* dcOut) {
    int32_t f0 = c[0] + c[1] + c[2] + c[3];
    int32_t f1 = c[0] - c[1] + c[2] - c[3];
    int32_t f2 = c[0] + c[1] - c[2] - c[3];
    int32_t f3 = c[0] - c[1] - c[2] + c[3];
    dcOut[0] = (f0 * scale) >> 1;
    dcOut[1] = (f1 * scale) >> 1;
    dcOut[2] = (f2 * scale) >> 1;
    dcOut[3] = (f3 * scale) >> 1;
}
