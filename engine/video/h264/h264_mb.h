// Per-macroblock working state shared by the macroblock, residual, motion-compensation
// and concealment stages of the H.264 decoder.
#pragma once

#include <cstdint>

#include "engine/video/h264/h264_context.h"

// Internal macroblock types (H264MbInfo::type).
inline constexpr int kH264MbPSkip = -1;
inline constexpr int kH264MbP16x16 = 0;
inline constexpr int kH264MbP16x8 = 1;
inline constexpr int kH264MbP8x16 = 2;
inline constexpr int kH264MbP8x8 = 3;
inline constexpr int kH264MbP8x8Ref0 = 4;
inline constexpr int kH264MbINxN = 5;
inline constexpr int kH264MbI16x16First = 6;   // 6 + (I-slice mb_type - 1), up to 29
inline constexpr int kH264MbIPcm = 30;

inline bool H264IsIntraType(int type) {
    return type >= kH264MbINxN;
}

// Raster index (row x 4 + column) of luma 4x4 block k in decoding order.
inline constexpr uint8_t kH264DecodeToRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// Block states of the residual: none, DC coefficient only, full transform.
inline constexpr uint8_t kH264BlockNone = 0;
inline constexpr uint8_t kH264BlockDc = 1;
inline constexpr uint8_t kH264BlockFull = 2;

// Neighbour cache of the motion vector prediction: rows y = -1..3, columns x = -1..4 in
// 4x4 blocks around the macroblock, index (y + 1) x 6 + (x + 1).
inline constexpr int kH264MvCacheStride = 6;
inline constexpr int kH264RefUnavailable = -2;

struct H264MbWork {
    int32_t mbAddr;
    int32_t mbX;
    int32_t mbY;
    H264MbInfo* info;
    // Neighbour macroblocks in the same slice (null when unavailable): A left, B top,
    // C top-right, D top-left.
    const H264MbInfo* mbA;
    const H264MbInfo* mbB;
    const H264MbInfo* mbC;
    const H264MbInfo* mbD;
    // The same, for intra sample prediction (constrained intra drops inter neighbours).
    bool intraA;
    bool intraB;
    bool intraC;
    bool intraD;
    int32_t cbp;
    int32_t chromaPredMode;
    uint8_t blockState[24];     // luma raster 0-15, Cb 16-19, Cr 20-23
    int8_t refCache[5 * kH264MvCacheStride];
    int32_t mvCache[5 * kH264MvCacheStride];
};

// Sets mbA..mbD and the intra availability of the macroblock at w->mbAddr.
void H264SetNeighbours(H264Decoder* dec, H264MbWork* w);

// Residual of the macroblock (coded_block_pattern in w->cbp): 0 or -1.
int H264ReadResidual(H264Decoder* dec, H264MbWork* w, bool intra16x16);
// No residual: counts and states cleared.
void H264ClearResidual(H264MbWork* w);
// Adds the residual blocks to the prediction in the picture; clears the used coefficients.
void H264ReconstructLuma(H264Decoder* dec, H264MbWork* w);
void H264ReconstructChroma(H264Decoder* dec, H264MbWork* w);
// Reconstructs one luma 4x4 block (raster index) of the residual.
void H264ReconstructLumaBlock(H264Decoder* dec, H264MbWork* w, int block);

// Intra prediction of the whole macroblock (Intra 16x16 mode 0-3 and chroma mode 0-3).
void H264PredictIntra16x16(H264Decoder* dec, H264MbWork* w, int mode);
void H264PredictIntraChroma(H264Decoder* dec, H264MbWork* w, int mode);
// Intra 4x4 prediction of one block (raster index) with the given mode.
void H264PredictIntra4x4(H264Decoder* dec, H264MbWork* w, int block, int mode);

// Motion compensation of a partition: position and size in 4x4 blocks, quarter-sample
// vector, frame index of the reference.
void H264McPartition(H264Decoder* dec, const H264MbWork* w, int x4, int y4, int w4, int h4, int32_t mv,
                     int frame);

// Fills the motion vector cache from the neighbours (current macroblock unavailable).
void H264LoadMvCache(H264MbWork* w);
// P_Skip motion vector (clause 8.4.1.1).
int32_t H264PredictSkipMv(const H264MbWork* w);

// Records the macroblock's deblocking parameters, QPs and slice.
void H264FinishMbInfo(H264Decoder* dec, H264MbWork* w);

inline int16_t H264MvX(int32_t mv) {
    return static_cast<int16_t>(static_cast<uint32_t>(mv) & 0xFFFF);
}
inline int16_t H264MvY(int32_t mv) {
    return static_cast<int16_t>(static_cast<uint32_t>(mv) >> 16);
}
inline int32_t H264PackMv(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}
