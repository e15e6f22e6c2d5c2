// Perceptual noise substitution (ISO/IEC 14496-3): noise bands get pseudo-random lines
// whose band energy is 2^(nrg/2) in x_rescal units. The generator is a 16-bit linear
// congruential sequence shared by both channels; correlated bands of a pair (both
// channels noise, ms_used set) repeat channel 0's noise in channel 1.
#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

uint32_t SquareRoot64(uint64_t v) {
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<uint32_t>(root);
}

inline bool MapBit(const uint8_t* map, int idx) {
    return (map[idx >> 3] >> (idx & 7)) & 1;
}

// Writes noise of total energy 2^(nrg/2) into lines [0, n) of a window whose exponent is
// *window_exp; raises the window exponent (shifting its other lines) when needed.
void GenerateNoiseBand(int32_t* window_lines, int window_len, int first, int end, int nrg,
                       int16_t* window_exp, uint16_t* seed) {
    int32_t r[1024];
    int n = end - first;
    uint64_t energy = 0;
    uint16_t s = *seed;
    for (int i = 0; i < n; ++i) {
        s = static_cast<uint16_t>(s * 1321u + 14975u);
        r[i] = static_cast<int16_t>(s);
        energy += static_cast<uint64_t>(static_cast<int64_t>(r[i]) * r[i]);
    }
    *seed = s;
    uint32_t root = SquareRoot64(energy);
    int32_t* lines = window_lines + first;
    if (root == 0) {
        for (int i = 0; i < n; ++i) lines[i] = 0;
        return;
    }
    int shift = (nrg >> 2) + 1 - *window_exp;
    if (shift > 0) {
        RescaleArray32Sat(window_lines, window_len, -shift);
        *window_exp = static_cast<int16_t>(*window_exp + shift);
        shift = 0;
    }
    int64_t gain = kAacQuarterPowQ30[nrg & 3];
    for (int i = 0; i < n; ++i) {
        int32_t q = static_cast<int32_t>((r[i] * gain) / root);
        lines[i] = ShiftLeftSat(q, shift);
    }
}

}  // namespace

void AacMarkCorrelatedNoise(AacIcs* ics0, AacIcs* ics1, AacMsRecord* ms) {
    const AacIcsInfo& info = ics0->info;
    for (int g = 0; g < info.num_window_groups; ++g) {
        for (int b = 0; b < info.max_sfb; ++b) {
            int idx = g * 16 + b;
            if (!((ms->used[b] >> g) & 1)) continue;
            if (MapBit(ics0->pns.noise_map, idx) && MapBit(ics1->pns.noise_map, idx)) {
                ms->correlated[idx >> 3] |= static_cast<uint8_t>(1u << (idx & 7));
            }
        }
    }
}

void AacApplyPns(AacIcs* ics, AacIcs* ics0, const AacMsRecord* ms, int channel) {
    AacPnsState& pns0 = ics0->pns;
    if (!ics->pns.active) {
        if (channel == 0) ++pns0.counter;
        return;
    }
    const AacIcsInfo& info = ics->info;
    const uint16_t* swb = AacGetSfbOffsets(info);
    bool is_short = info.window_sequence == kAacEightShort;
    int window = 0;
    for (int g = 0; g < info.num_window_groups; ++g) {
        for (int w = window; w < window + info.group_length[g]; ++w) {
            int32_t* lines = ics->spectrum + (is_short ? w * 128 : 0);
            int len = is_short ? 128 : 1024;
            for (int b = 0; b < info.max_sfb; ++b) {
                int idx = g * 16 + b;
                if (!MapBit(ics->pns.noise_map, idx)) continue;
                int nrg = ics->scale_factor[idx];
                int key = is_short ? w * 16 + b : b;
                if (ms && MapBit(ms->correlated, idx)) {
                    if (channel == 0) {
                        pns0.band_seed[key] = pns0.seed;
                        GenerateNoiseBand(lines, len, swb[b], swb[b + 1], nrg, &ics->window_exp[w],
                                          &pns0.seed);
                    } else {
                        uint16_t seed = pns0.band_seed[key];
                        GenerateNoiseBand(lines, len, swb[b], swb[b + 1], nrg, &ics->window_exp[w], &seed);
                    }
                } else {
                    GenerateNoiseBand(lines, len, swb[b], swb[b + 1], nrg, &ics->window_exp[w], &pns0.seed);
                }
            }
        }
        window += info.group_length[g];
    }
    if (channel == 0) {
        pns0.seed = static_cast<uint16_t>(pns0.seed + pns0.counter);
        ++pns0.counter;
    }
}
