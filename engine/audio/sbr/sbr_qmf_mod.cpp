// QMF modulation of one slot, as the matrix products of ISO/IEC 14496-3's SBR
// filterbanks with Q24 matrices and exact 64-bit sums:
//   analysis  X(k) = sum_n u(n) 2 exp(i pi (k + 1/2)(2n - 1/2) / 64)      (complex)
//             X(k) = sum_n u(n) 2 cos(pi (k + 1/2)(2n - 96) / 64)         (low power)
//   synthesis v(n) = 1/64 sum_k Re(X(k) exp(i pi (k + 1/2)(2n - 255) / 128))  (complex)
//             v(n) = 1/32 sum_k X(k) cos(pi (k + 1/2)(2n - 64) / 128)         (low power)
// Scales: u is PCM x 2^15, X is x 2^7, v is x 2^8 (sbr_kernels.h), so the analysis
// drops 15 + 24 - 7 = 32 bits and the synthesis 7 + 24 + 6 - 8 = 29 bits.
#include "engine/audio/sbr/sbr_hf_gen.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_tables.h"

void SbrQmfAnalysisModCplx(const int32_t* u, int32_t* re, int32_t* im) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int k = 0; k < 32; ++k) {
        int64_t ar = 0;
        int64_t ai = 0;
        for (int n = 0; n < 64; ++n) {
            ar += static_cast<int64_t>(u[n]) * t.analysis_cos[k][n];
            ai += static_cast<int64_t>(u[n]) * t.analysis_sin[k][n];
        }
        re[k] = SbrCloseSum(ar, 32);
        im[k] = SbrCloseSum(ai, 32);
    }
}

void SbrQmfAnalysisModReal(const int32_t* u, int32_t* re, int32_t*) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int k = 0; k < 32; ++k) {
        int64_t ar = 0;
        for (int n = 0; n < 64; ++n) ar += static_cast<int64_t>(u[n]) * t.analysis_real[k][n];
        re[k] = SbrCloseSum(ar, 32);
    }
}

namespace {

// The synthesis products of `rows` V values from the bands below `bands`: the complex
// bank sums Re(X) cos - Im(X) sin, the real bank X cos. Tables of kCols bands a row.
template <int kCols>
void SynthesisCplx(const int32_t* re, const int32_t* im, const int32_t (*c)[kCols], const int32_t (*s)[kCols],
                   int rows, int32_t* v, int bands) {
    for (int n = 0; n < rows; ++n) {
        int64_t acc = 0;
        for (int k = 0; k < bands; ++k) {
            acc += static_cast<int64_t>(re[k]) * c[n][k];
            acc -= static_cast<int64_t>(im[k]) * s[n][k];
        }
        v[n] = SbrCloseSum(acc, 29);
    }
}

template <int kCols>
void SynthesisReal(const int32_t* re, const int32_t (*c)[kCols], int rows, int32_t* v, int bands) {
    for (int n = 0; n < rows; ++n) {
        int64_t acc = 0;
        for (int k = 0; k < bands; ++k) acc += static_cast<int64_t>(re[k]) * c[n][k];
        v[n] = SbrCloseSum(acc, 29);
    }
}

}  // namespace

void SbrQmfSynthesisModCplx(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    SynthesisCplx(re, im, t.synthesis_cos, t.synthesis_sin, 128, v, bands);
}

void SbrQmfSynthesisModReal(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisReal(re, SbrGetModulationTables().synthesis_real, 128, v, bands);
}

void SbrQmfSynthesisModCplxDown(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    SynthesisCplx(re, im, t.down_cos, t.down_sin, 64, v, bands);
}

void SbrQmfSynthesisModRealDown(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisReal(re, SbrGetModulationTables().down_real, 64, v, bands);
}

void SbrQmfSynthesisModCplxFast(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n < 64; ++n) {
        const int32_t* c = t.synthesis_cos[n];
        const int32_t* s = t.synthesis_sin[n];
        int64_t a = 0;
        int64_t b = 0;
        for (int k = 0; k < bands; ++k) {
            a += static_cast<int64_t>(re[k]) * c[k];
            b += static_cast<int64_t>(im[k]) * s[k];
        }
        v[n] = SbrCloseSum(a - b, 29);
        v[127 - n] = SbrCloseSum(-a - b, 29);
    }
}

void SbrQmfSynthesisModRealFast(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    const SbrModulationTables& t = SbrGetModulationTables();
    for (int n = 0; n <= 96; ++n) {
        if (n == 33) n = 65;
        const int32_t* c = t.synthesis_real[n];
        int64_t a = 0;
        for (int k = 0; k < bands; ++k) a += static_cast<int64_t>(re[k]) * c[k];
        v[n] = SbrCloseSum(a, 29);
        if (n < 32) v[64 - n] = v[n];
        if (n > 64 && n < 96) v[192 - n] = SbrCloseSum(-a, 29);
    }
}

namespace {

void Fill(SbrKernelTable* table, int high_quality, bool fast, bool avx2) {
    table->analysis_window = avx2 ? SbrQmfAnalysisWindowAvx2 : SbrQmfAnalysisWindow;
    table->synthesis_window = avx2 ? SbrQmfSynthesisWindowAvx2 : SbrQmfSynthesisWindow;
    table->synthesis_window_down = avx2 ? SbrQmfSynthesisWindowDownAvx2 : SbrQmfSynthesisWindowDown;
    if (high_quality) {
        table->analysis_mod = SbrQmfAnalysisModCplx;
        table->synthesis_mod = fast ? SbrQmfSynthesisModCplxFast : SbrQmfSynthesisModCplx;
        table->synthesis_mod_down = SbrQmfSynthesisModCplxDown;
        table->hf_generate = SbrHfGenerateCplx;
        table->energy_per_band = SbrEnergyPerBandCplx;
        table->energy_per_subband = SbrEnergyPerSubbandCplx;
        table->aliasing_reduction = nullptr;
        table->adjust_slot = SbrAdjustSlotCplx;
        if (fast) {
            table->energy_per_band = SbrEnergyPerBandCplxFast;
            table->energy_per_subband = SbrEnergyPerSubbandCplxFast;
        }
        if (avx2) {
            table->analysis_mod = SbrQmfAnalysisModCplxAvx2;
            table->synthesis_mod = SbrQmfSynthesisModCplxAvx2;
            table->synthesis_mod_down = SbrQmfSynthesisModCplxDownAvx2;
        }
    } else {
        table->analysis_mod = SbrQmfAnalysisModReal;
        table->synthesis_mod = fast ? SbrQmfSynthesisModRealFast : SbrQmfSynthesisModReal;
        table->synthesis_mod_down = SbrQmfSynthesisModRealDown;
        table->hf_generate = SbrHfGenerateReal;
        table->energy_per_band = SbrEnergyPerBandReal;
        table->energy_per_subband = SbrEnergyPerSubbandReal;
        table->aliasing_reduction = SbrAliasingReductionReal;
        table->adjust_slot = SbrAdjustSlotReal;
        if (fast) {
            table->energy_per_band = SbrEnergyPerBandRealFast;
            table->energy_per_subband = SbrEnergyPerSubbandRealFast;
        }
        if (avx2) {
            table->analysis_mod = SbrQmfAnalysisModRealAvx2;
            table->synthesis_mod = SbrQmfSynthesisModRealAvx2;
            table->synthesis_mod_down = SbrQmfSynthesisModRealDownAvx2;
        }
    }
    table->high_quality = high_quality ? 1 : 0;
}

}  // namespace

int SbrSelectKernelsForLevel(SbrKernelTable* table, int high_quality, CpuLevel level) {
    level = CpuUsableLevel(level);
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = level >= kCpuLevelAvx2;
#else
    const bool avx2 = false;
#endif
    Fill(table, high_quality, level >= kCpuLevelSse2, avx2);
    return 0;
}

int SbrSelectKernels(SbrKernelTable* table, int high_quality) {
    return SbrSelectKernelsForLevel(table, high_quality, CpuActiveLevel());
}

int SbrSelectReferenceKernels(SbrKernelTable* table, int high_quality) {
    Fill(table, high_quality, false, false);
    return 0;
}
