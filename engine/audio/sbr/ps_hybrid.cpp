// Hybrid analysis and synthesis of the parametric-stereo tool.
#include "engine/audio/sbr/ps_hybrid.h"

#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/ps_tables.h"

namespace {

constexpr int kTaps = 13;
constexpr int kFracBits = 28;

int32_t Round28(int64_t acc) {
    return AacSaturate32((acc + (int64_t{1} << (kFracBits - 1))) >> kFracBits);
}

// The 2-band filter on one window: low = sum of all taps, high = the odd taps negated.
// The prototype is symmetric (g[p] = g[12 - p], checked by the tests), so the odd taps
// pair up; the 64-bit sums are exact either way.
void Filter2(const int32_t* x, const int32_t* g, int32_t* low, int32_t* high) {
    int64_t even = static_cast<int64_t>(x[6]) * g[6];
    int64_t odd = 0;
    for (int p = 1; p < 6; p += 2) odd += (int64_t{x[p]} + x[kTaps - 1 - p]) * g[p];
    *low = Round28(even + odd);
    *high = Round28(even - odd);
}

}  // namespace

void AacPsHybrid2Reference(const int32_t* rows, int stride, int32_t* out_re, int32_t* out_im) {
    static const AacPsTables& t = AacPsGetTables();  // once: this runs every slot
    for (int band = 0; band < 2; ++band) {
        const int32_t* re = rows + 2 * band * stride;
        Filter2(re, t.hyb2, &out_re[2 * band], &out_re[2 * band + 1]);
        Filter2(re + stride, t.hyb2, &out_im[2 * band], &out_im[2 * band + 1]);
    }
}

void AacPsInitHybrid(AacPsHybrid* h) {
    memset(h, 0, sizeof(*h));
}

void AacPsHybrid8Reference(const int32_t* xr, const int32_t* xi, int32_t* out_re, int32_t* out_im) {
    const AacPsTables& t = AacPsGetTables();
    for (int o = 0; o < 6; ++o) {
        uint64_t re = 0, im = 0;  // unsigned: the sums wrap modulo 2^64 as any order of them would
        for (int p = 0; p < kTaps; ++p) {
            re += static_cast<uint64_t>(static_cast<int64_t>(xr[p]) * t.hyb8_re[o][p]) -
                  static_cast<uint64_t>(static_cast<int64_t>(xi[p]) * t.hyb8_im[o][p]);
            im += static_cast<uint64_t>(static_cast<int64_t>(xr[p]) * t.hyb8_im[o][p]) +
                  static_cast<uint64_t>(static_cast<int64_t>(xi[p]) * t.hyb8_re[o][p]);
        }
        out_re[o] = Round28(static_cast<int64_t>(re));
        out_im[o] = Round28(static_cast<int64_t>(im));
    }
}

void AacPsHybridAnalysis(AacPsHybrid* h, const AacPsKernelTable* k, const int32_t* qmf_re, const int32_t* qmf_im,
                         int32_t* out_re, int32_t* out_im) {
    const int cur = h->pos + kAacPsHybridHistory;
    for (int band = 0; band < 3; ++band) {
        h->window[2 * band][cur] = qmf_re[band];
        h->window[2 * band + 1][cur] = qmf_im[band];
    }
    k->hybrid8(h->window[0] + h->pos, h->window[1] + h->pos, out_re, out_im);
    k->hybrid2(h->window[2] + h->pos, kAacPsHybridHistory + kAacPsSlots, out_re + 6, out_im + 6);
    ++h->pos;
}

void AacPsHybridSynthesis(const int32_t* hyb_re, const int32_t* hyb_im, int32_t* qmf_re, int32_t* qmf_im) {
    int64_t re = 0, im = 0;
    for (int s = 0; s < 6; ++s) {
        re += hyb_re[s];
        im += hyb_im[s];
    }
    qmf_re[0] = AacSaturate32(re);
    qmf_im[0] = AacSaturate32(im);
    for (int band = 1; band < 3; ++band) {
        int sub = 6 + 2 * (band - 1);
        qmf_re[band] = AacSaturate32(int64_t{hyb_re[sub]} + hyb_re[sub + 1]);
        qmf_im[band] = AacSaturate32(int64_t{hyb_im[sub]} + hyb_im[sub + 1]);
    }
}

void AacPsHybridFrameEnd(AacPsHybrid* h) {
    for (int32_t* w : h->window) memmove(w, w + h->pos, kAacPsHybridHistory * sizeof(int32_t));
    h->pos = 0;
}
