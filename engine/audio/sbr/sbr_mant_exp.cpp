// Mantissa/exponent tables and the square root (the other operations are inline in the
// header), each rounding the upper 16 bits of a 32-bit intermediate.
#include "engine/audio/sbr/sbr_mant_exp.h"

#include <array>
#include <cstddef>

#include "engine/audio/aac/aac_fixed.h"

namespace {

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

constexpr std::array<int16_t, 49> kInverse = MakeInverse();

}  // namespace

extern const std::array<int16_t, 256> kSbrSqrt = MakeSqrt();
extern const std::array<int32_t, 256> kSbrSqrt32 = [] {
    const std::array<int16_t, 256> t = MakeSqrt();
    std::array<int32_t, 256> w{};
    for (size_t k = 0; k < t.size(); ++k) w[k] = t[k];
    return w;
}();

const int16_t* SbrInverseTable() {
    return kInverse.data();
}
