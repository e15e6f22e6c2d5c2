// The kernel tables by level, and the reference entries.
#include "engine/pixel/yuv_kernels.h"

namespace {

inline uint8_t ClampShift16(int x) {
    x >>= 16;
    return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

const YuvKernelTable kReference = {YuvNearestRowRgb32Reference};
#if defined(__x86_64__) || defined(__i386__)
const YuvKernelTable kSse2 = {YuvNearestRowRgb32Sse2};
const YuvKernelTable kAvx2 = {YuvNearestRowRgb32Avx2};
#endif

}  // namespace

void YuvNearestRowRgb32Reference(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 const uint32_t* cols, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t c = cols[i];
        const int luma = (y[c] - 16) * 76309 + 32768;
        const int du = u[c / 2] - 128, dv = v[c / 2] - 128;
        dst[4 * i] = ClampShift16(luma + 132201 * du);
        dst[4 * i + 1] = ClampShift16(luma - 25675 * du - 53279 * dv);
        dst[4 * i + 2] = ClampShift16(luma + 104597 * dv);
        dst[4 * i + 3] = 0;
    }
}

const YuvKernelTable* YuvKernelsForLevel(CpuLevel level) {
    level = CpuUsableLevel(level);
#if defined(__x86_64__) || defined(__i386__)
    // No entry needs SSE4.1: that level uses the SSE2 entries.
    if (level >= kCpuLevelAvx2)
        return &kAvx2;
    if (level >= kCpuLevelSse2)
        return &kSse2;
#endif
    return &kReference;
}

const YuvKernelTable* YuvKernels() {
    static const YuvKernelTable* const table = YuvKernelsForLevel(CpuActiveLevel());
    return table;
}
