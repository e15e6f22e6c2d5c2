// Stereo-to-mono merge of SBR frame data: when a stereo stream is played as mono, the
// two core channels are averaged and SBR runs once, on channel 0, with one time grid,
// one set of envelope and noise levels, inverse-filtering modes and sinusoid flags that
// describe the mix. (The decoder's own step; ISO/IEC 14496-3 has none.)
//
// The envelope borders of both channels are merged (borders closer than 2 slots joined,
// at most five envelopes), every new band takes the average of the two channels' bands
// that cover it, the inverse filtering the stronger mode and the sinusoids either
// channel's. Input: both channels' frame data after envelope decoding (packed level
// words); only channel 0's is written.
#pragma once

#include "engine/audio/sbr/sbr_frame_data.h"
#include "engine/audio/sbr/sbr_freq_bands.h"

void SbrMergeStereoToMono(SbrFrameData* fd0, const SbrFrameData* fd1, const SbrFreqBandData* fb);
