// The two kernel tables and the stage entry points the decoder calls.
#include "engine/audio/aac/aac_kernels.h"

#include <mutex>

#include "engine/audio/aac/aac_internal.h"

namespace {

const AacKernelTable kReference = {AacImdctReference,      AacDequantBandReference, AacReadCodewordsReference,
                                   AacDecodeScaleFactorReference, AacFrameToPcmReference, AacAlignBandReference,
                                   AacMsBandReference};

const AacKernelTable kSse2 = {AacImdctFast, AacDequantBandFast, AacReadCodewordsFast, AacDecodeScaleFactorFast,
                              AacFrameToPcmFast, AacAlignBandFast, AacMsBandFast};

#if defined(__x86_64__) || defined(__i386__)
const AacKernelTable kSse41 = {AacImdctSse41, AacDequantBandFast, AacReadCodewordsFast, AacDecodeScaleFactorFast,
                               AacFrameToPcmSse41, AacAlignBandFast, AacMsBandFast};

const AacKernelTable kAvx2 = {AacImdctAvx2, AacDequantBandAvx2, AacReadCodewordsFast, AacDecodeScaleFactorFast,
                              AacFrameToPcmAvx2, AacAlignBandFast, AacMsBandFast};
#endif

std::once_flag g_tables_built;

}  // namespace

const AacKernelTable* AacGetKernelsForLevel(CpuLevel level) {
    std::call_once(g_tables_built, [] {
        AacImdctFastInit();
        AacDequantFastInit();
        AacHuffmanFastInit();
    });
    switch (CpuUsableLevel(level)) {
        case kCpuLevelReference: return &kReference;
        case kCpuLevelSse2: return &kSse2;
#if defined(__x86_64__) || defined(__i386__)
        case kCpuLevelSse41: return &kSse41;
        case kCpuLevelAvx2: return &kAvx2;
#else
        default: break;
#endif
    }
    return &kSse2;
}

const AacKernelTable* AacGetKernels() {
    static const AacKernelTable* const active = AacGetKernelsForLevel(CpuActiveLevel());
    return active;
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
