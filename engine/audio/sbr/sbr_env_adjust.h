// SBR envelope adjuster: the HF adjustment of ISO/IEC 14496-3 subpart 4 for one channel
// and frame. Per envelope it estimates the energy of the generated high band, derives
// per QMF band the gain, noise and sinusoid levels from the transmitted envelope and
// noise floor (mantissa/exponent arithmetic, sbr_mant_exp.h), limits and boosts the
// gains per limiter band, and runs the kernel table's slot adjustment over the
// envelope's slots.
//
// Scales: the generated bands hold the standard's subband samples times 2^kSbrHighScale
// (a quarter of the low band's 2^kSbrLowScale); each envelope is adjusted at an output
// exponent O chosen from its loudest level (a value y stands for the standard's
// y x 2^(O - 31)), so that the 16-bit noise levels keep their precision, and the result
// is brought to the low band's scale slot by slot for the synthesis.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/sbr_frame_data.h"
#include "engine/audio/sbr/sbr_freq_bands.h"
#include "engine/audio/sbr/sbr_header.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"

inline constexpr int kSbrLowScale = 7;   // low band: the standard's samples x 2^7
inline constexpr int kSbrHighScale = 5;  // generated bands: x 2^5

struct SbrEnvAdjustState {
    int16_t prev_gain[48];
    int8_t prev_gain_exp[48];
    int16_t prev_noise[48];   // at prev_noise_exp - 4 (the output exponent of its envelope)
    int8_t prev_noise_exp;
    uint8_t startup;          // the previous values are not valid yet
    int noise_index;          // 0..511
    int harmonic;             // 0..3
    int8_t prev_transient;    // 0 when the previous frame ended in its transient envelope, else -1
    uint16_t prev_sine[3];    // sinusoid flags of the previous frame, 16 high bands per word
};

// After set-up: start-up set, indices 0, no previous transient or sinusoids.
void SbrInitEnvAdjust(SbrEnvAdjustState* st);
// After a header change: the previous noise and indices cleared, start-up set.
void SbrClearEnvAdjust(SbrEnvAdjustState* st);

// Per QMF band kx .. kx + 47 (index band - kx): the first envelope that carries a
// sinusoid (5 for none). Updates the previous frame's flag words.
void SbrMapSinusoids(const SbrFreqBandData* fb, const uint8_t* add_harmonic, uint16_t* prev_words, int transient,
                     int8_t* map);

void SbrCalculateEnvelope(SbrEnvAdjustState* st, const SbrHeaderData* h, const SbrFreqBandData* fb,
                          const SbrFrameData* fd, SbrQmfSlot* const* slots, const int16_t* degrees,
                          const SbrKernelTable* k);
