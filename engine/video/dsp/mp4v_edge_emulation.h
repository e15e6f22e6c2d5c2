// Edge emulation for motion compensation (shared by the MPEG-4 Part 2 and H.264 decoders).
//
// Mp4vEmulateEdges copies the area [x0, x1) x [y0, y1) of a plane into a scratch area
// with rows of kMp4vEdgeScratchPitch bytes, replicating the plane's border samples for
// coordinates outside it. The plane is as wide as its stride. The copy covers whole
// 4-sample words: scratch column 0 holds plane column 4 x floor(x0 / 4), so the caller
// reads the area from scratch column (x0 AND 3). An area may lie partly or entirely
// outside the plane on any side. x1 - x0 + 3 must not exceed the scratch pitch.
#pragma once

#include <cstdint>

inline constexpr int kMp4vEdgeScratchPitch = 24;

void Mp4vEmulateEdges(uint8_t* scratch, const uint8_t* plane, int x0, int x1, int stride, int y0,
                      int y1, int height);
