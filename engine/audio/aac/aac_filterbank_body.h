// The filterbank's block logic, shared by the SSE2 and the AVX2 versions of the frame
// to PCM kernel: unfolding, windowing and overlap-add of long and short blocks
// (see aac_filterbank_fast.cpp for what it computes).
//
// Included (inside no namespace) by exactly those two files, after each defined, in an
// anonymous namespace, the primitives it calls:
//   Rescale(x, n, s)                         ShiftLeftSat(x[i], s), n = 1,024 or 128
//   WindowRun<kXBackward, kNegate, kWBackward>(x, w, z, count)
//   AccumulateSat(out, add, count)           out[i] = saturated out[i] + add[i]
//   OverlapToPcm(z, overlap, pcm, count)     the PCM rounding of z + overlap
// Every count it passes is a multiple of 8. Everything here lives in an anonymous
// namespace, so each file gets its own copy built for its instruction set.
#pragma once

#include <cstring>

#include "engine/audio/aac/aac_internal.h"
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

// The 2N windowed-domain samples of a block from its N folded values:
// y[n] = x[h + n], y[h + n] = -x[N-1-n], y[N + n] = -x[h-1-n], y[N + h + n] = -x[n],
// the first N windowed by the rising window w, the last N by w read backwards.
template <int N>
void UnfoldRising(const int32_t* x, const int16_t* w, int32_t* z) {
    constexpr int h = N / 2;
    WindowRun<false, false, false>(x + h, w, z, h);
    WindowRun<true, true, false>(x + N - 1, w + h, z + h, h);
}

template <int N>
void UnfoldFalling(const int32_t* x, const int16_t* w, int32_t* z) {
    constexpr int h = N / 2;
    WindowRun<true, true, true>(x + h - 1, w + N - 1, z, h);
    WindowRun<false, true, true>(x, w + h - 1, z + h, h);
}

using ImdctFn = void (*)(int32_t* x, int n);

void LongBlock(AacFilterbank* fb, const AacIcs* ics, int32_t* z, ImdctFn imdct) {
    int32_t* x = ics->spectrum;
    imdct(x, 1024);
    Rescale(x, 1024, ics->window_exp[0] - 16);
    int seq = ics->info.window_sequence;
    if (seq == kAacLongStop) {
        // y[0..448) is 0, y[448..576) rises with the short window, y[576..1024) is flat;
        // y[n] = -x[1535 - n] for n >= 512.
        const int16_t* ws = ShortWindow(fb->prev_shape);
        memset(z, 0, 448 * sizeof(int32_t));
        WindowRun<false, false, false>(x + 960, ws, z + 448, 64);
        WindowRun<true, true, false>(x + 1023, ws + 64, z + 512, 64);
        for (int n = 576; n < 1024; ++n) z[n] = Negate(x[1535 - n]);
    } else {
        UnfoldRising<1024>(x, LongWindow(fb->prev_shape), z);
    }
    if (seq == kAacLongStart) {
        // y[1024 + m]: flat for m < 448 (-x[511 - m] below 512), falling short window
        // for 448 <= m < 576, 0 after.
        const int16_t* ws = ShortWindow(ics->info.window_shape);
        for (int m = 0; m < 448; ++m) z[1024 + m] = Negate(x[511 - m]);
        WindowRun<true, true, true>(x + 63, ws + 127, z + 1024 + 448, 64);
        WindowRun<false, true, true>(x, ws + 63, z + 1024 + 512, 64);
        memset(z + 1024 + 576, 0, 448 * sizeof(int32_t));
    } else {
        UnfoldFalling<1024>(x, LongWindow(ics->info.window_shape), z + 1024);
    }
}

void ShortBlocks(AacFilterbank* fb, const AacIcs* ics, int32_t* z, ImdctFn imdct) {
    memset(z, 0, 2048 * sizeof(int32_t));
    const int16_t* current = ShortWindow(ics->info.window_shape);
    int32_t windowed[256];
    for (int w = 0; w < 8; ++w) {
        int32_t* x = ics->spectrum + w * 128;
        imdct(x, 128);
        Rescale(x, 128, ics->window_exp[w] - 16);
        UnfoldRising<128>(x, w == 0 ? ShortWindow(fb->prev_shape) : current, windowed);
        UnfoldFalling<128>(x, current, windowed + 128);
        int32_t* out = z + 448 + 128 * w;
        AccumulateSat(out, windowed, 256);
    }
}

void FrameToPcm(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm, ImdctFn imdct) {
    if (ics->info.window_sequence == kAacEightShort) {
        ShortBlocks(fb, ics, scratch, imdct);
    } else {
        LongBlock(fb, ics, scratch, imdct);
    }
    OverlapToPcm(scratch, fb->overlap, pcm, 1024);
    memcpy(fb->overlap, scratch + 1024, 1024 * sizeof(int32_t));
    fb->prev_shape = ics->info.window_shape;
    fb->prev_sequence = ics->info.window_sequence;
}

}  // namespace
