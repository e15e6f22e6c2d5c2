// Code readers of the MPEG-4 Part 2 / H.263 decoder: macroblock type and coded patterns,
// motion vector differences, intra DC, the resync test and TCOEF events with their
// escapes (ISO/IEC 14496-2 clause 6.2 and Annex B; ITU-T H.263 clause 5.4).
//
// Contract: a reader that meets an invalid code consumes nothing and returns the invalid
// value named below. The lookups are built once per process (std::call_once).
#pragma once

#include <cstdint>

#include "engine/video/mpeg4/mp4v_bits.h"

// Flat lookup entry: value and code length (0 = invalid code).
struct Mp4vVlcEntry {
    int16_t value;
    uint8_t length;
};

struct Mp4vVlcTables {
    Mp4vVlcEntry mcbpcIntra[512];    // 9 bits
    Mp4vVlcEntry mcbpcInter[512];    // 9 bits
    Mp4vVlcEntry cbpy[64];           // 6 bits
    Mp4vVlcEntry mvd[4096];          // 12 bits, magnitude
    Mp4vVlcEntry dcLuma[512];        // 9 bits, size
    Mp4vVlcEntry dcChroma[512];      // 9 bits, size
    // 12 bits; value: packed event (run bits 0-5, last bit 6, level from bit 7), 64 escape
    Mp4vVlcEntry tcoef[2][4096];     // [0] inter (H.263), [1] intra
    uint8_t lmax[2][2][64];          // [intra][last][run] -> largest level
    uint8_t rmax[2][2][128];         // [intra][last][level] -> largest run (0 unused levels)
};

const Mp4vVlcTables* Mp4vGetVlcTables();

inline constexpr int kMp4vInvalid = -1;
inline constexpr int kMp4vStuffing = 20;
inline constexpr int kMp4vTcoefEscape = 64;
inline constexpr int kMp4vDcInvalid = 32768;

int Mp4vReadMcbpcIntra(Mp4vBits* b);
int Mp4vReadMcbpcInter(Mp4vBits* b);
int Mp4vReadCbpy(Mp4vBits* b);
// One motion vector difference component (motion_code and, for fcode above 1, the
// residual): 0 with the difference in *out, or -1 for an invalid code. The difference is
// not wrapped into the vector range.
int Mp4vReadMvdComponent(Mp4vBits* b, int fcode, int* out);
// Horizontal then vertical difference.
int Mp4vReadMvd(Mp4vBits* b, int fcode, int out[2]);
// The signed DC differential, or kMp4vDcInvalid.
int Mp4vReadIntraDc(Mp4vBits* b, int chroma);
// 1 when stuffing up to the byte boundary (0 then ones) is followed by 16 zero bits.
int Mp4vCheckResync(Mp4vBits* b);

// One TCOEF event with the MPEG-4 escapes. Returns 0 and fills last/run/level (signed),
// or -1 for an invalid code.
struct Mp4vEvent {
    int last;
    int run;
    int level;
};
int Mp4vReadTcoef(Mp4vBits* b, int intra, Mp4vEvent* ev);
// One TCOEF event of H.263 short-header pictures (inter table, H.263 escape).
int H263ReadTcoef(Mp4vBits* b, Mp4vEvent* ev);

// Reversible VLC (data-partitioned VOPs with reversible_vlc), read forwards only.
// Mp4vReadRvlcCodeword consumes one codeword (a codeword that starts with 1 ends one bit
// after the next 1, one that starts with 0 one bit after the second further 0) and returns
// its value; -1, with nothing consumed, when no codeword ends within 15 bits.
int Mp4vReadRvlcCodeword(Mp4vBits* b);
// The fields after the escape codeword 0000: one bit (ignored), last, run (6), marker,
// level magnitude (11), marker, then five bits that make the level negative when they are
// not 0. Returns run | last << 6 and the signed level in *level.
int Mp4vReadRvlcEscape(Mp4vBits* b, int* level);
// One event: run | last << 6 with the signed level in *level, or -1. A codeword that is no
// event of the table consumes its bits and one more (the sign bit) and gives -1.
int Mp4vReadTcoefIntraRvlc(Mp4vBits* b, int* level);
int Mp4vReadTcoefInterRvlc(Mp4vBits* b, int* level);
