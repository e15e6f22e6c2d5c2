// Temporal noise shaping (ISO/IEC 14496-3): tns_data and the all-pole filters run over
// the spectral mantissas of each window after the block exponents are formed.
//
// Fixed point: reflection coefficients are Q31 and the direct-form coefficients are
// built from them by the step-up recursion in Q24 with 64-bit products. With every
// |k| < 1 the recursion bounds |a[i]| by the binomial coefficient C(order, i), at most
// C(12, 6) = 924 < 2^10, so the coefficients stay below 2^34. The block exponent leaves
// 2 bits of headroom for the filter's gain, which the filters of real streams keep to;
// a stream may still send a filter of far higher gain (twelve coefficients at the
// table's end), whose output saturates at 32 bits. A product of a coefficient and a
// saturated output then needs 65 bits and the sum of twelve 69, so the filter
// accumulates in 128 bits: no stream can overflow it, and wherever 64 bits would have
// sufficed the result is theirs.
#include <cstdint>

#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

constexpr int kMaxOrder = 12;
constexpr int kLpcShift = 24;

__extension__ typedef __int128 Accumulator;

int32_t SaturateWide(Accumulator v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Step-up recursion: reflection coefficients (Q31) -> direct-form a[1..order] (Q24).
void ReflectionToLpc(const int32_t* k, int order, int64_t* a) {
    int64_t tmp[kMaxOrder + 1];
    for (int i = 0; i <= order; ++i) a[i] = 0;
    for (int m = 1; m <= order; ++m) {
        int64_t km = k[m - 1] >> (31 - kLpcShift);  // Q24
        for (int i = 1; i < m; ++i) tmp[i] = a[i] + ((km * a[m - i]) >> kLpcShift);
        for (int i = 1; i < m; ++i) a[i] = tmp[i];
        a[m] = km;
    }
}

void Filter(int32_t* lines, int count, int step, const int64_t* a, int order) {
    int32_t state[kMaxOrder] = {};
    for (int n = 0; n < count; ++n) {
        int32_t* p = lines + n * step;
        Accumulator acc = static_cast<Accumulator>(*p) << kLpcShift;
        for (int i = 0; i < order; ++i) acc -= static_cast<Accumulator>(a[i + 1]) * state[i];
        int32_t y = SaturateWide(acc >> kLpcShift);
        for (int i = order - 1; i > 0; --i) state[i] = state[i - 1];
        state[0] = y;
        *p = y;
    }
}

}  // namespace

int32_t AacReadTnsData(AacBitReader* r, AacIcs* ics) {
    AacTnsData& tns = ics->tns;
    bool is_short = ics->info.window_sequence == kAacEightShort;
    int windows = is_short ? 8 : 1;
    for (int w = 0; w < windows; ++w) {
        tns.n_filt[w] = static_cast<uint8_t>(AacGetBits(r, is_short ? 1 : 2));
        if (tns.n_filt[w] == 0) continue;
        int coef_res = static_cast<int>(AacGetBit(r));
        int top = ics->info.num_swb;
        for (int f = 0; f < tns.n_filt[w]; ++f) {
            AacTnsFilter& filter = tns.filter[w][f];
            int length = static_cast<int>(AacGetBits(r, is_short ? 4 : 6));
            int bottom = top - length;
            if (bottom < 0) return kAacErrTnsRange;
            filter.top = static_cast<uint8_t>(top);
            filter.bottom = static_cast<uint8_t>(bottom);
            top = bottom;
            int order = static_cast<int>(AacGetBits(r, is_short ? 3 : 5));
            filter.order = static_cast<uint8_t>(order > kMaxOrder ? kMaxOrder : order);
            filter.coef_res = static_cast<uint8_t>(coef_res + 3);
            filter.direction = 1;
            if (order == 0) continue;
            filter.direction = AacGetBit(r) ? -1 : 1;
            int compress = static_cast<int>(AacGetBit(r));
            int bits = coef_res + 3 - compress;
            for (int i = 0; i < order; ++i) {
                int v = static_cast<int>(AacGetBits(r, bits));
                if (v & (1 << (bits - 1))) v -= 1 << bits;
                if (i < kMaxOrder) filter.coef[i] = static_cast<int8_t>(v);
            }
        }
        if (r->bits_left < 0) return kAacErrBandData;
    }
    return kAacOk;
}

void AacApplyTns(AacIcs* ics) {
    const AacIcsInfo& info = ics->info;
    if (!ics->tns.present) return;
    bool is_short = info.window_sequence == kAacEightShort;
    int windows = is_short ? 8 : 1;
    int column = (info.profile == 2 ? 2 : 0) + (is_short ? 1 : 0);
    int max_bands = kAacTnsMaxBands[info.sampling_index][column];
    if (max_bands > info.max_sfb) max_bands = info.max_sfb;
    const uint16_t* swb = AacGetSfbOffsets(info);
    for (int w = 0; w < windows; ++w) {
        int32_t* spectrum = ics->spectrum + w * 128;
        for (int f = 0; f < ics->tns.n_filt[w]; ++f) {
            const AacTnsFilter& filter = ics->tns.filter[w][f];
            if (filter.order == 0) continue;
            int start = filter.bottom < max_bands ? filter.bottom : max_bands;
            int end = filter.top < max_bands ? filter.top : max_bands;
            int begin_line = swb[start];
            int end_line = swb[end];
            if (end_line <= begin_line) continue;
            int32_t k[kMaxOrder];
            const int32_t* table = filter.coef_res == 4 ? kAacTnsCoef4 + 8 : kAacTnsCoef3 + 4;
            for (int i = 0; i < filter.order; ++i) k[i] = table[filter.coef[i]];
            int64_t a[kMaxOrder + 1];
            ReflectionToLpc(k, filter.order, a);
            int count = end_line - begin_line;
            if (filter.direction < 0) {
                Filter(spectrum + end_line - 1, count, -1, a, filter.order);
            } else {
                Filter(spectrum + begin_line, count, 1, a, filter.order);
            }
        }
    }
}
