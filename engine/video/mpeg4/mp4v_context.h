// Internal records of the MPEG-4 Part 2 / H.263 decoder: the header record filled by
// the VOL, VOP and H.263 picture headers, the picture records of the pool, the
// per-macroblock record that parsing fills and reconstruction reads, and the decoder
// context that lives in memory block 0.
//
// Contract: internal to engine/video/mpeg4. Every pointer into the caller's blocks is set
// by Mp4vDecInit and Mp4vSetupFrame; nothing here owns memory.
#pragma once

#include <cstdint>

#include "engine/video/mpeg4/mp4v_bits.h"
#include "engine/video/mpeg4/mp4v_decoder.h"
#include "engine/video/mpeg4/mp4v_gmc.h"
#include "engine/video/mpeg4/mp4v_kernels.h"
#include "engine/video/video_dec_types.h"

// Largest picture the decoder is configured for: the engine's largest side (which also
// keeps every size product in 32 bits).
inline constexpr uint32_t kMp4vMaxDimension = kVideoMaxDimension;

struct Mp4vHeaderRecord {
    int packed;             // DivX "p": not-coded VOPs give no picture
    int oldEncoder;         // old XviD/DivX builds
    int workarounds;        // 32: DivX 4.00-5.02; 64: DivX 5.00 builds 370-413
    int verid;
    int timeIncRes;         // vop_time_increment_resolution
    int timeIncBits;
    int width;
    int height;
    int interlaced;
    int spriteEnable;
    int spritePoints;
    int spriteAccuracy;
    int spriteBrightness;
    int quantType;
    uint8_t intraMatrix[64];    // raster order
    uint8_t interMatrix[64];
    int quarterSample;
    uint32_t complexity;
    int dataPartitioned;
    int reversibleVlc;
    int vopType;            // 0 I, 1 P, 2 B, 3 S
    int moduloTimeBase;
    int timeIncrement;      // H.263: TR
    int notCoded;
    int rounding;
    int quant;              // running quantiser
    int intraDcLimit;
    int topFieldFirst;
    int alternateScan;
    int fcodeForward;
    int fcodeBackward;
    int resyncLength;
    int h263CustomPcf;      // H.263: a custom picture clock is in force (ETR follows TR)
};

struct Mp4vFrameRecord {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int codingType;         // -1: never decoded
    int intact;             // macroblocks counted intact while decoding it
    int seconds;            // sum of modulo_time_base since the first picture
    int increment;          // vop_time_increment (H.263: TR)
};

// Macroblock types.
enum : int8_t {
    kMp4vMbSkipped = -1,
    kMp4vMbInter = 0,
    kMp4vMbInterQ = 1,
    kMp4vMbInter4v = 2,
    kMp4vMbIntra = 3,
    kMp4vMbIntraQ = 4,
};

// One parsed macroblock: what reconstruction needs. Coefficients of coded blocks are in
// the context's coefficient buffer.
struct Mp4vMbRecord {
    int8_t type;
    uint8_t cbp;            // bit 5 block 0 ... bit 2 block 3, bit 1 U, bit 0 V
    uint8_t acPred;
    uint8_t useDcVlc;
    uint8_t qp;
    uint8_t mcsel;
    uint8_t notCoded;
    int16_t mv[4][2];       // half-sample units (quarter with quarter_sample)
    uint32_t mask[6];       // non-zero masks of the six blocks (0: DC only)
    int16_t dc[6];          // data partitioning: parked DC differentials
    int16_t mvd[4][2];      // data partitioning: parked motion vector differences
    // interlaced VOPs
    uint8_t dctType;        // 1: field DCT (blocks 0, 1 even rows; 2, 3 odd rows)
    uint8_t fieldPred;      // 1: two field vectors (top in mv[0], bottom in fieldMv)
    uint8_t fieldRef;       // reference field of the top (bit 1) and bottom (bit 0) prediction
    int16_t fieldMv[2];     // bottom-field vector, vertical component doubled (frame units)
};

struct Mp4vDecoderContext {
    Mp4vBits bits;

    // macroblock position
    int mbx;
    int mby;
    int mbNum;
    int packetStart;        // first macroblock of the current video packet or GOB
    int mbw;
    int mbh;
    int mbCount;
    int stride;             // W16
    int height16;           // H16
    int gobRows;            // H.263: macroblock rows per GOB

    // work buffers (block 1)
    int16_t* coeffs;        // six blocks of 64 plus the scratch block
    uint8_t* pred;          // six 8x8 blocks, stride 8
    uint8_t* edge;          // edge-emulation scratch, 2 x 18 rows of 24
    int16_t* dcStore;       // per macroblock: six dequantised DCs
    int16_t* acStore;       // per macroblock and block: first row [0..7], first column [8..15]

    // per-macroblock arrays (block 2)
    uint8_t* status;        // 255 never decoded, 0 intact, 1 damaged
    int8_t* types;
    uint8_t* qpPast;
    uint8_t* qpCur;
    int16_t* mvs;           // per macroblock four vectors of two components
    int16_t* fieldMvs;      // per macroblock the bottom-field vector of field-predicted ones
    int8_t* fieldRefs;      // per macroblock the field references, -1 when not field predicted
    Mp4vMbRecord* records;  // data partitioning: one per macroblock of the packet

    const Mp4vKernelTable* k;
    // Texture decoders of the current VOP (Mp4vSetupVop): the reversible-VLC pair for I-
    // and P-VOPs with reversible_vlc, else the VLC pair.
    int (*intraTexture)(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int fromPartition);
    int (*interTexture)(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb);
    Mp4vHeaderRecord* hdr;
    Mp4vFrameRecord* frames;
    int frameCount;
    Mp4vFrameRecord* past;
    Mp4vFrameRecord* latest;
    Mp4vFrameRecord* target;
    Mp4vFrameRecord* output;
    Mp4vFrameRecord* display;   // post-filter on: the filtered picture shown (outside the pool)
    int postFilter;

    uint32_t maxWidth;
    uint32_t maxHeight;
    int state;              // 0 nothing parsed, 1 between pictures, 2 macroblocks, 3 resync
    int poolCursor;
    int shortHeader;
    int lowDelay;
    int frameComplete;
    int damaged;
    int prevVopType;
    int generalPath;
    int forceGeneral;
    int setupWidth;         // size the arrays are carved for (0: none yet)
    int setupHeight;

    // B-VOP time distances (ticks of vop_time_increment_resolution): past reference to
    // latest reference (trd) and to the B-VOP (trb); the field distances of interlaced
    // streams in field periods; the frame period, fixed by the first B-VOP.
    int trd;
    int trb;
    int fieldTrd;
    int fieldTrb;
    int framePeriod;
    // B-VOP vector predictors: [forward, backward][frame or top field, bottom field][x, y],
    // field vertical components in frame units.
    int16_t bPred[2][2][2];

    int prevSeconds;        // timing of the previously returned picture
    int prevIncrement;
    int prevTr;

    Mp4vMbRecord mb;        // the macroblock being decoded (non-partitioned loops)
    Mp4vGmcState gmc;       // warp of the current S-VOP
    Mp4vMemBlock blocks[4];
    void (*message)(const char* text);
};

inline void Mp4vMessage(Mp4vDecoderContext* ctx, const char* text) {
    if (ctx->message)
        ctx->message(text);
}

inline int Mp4vClip(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// mp4v_headers.cpp
int Mp4vFindVolStart(const uint8_t* data, uint32_t length);
void Mp4vParseConfig(Mp4vDecoderContext* ctx);
// 1 when a VOP header was parsed (the reader stands after it), 0 when the data ran out.
int Mp4vParseHeaders(Mp4vDecoderContext* ctx);
int Mp4vParseVol(Mp4vDecoderContext* ctx);
void Mp4vParseUserData(Mp4vDecoderContext* ctx);
int Mp4vParseVop(Mp4vDecoderContext* ctx);
// 0 packet header read, 1 a start code follows (rest concealed), -1 none usable.
int Mp4vParseVideoPacket(Mp4vDecoderContext* ctx);
int Mp4vStrStartsWith(const char* text, const char* prefix);
int Mp4vParseDecimal(const char* text, int* value);

// mp4v_h263.cpp
int H263ParsePicture(Mp4vDecoderContext* ctx);
int H263ParseGob(Mp4vDecoderContext* ctx);
void H263DecodeIPictureMbs(Mp4vDecoderContext* ctx);
void H263DecodePPictureMbs(Mp4vDecoderContext* ctx);
// Macroblock rows per GOB for a picture height.
int Mp4vH263GobRows(int height);

// mp4v_frame.cpp
int Mp4vSetupFrame(Mp4vDecoderContext* ctx);
void Mp4vSetupVop(Mp4vDecoderContext* ctx);
void Mp4vStartPacket(Mp4vDecoderContext* ctx);
int Mp4vDecodeFrame(Mp4vDecoderContext* ctx);
int H263DecodeFrame(Mp4vDecoderContext* ctx);

// mp4v_macroblock.cpp
void Mp4vNextMb(Mp4vDecoderContext* ctx);
// Neighbour-unavailable bits of the current macroblock: 1 left, 2 top-left, 4 top,
// 8 top-right (outside the picture or before the packet's first macroblock).
int Mp4vUnavailable(const Mp4vDecoderContext* ctx);
void Mp4vPredictMv(const Mp4vDecoderContext* ctx, int block, int16_t* vectors, int pred[2]);
void Mp4vAddMvdWrap(int16_t out[2], const int pred[2], const int mvd[2], int range);
// A GMC macroblock's four vectors (in the record and at `vectors`, the macroblock's slots
// of the vector array) are its average warp vector.
void Mp4vSetGmcVectors(const Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int16_t* vectors);
void Mp4vDecodeIVopSimple(Mp4vDecoderContext* ctx);
void Mp4vDecodePVopSimple(Mp4vDecoderContext* ctx);
void Mp4vDecodeVopGeneral(Mp4vDecoderContext* ctx);

// mp4v_partition.cpp
void Mp4vDecodeIVopDp(Mp4vDecoderContext* ctx);
void Mp4vDecodePVopDp(Mp4vDecoderContext* ctx);
void Mp4vConcealMbs(Mp4vDecoderContext* ctx, int end);

// mp4v_texture.cpp: decode the blocks of the macroblock in ctx->mb (or `mb`) into the
// coefficient buffer; 0 or -1.
int Mp4vDecodeIntraBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int fromPartition);
int Mp4vDecodeInterBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb);
int Mp4vDecodeIntraBlocksRvlc(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int fromPartition);
int Mp4vDecodeInterBlocksRvlc(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb);
int H263DecodeIntraBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb);
int H263DecodeInterBlocks(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb);

// mp4v_reconstruct.cpp
// General path: prediction into the prediction buffer, then residual.
void Mp4vReconstructMb(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb);
// Simple path: uncoded blocks predicted straight into the picture.
void Mp4vReconstructMbSimple(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb);
void Mp4vPutIntraMb(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb);
void Mp4vCopyMbFromPast(Mp4vDecoderContext* ctx);

// mp4v_qpel.cpp
// One quarter-sample block (width 8 or 16) from `src` at its integer position with the
// fractions fx, fy (0..3); `average` averages the result into dst.
void Mp4vMcQpelBlock(const Mp4vKernelTable* k, uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                     int width, int rows, int fx, int fy, int average, int rounding);
// Quarter-sample luma prediction of a size x size block (8 or 16) whose top-left sample is
// (bx, by), from a W16 x H16 reference plane, vector in quarter samples; areas leaving the
// plane go through the edge-emulation scratch. Used for forward and backward predictions.
void Mp4vMcLumaQpel(Mp4vDecoderContext* ctx, const uint8_t* plane, uint8_t* dst, int dstStride, int bx, int by,
                    int mvx, int mvy, int size, int rounding, int average);
// Half-sample chroma vector of a quarter-sample macroblock (one vector or four);
// workaround bit 32 selects the DivX 4/5 rounding of one-vector macroblocks.
void Mp4vQpelChromaVector(const int16_t mv[4][2], int fourVectors, int workarounds, int out[2]);

// mp4v_interlace.cpp: general-path prediction into the prediction buffer (luma 16x16 at
// 0 with stride 16, U at 256 and V at 320 with stride 8) and the writing of a macroblock
// with frame or field DCT.
void Mp4vPredictFrameMb(Mp4vDecoderContext* ctx, const Mp4vFrameRecord* ref, const int16_t mv[4][2], int fourVectors,
                        int average);
// One field of the prediction: destination field dstField (0 top, 1 bottom) from the
// reference field srcField with a field vector whose vertical component is doubled.
void Mp4vPredictFieldMb(Mp4vDecoderContext* ctx, const Mp4vFrameRecord* ref, const int16_t mv[2], int srcField,
                        int dstField, int average);
// Adds the coded blocks' residual to the prediction buffer and writes the macroblock.
void Mp4vWritePredictedMb(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb);
void Mp4vPutIntraMbField(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb);
// P-VOP reconstruction of interlaced VOPs (frame or field prediction, frame or field DCT).
void Mp4vReconstructMbInterlaced(Mp4vDecoderContext* ctx, const Mp4vMbRecord* mb);
// Reads dct_type and the field prediction fields of a P-VOP macroblock; 0 or -1.
int Mp4vReadFieldMvs(Mp4vDecoderContext* ctx, Mp4vMbRecord* mb, int16_t* vectors);

// mp4v_direct.cpp: direct-mode vectors from the co-located vector `co` (half-sample
// units), the delta vector and the time distances; every division truncates toward zero
// and a zero distance gives zero vectors instead of a division by zero.
void Mp4vDirectVector(const int16_t co[2], const int delta[2], int trb, int trd, int16_t fwd[2], int16_t bwd[2]);
// Field direct mode: the distances of field f (0 top, 1 bottom) for a co-located field
// reference bit and top_field_first.
void Mp4vDirectFieldTimes(int fieldTrb, int fieldTrd, int field, int refBit, int topFieldFirst, int* trb, int* trd);
void Mp4vDirectFieldVector(const int16_t co[2], const int delta[2], int trbF, int trdF, int fieldTrb, int fieldTrd,
                           int16_t fwd[2], int16_t bwd[2]);
// Time distances of a B-VOP (ctx->trd, trb and the field distances).
void Mp4vSetupBTimes(Mp4vDecoderContext* ctx);

// mp4v_bvop.cpp
void Mp4vDecodeBVop(Mp4vDecoderContext* ctx);
