// Windowed-sinc resampler: one channel of 16-bit PCM from an input rate to an output
// rate through a polyphase table of 2^B phases of a Blackman-Nuttall windowed-sinc
// low-pass filter in Q15, stepped with an exact rational position (no drift). The low
// pass sits at the lower of the two Nyquist frequencies. Also the small PCM helpers that
// the rate converter and the audio devices share.
//
// A stream's first output sample is centred on input sample 0; before enough input
// exists on the left the input is mirrored around sample 0.
#pragma once

#include <cstdint>

struct Resampler {
    int16_t* table;          // phases rows of taps coefficients (Q15)
    uint32_t taps;           // N
    uint32_t step_numerator; // phases x input rate
    int32_t position;        // in 1/phases of an input sample; negative before sample 0
    uint32_t fraction;       // 0 .. output rate - 1
    uint32_t output_rate;    // denominator of the step
    uint32_t phase_bits;     // B
    uint32_t phase_mask;     // 2^B - 1
};

// Null when memory runs out or a rate is 0. The rate converter passes width 16, phase
// bits 10, interpolate 0 and cutoff scale 1.0.
Resampler* ResamplerCreate(uint32_t output_rate, uint32_t input_rate, uint32_t width, uint32_t phase_bits,
                           int interpolate, double cutoff_scale);
void ResamplerDestroy(Resampler* r);
// Produces up to capacity samples from `count` input samples; *consumed gets the whole
// input samples the caller must drop from the front before the next call. With `last`
// clear the position is left as it was, so every channel of a block starts alike.
uint32_t ResamplerProcess(Resampler* r, int16_t* out, const int16_t* in, uint32_t* consumed, uint32_t count,
                          uint32_t capacity, int last);
// Fills phases rows of taps coefficients, each row summing to scale. Window type 1
// (Blackman-Nuttall) is the only one. 0 when its scratch row cannot be allocated.
int ResamplerMakeFilter(int16_t* table, double cutoff, uint32_t taps, uint32_t phases, double scale, int window);

// Nearest integer, halves away from zero.
int32_t RoundToInt(float value);
void PcmStereoToMono(int16_t* out, const int16_t* left, const int16_t* right, uint32_t n);
void PcmMonoToStereo(int16_t* out0, int16_t* out1, const int16_t* in, uint32_t n);
void PcmDeinterleave(int16_t* left, int16_t* right, const int16_t* interleaved, uint32_t n);
void PcmInterleave(int16_t* interleaved, const int16_t* left, const int16_t* right, uint32_t n);
