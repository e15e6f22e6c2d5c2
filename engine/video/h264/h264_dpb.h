// Decoded picture buffer operations of the H.264 decoder.
//
// H264RefListReorder and H264RefPicMarking parse their slice-header syntax into the
// buffer's state and return 0 or kAvcBitError. H264DpbStore runs at the end of every
// picture: it applies the marking, stores a reference picture and picks the next frame
// to decode into. H264FillFrameNumGap makes non-existing frames up to frameNum - 1.
#pragma once

#include "engine/video/h264/h264_context.h"

int H264RefListReorder(H264Decoder* dec);
int H264RefPicMarking(H264Decoder* dec);
void H264FillFrameNumGap(H264Decoder* dec, int frameNum);
