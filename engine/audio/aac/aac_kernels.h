// The AAC core's hot stages behind one table: inverse MDCT, inverse quantisation of a
// band, Huffman decoding of a band's codewords and of scale factors, and the
// frame-to-PCM filterbank.
//
// Two tables exist. The reference table holds the plain versions, written for clarity;
// the table the decoder uses holds faster versions that produce exactly the same
// integers (same products, roundings and saturations, in an order that cannot change
// them) and the same side effects on their arguments. Every faster entry is compared
// with its reference entry by the kernel tests on random and worst-case inputs.
//
// AacGetKernels() builds the lookup tables the faster versions need once per process;
// the faster functions are reached only through it.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_huffman.h"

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
};

// The table the decoder uses (built once).
const AacKernelTable* AacGetKernels();
// The plain versions only.
const AacKernelTable* AacGetReferenceKernels();

// Reference versions.
void AacImdctReference(int32_t* x, int n);
void AacDequantBandReference(int32_t* lines, int count, int sf, int16_t* band_exp);
int32_t AacReadCodewordsReference(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n);
uint32_t AacDecodeScaleFactorReference(AacBitReader* r);
void AacFrameToPcmReference(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);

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

// Faster versions and the builders of their tables (called once by AacGetKernels()).
void AacImdctFast(int32_t* x, int n);
void AacImdctFastInit();
void AacDequantBandFast(int32_t* lines, int count, int sf, int16_t* band_exp);
void AacDequantFastInit();
int32_t AacReadCodewordsFast(AacBitReader* r, const AacCodebookInfo& cb, int32_t* q, int n);
uint32_t AacDecodeScaleFactorFast(AacBitReader* r);
void AacHuffmanFastInit();
void AacFrameToPcmFast(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);
