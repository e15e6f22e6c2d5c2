// Parametric-stereo parameter decoding.
#include "engine/audio/sbr/ps_params.h"

#include <cstring>

namespace {

// Turns the coded parameter deltas in the state into absolute rows and settles the envelope
// borders. AacPsDecodeParameters runs each row through delta decoding, envelope 0 against the
// previous frame's last row and later ones against the row just decoded, so envelopes must go in
// order. It saves the last row for the next frame before 34-band rows are reduced to 20. Without
// new envelopes, the saved values fill one envelope instead.
void DecodeRows(int enable, int8_t (*rows)[kAacPsMaxParams], int8_t* prev, const uint8_t* dt, int num_env, int mode,
                int lo, int hi) {
    if (mode > 2) return;  // a reserved mode never comes with data (num_env is 0)
    const int count = kAacPsParamCount[mode];
    const int stride = mode == 0 ? 2 : 1;
    for (int e = 0; e < num_env; ++e)
        AacPsDeltaDecode(enable, rows[e], e == 0 ? prev : rows[e - 1], dt[e], count, stride, lo, hi);
}

}  // namespace

void AacPsDeltaDecode(int enable, int8_t* values, const int8_t* prev, int time_direction, int count, int stride,
                      int lo, int hi) {
    if (!enable) {
        memset(values, 0, static_cast<size_t>(count));
        return;
    }
    if (time_direction) {
        // With stride 2, prev is already spread to 20 bands, so prev[2 * i] picks one of each
        // equal pair.
        for (int i = 0; i < count; ++i) values[i] = static_cast<int8_t>(ClampInt(values[i] + prev[i * stride], lo, hi));
    } else {
        values[0] = static_cast<int8_t>(ClampInt(values[0], lo, hi));
        for (int i = 1; i < count; ++i) values[i] = static_cast<int8_t>(ClampInt(values[i] + values[i - 1], lo, hi));
    }
    if (stride == 2) {
        // Runs downwards because the spreading is in place: values[19] takes values[9] first.
        // Going up, values[1] would be overwritten before bands 2 and 3 read it.
        for (int j = 2 * count - 1; j >= 0; --j) values[j] = values[j / 2];
    }
}

void AacPsMap34To20(int8_t* v) {
    int8_t out[kAacPsStereoBands];
    // Integer division truncates toward 0, as the averages need.
    auto d3 = [](int x) { return static_cast<int8_t>(x / 3); };
    auto d2 = [](int x) { return static_cast<int8_t>(x / 2); };
    // Weights 2:1, so 5 and 1 give 11 / 3 = 3.
    out[0] = d3(2 * v[0] + v[1]);
    out[1] = d3(v[1] + 2 * v[2]);
    out[2] = d3(2 * v[3] + v[4]);
    out[3] = d3(v[4] + 2 * v[5]);
    out[4] = d2(v[6] + v[7]);
    out[5] = d2(v[8] + v[9]);
    out[6] = v[10];
    out[7] = v[11];
    out[8] = d2(v[12] + v[13]);
    out[9] = d2(v[14] + v[15]);
    out[10] = v[16];
    out[11] = v[17];
    out[12] = v[18];
    out[13] = v[19];
    out[14] = d2(v[20] + v[21]);
    out[15] = d2(v[22] + v[23]);
    out[16] = d2(v[24] + v[25]);
    out[17] = d2(v[26] + v[27]);
    // Halving twice equals one truncated division by 4: a sum of 7 gives 3, then 1.
    out[18] = d2(d2(v[28] + v[29] + v[30] + v[31]));
    out[19] = d2(v[32] + v[33]);
    memcpy(v, out, sizeof(out));
}

void AacPsDecodeParameters(AacPsState* ps) {
    const int iid_max = ps->iid_fine ? 15 : 7;
    int num_env = ps->data_valid ? ps->num_env : 0;
    DecodeRows(ps->enable_iid, ps->iid, ps->prev_iid, ps->iid_dt, num_env, ps->iid_mode, -iid_max, iid_max);
    DecodeRows(ps->enable_icc, ps->icc, ps->prev_icc, ps->icc_dt, num_env, ps->icc_mode, 0, 7);
    if (num_env == 0) {
        // Nothing new: the previous values over the whole frame.
        num_env = 1;
        if (ps->enable_iid) {
            // Clamped: the quantisation may have changed since those values were sent.
            for (int b = 0; b < kAacPsMaxParams; ++b)
                ps->iid[0][b] = static_cast<int8_t>(ClampInt(ps->prev_iid[b], -iid_max, iid_max));
        } else {
            memset(ps->iid[0], 0, kAacPsMaxParams);
        }
        if (ps->enable_icc) {
            memcpy(ps->icc[0], ps->prev_icc, kAacPsMaxParams);
        } else {
            memset(ps->icc[0], 0, kAacPsMaxParams);
        }
        if (!ps->data_valid) ps->frame_class = 0;
    }
    // Saved before any 34-to-20 mapping, since the next frame's time deltas refer to the bands as
    // coded.
    memcpy(ps->prev_iid, ps->iid[num_env - 1], kAacPsMaxParams);
    memcpy(ps->prev_icc, ps->icc[num_env - 1], kAacPsMaxParams);

    ps->border[0] = 0;
    if (ps->frame_class) {
        if (ps->border[num_env] < kAacPsSlots) {
            // The last envelope ends before the frame does: one more holds its values.
            memcpy(ps->iid[num_env], ps->iid[num_env - 1], kAacPsMaxParams);
            memcpy(ps->icc[num_env], ps->icc[num_env - 1], kAacPsMaxParams);
            ++num_env;
            ps->border[num_env] = kAacPsSlots;
        }
        for (int e = 1; e < num_env; ++e) {
            if (ps->border[e] <= ps->border[e - 1]) ps->border[e] = static_cast<uint8_t>(ps->border[e - 1] + 1);
            // Leaves at least one slot for each later envelope: with three envelopes, border 1 is
            // at most 30 and border 2 at most 31.
            if (ps->border[e] > kAacPsSlots - (num_env - e))
                ps->border[e] = static_cast<uint8_t>(kAacPsSlots - (num_env - e));
        }
    } else {
        // Three envelopes give borders 10 and 21, then 32.
        for (int e = 1; e < num_env; ++e) ps->border[e] = static_cast<uint8_t>(kAacPsSlots * e / num_env);
        ps->border[num_env] = kAacPsSlots;
    }
    ps->num_env = static_cast<uint8_t>(num_env);
    // Decoding overwrites the deltas in place, so the same data must not be decoded twice.
    ps->data_valid = 0;
    for (int e = 0; e < num_env; ++e) {
        if (ps->iid_mode == 2) AacPsMap34To20(ps->iid[e]);
        if (ps->icc_mode == 2) AacPsMap34To20(ps->icc[e]);
    }
}
