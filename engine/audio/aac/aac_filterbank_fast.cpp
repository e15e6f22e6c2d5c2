// Filterbank, fast version of AacFrameToPcmReference: the same IMDCT, exponent shift,
// windowing, overlap-add and rounding, with the per-sample unfolding of the reference
// (a four-way branch on the sample index) replaced by one straight loop per quarter of
// the block, and the exponent shift specialised by direction once per block.
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

inline const int16_t* LongWindow(int shape) {
    return shape ? kAacKbdLong : kAacSineLong;
}

inline const int16_t* ShortWindow(int shape) {
    return shape ? kAacKbdShort : kAacSineShort;
}

inline int32_t Negate(int32_t v) {
    return v == INT32_MIN ? INT32_MAX : -v;
}

// ShiftLeftSat(x[i], s) over the block, as RescaleArray32Sat does it.
void Rescale(int32_t* x, int n, int s) {
    if (s == 0) return;
    if (s > 0) {
        int left = s > 32 ? 32 : s;
        for (int i = 0; i < n; ++i) x[i] = AacSaturate32(static_cast<int64_t>(x[i]) * (int64_t{1} << left));
    } else {
        // An arithmetic shift by 31 gives what a shift by 32 or more yields: -1 or 0.
        int right = s < -31 ? 31 : -s;
        for (int i = 0; i < n; ++i) x[i] = x[i] >> right;
    }
}

// The 2N windowed-domain samples of a block from its N folded values:
// y[n] = x[h + n], y[h + n] = -x[N-1-n], y[N + n] = -x[h-1-n], y[N + h + n] = -x[n].
// `rise` windows y[0..N), `fall` (read backwards) windows y[N..2N); either may be null
// for the unwindowed runs of start and stop blocks, which the callers handle.
template <int N>
void UnfoldRising(const int32_t* x, const int16_t* w, int32_t* z) {
    constexpr int h = N / 2;
    for (int n = 0; n < h; ++n) z[n] = MulQ15Sat(x[h + n], w[n]);
    for (int n = 0; n < h; ++n) z[h + n] = MulQ15Sat(Negate(x[N - 1 - n]), w[h + n]);
}

template <int N>
void UnfoldFalling(const int32_t* x, const int16_t* w, int32_t* z) {
    constexpr int h = N / 2;
    for (int n = 0; n < h; ++n) z[n] = MulQ15Sat(Negate(x[h - 1 - n]), w[N - 1 - n]);
    for (int n = 0; n < h; ++n) z[h + n] = MulQ15Sat(Negate(x[n]), w[h - 1 - n]);
}

void LongBlock(AacFilterbank* fb, const AacIcs* ics, int32_t* z) {
    int32_t* x = ics->spectrum;
    AacImdctFast(x, 1024);
    Rescale(x, 1024, ics->window_exp[0] - 16);
    int seq = ics->info.window_sequence;
    if (seq == kAacLongStop) {
        // y[0..448) is 0, y[448..576) rises with the short window, y[576..1024) is flat;
        // y[n] = -x[1535 - n] for n >= 512.
        const int16_t* ws = ShortWindow(fb->prev_shape);
        memset(z, 0, 448 * sizeof(int32_t));
        for (int n = 448; n < 512; ++n) z[n] = MulQ15Sat(x[512 + n], ws[n - 448]);
        for (int n = 512; n < 576; ++n) z[n] = MulQ15Sat(Negate(x[1535 - n]), ws[n - 448]);
        for (int n = 576; n < 1024; ++n) z[n] = Negate(x[1535 - n]);
    } else {
        UnfoldRising<1024>(x, LongWindow(fb->prev_shape), z);
    }
    if (seq == kAacLongStart) {
        // y[1024 + m]: flat for m < 448 (-x[511 - m] below 512), falling short window
        // for 448 <= m < 576, 0 after.
        const int16_t* ws = ShortWindow(ics->info.window_shape);
        for (int m = 0; m < 448; ++m) z[1024 + m] = Negate(x[511 - m]);
        for (int m = 448; m < 512; ++m) z[1024 + m] = MulQ15Sat(Negate(x[511 - m]), ws[127 - (m - 448)]);
        for (int m = 512; m < 576; ++m) z[1024 + m] = MulQ15Sat(Negate(x[m - 512]), ws[127 - (m - 448)]);
        memset(z + 1024 + 576, 0, 448 * sizeof(int32_t));
    } else {
        UnfoldFalling<1024>(x, LongWindow(ics->info.window_shape), z + 1024);
    }
}

void ShortBlocks(AacFilterbank* fb, const AacIcs* ics, int32_t* z) {
    memset(z, 0, 2048 * sizeof(int32_t));
    const int16_t* current = ShortWindow(ics->info.window_shape);
    int32_t windowed[256];
    for (int w = 0; w < 8; ++w) {
        int32_t* x = ics->spectrum + w * 128;
        AacImdctFast(x, 128);
        Rescale(x, 128, ics->window_exp[w] - 16);
        UnfoldRising<128>(x, w == 0 ? ShortWindow(fb->prev_shape) : current, windowed);
        UnfoldFalling<128>(x, current, windowed + 128);
        int32_t* out = z + 448 + 128 * w;
        for (int n = 0; n < 256; ++n) out[n] = AacSaturate32(static_cast<int64_t>(out[n]) + windowed[n]);
    }
}

}  // namespace

void AacFrameToPcmFast(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm) {
    if (ics->info.window_sequence == kAacEightShort) {
        ShortBlocks(fb, ics, scratch);
    } else {
        LongBlock(fb, ics, scratch);
    }
    for (int n = 0; n < 1024; ++n) {
        int64_t v = static_cast<int64_t>(scratch[n]) + fb->overlap[n];
        pcm[n] = RoundHigh16(AacSaturate32(2 * static_cast<int64_t>(AacSaturate32(v))));
    }
    memcpy(fb->overlap, scratch + 1024, 1024 * sizeof(int32_t));
    fb->prev_shape = ics->info.window_shape;
    fb->prev_sequence = ics->info.window_sequence;
}
