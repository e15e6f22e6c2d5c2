// Filterbank: windowing, block switching and overlap-add to 16-bit PCM
// (ISO/IEC 14496-3 filterbank and block switching).
//
// The IMDCT leaves the folded DCT-IV output x[0..N-1] of each block; with h = N/2 the 2N
// windowed-domain samples are y[n] = x[h + n], y[h + n] = -x[N-1-n], y[N + n] =
// -x[h-1-n], y[N + h + n] = -x[n] (0 <= n < h). After the exponent shift every x holds
// half the PCM amplitude in its upper 16 bits. The frame's 2,048 windowed samples are
// summed in a scratch; the first 1,024 plus the stored overlap become PCM (rounded upper
// half of twice the sum, saturated), the last 1,024 are kept as 32-bit overlap.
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

inline int32_t Unfolded(const int32_t* x, int n, int i) {
    int h = n >> 1;
    if (i < h) return x[h + i];
    if (i < n) return Negate(x[n - 1 - (i - h)]);
    if (i < n + h) return Negate(x[h - 1 - (i - n)]);
    return Negate(x[i - n - h]);
}

inline int32_t Windowed(int32_t v, int16_t w) {
    return MulQ15Sat(v, w);
}

void LongBlock(AacFilterbank* fb, const AacIcs* ics, int32_t* z) {
    int32_t* x = ics->spectrum;
    AacImdctReference(x, 1024);
    RescaleArray32Sat(x, 1024, ics->window_exp[0] - 16);
    int seq = ics->info.window_sequence;
    const int16_t* left_long = LongWindow(fb->prev_shape);
    const int16_t* right_long = LongWindow(ics->info.window_shape);
    if (seq == kAacLongStop) {
        const int16_t* ws = ShortWindow(fb->prev_shape);
        for (int n = 0; n < 448; ++n) z[n] = 0;
        for (int n = 448; n < 576; ++n) z[n] = Windowed(Unfolded(x, 1024, n), ws[n - 448]);
        for (int n = 576; n < 1024; ++n) z[n] = Unfolded(x, 1024, n);
    } else {
        for (int n = 0; n < 1024; ++n) z[n] = Windowed(Unfolded(x, 1024, n), left_long[n]);
    }
    if (seq == kAacLongStart) {
        const int16_t* ws = ShortWindow(ics->info.window_shape);
        for (int m = 0; m < 448; ++m) z[1024 + m] = Unfolded(x, 1024, 1024 + m);
        for (int m = 448; m < 576; ++m) z[1024 + m] = Windowed(Unfolded(x, 1024, 1024 + m), ws[127 - (m - 448)]);
        for (int m = 576; m < 1024; ++m) z[1024 + m] = 0;
    } else {
        for (int m = 0; m < 1024; ++m) z[1024 + m] = Windowed(Unfolded(x, 1024, 1024 + m), right_long[1023 - m]);
    }
}

void ShortBlocks(AacFilterbank* fb, const AacIcs* ics, int32_t* z) {
    memset(z, 0, 2048 * sizeof(int32_t));
    const int16_t* current = ShortWindow(ics->info.window_shape);
    for (int w = 0; w < 8; ++w) {
        int32_t* x = ics->spectrum + w * 128;
        AacImdctReference(x, 128);
        RescaleArray32Sat(x, 128, ics->window_exp[w] - 16);
        const int16_t* rise = w == 0 ? ShortWindow(fb->prev_shape) : current;
        int32_t* out = z + 448 + 128 * w;
        for (int n = 0; n < 128; ++n)
            out[n] = AacSaturate32(static_cast<int64_t>(out[n]) + Windowed(Unfolded(x, 128, n), rise[n]));
        for (int n = 0; n < 128; ++n)
            out[128 + n] = AacSaturate32(static_cast<int64_t>(out[128 + n]) +
                                         Windowed(Unfolded(x, 128, 128 + n), current[127 - n]));
    }
}

}  // namespace

void AacFilterbankReset(AacFilterbank* fb) {
    fb->prev_shape = 0;
    fb->prev_sequence = 0;
    memset(fb->overlap, 0, sizeof(fb->overlap));
}

void AacFrameToPcmReference(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm) {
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
