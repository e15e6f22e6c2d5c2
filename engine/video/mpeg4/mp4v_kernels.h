// Sample kernels of the MPEG-4 Part 2 / H.263 decoder, reached through one table
// (`Mp4vKernelTable`): the 8x8 inverse DCT in its put and add forms, the eight 8-wide
// half-sample motion compensation kernels and the block copies.
//
// Inverse DCT: the separable integer Chen-Wang transform (constants 2841, 2676, 2408,
// 1609, 1108, 565; columns first, then rows, 32-bit arithmetic with arithmetic shifts) of
// ISO/IEC 14496-2 Annex A accuracy (IEEE 1180). `coeffs` holds 64 signed 16-bit values in
// raster order and is overwritten. `mask` is the block's non-zero mask: 0 means only the
// DC may be non-zero (the DC-only fill); any other value runs the full transform.
// Put writes clamp(residual), add writes clamp(prediction + residual); `dst` and `pred`
// may be the same block.
//
// Half-sample kernels, 8 samples wide and `rows` high, with a the source sample, b its right
// neighbour, c the one below, d below b: copy a; H (a+b+1-r)>>1; V (a+c+1-r)>>1;
// HV (a+b+c+d+2-r)>>2 with r the rounding type; the averaging forms (used for the second
// prediction of bidirectional macroblocks) always round with r = 0 and then average into
// the destination: (dst + value + 1) >> 1.
//
// Quarter-sample passes (`qpel[0]` horizontal, `[1]` vertical, `[2]` horizontal then
// vertical), `width` 8 or 16 samples and `rows` high, fractions 0 to 3: the half position
// between s0 and s1 is clip((20(s0+s1) - 6(s-1+s2) + 3(s-2+s3) - (s-3+s4) + 16 - r) >> 5);
// fraction 1 averages it with s0, 3 with s1 ((half + s + 1 - r) >> 1), 2 is the half
// value. The filter reads only the width + 1 columns (rows + 1 rows) of the reference
// block and mirrors it beyond them (s-1 = s0, s-2 = s1, s-3 = s2 and likewise past the
// far edge). The two-dimensional form filters rows + 1 rows horizontally, then that
// result vertically. `avgBlock` averages a block into the destination: (dst + src + 1) >> 1.
//
// Global motion compensation: `gmcBilinear8` interpolates an 8-wide block at the fixed
// sixteenth-sample fractions fx, fy: (a(16-fx)(16-fy) + b fx(16-fy) + c(16-fx)fy + d fx fy
// + 128 - r) >> 8; `gmcAffine8` does the same at per-sample positions X, Y (16.16 fixed
// point of 1/s sample, stepped by dxdx/dydx per column and dxdy/dydy per row, s = 16 >>
// rho), clamping each sample coordinate into the width x height plane. Both write rows of
// 16 bytes.
//
// Tables exist per processor level (engine/base/cpu_level.h): the reference table with the
// plain kernels, and from SSE2 up the table where SSE2 kernels replace some entries. Every
// replacement is checked bit-exact against its reference entry by the kernel tests.
#pragma once

#include <cstdint>

#include "engine/base/cpu_level.h"

using Mp4vIdctPutKernel = void (*)(uint8_t* dst, int16_t* coeffs, int dstStride, uint32_t mask);
using Mp4vIdctAddKernel = void (*)(uint8_t* dst, const uint8_t* pred, int16_t* coeffs, int dstStride,
                                   int predStride, uint32_t mask);
using Mp4vMcKernel = void (*)(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int rows);
using Mp4vCopyKernel = void (*)(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride);
using Mp4vQpelKernel = void (*)(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int width, int rows,
                                int fx, int fy, int rounding);
using Mp4vAvgBlockKernel = void (*)(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride, int width,
                                    int rows);
using Mp4vGmcBilinearKernel = void (*)(uint8_t* dst, const uint8_t* src, int srcStride, int rows, int fx, int fy,
                                       int rounding);
using Mp4vGmcAffineKernel = void (*)(uint8_t* dst, const uint8_t* src, int rows, int width, int height, int64_t x,
                                     int64_t y, int64_t dxdx, int64_t dxdy, int64_t dydx, int64_t dydy, int rho,
                                     int rounding);

struct Mp4vKernelTable {
    Mp4vIdctPutKernel idctPut;
    Mp4vIdctAddKernel idctAdd;
    // [rounding type][0 copy, 1 H, 2 V, 3 HV]
    Mp4vMcKernel mc[2][4];
    // averaging forms: copy, H, V, HV
    Mp4vMcKernel mcAvg[4];
    Mp4vCopyKernel copy8x8;
    Mp4vCopyKernel copy16x16;
    Mp4vQpelKernel qpel[3];
    Mp4vAvgBlockKernel avgBlock;
    Mp4vGmcBilinearKernel gmcBilinear8;
    Mp4vGmcAffineKernel gmcAffine8;
};

// The table of the active processor level (CpuActiveLevel()).
const Mp4vKernelTable* Mp4vGetKernels();
// The table for a level: reference entries at kCpuLevelReference, SSE2 entries from
// kCpuLevelSse2 up (higher levels add nothing yet).
const Mp4vKernelTable* Mp4vGetKernelsForLevel(CpuLevel level);
const Mp4vKernelTable* Mp4vGetReferenceKernels();

// The SSE2 replacements (x86 builds only); filled into the table by Mp4vGetKernels.
void Mp4vInstallSse2Kernels(Mp4vKernelTable* table);
// The plain quarter-sample and GMC kernels (mp4v_kernels_asp.cpp) and their SSE2 forms
// (mp4v_kernels_asp_sse2.cpp).
void Mp4vInstallAspReferenceKernels(Mp4vKernelTable* table);
// The plain GMC interpolations (the reference entries of the table).
void Mp4vGmcBilinear8(uint8_t* dst, const uint8_t* src, int srcStride, int rows, int fx, int fy, int rounding);
void Mp4vGmcAffine8(uint8_t* dst, const uint8_t* src, int rows, int width, int height, int64_t x, int64_t y,
                    int64_t dxdx, int64_t dxdy, int64_t dydx, int64_t dydy, int rho, int rounding);
void Mp4vInstallAspSse2Kernels(Mp4vKernelTable* table);

// The plain inverse DCT (mp4v_idct.cpp).
void Mp4vIdctPutRef(uint8_t* dst, int16_t* coeffs, int dstStride, uint32_t mask);
void Mp4vIdctAddRef(uint8_t* dst, const uint8_t* pred, int16_t* coeffs, int dstStride, int predStride,
                    uint32_t mask);
