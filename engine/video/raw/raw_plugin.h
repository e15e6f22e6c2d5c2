// Raw YUV video decoder plug-in: tracks of uncompressed pictures in "I420", "YV12",
// "YUY2", "YVYU", "UYVY" or without a FourCC.
//
// Packed 4:2:2 samples are converted to planar I420 in the plug-in's work buffer; planar
// samples are copied there when the wrapper asks for copies (copy_input), otherwise the
// picture points into the sample. Output FourCC: "YV12" for YV12 tracks, 0 for tracks
// without a FourCC, "I420" otherwise. A sample shorter than one picture gives no
// picture (and is consumed).
#pragma once

#include "engine/video/video_dec_types.h"

SdkStatus RawPluginInit(VideoDec* dec, SampleRequest* first, VideoTrackInfo* track);
void RawPluginClose(VideoDec* dec);
SdkStatus RawPluginDecode(VideoDec* dec, SampleRequest* sample, VideoPicture* picture);
void RawPluginInstall(VideoDecPlugin* plugin);
