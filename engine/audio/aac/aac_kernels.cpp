// The two kernel tables and the stage entry points the decoder calls.
#include "engine/audio/aac/aac_kernels.h"

#include <mutex>

#include "engine/audio/aac/aac_internal.h"

namespace {

const AacKernelTable kReference = {AacImdctReference, AacDequantBandReference, AacReadCodewordsReference,
                                   AacDecodeScaleFactorReference, AacFrameToPcmReference};

const AacKernelTable kFast = {AacImdctFast, AacDequantBandFast, AacReadCodewordsFast, AacDecodeScaleFactorFast,
                              AacFrameToPcmFast};

std::once_flag g_tables_built;

}  // namespace

const AacKernelTable* AacGetKernels() {
    std::call_once(g_tables_built, [] {
        AacImdctFastInit();
        AacDequantFastInit();
        AacHuffmanFastInit();
    });
    return &kFast;
}

const AacKernelTable* AacGetReferenceKernels() {
    return &kReference;
}

void AacImdct(int32_t* x, int n) {
    AacGetKernels()->imdct(x, n);
}

void AacDequantBand(int32_t* lines, int count, int sf, int16_t* band_exp) {
    AacGetKernels()->dequant_band(lines, count, sf, band_exp);
}

void AacFrameToPcm(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm) {
    AacGetKernels()->frame_to_pcm(fb, ics, scratch, pcm);
}
