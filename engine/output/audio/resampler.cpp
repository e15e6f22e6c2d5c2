// Polyphase windowed-sinc resampling.
//
// Filter: h(d) = sinc(pi f d) * w(pi + 2 pi d / N) for the tap distance d from the
// centre, with f = min(1, output rate / input rate) the cutoff relative to the input's
// Nyquist frequency and w the four-term Blackman-Nuttall window (1 at the centre). Each
// of the 2^B phases is normalised to unity gain in Q15 with error feedback, so rounding
// does not change the row's sum. Processing is integer only: 16 x 16-bit products
// summed per output sample, a position in 1/2^B input samples advanced by the integer
// step, and the step's remainder carried in an exact fraction of the output rate.
#include "engine/output/audio/resampler.h"

#include <cmath>
#include <cstdlib>

#include "engine/base/media_types.h"
#include "engine/base/mem.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sinc(double a) {
    return a == 0.0 ? 1.0 : std::sin(a) / a;
}

double BlackmanNuttall(double theta) {
    return 0.3635819 - 0.4891775 * std::cos(theta) + 0.1365995 * std::cos(2 * theta) -
           0.0106411 * std::cos(3 * theta);
}

int16_t Saturate(int64_t acc) {
    const int64_t v = (acc + 16384) >> 15;
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace

int32_t RoundToInt(float value) {
    return static_cast<int32_t>(std::lround(value));
}

int ResamplerMakeFilter(int16_t* table, double cutoff, uint32_t taps, uint32_t phases, double scale, int) {
    const int32_t half = static_cast<int32_t>((taps - 1) / 2);
    double* h = static_cast<double*>(MemAlloc(sizeof(double) * taps, "ResamplerMakeFilter", __LINE__));
    if (!h)
        return 0;
    for (uint32_t p = 0; p < phases; p++) {
        double sum = 0;
        for (uint32_t t = 0; t < taps; t++) {
            const double d = (static_cast<int32_t>(t) - half) - static_cast<double>(p) / phases;
            h[t] = Sinc(kPi * cutoff * d) * BlackmanNuttall(kPi + 2 * kPi * d / taps);
            sum += h[t];
        }
        int16_t* row = table + static_cast<size_t>(p) * taps;
        double error = 0;
        for (uint32_t t = 0; t < taps; t++) {
            const double exact = h[t] / sum * scale;
            const int32_t q = ClampInt(RoundToInt(static_cast<float>(exact + error)), -32768, 32767);
            row[t] = static_cast<int16_t>(q);
            error += exact - q;
        }
    }
    MemFree(h);
    return 1;
}

Resampler* ResamplerCreate(uint32_t output_rate, uint32_t input_rate, uint32_t width, uint32_t phase_bits, int,
                           double cutoff_scale) {
    if (output_rate == 0 || input_rate == 0 || width == 0 || phase_bits == 0 || phase_bits > 16)
        return nullptr;
    double f = static_cast<double>(output_rate) * cutoff_scale / input_rate;
    if (f > 1.0)
        f = 1.0;
    const uint32_t phases = 1u << phase_bits;
    const uint32_t taps = static_cast<uint32_t>(std::ceil(width / f));
    // The position is a 32-bit count of 1/phases samples: keep the step far inside it.
    if (taps > 4096 || static_cast<uint64_t>(phases) * input_rate > 0x7FFFFFFFull)
        return nullptr;
    Resampler* r = MemNew<Resampler>("ResamplerCreate", __LINE__);
    if (!r)
        return nullptr;
    r->table = static_cast<int16_t*>(MemAlloc(sizeof(int16_t) * phases * taps, "ResamplerCreate", __LINE__));
    if (!r->table || !ResamplerMakeFilter(r->table, f, taps, phases, 32768.0, 1)) {
        ResamplerDestroy(r);
        return nullptr;
    }
    r->taps = taps;
    r->phase_bits = phase_bits;
    r->phase_mask = phases - 1;
    r->output_rate = output_rate;
    r->step_numerator = phases * input_rate;
    r->position = -static_cast<int32_t>((taps - 1) / 2 * phases);
    r->fraction = 0;
    return r;
}

void ResamplerDestroy(Resampler* r) {
    if (!r)
        return;
    MemFree(r->table);
    MemDelete(r);
}

uint32_t ResamplerProcess(Resampler* r, int16_t* out, const int16_t* in, uint32_t* consumed, uint32_t count,
                          uint32_t capacity, int last) {
    const uint32_t taps = r->taps;
    const int32_t step = static_cast<int32_t>(r->step_numerator / r->output_rate);
    const uint32_t step_rem = r->step_numerator % r->output_rate;
    int32_t position = r->position;
    uint32_t fraction = r->fraction;
    uint32_t k = 0;
    *consumed = 0;
    if (count == 0)
        return 0;
    for (; k < capacity; k++) {
        const int16_t* row = r->table + static_cast<size_t>(position & static_cast<int32_t>(r->phase_mask)) * taps;
        const int32_t i = position >> r->phase_bits;
        int64_t acc = 0;
        if (i >= 0) {
            if (static_cast<uint64_t>(i) + taps > count)
                break;
            const int16_t* x = in + i;
            for (uint32_t t = 0; t < taps; t++)
                acc += static_cast<int32_t>(row[t]) * x[t];
        } else {
            for (uint32_t t = 0; t < taps; t++) {
                const uint32_t m = static_cast<uint32_t>(std::abs(i + static_cast<int32_t>(t))) % count;
                acc += static_cast<int32_t>(row[t]) * in[m];
            }
        }
        out[k] = Saturate(acc);
        position += step;
        fraction += step_rem;
        if (fraction >= r->output_rate) {
            fraction -= r->output_rate;
            position += 1;
        }
    }
    if (position > 0) {
        *consumed = static_cast<uint32_t>(position >> r->phase_bits);
        position &= static_cast<int32_t>(r->phase_mask);
    }
    if (last) {
        r->position = position;
        r->fraction = fraction;
    }
    return k;
}

void PcmStereoToMono(int16_t* out, const int16_t* left, const int16_t* right, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        out[i] = static_cast<int16_t>((left[i] + right[i]) >> 1);
}

void PcmMonoToStereo(int16_t* out0, int16_t* out1, const int16_t* in, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        out0[i] = in[i];
        out1[i] = in[i];
    }
}

void PcmDeinterleave(int16_t* left, int16_t* right, const int16_t* interleaved, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

void PcmInterleave(int16_t* interleaved, const int16_t* left, const int16_t* right, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}
