// H.264 video decoder plug-in: adapts the engine's VideoDec calls to the H.264 Baseline
// decoder core (engine/video/h264), which works in memory this plug-in allocates.
//
// Init reads the stream's parameter sets from the track's configuration block (an
// avcC-style record or Annex B) or, without one, from the first sample; it accepts only a
// Baseline SPS (profile_idc 66) and fails with kSdkErrVideoDecoderInit otherwise, and for
// an SPS beyond the core's limits (h264_decoder.h: the engine's largest side, level 5.1's
// frame size and buffer), before allocating anything; kSdkErrNoMemory only when memory
// runs out. Every buffer is sized from the SPS's coded size (whole macroblocks), never
// from the track's stated size, and Init sets the wrapper's width and height to it and
// the crop window to the SPS's frame-cropping window. Decode hands out a picture only
// when the core reports it decoded and clean; it fails only with 0x80000059 (the sample
// is used up, no picture) when a slice refers to an SPS of another picture size, which
// the core, set up for one size, cannot decode. Samples must allow writes to the three
// bytes after their data (the core restores them before it returns).
#pragma once

#include "engine/video/video_dec_types.h"

SdkStatus AvcPluginInit(VideoDec* dec, SampleRequest* first, VideoTrackInfo* track);
void AvcPluginClose(VideoDec* dec);
// kVideoProbeKey for a sample with an IDR slice, kVideoProbeNonKey for one with another
// slice, kVideoProbeUnknown otherwise (start-code scan only).
int AvcPluginProbe(VideoDec* dec, SampleRequest* sample);
SdkStatus AvcPluginDecode(VideoDec* dec, SampleRequest* sample, VideoPicture* picture);
// Fills the plug-in slots of the wrapper.
void AvcPluginInstall(VideoDecPlugin* plugin);
