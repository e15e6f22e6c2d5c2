// Internal state of the H.264 decoder core, shared by its stages.
//
// Memory (all from the caller, see h264_decoder.h):
//   block 0: the H264Decoder record itself (with the decoded picture buffer);
//   block 1: scratch: emulation-prevention positions, coefficients, edge emulation;
//   block 2: parameter-set store (S + 1 SPS and P + 1 PPS slots) and the status map;
//   block 3: per-macroblock arrays of the picture (types, QPs, slices, counts, motion).
// Pictures are predicted and reconstructed straight into the current frame buffer;
// the deblocking filter runs over the whole picture when its last slice is done, so
// intra prediction always sees unfiltered samples as ITU-T H.264 clause 8.3 requires.
#pragma once

#include <cstdint>

#include "engine/video/h264/h264_bits.h"
#include "engine/video/h264/h264_decoder.h"
#include "engine/video/h264/h264_kernels.h"

inline constexpr int kH264MaxFrames = 17;      // 16 references + the current picture
inline constexpr int kH264MaxRefList = 16;
inline constexpr int kH264MaxMmco = 66;        // num_ref_frames + 2 operations, 2 words each

struct H264Sps {
    int32_t id;
    int32_t log2MaxFrameNum;
    int32_t numRefFrames;
    int32_t mbWidth;
    int32_t mbHeight;
    int32_t pocType;
    int32_t log2MaxPocLsb;
    int32_t deltaPicOrderAlwaysZero;
    int32_t profileIdc;
    int32_t levelIdc;
    AvcPictureSize size;
};

struct H264Pps {
    int32_t id;
    int32_t spsId;              // 255 marks the invalid slot
    int32_t picOrderPresent;
    int32_t numRefIdxL0Minus1;
    int32_t picInitQp;
    int32_t chromaQpOffset;
    int32_t deblockingControlPresent;
    int32_t constrainedIntra;   // bit 0 constrained_intra_pred, bit 1 redundant_pic_cnt_present
};

struct H264Frame {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t frameNum;
    int32_t nonExisting;
    int32_t longTermIdx;
    int32_t shortTerm;
};

// Decoded picture buffer: every frame is current, free or referenced.
struct H264Dpb {
    H264Frame frames[kH264MaxFrames];
    int32_t frameCount;                 // R + 1
    int32_t shortList[kH264MaxFrames];  // oldest first
    int32_t shortCount;
    int32_t longList[kH264MaxFrames];   // ascending LongTermFrameIdx
    int32_t longCount;
    int32_t freeList[kH264MaxFrames];
    int32_t freeCount;
    int32_t refList[kH264MaxRefList];   // reference list 0 (frame indices)
    int32_t refListCount;
    uint32_t mmco[kH264MaxMmco];        // (value << 4) + operation [, difference]
    int32_t mmcoWords;
    int32_t mmcoCount;                  // -1 while none parsed for this picture
    int32_t idrLongTerm;                // long_term_reference_flag of an IDR
    int32_t maxLongTermIdx;             // -1: no long-term index allowed
    int32_t lastRef;                    // last frame stored as reference (-1 none)
    int32_t current;
};

// Per-macroblock record of the current picture (block 3, one per macroblock).
struct H264MbInfo {
    int8_t type;              // internal type (see h264_macroblock.cpp), -1 P_Skip
    uint8_t qp;               // luma QP used by the deblocking filter (0 for I_PCM)
    uint8_t chromaQp;
    uint8_t deblockIdc;       // disable_deblocking_filter_idc of its slice
    int8_t filterOffsetA;
    int8_t filterOffsetB;
    uint16_t codedMask;       // luma 4x4 blocks (raster bit) with non-zero coefficients
    int32_t slice;            // slice number within the picture (-1 not decoded)
    int8_t refIdx[4];         // per 8x8, -1 intra
    int8_t refFrame[4];       // frame index per 8x8, -1 intra
    int8_t intraModes[16];    // raster order; 2 for non-I_NxN, -1 when inter (constrained)
    uint8_t totalCoeff[24];   // luma raster 0-15, Cb 16-19, Cr 20-23
    int32_t mv[16];           // raster order: x low 16 bits, y high 16 bits (quarter samples)
};

struct H264Decoder {
    // Stream state.
    H264Sps sps;                // active SPS copy
    H264Pps pps;                // active PPS copy
    int32_t activeSpsId;        // -1 none
    int32_t activePpsId;        // -1 none
    const AvcPictureSize* activeSize;

    // Parameter-set store (block 2).
    H264Sps* spsSlots;          // S + 1 entries
    H264Pps* ppsSlots;          // P + 1 entries
    uint8_t spsMap[32];
    uint16_t ppsMap[256];
    int32_t spsSlotCount;       // S
    int32_t ppsSlotCount;       // P
    int32_t spsStored;
    int32_t ppsStored;
    int32_t maxMbWidth;
    int32_t maxMbHeight;
    int32_t maxRefFrames;

    // Slice and picture state.
    int32_t expectedFrameNum;
    int32_t frameNum;
    int32_t nalType;
    int32_t nalRefIdc;
    int32_t prevNalRefIdc;
    int32_t sliceType;          // 0 P, 2 I
    int32_t firstMb;
    int32_t numRefIdxL0Minus1;
    int32_t qp;
    int32_t chromaQp;
    int32_t deblockIdc;
    int32_t filterOffsetA;
    int32_t filterOffsetB;
    int32_t currentMb;          // next macroblock address of the picture
    int32_t deblockedRows;      // macroblock rows of the picture already deblocked
    int32_t sliceNum;           // slice counter of the picture
    int32_t cleanCount;
    int32_t pendingError;
    int32_t pictureStarted;

    // Geometry (0 until the first SPS activation).
    int32_t width;
    int32_t height;
    int32_t mbWidth;
    int32_t mbHeight;
    int32_t mbCount;

    // Per-picture arrays (block 3) and the status map (kept across pictures).
    H264MbInfo* mbs;
    uint8_t* statusMap;         // 255 never decoded, 1 intra in a reference, 0 unclean

    // Scratch (block 1).
    uint32_t* epbPositions;
    int32_t epbCapacity;
    int16_t* coeffs;            // 24 blocks x 16 coefficients (raster inside each block)
    uint8_t* edgeScratch;       // 24-byte rows for edge emulation

    // Current picture.
    uint8_t* planeY;
    uint8_t* planeU;
    uint8_t* planeV;
    H264Dpb dpb;

    // Bit reader of the current NAL unit.
    H264Bits bits;
    int32_t nalLengthSize;      // 0 start codes, 1-4 length-prefixed

    // QP-derived scaling values of the residual, recomputed by H264SetQp.
    int32_t lumaScale[3];
    int32_t chromaScale[3];
    int32_t lumaDcScale;
    int32_t chromaDcScale;

    const H264KernelTable* kernels;
    void* rawBlocks[4];
};

// Stages (each in its own file).
void H264SetQp(H264Decoder* dec, int32_t qp);
int H264ParseSliceHeader(H264Decoder* dec);
void H264DpbReset(H264Decoder* dec);
void H264DpbStore(H264Decoder* dec);
int H264DecodeSliceData(H264Decoder* dec);
void H264ConcealMbs(H264Decoder* dec, int32_t endMb);
// Deblocks the macroblock rows from deblockedRows up to (not including) endRow.
void H264DeblockRows(H264Decoder* dec, int32_t endRow);
// Deblocking runs one macroblock row behind decoding, while the rows are still in the
// cache: row r is filtered once row r + 1 is complete, because until then row r + 1's
// intra prediction needs row r's unfiltered samples (macroblocks complete strictly in
// address order). Called after every completed macroblock with the number of
// macroblocks of the picture complete so far.
inline void H264DeblockCompletedRows(H264Decoder* dec, int32_t completedMbs) {
    if (completedMbs >= (dec->deblockedRows + 2) * dec->mbWidth) {
        H264DeblockRows(dec, dec->deblockedRows + 1);
    }
}
// Deblocks the rest of the picture.
inline void H264DeblockPicture(H264Decoder* dec) {
    H264DeblockRows(dec, dec->mbHeight);
}
int AvcActivateSps(H264Decoder* dec);
int AvcStorePps(H264Decoder* dec);
int AvcParseSps(H264Bits* bits, H264Sps* sps);
void AvcResetRefs(H264Decoder* dec, int32_t firstMb);
