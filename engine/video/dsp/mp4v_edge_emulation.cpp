// Edge emulation: a clamped copy of a reference area into a small scratch.
#include "engine/video/dsp/mp4v_edge_emulation.h"

#include <cstring>

void Mp4vEmulateEdges(uint8_t* scratch, const uint8_t* plane, int x0, int x1, int stride, int y0,
                      int y1, int height) {
    // Word-aligned column range: floor(x0 / 4) x 4 to ceil(x1 / 4) x 4.
    const int colStart = x0 & ~3;
    const int colEnd = (x1 + 3) & ~3;
    const int last = stride - 1;
    if (colStart >= 0 && colEnd <= stride) {
        // Only rows are outside (the top and bottom picture edges): whole-row copies.
        const size_t width = static_cast<size_t>(colEnd - colStart);
        for (int y = y0; y < y1; ++y) {
            const int row = y < 0 ? 0 : (y >= height ? height - 1 : y);
            std::memcpy(scratch, plane + static_cast<intptr_t>(row) * stride + colStart, width);
            scratch += kMp4vEdgeScratchPitch;
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        const int row = y < 0 ? 0 : (y >= height ? height - 1 : y);
        const uint8_t* src = plane + static_cast<intptr_t>(row) * stride;
        uint8_t* dst = scratch;
        for (int x = colStart; x < colEnd; ++x) {
            const int c = x < 0 ? 0 : (x > last ? last : x);
            *dst++ = src[c];
        }
        scratch += kMp4vEdgeScratchPitch;
    }
}
