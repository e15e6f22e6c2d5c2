// The edge filters of the fast deblocking kernels on lanes, one line of samples per
// 16-bit lane, shared by the SSE2 kernels (8 lines per vector) and the AVX2 kernels (16
// lines): the same branch-free arithmetic at either width, so both stay bit-exact with
// the reference kernels.
//
// Included (inside no namespace) by exactly those two files, after each defined, in an
// anonymous namespace:
//   Lanes                      a GCC/Clang vector of int16_t, one line per lane
//   Select(mask, a, b)         a where mask is all ones, else b
//   AbsDiff(a, b), Clamp(v, lo, hi), Splat(v)
//   AnyLane(mask)              true when any lane of mask is set
//   ClipForStore(v)            v clipped to 0-255 unless the file's stores saturate
// Everything here lives in an anonymous namespace, so each file gets its own copy built
// for its instruction set.
#pragma once

namespace {

// Luma filter of the lines: r = p3, p2, p1, p0, q0, q1, q2, q3; r[1..6] are rewritten.
// Comparisons give all-ones masks that select the filtered values. kWeak: no line has
// bS 4; kStrong: every line has bS 4; else mixed.
enum class LumaMix { kWeak, kStrong, kMixed };

template <LumaMix kMix>
inline void LumaLanes(Lanes (&r)[8], Lanes strength, Lanes tc0, int alpha, int beta) {
    const Lanes zero = {};
    const Lanes a = Splat(alpha);
    const Lanes b = Splat(beta);
    const Lanes p3 = r[0], p2 = r[1], p1 = r[2], p0 = r[3], q0 = r[4], q1 = r[5], q2 = r[6], q3 = r[7];
    const Lanes d0 = AbsDiff(p0, q0);
    const Lanes on = Lanes(strength != 0) & Lanes(d0 < a) & Lanes(AbsDiff(p1, p0) < b) & Lanes(AbsDiff(q1, q0) < b);
    if (!AnyLane(on)) {
        return;
    }
    const Lanes ap = Lanes(AbsDiff(p2, p0) < b);
    const Lanes aq = Lanes(AbsDiff(q2, q0) < b);
    const Lanes strong = kMix == LumaMix::kWeak ? zero : (kMix == LumaMix::kStrong ? on : on & Lanes(strength == 4));
    const Lanes normal = on & ~strong;

    Lanes nP0 = p0, nQ0 = q0, nP1 = p1, nQ1 = q1;
    if (kMix != LumaMix::kStrong) {
        // bS < 4 (the masks are -1 where set).
        const Lanes tc = tc0 - ap - aq;
        const Lanes delta = Clamp((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3, -tc, tc);
        const Lanes avg = (p0 + q0 + 1) >> 1;
        nP0 = ClipForStore(p0 + delta);
        nQ0 = ClipForStore(q0 - delta);
        nP1 = p1 + (Clamp((p2 + avg - (p1 * 2)) >> 1, -tc0, tc0) & ap);
        nQ1 = q1 + (Clamp((q2 + avg - (q1 * 2)) >> 1, -tc0, tc0) & aq);
    }
    if (kMix == LumaMix::kWeak) {
        r[2] = Select(normal, nP1, p1);
        r[3] = Select(normal, nP0, p0);
        r[4] = Select(normal, nQ0, q0);
        r[5] = Select(normal, nQ1, q1);
        return;
    }

    // bS 4.
    const Lanes small = Lanes(d0 < Splat((alpha >> 2) + 2));
    const Lanes sp = small & ap;
    const Lanes sq = small & aq;
    const Lanes sP0 = Select(sp, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3, (2 * p1 + p0 + q1 + 2) >> 2);
    const Lanes sP1 = Select(sp, (p2 + p1 + p0 + q0 + 2) >> 2, p1);
    const Lanes sP2 = Select(sp, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, p2);
    const Lanes sQ0 = Select(sq, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3, (2 * q1 + q0 + p1 + 2) >> 2);
    const Lanes sQ1 = Select(sq, (p0 + q0 + q1 + q2 + 2) >> 2, q1);
    const Lanes sQ2 = Select(sq, (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3, q2);

    r[1] = Select(strong, sP2, p2);
    r[2] = Select(strong, sP1, Select(normal, nP1, p1));
    r[3] = Select(strong, sP0, Select(normal, nP0, p0));
    r[4] = Select(strong, sQ0, Select(normal, nQ0, q0));
    r[5] = Select(strong, sQ1, Select(normal, nQ1, q1));
    r[6] = Select(strong, sQ2, q2);
}

// Chroma filter of the lines: r = p1, p0, q0, q1; r[1..2] are rewritten. tc = tC0 + 1.
inline void ChromaLanes(Lanes (&r)[4], Lanes strength, Lanes tc, int alpha, int beta) {
    const Lanes p1 = r[0], p0 = r[1], q0 = r[2], q1 = r[3];
    const Lanes on = Lanes(strength != 0) & Lanes(AbsDiff(p0, q0) < Splat(alpha)) &
                     Lanes(AbsDiff(p1, p0) < Splat(beta)) & Lanes(AbsDiff(q1, q0) < Splat(beta));
    const Lanes strong = Lanes(strength == 4);
    const Lanes delta = Clamp((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3, -tc, tc);
    const Lanes nP0 = Select(strong, (2 * p1 + p0 + q1 + 2) >> 2, ClipForStore(p0 + delta));
    const Lanes nQ0 = Select(strong, (2 * q1 + q0 + p1 + 2) >> 2, ClipForStore(q0 - delta));
    r[1] = Select(on, nP0, p0);
    r[2] = Select(on, nQ0, q0);
}

}  // namespace
