// SBR frequency band tables, patches and limiter bands.
#include "engine/audio/sbr/sbr_freq_bands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/sbr_decoder.h"

namespace {

struct RateRow {
    int32_t rate;
    uint8_t k0[16];      // start band by bs_start_freq
    uint8_t stop_min;
    uint8_t goal;        // goal band of the patches
};

const RateRow kRates[] = {
    {16000, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, 48, 64},
    {22050, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28, 30}, 35, 64},
    {24000, {11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32}, 32, 64},
    {32000, {10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32}, 32, 64},
    {44100, {8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 25, 28, 32}, 23, 46},
    {48000, {7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 27, 31}, 21, 43},
    {64000, {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 26, 30}, 20, 32},
    {88200, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 23, 27, 31}, 15, 23},
    {96000, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 23, 27, 31}, 13, 21},
};

const RateRow* FindRate(int32_t rate) {
    for (const RateRow& r : kRates) {
        if (r.rate == rate) return &r;
    }
    return nullptr;
}

// Q15 product rounded to 16 bits (values stay positive and below 2^15 here).
inline int32_t MulQ15Round(int32_t a, int32_t q) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * q + 16384) >> 15);
}

// 2 x round(b (log2 c - log2 a) / 2) bands, b in Q11 bands per octave; with warp the
// band count is divided by 1.3.
int NumBands(int32_t b, int a, int c, bool warp) {
    const int32_t diff = static_cast<int16_t>(SbrLog2Q12(c) - SbrLog2Q12(a));
    int32_t x = RoundSat16(AacSaturate32(2 * static_cast<int64_t>(diff) * b));  // Q8
    if (warp) x = static_cast<int32_t>((static_cast<int64_t>(x) * 50400 + 32768) >> 16);
    if (x + 256 >= 32768) return 126;
    return ((x + 256) >> 8) & ~1;
}

// q in Q15 with c q^n close to a, by bisection from 0.5 in steps from 0.25.
int32_t FindBandRatio(int a, int c, int n) {
    int32_t q = 16384;
    int32_t step = 8192;
    int dir = 0;  // previous move: -1 down, +1 up, 0 none yet
    bool moved_down = false;
    for (int round = 0; round < 101 && step > 0; ++round) {
        int32_t p = c << 9;
        for (int i = 0; i < n; ++i) p = MulQ15Round(p, q);
        int next = p >= (a << 9) ? -1 : 1;
        if ((next != dir && dir != 0) || (next < 0 && !moved_down)) step >>= 1;
        if (next < 0) moved_down = true;
        q += next * step;
        dir = next;
    }
    return q;
}

// Widths of n bands whose borders fall geometrically from c down to about a.
bool ExpBandWidths(int a, int c, int n, uint8_t* widths) {
    if (n < 1 || n > 48) return false;
    const int32_t q = FindBandRatio(a, c, n);
    int32_t v = c << 8;
    int border[49];
    border[n] = c;
    for (int k = n - 1; k >= 0; --k) {
        v = MulQ15Round(v, q);
        border[k] = (v + 127) >> 8;
    }
    for (int k = 0; k < n; ++k) {
        int w = border[k + 1] - border[k];
        if (w < 0 || w > 64) return false;
        widths[k] = static_cast<uint8_t>(w);
    }
    std::sort(widths, widths + n);
    return true;
}

int BuildMasterTable(const SbrHeaderData* h, SbrFreqBandData* fb) {
    const RateRow* row = FindRate(h->output_rate);
    if (!row || h->start_freq > 15) return -1;
    const int k0 = row->k0[h->start_freq];
    int k2;
    if (h->stop_freq < 14) {
        uint8_t w[13];
        if (!ExpBandWidths(row->stop_min, 64, 13, w)) return -1;
        k2 = row->stop_min;
        for (int i = 0; i < h->stop_freq; ++i) k2 += w[i];
    } else {
        k2 = (h->stop_freq == 14 ? 2 : 3) * k0;
    }
    if (k2 > 64) k2 = 64;
    if (k2 <= k0 || k2 - k0 >= 49) return -1;
    if (h->output_rate == 44100 && k2 - k0 > 35) return -1;
    if (h->output_rate >= 48000 && k2 - k0 > 32) return -1;

    uint8_t w[64];
    int n = 0;
    if (h->freq_scale == 0) {
        const int dk = h->alter_scale ? 2 : 1;
        n = h->alter_scale ? (((k2 - k0) / 2 + 1) & ~1) : ((k2 - k0) & ~1);
        if (n == 0 || n > 48) return -1;
        for (int i = 0; i < n; ++i) w[i] = static_cast<uint8_t>(dk);
        int d = k2 - k0 - n * dk;
        for (int i = 0; d < 0 && i < n; ++i, ++d) w[i] = static_cast<uint8_t>(w[i] - 1);
        for (int i = n - 1; d > 0 && i >= 0; --i, --d) w[i] = static_cast<uint8_t>(w[i] + 1);
        fb->master[0] = static_cast<uint8_t>(k0);
        for (int i = 0; i < n; ++i) fb->master[i + 1] = static_cast<uint8_t>(fb->master[i] + w[i]);
    } else {
        static const int32_t kBandsPerOctave[4] = {0, 24576, 20480, 16384};  // Q11: 12, 10, 8
        const int32_t b = kBandsPerOctave[h->freq_scale & 3];
        if (k2 * 1000 > k0 * 2245) {
            const int k1 = 2 * k0;
            const int n0 = NumBands(b, k0, k1, false);
            const int n1 = NumBands(b, k1, k2, h->alter_scale != 0);
            if (n0 == 0 || n1 == 0 || n0 + n1 > 48) return -1;
            uint8_t w1[64];
            if (!ExpBandWidths(k0, k1, n0, w) || w[0] == 0) return -1;
            if (!ExpBandWidths(k1, k2, n1, w1)) return -1;
            if (w[n0 - 1] > w1[0]) {
                int change = std::min(w[n0 - 1] - w1[0], (w1[n1 - 1] - w1[0]) / 2);
                w1[0] = static_cast<uint8_t>(w1[0] + change);
                w1[n1 - 1] = static_cast<uint8_t>(w1[n1 - 1] - change);
                std::sort(w1, w1 + n1);
            }
            fb->master[0] = static_cast<uint8_t>(k0);
            for (int i = 0; i < n0; ++i) fb->master[i + 1] = static_cast<uint8_t>(fb->master[i] + w[i]);
            int at = k1;
            for (int i = 0; i < n1; ++i) {
                at += w1[i];
                fb->master[n0 + 1 + i] = static_cast<uint8_t>(at > 255 ? 255 : at);
            }
            n = n0 + n1;
        } else {
            n = NumBands(b, k0, k2, false);
            if (n == 0 || n > 48) return -1;
            if (!ExpBandWidths(k0, k2, n, w) || w[0] == 0) return -1;
            fb->master[0] = static_cast<uint8_t>(k0);
            for (int i = 0; i < n; ++i) fb->master[i + 1] = static_cast<uint8_t>(fb->master[i] + w[i]);
        }
    }
    if (n == 0) return -1;
    for (int i = 0; i <= n; ++i)
        if (fb->master[i] > 64 || (i > 0 && fb->master[i] <= fb->master[i - 1])) return -1;
    fb->n_master = static_cast<uint8_t>(n);
    return 0;
}

// The largest master entry not above v (the first entry when all are above).
int MasterAtOrBelow(const SbrFreqBandData* fb, int v) {
    int best = fb->master[0];
    for (int i = 0; i <= fb->n_master; ++i)
        if (fb->master[i] <= v) best = fb->master[i];
    return best;
}

// The smallest master entry at or above v (the last entry when all are below).
int MasterAtOrAbove(const SbrFreqBandData* fb, int v) {
    for (int i = 0; i <= fb->n_master; ++i)
        if (fb->master[i] >= v) return fb->master[i];
    return fb->master[fb->n_master];
}

}  // namespace

int16_t SbrLog2Q12(int i) {
    static const std::array<int16_t, 65> table = [] {
        std::array<int16_t, 65> t{};
        t[0] = -32768;
        for (int k = 1; k <= 64; ++k) t[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(4096 * std::log2(k)));
        return t;
    }();
    return table[static_cast<size_t>(i < 0 ? 0 : i > 64 ? 64 : i)];
}

int SbrStartBand(int32_t output_rate, int start_freq) {
    const RateRow* row = FindRate(output_rate);
    if (!row || start_freq < 0 || start_freq > 15) return -1;
    return row->k0[start_freq];
}

int SbrResetFreqBandTables(const SbrHeaderData* h, SbrFreqBandData* fb) {
    if (BuildMasterTable(h, fb) != 0) return -1;
    if (h->xover_band > fb->n_master) return -1;
    fb->n_high = static_cast<uint8_t>(fb->n_master - h->xover_band);
    for (int k = 0; k <= fb->n_high; ++k) fb->high[k] = fb->master[h->xover_band + k];
    int n_low;
    if ((fb->n_high & 1) == 0) {
        n_low = fb->n_high / 2;
        for (int k = 0; k <= n_low; ++k) fb->low[k] = fb->high[2 * k];
    } else {
        n_low = (fb->n_high + 1) / 2;
        fb->low[0] = fb->high[0];
        for (int k = 1; k <= n_low; ++k) fb->low[k] = fb->high[2 * k - 1];
    }
    if (n_low < 1 || n_low > 24) return -1;
    fb->n_low = static_cast<uint8_t>(n_low);
    fb->kx = fb->low[0];
    fb->high_subband = fb->low[n_low];
    if (fb->kx >= 33 || fb->kx >= fb->high_subband) return -1;
    int nq = 1;
    if (h->noise_bands != 0) {
        int32_t octaves = (SbrLog2Q12(fb->high[fb->n_high]) - SbrLog2Q12(fb->high[0])) >> 2;  // Q10
        nq = (octaves * h->noise_bands + 512) >> 10;
        if (nq < 1) nq = 1;
    }
    if (nq > 5) return -1;
    fb->n_noise = static_cast<uint8_t>(nq);
    int i = 0;
    fb->noise[0] = fb->low[0];
    for (int k = 1; k <= nq; ++k) {
        i += (n_low - i) / (nq + 1 - k);
        fb->noise[k] = fb->low[i];
        // More noise bands than low bands would give a band of no width: an impossible
        // header, refused like the others.
        if (fb->noise[k] <= fb->noise[k - 1]) return -1;
    }
    return 0;
}

int SbrInitPatches(SbrPatchInfo* pi, const SbrFreqBandData* fb, int32_t output_rate) {
    const RateRow* row = FindRate(output_rate);
    const int k0 = fb->master[0];
    if (!row || k0 < 5) return -1;
    const int kx = fb->kx;
    int goal = MasterAtOrAbove(fb, row->goal);
    int usb = kx;
    int count = 0;
    bool first = true;
    // Each pass either adds a patch or moves the goal; a header whose bands never close
    // the range ends with too many patches instead of looping.
    for (int pass = 0; usb < fb->high_subband; ++pass) {
        if (count >= kSbrMaxPatches || pass > 2 * kSbrMaxPatches) return -1;
        const int lead = first ? kx - k0 + 1 : 1;
        int width = goal - usb;
        const int limit = first ? k0 - (kx - k0 + 1) : k0 - 1;
        if (width >= limit) width = MasterAtOrBelow(fb, ((usb - lead) & ~1) + k0) - usb;
        const int shift = (width - k0 + usb + 1) & ~1;
        if (width >= 0) {
            const int source = usb - shift;
            if (source < 0 || source + width > kx || usb + width > 64 || shift < 0) return -1;
            SbrPatch& p = pi->patch[count++];
            p.source_start = static_cast<uint8_t>(source);
            p.source_end = static_cast<uint8_t>(source + width);
            p.target_start = static_cast<uint8_t>(usb);
            p.shift = static_cast<uint8_t>(shift);
            p.width = static_cast<uint8_t>(width);
            usb += width;
        }
        if (goal - usb < 3) goal = fb->high_subband;
        first = false;
    }
    if (count > 1 && pi->patch[count - 1].width < 3) --count;
    if (count < 1) return -1;
    pi->num_patches = static_cast<uint8_t>(count);
    pi->lowest_source = 64;
    pi->highest_source_end = 0;
    for (int p = 0; p < count; ++p) {
        pi->lowest_source = std::min(pi->lowest_source, pi->patch[p].source_start);
        pi->highest_source_end = std::max(pi->highest_source_end, pi->patch[p].source_end);
    }
    for (int k = 0; k < 5; ++k) pi->noise_borders[k] = k < fb->n_noise ? fb->noise[k + 1] : 0;
    pi->chirp[0] = 0;
    pi->chirp[1] = 0x4CCCCD00;
    pi->chirp[2] = 0x60000000;
    pi->chirp[3] = 0x73333300;
    pi->chirp[4] = 0x7D70A400;
    pi->num_slots = 32;
    return 0;
}

int SbrResetLimiterBands(SbrFreqBandData* fb, const SbrPatchInfo* pi, int limiter_bands) {
    const int kx = fb->kx;
    const int top = fb->high_subband - kx;
    if (limiter_bands == 0) {
        fb->limiter[0] = 0;
        fb->limiter[1] = static_cast<uint8_t>(top);
        fb->n_limiter = 1;
        return 0;
    }
    static const int32_t kBandsPerOctave[4] = {8192, 9830, 16384, 24576};  // Q13: 1.2, 2, 3
    const int32_t b = kBandsPerOctave[limiter_bands & 3];
    // Candidates: the low table and the starts of patches 1.. (at most 25 + 5 borders).
    int cand[32];
    int n = 0;
    for (int k = 0; k <= fb->n_low; ++k) cand[n++] = fb->low[k] - kx;
    for (int p = 1; p < pi->num_patches; ++p) cand[n++] = pi->patch[p].target_start - kx;
    int patch_border[kSbrMaxPatches + 1];
    int np = 0;
    for (int p = 0; p < pi->num_patches; ++p) patch_border[np++] = pi->patch[p].target_start - kx;
    patch_border[np++] = top;
    auto is_patch_border = [&](int v) {
        for (int i = 0; i < np; ++i)
            if (patch_border[i] == v) return true;
        return false;
    };
    std::sort(cand, cand + n);
    const int dropped = fb->high_subband;  // above every relative border
    int p = 0;
    for (int k = 1; k < n; ++k) {
        const int64_t diff = (static_cast<int64_t>(SbrLog2Q12(kx + cand[k]) - SbrLog2Q12(kx + cand[p]))) << 16;
        const int64_t ratio = ((diff * b) >> 15) & ~int64_t{1};  // Q26 octaves x bands per octave
        if (ratio >= 32883343) {  // 0.49
            p = k;
            continue;
        }
        if (cand[k] == cand[p]) {
            cand[k] = dropped;
        } else if (is_patch_border(cand[k])) {
            if (!is_patch_border(cand[p])) cand[p] = dropped;
            p = k;
        } else {
            cand[k] = dropped;
        }
    }
    std::sort(cand, cand + n);
    int kept = 0;
    while (kept < n && cand[kept] != dropped) ++kept;
    const int bands = kept - 1;
    if (bands < 1 || bands > kSbrMaxLimiterBands) return -1;
    for (int i = 0; i < kept; ++i) fb->limiter[i] = static_cast<uint8_t>(cand[i]);
    fb->n_limiter = static_cast<uint8_t>(bands);
    return 0;
}
