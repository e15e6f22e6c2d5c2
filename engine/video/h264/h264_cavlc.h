// CAVLC residual block parsing (ITU-T H.264 clause 9.2).
//
// A block is returned as up to 16 (level, scan index) pairs; the caller places and
// scales them. Every table miss or range violation gives -1.
#pragma once

#include <cstdint>

#include "engine/video/h264/h264_bits.h"

struct H264CoeffList {
    int32_t level[16];
    uint8_t scanIndex[16];   // position in the block's scan (already offset by the start index)
};

// One 4x4 block (luma, Intra 16x16 DC/AC or chroma AC). nC >= 0. startIndex is 0, or 1
// for AC blocks whose DC comes from elsewhere (maxNumCoeff = 16 - startIndex).
// Returns TotalCoeff (0-16) or -1.
int H264ReadCoeffBlock(H264Bits* bits, int nC, int startIndex, H264CoeffList* out);

// The same for a block whose levels go straight into its coefficients: each level is
// multiplied by scale[kH264ScaleClass[raster]] and stored at its raster position in
// `block` (positions not coded are left alone). *dcOnly tells whether only raster
// position 0 was written. Returns TotalCoeff (0-16) or -1.
int H264ReadCoeffBlockScaled(H264Bits* bits, int nC, int startIndex, int16_t* block, const int32_t* scale,
                             bool* dcOnly);

// A chroma DC block of 4:2:0 (nC = -1, four coefficients). Returns TotalCoeff (0-4) or -1.
int H264ReadChromaDcBlock(H264Bits* bits, H264CoeffList* out);
