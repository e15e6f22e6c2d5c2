// Faster AAC kernels against the reference kernels: both run on the same random and
// worst-case inputs, and everything they write (outputs with guard words around them,
// reader state, filterbank state, the spectrum they leave behind) must be identical.
// Every check runs once per processor level the machine offers (the kernel table of
// that level), so that each table the decoder could pick is covered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/base/cpu_level.h"

namespace {

std::vector<CpuLevel> Levels() {
    std::vector<CpuLevel> levels;
    // The levels are consecutive integers and the detected one is included. The loop starts at the
    // reference level, so the table for that level is also run against the reference kernels.
    for (int l = kCpuLevelReference; l <= CpuDetectedLevel(); ++l) levels.push_back(static_cast<CpuLevel>(l));
    return levels;
}

class AacKernelCheck : public ::testing::TestWithParam<CpuLevel> {
protected:
    // Asks for the table of the tested level by name, so a machine with a high level also
    // exercises the lower ones.
    const AacKernelTable* Fast() const { return AacGetKernelsForLevel(GetParam()); }
    const AacImdctStages* Stages() const {
        AacGetKernels();  // builds the factor tables
        return AacGetImdctStagesForLevel(GetParam());
    }
};

// Sixteen words are 64 bytes, so a 64-byte vector store that starts right at the end of the data
// still lands inside the guard. The offset also keeps whatever alignment up to 64 bytes the
// allocation had.
constexpr int kGuard = 16;
constexpr int32_t kGuardValue = 0x5A5A5A5A;

// A buffer of n values with guard words on both sides.
std::vector<int32_t> Guarded(const std::vector<int32_t>& values) {
    // The values start at index kGuard, so kernels are handed data() + kGuard. The guards are part
    // of the vector and get compared along with the data.
    std::vector<int32_t> b(values.size() + 2 * kGuard, kGuardValue);
    std::copy(values.begin(), values.end(), b.begin() + kGuard);
    return b;
}

// Failure messages print the fill as its number in this order, so fill 3 means Extremes.
enum class Fill { FullRange, Quarter, BandLimited, Extremes, Opposed, AllMax, AllMin, Impulse, Zero };
constexpr Fill kFills[] = {Fill::FullRange, Fill::Quarter, Fill::BandLimited, Fill::Extremes, Fill::Opposed,
                           Fill::AllMax,    Fill::AllMin,  Fill::Impulse,     Fill::Zero};

// One random number is drawn per element even for the fills that ignore it, so the generator
// advances by n whichever fill runs and the later inputs do not depend on it.
std::vector<int32_t> MakeSpectrum(Fill fill, int n, std::mt19937& rng) {
    std::vector<int32_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int32_t r = static_cast<int32_t>(rng());
        int32_t v = 0;
        switch (fill) {
            case Fill::FullRange: v = r; break;
            case Fill::Quarter: v = r >> 2; break;
            // The lowest quarter of the lines lies within 2^30 and the rest within 2^19, a
            // spectrum with its energy at the bottom.
            case Fill::BandLimited: v = i < n / 4 ? r >> 1 : r >> 12; break;
            // The lowest bit picks the limit, and two high bits move the value 0 to 3 away from
            // it, so results fall on both sides of the saturation point.
            case Fill::Extremes: v = (r & 1) ? INT32_MAX - (r >> 29 & 3) : INT32_MIN + (r >> 29 & 3); break;
            // Imaginary parts alternating between the two limits, real parts random.
            case Fill::Opposed: v = i % 4 == 1 ? INT32_MIN : (i % 4 == 3 ? INT32_MAX : r); break;
            case Fill::AllMax: v = INT32_MAX; break;
            case Fill::AllMin: v = INT32_MIN; break;
            // The place is n / 7: index 146 for 1024 lines, 18 for 128, and 0 when n is below 7.
            case Fill::Impulse: v = i == n / 7 ? INT32_MAX : 0; break;
            case Fill::Zero: v = 0; break;
        }
        x[static_cast<size_t>(i)] = v;
    }
    return x;
}

// Reports the first difference and returns. The failure leaves this helper but not the calling
// test, which goes on with its next input.
void ExpectSameBuffers(const std::vector<int32_t>& ref, const std::vector<int32_t>& fast, const std::string& what) {
    ASSERT_EQ(ref.size(), fast.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        if (ref[i] != fast[i]) {
            // Subtracting kGuard gives the index the kernel saw. A negative index, or one at or
            // past the data length, means a guard word was overwritten.
            FAIL() << what << ": index " << static_cast<long>(i) - kGuard << " reference " << ref[i] << " fast "
                   << fast[i];
        }
    }
}

TEST_P(AacKernelCheck, ImdctMatchesReference) {
    const AacKernelTable* ref = AacGetReferenceKernels();
    const AacKernelTable* fast = Fast();
    // The seed is fixed so that a failing combination comes back on the next run.
    std::mt19937 rng(2024);
    for (int n : {1024, 128}) {
        for (Fill fill : kFills) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<int32_t> a = Guarded(MakeSpectrum(fill, n, rng));
                // The transform works in place, so each kernel needs its own copy of the input,
                // taken before either one runs.
                std::vector<int32_t> b = a;
                ref->imdct(a.data() + kGuard, n);
                fast->imdct(b.data() + kGuard, n);
                ExpectSameBuffers(a, b, "imdct " + std::to_string(n) + " fill " + std::to_string(static_cast<int>(fill)));
            }
        }
    }
}

// Single FFT stages on values whole transforms hardly produce: the saturating stage on
// any input, the stage without saturation on inputs within 2^30 (its precondition).
TEST_P(AacKernelCheck, FftStageMatchesReference) {
    const AacImdctStages* stages = Stages();
    std::mt19937 rng(31);
    int saturated = 0;
    // The stages work on n complex points stored as 2 * n words, real part first, which is why the
    // buffers are twice as long as n.
    for (int n : {512, 64}) {
        for (int len = 4; len <= n; len <<= 1) {
            for (Fill fill : kFills) {
                for (int trial = 0; trial < 4; ++trial) {
                    std::vector<int32_t> input = MakeSpectrum(fill, 2 * n, rng);
                    std::vector<int32_t> a = Guarded(input);
                    std::vector<int32_t> b = a;
                    AacFftStageReference(a.data() + kGuard, n, len);
                    // The last argument selects saturation. It is on here because the fills reach
                    // the full 32-bit range.
                    stages->fft_stage(b.data() + kGuard, n, len, true);
                    if (len == 4) {
                        // The fused first two stages: apply the stage of length 2 first.
                        std::vector<int32_t> c = Guarded(input);
                        // Both copies start from the untouched input, not from a or b, which have
                        // already been through the stage of length 4.
                        std::vector<int32_t> d = c;
                        AacFftStageReference(c.data() + kGuard, n, 2);
                        AacFftStageReference(c.data() + kGuard, n, 4);
                        stages->first_stages(d.data() + kGuard, n);
                        ExpectSameBuffers(c, d, "first stages of " + std::to_string(n));
                    }
                    std::string what = "stage " + std::to_string(len) + " of " + std::to_string(n) + " fill " +
                                       std::to_string(static_cast<int>(fill));
                    ExpectSameBuffers(a, b, what);
                    // Counts output words that sit at either limit. The guard value is neither
                    // limit, so the guard words add nothing.
                    for (int32_t v : a) saturated += v == INT32_MAX || v == INT32_MIN;

                    // The doubling is done in 64 bits because it would overflow for large values.
                    // The net effect is a halving, so INT32_MIN becomes -2^30, the edge of the
                    // allowed range.
                    for (int32_t& v : input) v = static_cast<int32_t>(static_cast<int64_t>(v) * 2 / 4);  // within 2^30
                    a = Guarded(input);
                    b = a;
                    AacFftStageReference(a.data() + kGuard, n, len);
                    stages->fft_stage(b.data() + kGuard, n, len, false);
                    ExpectSameBuffers(a, b, what + " without saturation");

                    // The combined pass does the stages len and 2 * len, so the second must still
                    // fit into n. For n = 64 it runs at len 8, 16 and 32; length 4 belongs to the
                    // fused first stages.
                    if (len < 8 || 2 * len > n) continue;
                    // Two stages in one pass: inputs within 2^29 keep the first stage's
                    // outputs within 2^30.
                    for (int32_t& v : input) v /= 2;
                    // The input was halved once for the check above and once more here, so a word
                    // that began as INT32_MIN is now -2^29.
                    a = Guarded(input);
                    b = a;
                    AacFftStageReference(a.data() + kGuard, n, len);
                    AacFftStageReference(a.data() + kGuard, n, 2 * len);
                    stages->fft_two_stages(b.data() + kGuard, n, len);
                    ExpectSameBuffers(a, b, what + " and the next");
                }
            }
        }
    }
    // Without this, a change of the fills could leave the clamping untested while all the
    // comparisons still passed.
    EXPECT_GT(saturated, 0) << "the inputs never drove a stage into saturation";
    // The fused first stages on lengths that leave the wider vectors a tail.
    for (int n : {4, 12, 20}) {
        // The lengths are multiples of 4 because the stage of length 4 works on whole groups of
        // four complex points. 12 points are 24 words, for example, which is one 16-word vector
        // and a half.
        for (Fill fill : kFills) {
            std::vector<int32_t> c = Guarded(MakeSpectrum(fill, 2 * n, rng));
            std::vector<int32_t> d = c;
            AacFftStageReference(c.data() + kGuard, n, 2);
            AacFftStageReference(c.data() + kGuard, n, 4);
            stages->first_stages(d.data() + kGuard, n);
            ExpectSameBuffers(c, d, "first stages of " + std::to_string(n));
        }
    }
}

// The magnitude bound over every fill, at lengths that leave each vector width a tail.
TEST_P(AacKernelCheck, MagnitudeOrMatchesReference) {
    const AacImdctStages* stages = Stages();
    std::mt19937 rng(37);
    // A count of 0 hands over the data pointer of an empty vector, which must not be read. The
    // counts 15, 16 and 17 surround one vector of sixteen words, and 31 leaves the longest tail
    // after one.
    for (int count : {0, 3, 4, 15, 16, 17, 31, 128, 1024, 2048}) {
        for (Fill fill : kFills) {
            for (int trial = 0; trial < 4; ++trial) {
                std::vector<int32_t> x = MakeSpectrum(fill, count, rng);
                // One extreme value at a random place shows in the result.
                if (count > 0 && trial == 3) x[rng() % static_cast<unsigned>(count)] = INT32_MIN;
                // The result is a single value, so a lane left out of the final reduction shows
                // here only if it held a bit that no other lane had. That is why several fills and
                // trials are needed.
                EXPECT_EQ(AacMagnitudeOrReference(x.data(), count), stages->magnitude_or(x.data(), count))
                    << "count " << count << " fill " << static_cast<int>(fill) << " trial " << trial;
            }
        }
    }
}

// The post-twiddle on full-range values, which saturate where the FFT output of a
// whole transform rarely does.
TEST_P(AacKernelCheck, PostTwiddleMatchesReference) {
    const AacImdctStages* stages = Stages();
    std::mt19937 rng(41);
    int saturated = 0;
    for (int n : {1024, 128}) {
        for (Fill fill : kFills) {
            for (int trial = 0; trial < 6; ++trial) {
                std::vector<int32_t> input = MakeSpectrum(fill, n, rng);
                std::vector<int32_t> a = Guarded(input);
                // The reference works in place, while the tested kernel reads y and writes b.
                // Starting b at zero makes a word the kernel forgot to write differ wherever the
                // reference result is not zero.
                std::vector<int32_t> b = Guarded(std::vector<int32_t>(static_cast<size_t>(n), 0));
                // The size is that of the longest transform. For n = 128 only the first 128 words
                // are filled, and the rest holds no defined values.
                alignas(16) int32_t y[1024];
                std::copy(input.begin(), input.end(), y);
                AacImdctPostTwiddleReference(a.data() + kGuard, n);
                stages->post_twiddle(y, b.data() + kGuard, n);
                ExpectSameBuffers(a, b, "post-twiddle " + std::to_string(n) + " fill " + std::to_string(static_cast<int>(fill)));
                for (int32_t v : a) saturated += v == INT32_MAX || v == INT32_MIN;
            }
        }
    }
    // Same purpose as in the FFT stage test: it proves that the clamping was reached.
    EXPECT_GT(saturated, 0) << "no input saturated";
}

TEST_P(AacKernelCheck, DequantBandMatchesReference) {
    const AacKernelTable* ref = AacGetReferenceKernels();
    const AacKernelTable* fast = Fast();
    std::mt19937 rng(7);
    // Largest magnitude of a band's quantised values: small bands, the lookup limits,
    // escapes, escapes plus pulses; the limits of one and two registers of values.
    const int32_t kLimits[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 63, 64, 65, 1023, 1024, 8191, 8191 + 60};
    // The widths include 6 and 26, which are not multiples of 4, so vector loops are left with a
    // remainder of two lines.
    for (int count : {4, 6, 8, 12, 16, 26, 32, 64, 96}) {
        for (int32_t limit : kLimits) {
            for (int trial = 0; trial < 12; ++trial) {
                // Scale factors run from -160 to 199, so the sign and all four values of sf & 3
                // occur.
                int sf = static_cast<int>(rng() % 360) - 160;
                std::vector<int32_t> lines(static_cast<size_t>(count));
                // The standard does not fix how a distribution maps the generator's output, so the
                // lines may differ between libraries. That does no harm here, as both kernels get
                // the same ones.
                std::uniform_int_distribution<int32_t> any(-limit, limit);
                // About a third of the lines are forced to zero, so zeros appear among large
                // values and not just in empty bands.
                for (int32_t& q : lines) q = (rng() % 3 == 0) ? 0 : any(rng);
                // Random lines may all stay below the limit. Every fourth trial plants it, so that
                // the largest magnitude of the band is exactly the value at which a kernel might
                // change its method.
                if (trial % 4 == 0) lines[rng() % lines.size()] = (rng() & 1) ? limit : -limit;
                std::vector<int32_t> a = Guarded(lines);
                std::vector<int32_t> b = a;
                // Both exponents start from the same arbitrary value, so a kernel that leaves its
                // exponent unwritten is caught when the other one stores a result.
                int16_t exp_a = 0x1234, exp_b = 0x1234;
                ref->dequant_band(a.data() + kGuard, count, sf, &exp_a);
                fast->dequant_band(b.data() + kGuard, count, sf, &exp_b);
                EXPECT_EQ(exp_a, exp_b) << "count " << count << " limit " << limit << " sf " << sf;
                ExpectSameBuffers(a, b, "dequant count " + std::to_string(count) + " limit " + std::to_string(limit) +
                                            " sf " + std::to_string(sf));
            }
        }
    }
}

// The band shifts on full-range lines, shifts from -1 to beyond -32 (and 0 for the
// alignment), every band width the scale-factor tables use.
TEST_P(AacKernelCheck, BandShiftsMatchReference) {
    const AacKernelTable* ref = AacGetReferenceKernels();
    const AacKernelTable* fast = Fast();
    std::mt19937 rng(23);
    for (int count : {4, 8, 12, 16, 28, 32, 44, 64, 96}) {
        for (Fill fill : kFills) {
            // Counts around -32 matter because shift instructions differ in what they do with a
            // count equal to or above the word size: some mask it, others give zero or the sign.
            for (int shift : {0, -1, -2, -5, -17, -30, -31, -32, -33, -60}) {
                // The left channel takes the fill and the right one is random, so each extreme
                // pattern meets unrelated values when the two are combined.
                std::vector<int32_t> l = MakeSpectrum(fill, count, rng), r = MakeSpectrum(Fill::FullRange, count, rng);
                std::string what = "count " + std::to_string(count) + " fill " + std::to_string(static_cast<int>(fill)) +
                                   " shift " + std::to_string(shift);
                std::vector<int32_t> a = Guarded(l), b = a;
                ref->align_band(a.data() + kGuard, count, shift);
                fast->align_band(b.data() + kGuard, count, shift);
                ExpectSameBuffers(a, b, "align " + what);
                // A shift of 0 is tried for the alignment alone; ms_band is called with negative
                // shifts.
                if (shift == 0) continue;
                // The second channel gets its own shift from -1 to -40, so the two usually differ
                // and a kernel that mixes them up is noticed.
                int other = -1 - static_cast<int>(rng() % 40);
                std::vector<int32_t> al = Guarded(l), ar = Guarded(r), bl = al, br = ar;
                // Both channels are rewritten in place, so each has to be compared, with its own
                // guards.
                ref->ms_band(al.data() + kGuard, ar.data() + kGuard, count, shift, other);
                fast->ms_band(bl.data() + kGuard, br.data() + kGuard, count, shift, other);
                ExpectSameBuffers(al, bl, "ms left " + what);
                ExpectSameBuffers(ar, br, "ms right " + what);
            }
        }
    }
}

// Input bits for the codeword reader.
enum class Bits { Random, Zeros, Ones, Sparse };

TEST_P(AacKernelCheck, ReadCodewordsMatchesReference) {
    const AacKernelTable* ref = AacGetReferenceKernels();
    const AacKernelTable* fast = Fast();
    std::mt19937 rng(11);
    for (int cb = 1; cb <= 11; ++cb) {
        for (Bits kind : {Bits::Random, Bits::Zeros, Bits::Ones, Bits::Sparse}) {
            for (int trial = 0; trial < 40; ++trial) {
                // Short buffers and small budgets make the readers run past the data and
                // past the frame, long ones cover whole bands.
                size_t size = trial % 5 == 0 ? rng() % 6 : 8 + rng() % 300;
                // Every fifth trial has 0 to 5 bytes, the empty buffer included; the others have 8
                // to 307.
                std::vector<uint8_t> data(size);
                for (uint8_t& v : data) {
                    switch (kind) {
                        case Bits::Random: v = static_cast<uint8_t>(rng()); break;
                        case Bits::Zeros: v = 0; break;
                        case Bits::Ones: v = 0xFF; break;
                        case Bits::Sparse: v = static_cast<uint8_t>(rng() % 8 == 0 ? 1u << (rng() % 8) : 0); break;
                    }
                }
                // Runs of bands sharing a codebook reach up to the whole spectrum.
                int lines = 4 * (1 + static_cast<int>(rng() % (trial % 4 == 1 ? 256 : 32)));
                // The line count is a multiple of 4 and goes up to 128, or up to 1024 in every
                // fourth trial.
                AacBitReader ra;
                AacBitReaderInit(&ra, data.data(), static_cast<uint32_t>(data.size()));
                // Starting at bit 0 to 7 covers reads that begin in the middle of a byte. With an
                // empty buffer the position may already lie past the end.
                ra.pos = static_cast<uint32_t>(rng() % 8);
                // Every third trial gets a budget of 0 to 63 bits whatever the buffer holds, so
                // the budget can end before the data or after it. The other trials use the full
                // size in bits, without taking off the start position.
                ra.bits_left = trial % 3 == 0 ? static_cast<int32_t>(rng() % 64) : static_cast<int32_t>(size * 8);
                // The copy is taken once position and budget are set, so both readers start from
                // the same state over the same bytes.
                AacBitReader rb = ra;
                // The output is prefilled with -7, so lines that one kernel leaves alone and the
                // other writes show up, also when decoding stops early.
                std::vector<int32_t> a = Guarded(std::vector<int32_t>(static_cast<size_t>(lines), -7));
                std::vector<int32_t> b = a;
                int32_t result_a = ref->read_codewords(&ra, kAacCodebooks[cb], a.data() + kGuard, lines);
                int32_t result_b = fast->read_codewords(&rb, kAacCodebooks[cb], b.data() + kGuard, lines);
                std::string what = "codebook " + std::to_string(cb) + " kind " + std::to_string(static_cast<int>(kind)) +
                                   " trial " + std::to_string(trial);
                EXPECT_EQ(result_a, result_b) << what;
                // Reader state must match as well as the values: a kernel that reads ahead and
                // does not give the bits back would make the next syntax element start at the
                // wrong place.
                EXPECT_EQ(ra.pos, rb.pos) << what;
                EXPECT_EQ(ra.bits_left, rb.bits_left) << what;
                ExpectSameBuffers(a, b, what);
            }
        }
    }
}

TEST_P(AacKernelCheck, DecodeScaleFactorMatchesReference) {
    const AacKernelTable* ref = AacGetReferenceKernels();
    const AacKernelTable* fast = Fast();
    std::mt19937 rng(17);
    for (Bits kind : {Bits::Random, Bits::Zeros, Bits::Ones, Bits::Sparse}) {
        for (int trial = 0; trial < 40; ++trial) {
            // Every fifth trial has at most 3 bytes, or 24 bits. The 80 codewords below take at
            // least one bit each, so they run past the end there.
            std::vector<uint8_t> data(trial % 5 == 0 ? rng() % 4 : 4 + rng() % 64);
            for (uint8_t& v : data) {
                v = kind == Bits::Random ? static_cast<uint8_t>(rng())
                    : kind == Bits::Ones ? 0xFF
                    : kind == Bits::Sparse ? static_cast<uint8_t>(rng() % 8 == 0 ? 1u << (rng() % 8) : 0)
                                           : 0;
            }
            AacBitReader ra;
            AacBitReaderInit(&ra, data.data(), static_cast<uint32_t>(data.size()));
            ra.pos = static_cast<uint32_t>(rng() % 8);
            ra.bits_left = static_cast<int32_t>(data.size() * 8);
            AacBitReader rb = ra;
            // Past the end of the data the readers see zero bits, as every decode does.
            for (int i = 0; i < 80; ++i) {
                uint32_t va = ref->decode_scale_factor(&ra);
                uint32_t vb = fast->decode_scale_factor(&rb);
                // Stops at the first mismatch, because after one wrong codeword the two readers
                // are out of step and later differences mean nothing.
                ASSERT_EQ(va, vb) << "kind " << static_cast<int>(kind) << " trial " << trial << " codeword " << i;
                ASSERT_EQ(ra.pos, rb.pos);
                ASSERT_EQ(ra.bits_left, rb.bits_left);
            }
        }
    }
}

// One channel's filterbank state and frame, run through one kernel table.
struct Channel {
    AacFilterbank fb{};
    AacIcs ics{};
    // The frame holds a pointer to this vector, so the pointer has to be set again whenever the
    // vector is replaced.
    std::vector<int32_t> spectrum = std::vector<int32_t>(1024);
    std::vector<int32_t> scratch = std::vector<int32_t>(2048);
    // The samples have their own 16 guard entries on each side. The vectors are compared whole, so
    // a write outside the 1024 samples fails the test.
    std::vector<int16_t> pcm = std::vector<int16_t>(1024 + 2 * kGuard, 0x5A5A);
};

TEST_P(AacKernelCheck, FrameToPcmMatchesReference) {
    const AacKernelTable* ref = AacGetReferenceKernels();
    const AacKernelTable* fast = Fast();
    std::mt19937 rng(99);
    for (Fill fill : kFills) {
        // The two channels live through all 40 frames of a fill. The overlap carries over, so a
        // frame is also checked against what the one before it left behind.
        Channel a, b;
        AacFilterbankReset(&a.fb);
        AacFilterbankReset(&b.fb);
        // A run of frames through every window sequence and shape transition, with
        // exponents that shift the IMDCT output both ways, beyond 32 bits included.
        for (int frame = 0; frame < 40; ++frame) {
            a.ics.info.window_sequence = static_cast<uint8_t>(rng() % 4);
            a.ics.info.window_shape = static_cast<uint8_t>(rng() % 2);
            // Exponents run from -30 to 59, drawn separately for each window, so short windows of
            // one frame can need different shifts.
            for (int16_t& e : a.ics.window_exp) e = static_cast<int16_t>(static_cast<int>(rng() % 90) - 30);
            // Every fifth frame gives all eight windows the same exponent, the case a kernel can
            // handle with one common shift.
            if (frame % 5 == 0) std::fill(a.ics.window_exp, a.ics.window_exp + 8, int16_t{16});
            a.spectrum = MakeSpectrum(fill, 1024, rng);
            // This copies the spectrum pointer too, which belongs to channel a. It must be
            // redirected below before the kernels run, or both would work on the same buffer.
            b.ics = a.ics;
            b.spectrum = a.spectrum;
            a.ics.spectrum = a.spectrum.data();
            b.ics.spectrum = b.spectrum.data();
            ref->frame_to_pcm(&a.fb, &a.ics, a.scratch.data(), a.pcm.data() + kGuard);
            fast->frame_to_pcm(&b.fb, &b.ics, b.scratch.data(), b.pcm.data() + kGuard);
            std::string what = "fill " + std::to_string(static_cast<int>(fill)) + " frame " + std::to_string(frame) +
                               " sequence " + std::to_string(a.ics.info.window_sequence);
            // An assertion that ends the test is used because the filterbank state has diverged
            // after a mismatch, and all later frames of the fill would fail with it.
            ASSERT_EQ(a.pcm, b.pcm) << what;
            // The samples of a frame can agree while the saved half is wrong. Comparing the
            // overlap here names the frame that caused the error, not the next one.
            ASSERT_EQ(0, memcmp(a.fb.overlap, b.fb.overlap, sizeof(a.fb.overlap))) << what;
            ASSERT_EQ(a.fb.prev_shape, b.fb.prev_shape) << what;
            ASSERT_EQ(a.fb.prev_sequence, b.fb.prev_sequence) << what;
            // Even the work buffer has to match, so a kernel may not leave different intermediate
            // values there.
            ASSERT_EQ(a.scratch, b.scratch) << what;
            ASSERT_EQ(a.spectrum, b.spectrum) << what;
        }
    }
}

// The list is built at run time, so levels the processor lacks get no tests at all. The level name
// becomes part of the test name, so it has to be unique and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Levels, AacKernelCheck, ::testing::ValuesIn(Levels()),
                         [](const ::testing::TestParamInfo<CpuLevel>& level) { return std::string(CpuLevelName(level.param)); });

}  // namespace
