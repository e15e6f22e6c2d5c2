// Pixel kernels of the JPEG decoder: the 8x8 inverse DCT and the MCU writers, reached
// through a table built once.
//
// Inverse DCT: integer Chen-Wang separable transform (constants 2048 * sqrt(2) *
// cos(k pi / 16), rounded), columns first, rows second, level shift and clamping to
// 0..255. `in` holds dequantised coefficients in natural order; the column pass stores
// its results back into `in` as 16-bit values; `out` (which may be `in`) receives 64
// samples 0..255 as 16-bit values. `mask` is the block's sparsity mask (see
// jpeg_tables.h); the reference kernel takes its shortcuts, which give exactly the
// results of the full passes.
//
// MCU writers store the low bytes of one MCU's samples (blocks in the layout's block
// order) into the planar output area at MCU (col, row) of a picture of aligned size
// wa x ha. Because wa and ha are whole MCUs, no writer clips.
//
// One table exists per processor level (engine/base/cpu_level.h): the reference table
// with the plain kernels, and above it the tables of the SSE2, SSE4.1 and AVX2 levels,
// each starting from the one below and replacing some entries with faster kernels (so
// far only SSE2 has its own). The decoder uses the active level's table. Every
// replacement is checked bit-exact against its reference entry by the kernel tests, at
// every level the processor offers.
#pragma once

#include <cstdint>

#include "engine/base/cpu_level.h"

using JpegIdctKernel = void (*)(int16_t* in, int16_t* out, uint32_t mask);
using JpegMcuWriter = void (*)(const int16_t* mcu, uint8_t* output, uint32_t col, uint32_t row, uint32_t wa,
                               uint32_t ha);
// One 8x8 sample block into a plane at `dst` with the given stride.
using JpegPutBlockKernel = void (*)(const int16_t* block, uint8_t* dst, uint32_t stride);

struct JpegKernelTable {
    JpegIdctKernel idct;
    JpegMcuWriter put_mcu[5];   // by JpegLayout, chroma sampled 1x1
    // Chroma sampled above 1x1, by JpegDoubledIndex: luma/chroma 1x2/1x2, 2x2/1x2,
    // 2x1/2x1, 2x2/2x1, 2x2/2x2. Each component's blocks stand in rows of its own
    // factors, as the luma blocks of put_mcu do.
    JpegMcuWriter put_mcu_doubled[5];
    JpegPutBlockKernel put_block;
};

// Index into put_mcu_doubled of luma factors hl x vl with chroma hc x vc; -1 for none.
int JpegDoubledIndex(uint32_t hl, uint32_t vl, uint32_t hc, uint32_t vc);

// The table the decoder uses: the one of CpuActiveLevel() (built once).
const JpegKernelTable* JpegGetKernels();
// The table of a level, capped at the level the processor offers (built once).
const JpegKernelTable* JpegGetKernelsForLevel(CpuLevel level);
// The plain reference kernels only.
const JpegKernelTable* JpegGetReferenceKernels();

// Reference pieces the fast kernels are built from and checked against.
void JpegIdct8x8(int16_t* in, int16_t* out, uint32_t mask);
void JpegIdct8x8Full(int16_t* in, int16_t* out);
void JpegPutBlock(const int16_t* block, uint8_t* dst, uint32_t stride);
