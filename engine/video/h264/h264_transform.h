// Inverse transforms of ITU-T H.264 clause 8.5: the 4x4 integer transform with its
// reconstruction, and the Intra 16x16 luma DC and 4:2:0 chroma DC transforms with
// their scaling. Coefficients are already scaled (see h264_residual.cpp).
#pragma once

#include <cstdint>

// dst += transform(coeffs), clipped to 0-255; coeffs in raster order.
void H264IdctAdd4x4(uint8_t* dst, int stride, const int16_t* coeffs);
// dst += (dc + 32) >> 6, clipped: the transform of a block whose only coefficient is DC.
void H264IdctDcAdd4x4(uint8_t* dst, int stride, int dc);
// Intra 16x16 DC: levels in raster order of the 4x4 DC matrix -> scaled DC of each luma
// block (raster block order): (f x scale + 2) >> 2.
void H264LumaDcTransform(const int32_t* levels, int32_t scale, int32_t* dcOut);
// Chroma DC of one component: levels c0-c3 -> scaled DC of its four blocks: (f x scale) >> 1.
void H264ChromaDcTransform(const int32_t* levels, int32_t scale, int32_t* dcOut);
