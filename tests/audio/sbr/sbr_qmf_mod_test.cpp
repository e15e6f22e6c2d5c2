// The FFT-based QMF modulations against the filterbank formulas they compute, evaluated
// in double precision: every output within a few tens of units of its last bit (the V
// values carry 8 bits below the PCM step), for loud and
// quiet slots, both kernel sets, the 64-band and the down-sampled synthesis and every
// band limit; and the DCT-IV under them against its definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf_fft.h"

namespace {

std::vector<int32_t> Random(int count, int shift, uint32_t seed) {
    std::vector<int32_t> v(static_cast<size_t>(count));
    for (int32_t& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<int32_t>(seed) >> shift;
    }
    return v;
}

// Largest |ours - exact| over the outputs.
double MaxError(const std::vector<int32_t>& ours, const std::vector<double>& exact) {
    double worst = 0;
    for (size_t i = 0; i < exact.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - exact[i]));
    return worst;
}

TEST(SbrQmfModTest, Dct4FollowsItsDefinition) {
    for (int n : {32, 64}) {
        for (int shift : {1, 8, 20}) {
            const std::vector<int32_t> x = Random(n, shift, 5u + static_cast<uint32_t>(shift));
            std::vector<int64_t> y(static_cast<size_t>(n));
            (n == 32 ? SbrDct4x32 : SbrDct4x64)(x.data(), y.data());
            for (int m = 0; m < n; ++m) {
                double c = 0;
                for (int k = 0; k < n; ++k) c += x[k] * std::cos(M_PI * (2 * k + 1) * (2 * m + 1) / (4.0 * n));
                // y = C x 2^30 / N: compare at the input's scale.
                const double ours = static_cast<double>(y[static_cast<size_t>(m)]) * n / 1073741824.0;
                // Each of the FFT's halvings rounds: a few units of its last bit, N units here.
                EXPECT_NEAR(ours, c, 4.0 * n) << "N " << n << " shift " << shift << " output " << m;
            }
        }
    }
}

TEST(SbrQmfModTest, AnalysisFollowsTheFilterbankFormulas) {
    for (int hq = 0; hq < 2; ++hq) {
        SbrKernelTable k;
        SbrSelectReferenceKernels(&k, hq);
        for (int shift : {2, 10, 18}) {
            const std::vector<int32_t> u = Random(64, shift, 11u + static_cast<uint32_t>(shift));
            std::vector<int32_t> re(32), im(32);
            k.analysis_mod(u.data(), re.data(), im.data());
            // X = the standard's sum with u at 2^15 and X at 2^7: a factor 2^-8.
            std::vector<double> xr(32), xi(32);
            for (int b = 0; b < 32; ++b) {
                for (int n = 0; n < 64; ++n) {
                    const double a = hq ? M_PI * (b + 0.5) * (2 * n - 0.5) / 64 : M_PI * (b + 0.5) * (2 * n - 96) / 64;
                    xr[b] += u[n] * 2 * std::cos(a) / 256;
                    xi[b] += u[n] * 2 * std::sin(a) / 256;
                }
            }
            EXPECT_LE(MaxError(re, xr), 2.0) << "set " << hq << " shift " << shift;
            if (hq) {
                EXPECT_LE(MaxError(im, xi), 2.0) << "shift " << shift;
            }
        }
    }
}

TEST(SbrQmfModTest, SynthesisFollowsTheFilterbankFormulas) {
    for (int hq = 0; hq < 2; ++hq) {
        SbrKernelTable k;
        SbrSelectReferenceKernels(&k, hq);
        for (int down = 0; down < 2; ++down) {
            const int n_bands = down ? 32 : 64;
            for (int shift : {1, 9, 19}) {
                for (int bands : {8, 24, 32, 48, 64}) {
                    if (bands > n_bands) continue;
                    const std::vector<int32_t> in = Random(128, shift, 29u + static_cast<uint32_t>(bands));
                    const int32_t* re = in.data();
                    const int32_t* im = in.data() + 64;
                    std::vector<int32_t> v(static_cast<size_t>(2 * n_bands));
                    (down ? k.synthesis_mod_down : k.synthesis_mod)(re, im, v.data(), bands);
                    // V = the standard's v at 2^8 from X at 2^7: a factor 2 on the formulas.
                    std::vector<double> exact(static_cast<size_t>(2 * n_bands));
                    for (int n = 0; n < 2 * n_bands; ++n) {
                        double s = 0;
                        for (int b = 0; b < bands; ++b) {
                            if (!down && hq) {
                                const double a = M_PI * (b + 0.5) * (2 * n - 255) / 128;
                                s += (re[b] * std::cos(a) - im[b] * std::sin(a)) / 64;
                            } else if (!down) {
                                s += re[b] * std::cos(M_PI * (b + 0.5) * (2 * n - 64) / 128) / 32;
                            } else if (hq) {
                                const double a = M_PI * (b + 0.5) * (2 * n - 127.5) / 64;
                                s += (re[b] * std::cos(a) - im[b] * std::sin(a)) / 64;
                            } else {
                                s += re[b] * std::cos(M_PI * (b + 0.5) * (2 * n - 32) / 64) / 32;
                            }
                        }
                        exact[static_cast<size_t>(n)] = 2 * s;
                    }
                    // The FFT's rounding, a few units of its last bit, scaled up by the output
                    // shift (twice as much in the real set): under 1/8 of a PCM step.
                    EXPECT_LE(MaxError(v, exact), hq ? 10.0 : 40.0)
                        << "set " << hq << " down " << down << " shift " << shift << " bands " << bands;
                }
            }
        }
    }
}

}  // namespace
