// Global motion compensation of S-VOPs (ISO/IEC 14496-2, sprite_enable "GMC", up to three
// warping points): the sprite trajectory, the fixed-point warp derived from it, the
// prediction of whole macroblocks by translation or by warp, and the average vector a GMC
// macroblock shows to vector prediction.
//
// Contract: the warp is computed in 64-bit arithmetic from any trajectory the syntax can
// carry (hostile ones included) and its parameters are bounded so that stepping them over
// any picture this decoder accepts stays defined. Prediction clamps every sample
// coordinate into the reference plane.
#pragma once

#include <cstdint>

struct Mp4vDecoderContext;
struct Mp4vBits;

// Warp in force for the current VOP. points 1 (after reduction): translation, p[0..3] =
// x0, y0, cx0, cy0 in 1/16 sample. Otherwise p[0..7] = x0, y0, cx0, cy0, dxdx, dxdy, dydx,
// dydy in 16.16 fixed point of 1/s sample (s = 2 << accuracy).
struct Mp4vGmcState {
    int points;
    int accuracy;
    int64_t p[8];
};

// What the warp is computed from: the padded luma size, the VOL's sprite fields and the
// trajectory (du, dv in half samples; points not sent are 0).
struct Mp4vGmcInput {
    int width16;
    int height16;
    int points;
    int accuracy;
    int divx500Workaround;  // DivX 5.00 builds 370-413 write differently scaled points
    int du[3];
    int dv[3];
};

void Mp4vGmcComputeWarp(const Mp4vGmcInput* in, Mp4vGmcState* out);
// sign(v) x ((|v| + 2^(n-1)) >> n); v for n = 0.
int64_t Mp4vRoundShift(int64_t v, int n);

// dmv_length of a warping_mv_code, or -1 for a code longer than the syntax allows.
int Mp4vReadDmvLength(Mp4vBits* b);
// Reads sprite_trajectory (and the brightness change factor, not used) and sets the
// context's warp; 0, or -1 for an invalid code.
int Mp4vParseSpriteTrajectory(Mp4vDecoderContext* ctx);
// The average vector of the current macroblock (quarter or half samples, clipped to the
// forward vector range).
void Mp4vGmcAverageMv(const Mp4vDecoderContext* ctx, int16_t out[2]);
// Predicts the current macroblock from the past reference into `pred`: luma 16x16 with a
// stride of 16, U at byte 256 and V at byte 264 (8 wide, stride 16).
void Mp4vGmcPredictMb(Mp4vDecoderContext* ctx, uint8_t* pred);
