// The recordings list's scroll-bar skin: the painter that answers the scroll-bar
// library's custom-draw notifications by copying parts out of skin bitmap 445
// (150 x 128), chosen by bar, part and state from fixed source rectangles and
// stretched into the part's rectangle.
#pragma once

#include <cstdint>

#include "viewer/scrollbar/skin_sb.h"

struct SkinSbSourceRect {
    int32_t x, y, width, height;
};

// Loads the skin into a process-wide memory DC (once; later calls do nothing).
void LoadBitmapIntoDC();
// CDRF_SKIPDEFAULT when it painted or for the "before" stage, else CDRF_DODEFAULT.
uint32_t SkinSbCustomDraw(const SkinSbCustomDrawInfo* info);
// The source rectangle for bar 0/1, part 0-7 (5, 6, 7: the thumb's first cap, middle
// and last cap) and state; (-1, -1, -1, -1) for part 4 and out-of-range values.
SkinSbSourceRect SkinSbSource(int32_t bar, int32_t part, uint32_t state);
