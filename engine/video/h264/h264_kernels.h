// Sample kernels of the H.264 decoder: intra prediction, motion compensation, residual
// reconstruction and deblocking (ITU-T H.264 clauses 8.3, 8.4.2.2, 8.5.12 and 8.7),
// reached through a table built once. Kernels write straight into a picture plane with
// the given stride.
//
// Intra kernels take the neighbouring samples in small arrays: `top` points at the
// first sample above the block, top[-1] is the top-left sample, and for 4x4 blocks
// top[4..7] are the top-right samples (already replaced by copies of top[3] where the
// standard calls them unavailable); `left` holds the column to the left, top to bottom.
// `avail` bit 0 says the left samples exist, bit 1 the top samples (DC modes only).
//
// Luma motion compensation: `src` points at the integer sample position in the
// reference; the 6-tap filter reads 2 samples before and 3 after the block in the
// filtered direction. `frac` is fx + 4 fy (quarter samples). Chroma: eighth-sample
// bilinear interpolation, reading one sample beyond the block when a fraction is set.
//
// Deblocking kernels filter one edge (ITU-T H.264 clause 8.7.2): `pix` points at the
// first q0 sample, `bs` holds the boundary strength of each 4-sample luma segment
// (chroma line i uses bs[i / 2]), `tc0` the tC0 row of indexA (indexed by bS 0-3).
// Vertical-edge kernels step across the edge by 1 and along it by `stride`,
// horizontal-edge kernels the other way round. alpha and beta are non-zero. Chroma
// kernels filter the same edge of both components (`u`, `v`).
//
// One table exists per processor level (engine/base/cpu_level.h): the reference table
// with the plain kernels, and above it the SSE2, SSE4.1 and AVX2 tables, each starting
// from the one below and replacing some entries with faster kernels. The decoder uses
// the active level's table. Every replacement is checked bit-exact against its
// reference entry by the kernel tests, at every level the processor offers.
#pragma once

#include <cstdint>

#include "engine/base/cpu_level.h"

using H264IntraKernel = void (*)(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                                 int avail);
using H264LumaMcKernel = void (*)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                  int width, int height, int frac);
using H264ChromaMcKernel = void (*)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                    int width, int height, int fx, int fy);
// Residual of one 4x4 block added to the prediction: full inverse transform of scaled
// coefficients (raster order), or the DC-only shortcut.
using H264IdctAddKernel = void (*)(uint8_t* dst, int stride, const int16_t* coeffs);
using H264IdctDcAddKernel = void (*)(uint8_t* dst, int stride, int dc);
using H264DeblockKernel = void (*)(uint8_t* pix, int stride, const uint8_t* bs, int alpha, int beta,
                                   const uint8_t* tc0);
// Both chroma components at once (same strengths and thresholds, same stride).
using H264DeblockChromaKernel = void (*)(uint8_t* u, uint8_t* v, int stride, const uint8_t* bs, int alpha,
                                         int beta, const uint8_t* tc0);

inline constexpr int kH264AvailLeft = 1;
inline constexpr int kH264AvailTop = 2;

struct H264KernelTable {
    H264ChromaMcKernel chromaMc[4];     // copy, horizontal, vertical, both fractions
    H264LumaMcKernel lumaMc[9];         // by kind, see kH264LumaMcKind
    H264IntraKernel intra4x4[9];        // Intra_4x4 prediction modes 0-8
    H264IntraKernel intraChroma[4];     // intra_chroma_pred_mode order: DC, H, V, plane (8x8)
    H264IntraKernel intra16x16[4];      // V, H, DC, plane
    H264IdctAddKernel idctAdd;
    H264IdctDcAddKernel idctDcAdd;
    H264DeblockKernel deblockLuma[2];   // vertical edge, horizontal edge (16 lines)
    H264DeblockChromaKernel deblockChroma[2];   // vertical edge, horizontal edge (8 lines each)
};

// Luma kernel kind for fraction index fx + 4 fy: 0 copy, 1 horizontal half, 2 horizontal
// quarter, 3 vertical half, 4 vertical quarter, 5 diagonal quarter, 6 centre, 7 centre
// with vertical half, 8 centre with horizontal half.
inline constexpr uint8_t kH264LumaMcKind[16] = {0, 2, 1, 2, 4, 5, 8, 5, 3, 7, 6, 7, 4, 5, 8, 5};

// The table the decoder uses: the one of CpuActiveLevel() (built once).
const H264KernelTable* H264GetKernels();
// The table of a level, capped at the level the processor offers (built once).
const H264KernelTable* H264GetKernelsForLevel(CpuLevel level);
// The table with the plain reference kernels only (built once).
const H264KernelTable* H264GetReferenceKernels();
