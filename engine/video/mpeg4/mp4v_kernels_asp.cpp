// Plain kernels of the Advanced Simple tools: the quarter-sample 8-tap filter passes with
// block-edge mirroring (ISO/IEC 14496-2 clause 7.6.2.2), block averaging, and the
// bilinear interpolation of global motion compensation at fixed or stepped positions.
// These are the reference entries every faster form is checked against.
#include <cstring>

#include "engine/video/mpeg4/mp4v_kernels.h"

namespace {

inline uint8_t Clip255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One filtered line: `n` outputs from the n + 1 samples s[0], s[step], ... s[n * step],
// mirrored beyond them.
void FilterLine(uint8_t* out, int outStep, const uint8_t* s, int step, int n, int frac, int rounding) {
    if (frac == 0) {
        for (int i = 0; i < n; ++i)
            out[i * outStep] = s[i * step];
        return;
    }
    auto at = [&](int j) -> int {
        if (j < 0)
            j = -1 - j;
        else if (j > n)
            j = 2 * n + 1 - j;
        return s[j * step];
    };
    for (int i = 0; i < n; ++i) {
        const int v = 20 * (at(i) + at(i + 1)) - 6 * (at(i - 1) + at(i + 2)) + 3 * (at(i - 2) + at(i + 3)) -
                      (at(i - 3) + at(i + 4));
        int half = Clip255((v + 16 - rounding) >> 5);
        if (frac == 1)
            half = (half + at(i) + 1 - rounding) >> 1;
        else if (frac == 3)
            half = (half + at(i + 1) + 1 - rounding) >> 1;
        out[i * outStep] = static_cast<uint8_t>(half);
    }
}

void QpelH(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows, int fx, int, int rounding) {
    for (int y = 0; y < rows; ++y)
        FilterLine(dst + y * ds, 1, src + y * ss, 1, width, fx, rounding);
}

void QpelV(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows, int, int fy, int rounding) {
    for (int x = 0; x < width; ++x)
        FilterLine(dst + x, ds, src + x, ss, rows, fy, rounding);
}

void QpelHV(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows, int fx, int fy, int rounding) {
    uint8_t tmp[16 * 17];
    QpelH(tmp, src, 16, ss, width, rows + 1, fx, 0, rounding);
    QpelV(dst, tmp, ds, 16, width, rows, 0, fy, rounding);
}

void AvgBlock(uint8_t* dst, const uint8_t* src, int ds, int ss, int width, int rows) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            dst[y * ds + x] = static_cast<uint8_t>((dst[y * ds + x] + src[y * ss + x] + 1) >> 1);
}

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void Mp4vGmcBilinear8(uint8_t* dst, const uint8_t* src, int ss, int rows, int fx, int fy, int rounding) {
    const int wa = (16 - fx) * (16 - fy);
    const int wb = fx * (16 - fy);
    const int wc = (16 - fx) * fy;
    const int wd = fx * fy;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * ss;
        for (int x = 0; x < 8; ++x)
            dst[y * 16 + x] =
                static_cast<uint8_t>((wa * s[x] + wb * s[x + 1] + wc * s[x + ss] + wd * s[x + ss + 1] + 128 - rounding) >> 8);
    }
}

void Mp4vGmcAffine8(uint8_t* dst, const uint8_t* src, int rows, int width, int height, int64_t x, int64_t y,
                int64_t dxdx, int64_t dxdy, int64_t dydx, int64_t dydy, int rho, int rounding) {
    for (int r = 0; r < rows; ++r) {
        int64_t px = x + dxdy * r;
        int64_t py = y + dydy * r;
        for (int c = 0; c < 8; ++c) {
            const int64_t p = (px >> 16) * (int64_t{1} << rho);
            const int64_t q = (py >> 16) * (int64_t{1} << rho);
            const int fx = static_cast<int>(p & 15);
            const int fy = static_cast<int>(q & 15);
            const int64_t ix = p >> 4;
            const int64_t iy = q >> 4;
            const int x0 = static_cast<int>(Clamp64(ix, 0, width - 1));
            const int x1 = static_cast<int>(Clamp64(ix + 1, 0, width - 1));
            const int y0 = static_cast<int>(Clamp64(iy, 0, height - 1));
            const int y1 = static_cast<int>(Clamp64(iy + 1, 0, height - 1));
            const int a = src[y0 * width + x0];
            const int b = src[y0 * width + x1];
            const int cc = src[y1 * width + x0];
            const int d = src[y1 * width + x1];
            dst[r * 16 + c] = static_cast<uint8_t>(((16 - fx) * (16 - fy) * a + fx * (16 - fy) * b +
                                                    (16 - fx) * fy * cc + fx * fy * d + 128 - rounding) >>
                                                   8);
            px += dxdx;
            py += dydx;
        }
    }
}

void Mp4vInstallAspReferenceKernels(Mp4vKernelTable* t) {
    t->qpel[0] = QpelH;
    t->qpel[1] = QpelV;
    t->qpel[2] = QpelHV;
    t->avgBlock = AvgBlock;
    t->gmcBilinear8 = Mp4vGmcBilinear8;
    t->gmcAffine8 = Mp4vGmcAffine8;
}
