// SBR QMF banks: the windows of ISO/IEC 14496-3's 32-band analysis and 64-band synthesis
// filterbanks around the kernel table's modulation. The analysis window sums five taps
// 128 coefficients apart (c(2n + 128 j)), the synthesis window ten (c(n + 64 i)) over the
// V history laid out as the standard's g vector.
#include "engine/audio/sbr/sbr_qmf.h"

#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/sbr/sbr_tables.h"

void SbrQmfReset(SbrQmfState* q) {
    memset(q, 0, sizeof(*q));
}

void SbrQmfAnalysisWindow(const int16_t* newest, int32_t* u) {
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int j = 0; j < 5; ++j) acc += int32_t{newest[-(n + 64 * j)]} * kSbrQmfWindow[2 * n + 128 * j];
        u[n] = AacSaturate32(acc);
    }
}

namespace {

// Both synthesis windows: kOut outputs from V values 4 kOut apart per tap pair, the
// 64-band window with c(128 i + n) and c(128 i + 64 + n), the down-sampled one with
// every second coefficient, c(128 i + 2n) and c(128 i + 64 + 2n).
template <int kOut>
void SynthesisWindow(const int32_t* v, int16_t* out) {
    constexpr int kStep = kOut == 32 ? 2 : 1;
    for (int n = 0; n < kOut; ++n) {
        int64_t acc = 0;
        for (int i = 0; i < 5; ++i) {
            acc += static_cast<int64_t>(v[4 * kOut * i + n]) * kSbrQmfWindow[128 * i + kStep * n];
            acc += static_cast<int64_t>(v[4 * kOut * i + 3 * kOut + n]) * kSbrQmfWindow[128 * i + 64 + kStep * n];
        }
        // V is the standard's v x 2^8 and the window Q15: 23 bits go.
        int64_t s = (acc + (int64_t{1} << 22)) >> 23;
        out[n] = static_cast<int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
    }
}

}  // namespace

void SbrQmfSynthesisWindow(const int32_t* v, int16_t* out) {
    SynthesisWindow<64>(v, out);
}

void SbrQmfSynthesisWindow4(const int32_t* v, int16_t* out) {
    for (int j = 0; j < 4; ++j) SynthesisWindow<64>(v - 128 * j, out + 64 * j);
}

void SbrQmfSynthesisWindowDown(const int32_t* v, int16_t* out) {
    SynthesisWindow<32>(v, out);
}

void SbrQmfSynthesisDown(SbrQmfState* q, SbrQmfSlot* const* slots, int16_t* out, const SbrKernelTable* k,
                         int bands) {
    // Same layout as the 64-band bank with 64 V values per slot: the last frame's 640
    // values move behind the frame's room.
    int32_t* v = q->synthesis_v;
    memmove(v + 64 * kSbrFrameSlots, v, (kSbrSynthesisLine / 2) * sizeof(int32_t));
    for (int t = 0; t < kSbrFrameSlots; ++t) {
        int32_t* at = v + 64 * (kSbrFrameSlots - 1 - t);
        k->synthesis_mod_down(slots[t]->re, slots[t]->im, at, bands);
        k->synthesis_window_down(at, out + 32 * t);
    }
}

void SbrQmfAnalysis(SbrQmfState* q, const int16_t* pcm, SbrQmfSlot* const* slots, const SbrKernelTable* k) {
    int16_t* line = q->analysis_line;
    memcpy(line + kSbrAnalysisLine, pcm, 1024 * sizeof(int16_t));
    int32_t u[4][64];
    for (int l = 0; l < kSbrFrameSlots; l += 4) {
        for (int j = 0; j < 4; ++j) k->analysis_window(line + kSbrAnalysisLine + 32 * (l + j) + 31, u[j]);
        k->analysis_mod4(u, slots + l);
        for (int j = 0; j < 4; ++j) {
            SbrQmfSlot* s = slots[l + j];
            if (!k->high_quality) memset(s->im, 0, 32 * sizeof(int32_t));
            memset(s->re + 32, 0, 32 * sizeof(int32_t));
            memset(s->im + 32, 0, 32 * sizeof(int32_t));
        }
    }
    memmove(line, line + 1024, kSbrAnalysisLine * sizeof(int16_t));
}

void SbrQmfSynthesis(SbrQmfState* q, SbrQmfSlot* const* slots, int16_t* out, const SbrKernelTable* k, int bands) {
    int32_t* v = q->synthesis_v;
    memmove(v + 128 * kSbrFrameSlots, v, kSbrSynthesisLine * sizeof(int32_t));
    // Four slots' modulations at a time (each writes only its own V values, and a slot's
    // window reads its own and older ones).
    for (int t = 0; t < kSbrFrameSlots; t += 4) {
        int32_t* at[4];
        for (int j = 0; j < 4; ++j) at[j] = v + 128 * (kSbrFrameSlots - 1 - (t + j));
        k->synthesis_mod4(slots + t, at, bands);
        k->synthesis_window4(at[0], out + 64 * t);
    }
}
