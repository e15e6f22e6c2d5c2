// Parameter-set parsing and store of the H.264 decoder.
//
// AvcParseSps: 0 (profile_idc 66 with constraint byte 0xE0), 1 (66 with another
// constraint byte) or 2 (another profile with constraint_set0_flag) when accepted; a
// refusal code of 16 or more otherwise (16 profile, 32 interlaced, 0x100 id or frame_num
// length, 0x200 picture order count, 0x400 reference frames, 0x800 size), added to the
// base result. AvcParsePps: 0, or a refusal code (1 CABAC, 2 id or slice groups,
// 4 weighted prediction, 16 reference count, 64 initial QP, 128 chroma QP offset).
// AvcActivateSps / AvcStorePps parse the unit in the decoder's reader into the store.
#pragma once

#include "engine/video/h264/h264_context.h"

int AvcParsePps(H264Bits* bits, H264Pps* pps);
void H264SetupGeometry(H264Decoder* dec, int mbWidth, int mbHeight);
