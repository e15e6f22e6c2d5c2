// The QMF modulation entries compiled for AVX2: the code of sbr_qmf_mod_impl.h, which
// the compiler vectorises where it can; the integers are the plain entries'.
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf_mod_impl.h"

void SbrQmfAnalysisModCplxAvx2(const int32_t* u, int32_t* re, int32_t* im) {
    AnalysisModCplx(u, re, im);
}

void SbrQmfAnalysisModRealAvx2(const int32_t* u, int32_t* re, int32_t*) {
    AnalysisModReal(u, re);
}

void SbrQmfSynthesisModCplxAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    SynthesisModCplx(re, im, v, bands);
}

void SbrQmfSynthesisModRealAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisModReal(re, v, bands);
}

void SbrQmfSynthesisModCplxDownAvx2(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    SynthesisModCplxDown(re, im, v, bands);
}

void SbrQmfSynthesisModRealDownAvx2(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisModRealDown(re, v, bands);
}
