// Reference parametric-stereo kernels and the tables.
#include "engine/audio/sbr/ps_kernels.h"

#include "engine/audio/aac/aac_fixed.h"

namespace {

const AacPsKernelTable kReference = {AacPsMixReference, AacPsDelayReference};
const AacPsKernelTable kSse2 = {AacPsMixFast, AacPsDelayFast};

int32_t Doubled(int32_t a, int32_t b) {
    return AacSaturate32(2 * static_cast<int64_t>(AacSaturate32(int64_t{a} + b)));
}

}  // namespace

void AacPsMixReference(int32_t* left, int32_t* right, const int16_t* h11, const int16_t* h12, const int16_t* h21,
                       const int16_t* h22, int count) {
    for (int i = 0; i < count; ++i) {
        int32_t m = left[i];
        int32_t d = right[i];
        left[i] = Doubled(MulQ15Sat(m, h11[i]), MulQ15Sat(d, h21[i]));
        right[i] = Doubled(MulQ15Sat(m, h12[i]), MulQ15Sat(d, h22[i]));
    }
}

void AacPsDelayReference(const int32_t* in, int32_t* line, int32_t* out, const int16_t* gain, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = MulQ15Sat(line[i], gain[i]);
        line[i] = in[i];
    }
}

const AacPsKernelTable* AacPsGetKernelsForLevel(CpuLevel level) {
    return CpuUsableLevel(level) >= kCpuLevelSse2 ? &kSse2 : &kReference;
}

const AacPsKernelTable* AacPsGetKernels() {
    static const AacPsKernelTable* const active = AacPsGetKernelsForLevel(CpuActiveLevel());
    return active;
}

const AacPsKernelTable* AacPsGetReferenceKernels() {
    return &kReference;
}
