// The pixel floor's hot loops behind one table, chosen by processor level.
//
// Contract: every entry of a faster table produces exactly the bytes of the reference
// entry for every input (the kernel checks compare them at each level the processor
// offers, with guard bytes around the output). Entries allocate nothing and keep no
// state. YuvKernels() is the table of CpuActiveLevel() (engine/base/cpu_level.h), built
// once; YuvKernelsForLevel() gives any level's table, capped at what the processor
// offers, for the checks.
#pragma once

#include <cstdint>

#include "engine/base/cpu_level.h"

struct YuvKernelTable {
    // One row of nearest-sampled 4:2:0 to 32-bit RGB (bytes B G R 0): destination pixel
    // i takes luma y[cols[i]] and chroma u[cols[i] / 2], v[cols[i] / 2], converted as
    // YuvToRgb32Rows does (limited-range BT.601, 16.16 fixed point, rounded, clamped).
    void (*nearest_row_rgb32)(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                              const uint32_t* cols, uint32_t count);
};

const YuvKernelTable* YuvKernels();
const YuvKernelTable* YuvKernelsForLevel(CpuLevel level);

// The entries, for the tables and the checks.
void YuvNearestRowRgb32Reference(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 const uint32_t* cols, uint32_t count);
void YuvNearestRowRgb32Sse2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint32_t* cols,
                            uint32_t count);
void YuvNearestRowRgb32Avx2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint32_t* cols,
                            uint32_t count);
