// Parametric-stereo parameter decoding: the deltas read by AacPsReadData become
// absolute IID and ICC indices at the 20 stereo bands, and the envelope borders are set.
// A frame without valid ps_data repeats the previous frame's last values over one
// envelope of 32 slots.
#pragma once

#include <cstdint>

#include "engine/audio/sbr/ps_state.h"

// Turns the frame's read indices into 20-band rows 0..num_env - 1 and sets the borders;
// clears the data-valid flag.
void AacPsDecodeParameters(AacPsState* ps);

// Delta decoding of `count` values: in time direction against prev[i x stride], in
// frequency direction against the value before; each result clamped to [lo, hi]. With
// stride 2 (10-band mode) the values are then spread to 2 x count, each covering two
// bands. With enable clear the first count values become 0.
void AacPsDeltaDecode(int enable, int8_t* values, const int8_t* prev, int time_direction, int count, int stride,
                      int lo, int hi);

// In place: 34 parameters -> the 20 of the baseline bands (averages of neighbours,
// truncated toward zero).
void AacPsMap34To20(int8_t* row);
