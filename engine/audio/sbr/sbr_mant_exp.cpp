// Mantissa/exponent arithmetic: addition, reciprocal-table division and square-root
// table square root, each rounding the upper 16 bits of a 32-bit intermediate.
#include "engine/audio/sbr/sbr_mant_exp.h"

#include <array>
#include <cstddef>

#include "engine/audio/aac/aac_fixed.h"

namespace {

constexpr std::array<int16_t, 256> MakeReciprocal() {
    std::array<int16_t, 256> t{};
    for (int k = 0; k < 256; ++k) t[static_cast<size_t>(k)] = static_cast<int16_t>((1 << 23) / (257 + k));
    return t;
}

constexpr int64_t ISqrt(int64_t x) {
    int64_t s = 0;
    int64_t bit = int64_t{1} << 40;
    while (bit > x) bit >>= 2;
    while (bit != 0) {
        if (x >= s + bit) {
            x -= s + bit;
            s = (s >> 1) + bit;
        } else {
            s >>= 1;
        }
        bit >>= 2;
    }
    return s;
}

// round(sqrt(2^21 (257 + k))) = round(32768 sqrt((257 + k) / 512)), limited to 32767.
constexpr std::array<int16_t, 256> MakeSqrt() {
    std::array<int16_t, 256> t{};
    for (int k = 0; k < 256; ++k) {
        int64_t x = (int64_t{1} << 21) * (257 + k);
        int64_t s = ISqrt(x);
        if (x - s * s > s) ++s;  // sqrt(x) >= s + 1/2
        t[static_cast<size_t>(k)] = static_cast<int16_t>(s > 32767 ? 32767 : s);
    }
    return t;
}

constexpr std::array<int16_t, 49> MakeInverse() {
    std::array<int16_t, 49> t{};
    t[0] = t[1] = 32767;
    for (int n = 2; n < 49; ++n) t[static_cast<size_t>(n)] = static_cast<int16_t>(32768 / n);
    return t;
}

constexpr std::array<int16_t, 256> kReciprocal = MakeReciprocal();
constexpr std::array<int16_t, 49> kInverse = MakeInverse();
constexpr std::array<int16_t, 256> kSqrtTable = MakeSqrt();

inline int16_t Rnd(int32_t x) {
    return RoundSat16(x);
}

}  // namespace

const int16_t* SbrReciprocalTable() {
    return kReciprocal.data();
}

const int16_t* SbrSqrtTable() {
    return kSqrtTable.data();
}

const int16_t* SbrInverseTable() {
    return kInverse.data();
}

SbrMantExp SbrMulMantExp(SbrMantExp a, SbrMantExp b) {
    return {RoundSat16(AacSaturate32(2 * static_cast<int64_t>(a.m) * b.m)), static_cast<int8_t>(a.e + b.e)};
}

int SbrNorm16(int16_t m) {
    return NormS(m);
}

int16_t AacSaturate16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

SbrMantExp SbrAddMantExp(SbrMantExp a, SbrMantExp b) {
    const int8_t d = static_cast<int8_t>(a.e - b.e);
    int8_t e;
    if (d > 0) {
        b.m = Rnd((int32_t{b.m} * 65536) >> (d < 31 ? d : 31));
        e = a.e;
    } else {
        a.m = Rnd((int32_t{a.m} * 65536) >> (-d < 31 ? -d : 31));
        e = b.e;
    }
    const int16_t ha = Rnd((int32_t{a.m} * 65536) >> 1);
    const int16_t hb = Rnd((int32_t{b.m} * 65536) >> 1);
    const int16_t s = AacSaturate16(int32_t{ha} + hb);
    if (s >= 0x3FFF || s <= -0x4000) return {s, static_cast<int8_t>(e + 1)};
    return {AacSaturate16(int32_t{a.m} + b.m), e};
}

SbrMantExp SbrDivMantExp(SbrMantExp a, SbrMantExp b) {
    const int nb = SbrNorm16(b.m);
    const int index = ((int32_t{b.m} * (1 << nb)) >> 5) & 0x1FF;
    int16_t q = a.m;
    if (index != 0)
        q = Rnd(AacSaturate32(2 * static_cast<int64_t>(a.m) * kReciprocal[static_cast<size_t>((index - 1) >> 1)]));
    const int nq = SbrNorm16(q);
    q = Rnd(AacSaturate32(static_cast<int64_t>(q) * 65536 * (int64_t{1} << nq)));
    return {q, static_cast<int8_t>(a.e - b.e + nb - nq + 1)};
}

SbrMantExp SbrSqrtMantExp(SbrMantExp x) {
    if (x.m <= 0) return {0, -16};
    const int n = SbrNorm16(x.m);
    const int index = ((int32_t{x.m} * (1 << n)) >> 5) & 0x1FF;
    int16_t r = index == 0 ? int16_t{0x5A82} : kSqrtTable[static_cast<size_t>((index - 1) >> 1)];
    int e = x.e - n;
    if (e & 1) {
        r = Rnd(AacSaturate32(static_cast<int64_t>(r) * 46340));
        e += 1;
    }
    return {r, static_cast<int8_t>(e >> 1)};
}
