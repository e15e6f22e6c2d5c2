// The plain QMF modulation entries (sbr_qmf_mod_impl.h) and the kernel table's set-up.
#include "engine/audio/sbr/sbr_hf_gen.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"
#include "engine/audio/sbr/sbr_qmf_mod_impl.h"

// Gives the shared modulation code plain, non-template entry points and fills the kernel table
// through which callers reach them or their faster counterparts. The entries differ mainly in a
// flag that picks the complex or the real path. The three selection functions turn a processor
// level, or none, into two switches and leave every table assignment to Fill, so a table is set
// for one quality mode and one level at a time.
void SbrDct4x32(const int32_t* x, int64_t* y) {
    Dct4<32>(x, y);
}

void SbrDct4x64(const int32_t* x, int64_t* y) {
    Dct4<64>(x, y);
}

void SbrQmfAnalysisModCplx(const int32_t* u, int32_t* re, int32_t* im) {
    AnalysisMod(false, u, re, im);
}

// The unnamed imaginary parameter only keeps the signature equal to the complex entry's, so that
// one table field can hold either; the caller's buffer is left unwritten.
void SbrQmfAnalysisModReal(const int32_t* u, int32_t* re, int32_t*) {
    AnalysisMod(true, u, re, nullptr);
}

void SbrQmfSynthesisModCplx(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    SynthesisMod(false, re, im, v, bands);
}

// The imaginary input is ignored here, whatever pointer is passed.
void SbrQmfSynthesisModReal(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisMod(true, re, nullptr, v, bands);
}

void SbrQmfAnalysisMod4Cplx(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    AnalysisMod4(false, u, slots);
}

void SbrQmfAnalysisMod4Real(const int32_t (*u)[64], SbrQmfSlot* const* slots) {
    AnalysisMod4(true, u, slots);
}

void SbrQmfSynthesisMod4Cplx(SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    SynthesisMod4(false, slots, v, bands);
}

void SbrQmfSynthesisMod4Real(SbrQmfSlot* const* slots, int32_t* const* v, int bands) {
    SynthesisMod4(true, slots, v, bands);
}

void SbrQmfSynthesisModCplxDown(const int32_t* re, const int32_t* im, int32_t* v, int bands) {
    SynthesisModCplxDown(re, im, v, bands);
}

// The real down-sampled code has its own function without an imaginary argument, so no flag or
// null pointer is passed on.
void SbrQmfSynthesisModRealDown(const int32_t* re, const int32_t*, int32_t* v, int bands) {
    SynthesisModRealDown(re, v, bands);
}

namespace {

// Assigns the plain kernels first, then lets the fast and the AVX2 choices overwrite them. Nothing
// is read from the table, so it may be uninitialised or filled again for another mode.
void Fill(SbrKernelTable* table, int high_quality, bool fast, bool avx2) {
    // The window kernels depend on the level alone and serve both quality modes.
    table->analysis_window = avx2 ? SbrQmfAnalysisWindowAvx2 : SbrQmfAnalysisWindow;
    table->synthesis_window = avx2 ? SbrQmfSynthesisWindowAvx2 : SbrQmfSynthesisWindow;
    table->synthesis_window4 = avx2 ? SbrQmfSynthesisWindow4Avx2 : SbrQmfSynthesisWindow4;
    table->synthesis_window_down = avx2 ? SbrQmfSynthesisWindowDownAvx2 : SbrQmfSynthesisWindowDown;
    if (high_quality) {
        table->analysis_mod = SbrQmfAnalysisModCplx;
        table->analysis_mod4 = avx2 ? SbrQmfAnalysisMod4CplxAvx2 : SbrQmfAnalysisMod4Cplx;
        table->synthesis_mod = SbrQmfSynthesisModCplx;
        table->synthesis_mod4 = avx2 ? SbrQmfSynthesisMod4CplxAvx2 : SbrQmfSynthesisMod4Cplx;
        table->synthesis_mod_down = SbrQmfSynthesisModCplxDown;
        table->hf_generate = avx2 ? SbrHfGenerateCplxAvx2 : SbrHfGenerateCplx;
        table->energy_per_band = SbrEnergyPerBandCplx;
        table->energy_per_subband = SbrEnergyPerSubbandCplx;
        // The complex mode has no aliasing reduction, so code that uses the table must not call
        // this pointer when high_quality is 1.
        table->aliasing_reduction = nullptr;
        table->adjust_slot = SbrAdjustSlotCplx;
        // The fast switch replaces only the two energy kernels; everything else stays plain until
        // AVX2 is considered.
        if (fast) {
            table->energy_per_band = SbrEnergyPerBandCplxFast;
            table->energy_per_subband = SbrEnergyPerSubbandCplxFast;
        }
        // This must follow the fast block: with both switches set, energy_per_band goes from
        // SbrEnergyPerBandCplx through the Fast version to the Avx2 one, and the reverse order
        // would leave the Fast one in place.
        if (avx2) {
            table->adjust_slot = SbrAdjustSlotCplxAvx2;
            table->energy_per_band = SbrEnergyPerBandCplxAvx2;
            table->energy_per_subband = SbrEnergyPerSubbandCplxAvx2;
            table->analysis_mod = SbrQmfAnalysisModCplxAvx2;
            table->synthesis_mod = SbrQmfSynthesisModCplxAvx2;
            table->synthesis_mod_down = SbrQmfSynthesisModCplxDownAvx2;
        }
    } else {
        table->analysis_mod = SbrQmfAnalysisModReal;
        table->analysis_mod4 = avx2 ? SbrQmfAnalysisMod4RealAvx2 : SbrQmfAnalysisMod4Real;
        table->synthesis_mod = SbrQmfSynthesisModReal;
        table->synthesis_mod4 = avx2 ? SbrQmfSynthesisMod4RealAvx2 : SbrQmfSynthesisMod4Real;
        table->synthesis_mod_down = SbrQmfSynthesisModRealDown;
        table->hf_generate = avx2 ? SbrHfGenerateRealAvx2 : SbrHfGenerateReal;
        table->energy_per_band = SbrEnergyPerBandReal;
        table->energy_per_subband = SbrEnergyPerSubbandReal;
        // One version serves every level, as neither switch below replaces it.
        table->aliasing_reduction = SbrAliasingReductionReal;
        table->adjust_slot = SbrAdjustSlotReal;
        if (fast) {
            table->energy_per_band = SbrEnergyPerBandRealFast;
            table->energy_per_subband = SbrEnergyPerSubbandRealFast;
        }
        // As in the complex branch, the last assignment wins, so AVX2 takes precedence over fast.
        if (avx2) {
            table->adjust_slot = SbrAdjustSlotRealAvx2;
            table->energy_per_band = SbrEnergyPerBandRealAvx2;
            table->energy_per_subband = SbrEnergyPerSubbandRealAvx2;
            table->analysis_mod = SbrQmfAnalysisModRealAvx2;
            table->synthesis_mod = SbrQmfSynthesisModRealAvx2;
            table->synthesis_mod_down = SbrQmfSynthesisModRealDownAvx2;
        }
    }
    table->band_gains = avx2 ? SbrBandGainsAvx2 : SbrBandGains;
    table->apply_boost = avx2 ? SbrApplyBoostAvx2 : SbrApplyBoost;
    table->envelope_roots = avx2 ? SbrEnvelopeRootsAvx2 : SbrEnvelopeRoots;
    // Any nonzero request is stored as 1, so a value of 2 also reads back as 1.
    table->high_quality = high_quality ? 1 : 0;
}

}  // namespace

int SbrSelectKernelsForLevel(SbrKernelTable* table, int high_quality, CpuLevel level) {
    // Both comparisons below use the level CpuUsableLevel returns, not the one the caller asked
    // for.
    level = CpuUsableLevel(level);
#if defined(__x86_64__) || defined(__i386__)
    // The levels are compared by order, so a level above kCpuLevelAvx2 also selects the AVX2
    // kernels.
    const bool avx2 = level >= kCpuLevelAvx2;
#else
    const bool avx2 = false;
#endif
    Fill(table, high_quality, level >= kCpuLevelSse2, avx2);
    return 0;
}

// Same selection, with the level taken from CpuActiveLevel at the time of the call; a table
// already filled does not follow later changes.
int SbrSelectKernels(SbrKernelTable* table, int high_quality) {
    return SbrSelectKernelsForLevel(table, high_quality, CpuActiveLevel());
}

// Bypasses the level query and clears both switches, so the table holds the plain kernels on every
// processor.
int SbrSelectReferenceKernels(SbrKernelTable* table, int high_quality) {
    Fill(table, high_quality, false, false);
    return 0;
}
