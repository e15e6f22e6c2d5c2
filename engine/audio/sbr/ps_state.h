// Parametric stereo (HE-AAC v2, baseline form): the state that carries over from frame
// to frame and the calling order of the tool.
//
// Contract:
// - One AacPsState per SBR decoder, inside the decoder's record (no allocation); it is
//   cleared by AacPsInit and then touched only on the audio task.
// - Per core frame: AacPsReadData while the SBR payload is parsed (ps_bitstream.h),
//   AacPsDecodeParameters once (ps_params.h), then AacPsSlot for the 32 QMF slots that
//   the synthesis bank turns into output, in order, and AacPsFinishFrame (ps_stereo.h).
// - Everything is computed at the 20 stereo bands of the baseline decoder with the
//   10-band hybrid filterbank; 10- and 34-band parameters are converted to 20 and the
//   IPD/OPD extension is skipped.
// - QMF samples keep the scale of the SBR decoder's subband samples (sbr_kernels.h); the
//   tool has no block exponent of its own, so its delay lines hold whole 32-bit values.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"

inline constexpr int kAacPsSlots = 32;           // QMF slots per frame
inline constexpr int kAacPsStereoBands = 20;     // parameter bands of the baseline tool
inline constexpr int kAacPsMaxParams = 34;       // parameters per envelope in 34-band mode
// Parameters per envelope of the three band modes (10, 20 and 34 bands).
inline constexpr int kAacPsParamCount[3] = {10, 20, 34};
inline constexpr int kAacPsMaxEnvelopes = 5;     // four read plus one a variable frame adds
inline constexpr int kAacPsHybridBands = 10;     // sub-bands of QMF bands 0..2
inline constexpr int kAacPsHybridHistory = 12;   // samples before the current one (13 taps)
inline constexpr int kAacPsAllpassBands = 30;    // the 10 hybrid sub-bands, QMF bands 3..22
inline constexpr int kAacPsAllpassRing = 16;
// Row length of the all-pass rings: the bands padded to whole groups of eight, so that
// a vector kernel may read a group's row past the last band.
inline constexpr int kAacPsAllpassStride = 32;
inline constexpr int kAacPsFirstLongDelay = 23;  // QMF bands 23..34: 14-slot delay
inline constexpr int kAacPsFirstShortDelay = 35; // QMF bands 35..63: 1-slot delay
inline constexpr int kAacPsLongDelay = 14;
inline constexpr int kAacPsQmfBands = 64;
// The hybrid sub-bands and the QMF bands in one row, padded to a multiple of 8.
inline constexpr int kAacPsSpreadBands = (kAacPsHybridBands + kAacPsQmfBands + 7) / 8 * 8;

// Hybrid analysis windows of QMF bands 0, 1, 2 (real and imaginary): the previous 12
// samples of each band followed by the frame's 32; `pos` is the oldest of the current
// slot's 13 samples.
struct AacPsHybrid {
    int32_t window[6][kAacPsHybridHistory + kAacPsSlots];
    int32_t pos;
};

struct AacPsState {
    int32_t skip_data;       // 1: the SBR extension skips ps_data (mono downmix)
    uint8_t data_valid;      // ps_data was read in this frame
    uint8_t header_seen;     // a ps_data header has been read since the start
    // Header values, kept from the last ps_data that carried a header.
    uint8_t enable_iid;
    uint8_t enable_icc;
    uint8_t enable_ext;
    uint8_t iid_mode;        // 0..2: 10, 20, 34 parameters
    uint8_t icc_mode;
    uint8_t iid_fine;        // fine IID quantisation (bitstream modes 3..5)
    // The frame's envelopes.
    uint8_t frame_class;     // 0 fixed borders, 1 variable borders
    uint8_t num_env;
    uint8_t border[kAacPsMaxEnvelopes + 1];  // in QMF slots, 0..32
    uint8_t iid_dt[kAacPsMaxEnvelopes];
    uint8_t icc_dt[kAacPsMaxEnvelopes];
    int8_t iid[kAacPsMaxEnvelopes][kAacPsMaxParams];  // 20 values per row once decoded
    int8_t icc[kAacPsMaxEnvelopes][kAacPsMaxParams];
    int8_t prev_iid[kAacPsMaxParams];  // last envelope of the previous frame, as decoded
    int8_t prev_icc[kAacPsMaxParams];
    // Processing.
    uint8_t num_bands;       // QMF bands processed this frame (the SBR high band's top)
    uint8_t env;             // next envelope of the frame
    uint8_t ring;            // all-pass ring position, 0..15
    uint8_t ring14;          // 14-slot delay position, 0..13
    // Transient detection per stereo band (powers in the unit of sbr samples^2 / 2^16).
    uint64_t peak[kAacPsStereoBands];
    uint64_t smooth_power[kAacPsStereoBands];
    uint64_t smooth_diff[kAacPsStereoBands];
    // Mixing matrix per stereo band, Q30: start, target and per-slot step of the current
    // envelope.
    int32_t h_start[4][kAacPsStereoBands];
    int32_t h_target[4][kAacPsStereoBands];
    int32_t h_step[4][kAacPsStereoBands];
    // The step and target spread over the hybrid sub-bands (0..9) and the QMF bands
    // (10 + q), so that a slot's matrix is one straight pass over the bands.
    int32_t band_step[4][kAacPsSpreadBands];
    int32_t band_target[4][kAacPsSpreadBands];
    // The matrix of step band_k (start + step x band_k, modulo 2^32), likewise spread,
    // carried from slot to slot.
    int32_t band_now[4][kAacPsSpreadBands];
    int32_t band_k;
    // Hybrid sub-band samples of the current slot: left (mono in, left out) and right;
    // each row continues with room for QMF bands 3..22, so that the all-pass bands lie
    // in one run.
    int32_t hyb_re[2][kAacPsAllpassStride];
    int32_t hyb_im[2][kAacPsAllpassStride];
    AacPsHybrid hybrid;
    // Decorrelator memories: all-pass rings (input delay and three link states, indexed
    // [ring position][band] so that a run of bands is contiguous), the 14-slot delay of
    // QMF bands 23..34 and the 1-slot delay of bands 35..63.
    int32_t allpass_re[kAacPsAllpassRing][kAacPsAllpassStride];
    int32_t allpass_im[kAacPsAllpassRing][kAacPsAllpassStride];
    int32_t delay_re[kAacPsLongDelay][kAacPsFirstShortDelay - kAacPsFirstLongDelay];
    int32_t delay_im[kAacPsLongDelay][kAacPsFirstShortDelay - kAacPsFirstLongDelay];
    int32_t delay1_re[kAacPsQmfBands - kAacPsFirstShortDelay];
    int32_t delay1_im[kAacPsQmfBands - kAacPsFirstShortDelay];
};

// Clears the state: no parameters yet (left and right both the mono signal), empty
// filter memories. Returns 0.
int AacPsInit(AacPsState* ps);
