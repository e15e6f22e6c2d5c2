// Direct-mode vectors of B-VOP macroblocks (ISO/IEC 14496-2 clause 7.6.9.5): the
// co-located vector of the latest reference scaled by the time distances, plus the
// delta vector. Every division goes through SDiv, so a zero distance (two references
// with the same time stamp, or a frame period that rounds a field distance to 0) gives
// zero vectors rather than a division by zero, and products are formed in 64 bits.
#include "engine/video/mpeg4/mp4v_context.h"

namespace {

inline int16_t Scale(int v, int64_t num, int den) {
    if (den == 0)
        return 0;
    const int64_t p = v * num;   // |v| < 2^16, |num| < 2^33
    const int64_t q = p / den;   // den is not zero; truncates toward zero
    return static_cast<int16_t>(q < -32768 ? -32768 : (q > 32767 ? 32767 : q));
}

inline int16_t Clamp16(int v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Nearest whole number of frame periods, doubled: a distance in field periods.
int FieldDistance(int ticks, int period) {
    const int64_t t = static_cast<int64_t>(ticks) + period / 2;
    if (t > INT32_MAX || t < INT32_MIN)
        return 0;
    const int32_t q = SDiv(static_cast<int32_t>(t), period);
    return q > 0x0fffffff || q < -0x0fffffff ? 0 : 2 * q;
}

int Ticks(const Mp4vFrameRecord* a, const Mp4vFrameRecord* b, int resolution) {
    const int64_t t = (static_cast<int64_t>(a->seconds) - b->seconds) * resolution + a->increment - b->increment;
    return t > 0x3fffffff ? 0x3fffffff : (t < -0x3fffffff ? -0x3fffffff : static_cast<int>(t));
}

}  // namespace

void Mp4vDirectVector(const int16_t co[2], const int delta[2], int trb, int trd, int16_t fwd[2], int16_t bwd[2]) {
    for (int c = 0; c < 2; ++c) {
        const int f = Scale(co[c], trb, trd) + delta[c];
        fwd[c] = Clamp16(f);
        bwd[c] = delta[c] == 0 ? Scale(co[c], static_cast<int64_t>(trb) - trd, trd) : Clamp16(f - co[c]);
    }
}

// A field's distance to the field it references, in field periods: with the bottom field
// first, the top field lies half a frame after the bottom one, so a top field that
// references the bottom field of the past reference is one field period further away and a
// bottom field that references the top field one nearer; with the top field first the
// other way round.
void Mp4vDirectFieldTimes(int fieldTrb, int fieldTrd, int field, int refBit, int topFieldFirst, int* trb, int* trd) {
    int delta = field == 0 ? refBit : refBit - 1;
    if (topFieldFirst)
        delta = -delta;
    *trb = fieldTrb + delta;
    *trd = fieldTrd + delta;
}

void Mp4vDirectFieldVector(const int16_t co[2], const int delta[2], int trbF, int trdF, int fieldTrb, int fieldTrd,
                           int16_t fwd[2], int16_t bwd[2]) {
    for (int c = 0; c < 2; ++c) {
        const int f = Scale(co[c], trbF, trdF) + delta[c];
        fwd[c] = Clamp16(f);
        bwd[c] = delta[c] == 0 ? Scale(co[c], static_cast<int64_t>(fieldTrb) - fieldTrd, trdF) : Clamp16(f - co[c]);
    }
}

void Mp4vSetupBTimes(Mp4vDecoderContext* ctx) {
    const int res = ctx->hdr->timeIncRes;
    ctx->trd = Ticks(ctx->latest, ctx->past, res);
    ctx->trb = Ticks(ctx->target, ctx->past, res);
    if (ctx->hdr->interlaced) {
        if (ctx->framePeriod == 0)
            ctx->framePeriod = ctx->trb;
        ctx->fieldTrb = FieldDistance(ctx->trb, ctx->framePeriod);
        ctx->fieldTrd = FieldDistance(ctx->trd, ctx->framePeriod);
    }
}
