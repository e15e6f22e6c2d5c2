// Parametric-stereo tables from the standard's prototype filters, quantiser values and
// decorrelator constants.
#include "engine/audio/sbr/ps_tables.h"

#include <cmath>
#include <mutex>

namespace {

// Prototype filters of the hybrid filterbank (first seven taps; both are symmetric).
constexpr double kG8[7] = {0.00746082949812, 0.02270420949825, 0.04546865930473, 0.07266113929591,
                           0.09885108575264, 0.11793710567217, 0.125};
// Apart from the centre tap, the even-numbered taps are zero.
constexpr double kG2[7] = {0.0, 0.01899487526049, 0.0, -0.07293139167538, 0.0, 0.30596630545168, 0.5};

// IID quantiser values in dB (non-negative half) and ICC values rho.
constexpr double kIidCoarseDb[8] = {0, 2, 4, 7, 10, 14, 18, 25};
constexpr double kIidFineDb[16] = {0, 2, 4, 6, 8, 10, 13, 16, 19, 22, 25, 30, 35, 40, 45, 50};
// Falls from full correlation through 0 at index 5 to opposite phase at index 7.
constexpr double kIccRho[8] = {1.0, 0.937, 0.84118, 0.60092, 0.36764, 0.0, -0.589, -1.0};

// Decorrelator: fractional delay and link phase factors, link coefficients.
constexpr double kPhiFraction = 0.39;
constexpr double kLinkFraction[3] = {0.43, 0.75, 0.347};
constexpr double kLinkCoef[3] = {0.65143905753106, 0.56471812200776, 0.48954165955695};
constexpr double kDecaySlope = 0.05;
// Centre frequencies of the hybrid sub-bands in QMF band units.
constexpr double kHybridFreq[kAacPsHybridBands] = {0.125, 0.375, 0.625, 0.875, -0.375, -0.125, 1.75, 1.25, 2.25, 2.75};
// Which of the 8-band filter's outputs make each of the first six sub-bands.
constexpr int kHyb8Sources[6][2] = {{0, -1}, {1, -1}, {2, 5}, {3, 4}, {6, -1}, {7, -1}};

// Rounds v to q fractional bits. Saturation is tested on the double, because converting an
// out-of-range double to int32_t is undefined.
int32_t Fix(double v, int q) {
    double s = std::round(v * static_cast<double>(int64_t{1} << q));
    if (s > 2147483647.0) return INT32_MAX;
    if (s < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(s);
}

// Mirrors the stored half around tap 6, so p = 7 reads half[5]; p must be 0..12.
double Tap(const double* half, int p) {
    return half[p <= 6 ? p : 12 - p];
}

// Row i + centre holds IID index i, the same offset (15 fine, 7 coarse) that AacPsUpdateMixMatrix
// adds.
void FillMix(int32_t (*out)[8][4], const double* db, int centre) {
    for (int i = -centre; i <= centre; ++i) {
        double d = i < 0 ? -db[-i] : db[i];
        double c = std::pow(10.0, d / 20.0);
        // Keeps c1 * c1 + c2 * c2 = 2 at any level difference; at 0 dB both are 1.
        double c1 = std::sqrt(2.0 / (1.0 + c * c));
        double c2 = c * c1;
        for (int k = 0; k < 8; ++k) {
            // The left and right rotations differ by 2 * alpha, whose cosine is the wanted
            // correlation. With ICC index 0 and 0 dB the entry is {1 << 30, 1 << 30, 0, 0}, the
            // matrix AacPsInit starts from.
            double alpha = 0.5 * std::acos(kIccRho[k]);
            double beta = alpha * (c1 - c2) / std::sqrt(2.0);
            int32_t* h = out[i + centre][k];
            // Entries 0 and 2 weight mono and decorrelated signal into the left channel, 1 and 3
            // into the right; a positive IID makes the left louder.
            h[0] = Fix(c2 * std::cos(beta + alpha), 30);
            h[1] = Fix(c1 * std::cos(beta - alpha), 30);
            h[2] = Fix(c2 * std::sin(beta + alpha), 30);
            h[3] = Fix(c1 * std::sin(beta - alpha), 30);
        }
    }
}

void Build(AacPsTables* t) {
    const double pi = std::acos(-1.0);
    for (int o = 0; o < 6; ++o) {
        for (int p = 0; p < 13; ++p) {
            double re = 0, im = 0;
            for (int s = 0; s < 2; ++s) {
                int q = kHyb8Sources[o][s];
                if (q < 0) continue;
                // The phase is zero at the centre tap, p = 6. For the merged pairs 2 + 5 and 3 + 4
                // the sines cancel, which leaves real filters.
                double angle = 2.0 * pi * (q + 0.5) * (6 - p) / 8.0;
                re += Tap(kG8, p) * std::cos(angle);
                im += Tap(kG8, p) * std::sin(angle);
            }
            t->hyb8_re[o][p] = Fix(re, 28);
            t->hyb8_im[o][p] = Fix(im, 28);
        }
    }
    for (int p = 0; p < 13; ++p) t->hyb2[p] = Fix(Tap(kG2, p), 28);
    for (int b = 0; b < kAacPsAllpassBands; ++b) {
        // Entry 10 is QMF band 3, centred at 3.5.
        double f = b < kAacPsHybridBands ? kHybridFreq[b] : (b - kAacPsHybridBands + 3) + 0.5;
        // Falls from 1.0 at QMF band 3 to 0.05 at band 22, so the link coefficients stay positive.
        double slope = b < kAacPsHybridBands ? 1.0 : 1.0 - kDecaySlope * (b - kAacPsHybridBands);
        t->phi_re[b] = Fix(std::cos(-pi * kPhiFraction * f), 30);
        t->phi_im[b] = Fix(std::sin(-pi * kPhiFraction * f), 30);
        for (int m = 0; m < 3; ++m) {
            t->link_re[m][b] = Fix(std::cos(-pi * kLinkFraction[m] * f), 30);
            t->link_im[m][b] = Fix(std::sin(-pi * kLinkFraction[m] * f), 30);
            t->link_coef[m][b] = Fix(kLinkCoef[m] * slope, 30);
        }
    }
    FillMix(t->mix_fine, kIidFineDb, 15);
    FillMix(t->mix_coarse, kIidCoarseDb, 7);
}

}  // namespace

// Sub-bands 4 and 5 have the negative frequencies mirroring sub-bands 1 and 0, so they share their
// stereo bands. Sub-bands 6 and 7 lie in descending frequency, hence 5 before 4.
const uint8_t kAacPsHybridStereoBand[kAacPsHybridBands] = {0, 1, 2, 3, 1, 0, 5, 4, 6, 7};

// Bands 23..34 must share one value, and 35..63 another: Decorrelate looks up a single gain for
// each delay run.
const uint8_t kAacPsQmfStereoBand[kAacPsQmfBands] = {
    0,  0,  0,  8,  9,  10, 11, 12, 13, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17,
    17, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 19,
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,
};

const AacPsTables& AacPsGetTables() {
    static AacPsTables tables;
    static std::once_flag built;
    // Built on the first call; concurrent callers wait until the tables are complete, and later
    // calls only read them.
    std::call_once(built, [] { Build(&tables); });
    return tables;
}
