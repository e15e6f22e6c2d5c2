// Output passes of the MPEG-4 Part 2 / H.263 decoder: the deblocking post-filter and the
// edge padding of old encoders' pictures.
//
// Edge filter, for each line across an 8x8 block edge with p2 p1 p0 | q0 q1 q2 and the QP
// of the macroblock holding q0: d = p0 - q0, A = |p0 - q0 - p1 + q1|, d' = d clipped to
// [-2 QP, 2 QP]. Busy (2A >= QP): p0 and q0 move by (3d' + 8) >> 4. Flat (8A < QP): with
// a = d' >> 3, b = (5d' + 8) >> 4, p0/q0 move by a + b, p1/q1 by b, p2/q2 by b - a.
// Otherwise p1, q1 become the averages with p0, q0 and p0, q0 move by (3d' + 4) >> 3.
// Picture-border edges are not filtered. Planes are W16 x H16 (chroma half of each) with
// the width as stride; the QP map has one byte per macroblock.
//
// Contract: the copying passes write every sample of the destination; the reference they
// read is left as it is.
#pragma once

#include <cstdint>

struct Mp4vDecoderContext;
struct Mp4vFrameRecord;

void Mp4vDeblockHorizEdge(uint8_t* below, int qp, int stride);
void Mp4vDeblockVertEdge(uint8_t* right, int qp, int stride);
// Writes the eight samples x - 4 .. x + 3 of each of 8 rows, filtered from `src`.
void Mp4vDeblockVertEdgeCopy(uint8_t* dst, const uint8_t* src, int qp, int stride);
void Mp4vCopy4x8(uint8_t* dst, const uint8_t* src, int stride);

void Mp4vPostFilterLumaCopy(uint8_t* dst, const uint8_t* src, const uint8_t* qp, int width, int height);
void Mp4vPostFilterChromaCopy(uint8_t* dst, const uint8_t* src, const uint8_t* qp, int width, int height);
void Mp4vPostFilterLumaInPlace(uint8_t* plane, const uint8_t* qp, int width, int height);
void Mp4vPostFilterChromaInPlace(uint8_t* plane, const uint8_t* qp, int width, int height);

// Filters the three planes of `in` into `out` with the given QP map.
void Mp4vPostFilterPicture(Mp4vDecoderContext* ctx, const Mp4vFrameRecord* in, Mp4vFrameRecord* out,
                           const uint8_t* qp);
// Replicates the last real column and row of a picture whose size is not a multiple of 16
// out to the macroblock boundary (luma and chroma).
void Mp4vPadToMacroblocks(Mp4vDecoderContext* ctx, Mp4vFrameRecord* pic);
