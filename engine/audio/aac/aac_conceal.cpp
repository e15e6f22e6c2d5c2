// Error concealment: every channel's spectrum passes through here between parsing and
// the filterbank. Spectra are delayed by one frame, so that a single bad frame between
// two good ones is rebuilt from the geometric mean of its neighbours' band energies with
// random signs; longer runs of bad frames are muted, and a four-state machine decides
// when output returns.
#include <algorithm>
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

constexpr int kMuteAfter = 5;     // bad calls in state 1 before muting
constexpr int kFadeAfter = 5;     // good calls in state 2 before recovering
constexpr int kRecoverAfter = 5;  // good calls in state 3 before normal output

constexpr int32_t kHalfPow[4] = {0x40000000, 0x4C1BF82E, 0x5A827997, 0x6BA27E70};

void StateMachine(AacConcealState* cs, int cur) {
    bool good = cs->good1 || (cs->good2 && cur);
    switch (cs->state) {
        case 0:
            if (!good) cs->state = 1;
            break;
        case 1:
            if (good) {
                cs->state = 0;
                cs->counter = 0;
            } else if (++cs->counter >= kMuteAfter) {
                cs->state = 2;
                cs->counter = 0;
            }
            break;
        case 2:
            if (good && ++cs->counter >= kFadeAfter) {
                cs->state = 3;
                cs->counter = 0;
            }
            break;
        default:
            if (!good) {
                cs->state = 1;
                cs->counter = 0;
            } else if (++cs->counter >= kRecoverAfter) {
                cs->state = 0;
                cs->counter = 0;
            }
            break;
    }
}

void RandomSigns(AacConcealState* cs, int32_t* spectrum) {
    int idx = cs->random_index;
    for (int i = 0; i < 1024; ++i) {
        if ((kAacConcealSigns[idx >> 5] >> (idx & 31)) & 1) spectrum[i] = spectrum[i] == INT32_MIN ? INT32_MAX : -spectrum[i];
        idx = (idx + 1) & 511;
    }
    cs->random_index = static_cast<uint16_t>(idx);
}

// Energy per band in bits (-NormL of the summed squares). line_shift reads line i of the
// band from line i >> line_shift (a short window measured against the long bands).
void BandEnergies(const int32_t* spectrum, const uint16_t* offsets, int bands, int line_shift, int scale,
                  int* out) {
    for (int b = 0; b < bands; ++b) {
        int32_t acc = 1;
        int begin = offsets[b] * scale;
        int end = offsets[b + 1] * scale;
        for (int i = begin; i < end; ++i) {
            int32_t x = spectrum[i >> line_shift];
            acc = AacSaturate32(static_cast<int64_t>(acc) + AacMul32x32Shr31(x, x));
        }
        out[b] = -NormL(acc);
    }
}

// Moves band energies of a (exponent ea) halfway toward those of b (exponent eb).
int ScaleBands(int32_t* spectrum, int ea, int eb, const int* energy_a, const int* energy_b, int bands,
               const uint16_t* offsets, int scale) {
    int m = std::max(ea, eb);
    for (int b = 0; b < bands; ++b) {
        int d = 2 * (eb - ea) - energy_a[b] + energy_b[b];
        int32_t gain = kHalfPow[d & 3];
        int shift = ea - m + (d >> 2) + 1;
        for (int i = offsets[b] * scale; i < offsets[b + 1] * scale; ++i)
            spectrum[i] = ShiftLeftSat(AacMul32x32Shr31(spectrum[i], gain), shift);
    }
    return m;
}

void Interpolate(AacConcealState* cs, AacIcs* ics) {
    const AacSampleRateInfo& row = kAacSampleRates[ics->info.sampling_index];
    int32_t* prev = ics->spectrum;
    const int32_t* next = cs->saved;
    int ep[64], en[64];
    bool prev_short = ics->info.window_sequence == kAacEightShort;
    bool next_short = cs->saved_sequence == kAacEightShort;
    if (!prev_short) {
        BandEnergies(prev, row.swb_long, row.num_swb_long, 0, 1, ep);
        int e_next;
        if (next_short) {
            ics->info.window_sequence = kAacLongStart;
            ics->info.window_shape = 1;
            e_next = *std::max_element(cs->saved_exp, cs->saved_exp + 8);
            BandEnergies(next, row.swb_long, row.num_swb_long, 3, 1, en);
        } else {
            ics->info.window_sequence = kAacOnlyLong;
            ics->info.window_shape = 0;
            e_next = cs->saved_exp[0];
            BandEnergies(next, row.swb_long, row.num_swb_long, 0, 1, en);
        }
        ics->window_exp[0] = static_cast<int16_t>(
            ScaleBands(prev, ics->window_exp[0], e_next, ep, en, row.num_swb_long, row.swb_long, 1));
    } else if (!next_short) {
        BandEnergies(prev + 7 * 128, row.swb_long, row.num_swb_long, 3, 1, ep);
        BandEnergies(next, row.swb_long, row.num_swb_long, 0, 1, en);
        memcpy(prev, next, 1024 * sizeof(int32_t));
        ics->info.window_sequence = kAacLongStop;
        ics->info.window_shape = 0;
        int e_prev = *std::max_element(ics->window_exp, ics->window_exp + 8);
        ics->window_exp[0] = static_cast<int16_t>(
            ScaleBands(prev, cs->saved_exp[0], e_prev, en, ep, row.num_swb_long, row.swb_long, 1));
    } else {
        for (int w = 0; w < 8; ++w) {
            BandEnergies(prev + w * 128, row.swb_short, row.num_swb_short, 0, 1, ep);
            BandEnergies(next + w * 128, row.swb_short, row.num_swb_short, 0, 1, en);
            ics->window_exp[w] = static_cast<int16_t>(ScaleBands(prev + w * 128, ics->window_exp[w],
                                                                 cs->saved_exp[w], ep, en,
                                                                 row.num_swb_short, row.swb_short, 1));
        }
        ics->info.window_shape = 1;
    }
}

}  // namespace

void AacConcealInit(AacConcealState* cs) {
    memset(cs->saved, 0, sizeof(cs->saved));
    memset(cs->saved_exp, 0, sizeof(cs->saved_exp));
    cs->saved_sequence = 0;
    cs->saved_shape = 0;
    cs->good1 = 1;
    cs->good2 = 1;
    cs->state = 0;
    cs->counter = 0;
    cs->random_index = 0;
}

void AacConcealFrame(AacConcealState* cs, AacIcs* ics, int frame_good) {
    if (frame_good) {
        // The frame just decoded is held back and the one before goes out; three block
        // copies through a stack buffer beat an element-wise swap.
        int32_t held[1024];
        memcpy(held, cs->saved, sizeof(held));
        memcpy(cs->saved, ics->spectrum, sizeof(held));
        memcpy(ics->spectrum, held, sizeof(held));
        std::swap_ranges(ics->window_exp, ics->window_exp + 8, cs->saved_exp);
        std::swap(ics->info.window_sequence, cs->saved_sequence);
        std::swap(ics->info.window_shape, cs->saved_shape);
    } else {
        memcpy(ics->spectrum, cs->saved, sizeof(cs->saved));
        memcpy(ics->window_exp, cs->saved_exp, sizeof(cs->saved_exp));
        ics->info.window_sequence = cs->saved_sequence;
        ics->info.window_shape = cs->saved_shape;
    }
    StateMachine(cs, frame_good);
    if (!cs->good1) {
        if (frame_good && cs->good2) Interpolate(cs, ics);
        RandomSigns(cs, ics->spectrum);
    }
    cs->good2 = cs->good1;
    cs->good1 = static_cast<uint8_t>(frame_good);
    if (cs->state != 0) memset(ics->spectrum, 0, 1024 * sizeof(int32_t));
}
