// The AAC core's hot stages behind one table: inverse MDCT, inverse quantisation of a
// band, Huffman decoding of a band's codewords and of scale factors, and the
// frame-to-PCM filterbank.
//
// One table per processor level (engine/base/cpu_level.h). The reference table holds
// the plain versions, written for clarity; the SSE2 table holds faster versions that
// produce exactly the same integers (same products, roundings and saturations, in an
// order that cannot change them) and the same side effects on their arguments; the
// SSE4.1 and AVX2 tables replace the FFT stages (and, with AVX2, the post-twiddle, the
// first two stages, the magnitude bound and two stages in one pass) of the inverse
// MDCT with versions that use the signed 32x32->64 multiply, four butterflies at a
// time with AVX2, and the AVX2 table also windows eight samples at a time and looks up
// the values of small-magnitude bands eight at a time. Every faster entry is compared
// with its reference entry by the kernel tests on random and worst-case inputs, at
// every level the processor offers.
//
// AacGetKernels() builds the lookup tables the faster versions need once per process;
// the faster functions are reached only through it or AacGetKernelsForLevel(). The
// SSE4.1 and AVX2 functions live in files of their own built for those instruction
// sets and must not be called on a processor without them.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_huffman.h"
#include "engine/base/cpu_level.h"

struct AacFilterbank;
struct AacIcs;

struct AacKernelTable {
    // DCT-IV of n = 1,024 or 128 lines in place (see aac_imdct.cpp).
    void (*imdct)(int32_t* x, int n);
    // |q|^(4/3) 2^(sf/4) of `count` lines in place, with the band exponent.
    void (*dequant_band)(int32_t* lines, int count, int sf, int16_t* band_exp);
    // Huffman-decodes lines [0, n) of one band into q; kAacOk or kAacErrBandData.
    // cb is an entry of kAacCodebooks (1..11).
    int32_t (*read_codewords)(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n);
    // One scale-factor codeword: its index 0..120.
    uint32_t (*decode_scale_factor)(AacBitReader* r);
    // One channel's frame: IMDCT of the spectrum, windowing, overlap-add, 1,024 PCM samples.
    void (*frame_to_pcm)(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);
    // ShiftLeftSat(line, shift) of `count` lines (a multiple of 4), shift <= 0: a band
    // brought down to its window's exponent.
    void (*align_band)(int32_t* lines, int count, int shift);
    // M/S of one band: a = ShiftLeftSat(l, s0), c = ShiftLeftSat(r, s1), l = a + c,
    // r = a - c (saturated) over `count` lines (a multiple of 4), s0 and s1 < 0.
    void (*ms_band)(int32_t* l, int32_t* r, int count, int s0, int s1);
};

// The table the decoder uses: that of CpuActiveLevel() (lookup tables built once).
const AacKernelTable* AacGetKernels();
// The table of a given level (builds the lookup tables too), capped at what the
// processor offers.
const AacKernelTable* AacGetKernelsForLevel(CpuLevel level);
// The plain versions only.
const AacKernelTable* AacGetReferenceKernels();

// Reference versions.
void AacImdctReference(int32_t* x, int n);
void AacDequantBandReference(int32_t* lines, int count, int sf, int16_t* band_exp);
int32_t AacReadCodewordsReference(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n);
uint32_t AacDecodeScaleFactorReference(AacBitReader* r);
void AacFrameToPcmReference(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);
void AacAlignBandReference(int32_t* lines, int count, int shift);
void AacMsBandReference(int32_t* l, int32_t* r, int count, int s0, int s1);

// One FFT stage of the IMDCT (butterflies of length len >= 4 over n complex values,
// halving), checked on its own because whole transforms rarely drive it into
// saturation. The fast stage leaves out the saturation when `saturate` is false, which
// the transform does only when every |x| <= 2^30.
void AacFftStageReference(int32_t* x, int n, int len);
void AacFftStageFast(int32_t* x, int n, int len, bool saturate);
// The stages of length 2 and 4 at once (n >= 4).
void AacFftFirstStagesFast(int32_t* x, int n);
// The IMDCT's post-twiddle of the FFT output (n/2 complex values): in place in the
// reference, from y (16-byte aligned) into x in the fast version.
void AacImdctPostTwiddleReference(int32_t* x, int n);
void AacImdctPostTwiddleFast(const int32_t* y, int32_t* x, int n);

// The IMDCT's FFT stages at one level and its post-twiddle; the pre-twiddle is the
// SSE2 one at every level.
struct AacImdctStages {
    void (*fft_stage)(int32_t* x, int n, int len, bool saturate);
    void (*post_twiddle)(const int32_t* y, int32_t* x, int n);
    // The stages of length 2 and 4 at once (n >= 4).
    void (*first_stages)(int32_t* x, int n);
    // The stages of length len >= 8 and 2 len <= n one after the other, without
    // saturation: every |x| <= 2^30 before either of them.
    void (*fft_two_stages)(int32_t* x, int n, int len);
    // The OR of x[i] ^ (x[i] >> 31) over count values: below it lies the power of
    // two that bounds every |x[i]|, which tells the FFT which stages may saturate.
    uint32_t (*magnitude_or)(const int32_t* x, int count);
};
const AacImdctStages* AacGetImdctStagesForLevel(CpuLevel level);
void AacFftStageSse41(int32_t* x, int n, int len, bool saturate);
void AacFftStageAvx2(int32_t* x, int n, int len, bool saturate);
void AacImdctPostTwiddleAvx2(const int32_t* y, int32_t* x, int n);
void AacFftFirstStagesAvx2(int32_t* x, int n);
void AacFftTwoStagesFast(int32_t* x, int n, int len);
void AacFftTwoStagesSse41(int32_t* x, int n, int len);
void AacFftTwoStagesAvx2(int32_t* x, int n, int len);
uint32_t AacMagnitudeOrReference(const int32_t* x, int count);
uint32_t AacMagnitudeOrFast(const int32_t* x, int count);
uint32_t AacMagnitudeOrAvx2(const int32_t* x, int count);

// Signed Q31 factors (c, s) = (cos, sin) in pairs, 32-byte aligned, for the SSE4.1 and
// AVX2 stages: stage[log2 len] holds k = 0 .. len/2 - 1 of the stage of length len
// (8 <= len <= 512, angle 2 pi k / len); post_long and post_short those of the
// post-twiddle, k = 0 .. n/2 - 1 (angle pi k / n).
struct AacImdctFactors {
    const int32_t* stage[10];
    const int32_t* post_long;
    const int32_t* post_short;
};
const AacImdctFactors* AacImdctSignedFactors();

// Faster versions and the builders of their tables (called once by AacGetKernels()).
void AacImdctFast(int32_t* x, int n);
void AacImdctFastInit();
void AacDequantBandFast(int32_t* lines, int count, int sf, int16_t* band_exp);
// The band's lines of magnitude <= m < 64 (none -2^31) replaced by value[|q|] with q's
// sign (value[0] = 0, every value >= 0).
using AacDequantSmallFn = void (*)(int32_t* lines, int count, const int32_t* value, int32_t m);
void AacDequantApplySmallAvx2(int32_t* lines, int count, const int32_t* value, int32_t m);
// The largest magnitude of a band's lines (-2^31 left out: it shows in the lowest
// value) and the lowest value (at most 0).
using AacDequantRangeFn = void (*)(const int32_t* lines, int count, int32_t* largest, int32_t* lowest);
void AacDequantRangeAvx2(const int32_t* lines, int count, int32_t* largest, int32_t* lowest);
void AacDequantBandAvx2(int32_t* lines, int count, int sf, int16_t* band_exp);
void AacDequantFastInit();
int32_t AacReadCodewordsFast(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n);
uint32_t AacDecodeScaleFactorFast(AacBitReader* r);
void AacHuffmanFastInit();
void AacFrameToPcmFast(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);
void AacAlignBandFast(int32_t* lines, int count, int shift);
void AacMsBandFast(int32_t* l, int32_t* r, int count, int s0, int s1);
// The IMDCT and the filterbank with the SSE4.1 or AVX2 stages.
void AacImdctSse41(int32_t* x, int n);
void AacImdctAvx2(int32_t* x, int n);
void AacFrameToPcmSse41(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);
void AacFrameToPcmAvx2(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);
