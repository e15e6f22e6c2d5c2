// Plain half-sample motion compensation kernels and block copies of ISO/IEC 14496-2 clause
// 7.6.2 (half-sample interpolation with rounding_type) and the table that holds them.
#include "engine/video/mpeg4/mp4v_kernels.h"

#include <cstring>
#include <mutex>

namespace {

template <int R>
void McCopy(uint8_t* dst, const uint8_t* src, int ds, int ss, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + y * ds, src + y * ss, 8);
}

template <int R>
void McH(uint8_t* dst, const uint8_t* src, int ds, int ss, int rows) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * ds + x] = static_cast<uint8_t>((src[y * ss + x] + src[y * ss + x + 1] + 1 - R) >> 1);
}

template <int R>
void McV(uint8_t* dst, const uint8_t* src, int ds, int ss, int rows) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * ds + x] = static_cast<uint8_t>((src[y * ss + x] + src[(y + 1) * ss + x] + 1 - R) >> 1);
}

template <int R>
void McHV(uint8_t* dst, const uint8_t* src, int ds, int ss, int rows) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* s = src + y * ss + x;
            dst[y * ds + x] = static_cast<uint8_t>((s[0] + s[1] + s[ss] + s[ss + 1] + 2 - R) >> 2);
        }
}

template <void (*K)(uint8_t*, const uint8_t*, int, int, int)>
void Avg(uint8_t* dst, const uint8_t* src, int ds, int ss, int rows) {
    uint8_t tmp[8 * 17];
    K(tmp, src, 8, ss, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * ds + x] = static_cast<uint8_t>((dst[y * ds + x] + tmp[y * 8 + x] + 1) >> 1);
}

void Copy8x8(uint8_t* dst, const uint8_t* src, int ds, int ss) {
    for (int y = 0; y < 8; ++y)
        std::memcpy(dst + y * ds, src + y * ss, 8);
}

void Copy16x16(uint8_t* dst, const uint8_t* src, int ds, int ss) {
    for (int y = 0; y < 16; ++y)
        std::memcpy(dst + y * ds, src + y * ss, 16);
}

void FillReference(Mp4vKernelTable* t) {
    t->idctPut = Mp4vIdctPutRef;
    t->idctAdd = Mp4vIdctAddRef;
    t->mc[0][0] = McCopy<0>;
    t->mc[0][1] = McH<0>;
    t->mc[0][2] = McV<0>;
    t->mc[0][3] = McHV<0>;
    t->mc[1][0] = McCopy<1>;
    t->mc[1][1] = McH<1>;
    t->mc[1][2] = McV<1>;
    t->mc[1][3] = McHV<1>;
    t->mcAvg[0] = Avg<McCopy<0>>;
    t->mcAvg[1] = Avg<McH<0>>;
    t->mcAvg[2] = Avg<McV<0>>;
    t->mcAvg[3] = Avg<McHV<0>>;
    t->copy8x8 = Copy8x8;
    t->copy16x16 = Copy16x16;
    Mp4vInstallAspReferenceKernels(t);
}

Mp4vKernelTable g_reference;
Mp4vKernelTable g_sse2;
std::once_flag g_once;

void Build() {
    FillReference(&g_reference);
    g_sse2 = g_reference;
    Mp4vInstallSse2Kernels(&g_sse2);
    Mp4vInstallAspSse2Kernels(&g_sse2);
}

}  // namespace

const Mp4vKernelTable* Mp4vGetKernelsForLevel(CpuLevel level) {
    std::call_once(g_once, Build);
    return CpuUsableLevel(level) >= kCpuLevelSse2 ? &g_sse2 : &g_reference;
}

const Mp4vKernelTable* Mp4vGetKernels() {
    return Mp4vGetKernelsForLevel(CpuActiveLevel());
}

const Mp4vKernelTable* Mp4vGetReferenceKernels() {
    return Mp4vGetKernelsForLevel(kCpuLevelReference);
}
