// Constant tables of the parametric-stereo tool, computed once per process from the
// formulas and values of ISO/IEC 14496-3 (parametric stereo, baseline 20-band form).
//
// Q formats: filter and phase coefficients Q30 (int32), the hybrid 8-band filter Q28,
// the mixing matrices Q30.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_state.h"

struct AacPsTables {
    // Hybrid analysis of QMF band 0: the six combined outputs (X0, X1, X2 + X5, X3 + X4,
    // X6, X7 of the 8-band complex filter) over window positions 0 (oldest) .. 12.
    int32_t hyb8_re[6][13];
    int32_t hyb8_im[6][13];
    // The 2-band real filter of QMF bands 1 and 2 over positions 0..12 (low output; the
    // high output negates the odd positions).
    int32_t hyb2[13];
    // All-pass bands (the 10 hybrid sub-bands, then QMF bands 3..22): fractional-delay
    // phase, the three links' phases and their coefficients a(m) g(k).
    int32_t phi_re[kAacPsAllpassBands];
    int32_t phi_im[kAacPsAllpassBands];
    // Indexed [link][band], so that a run of bands is contiguous.
    int32_t link_re[3][kAacPsAllpassBands];
    int32_t link_im[3][kAacPsAllpassBands];
    int32_t link_coef[3][kAacPsAllpassBands];
    // Mixing matrix (h11, h12, h21, h22) by IID index + 15 (fine) or + 7 (coarse) and
    // ICC index 0..7.
    int32_t mix_fine[31][8][4];
    int32_t mix_coarse[15][8][4];
};

// Built once, on first use; safe to call from any thread.
const AacPsTables& AacPsGetTables();

// Stereo band of each hybrid sub-band and of each QMF band (3..63; 0..2 unused).
extern const uint8_t kAacPsHybridStereoBand[kAacPsHybridBands];
extern const uint8_t kAacPsQmfStereoBand[kAacPsQmfBands];

// Stereo band of all-pass band b (the hybrid sub-bands, then QMF bands 3..22).
inline int AacPsAllpassStereoBand(int b) {
    return b < kAacPsHybridBands ? kAacPsHybridStereoBand[b] : kAacPsQmfStereoBand[b - kAacPsHybridBands + 3];
}
