// The viewer's own skin: every bitmap the windows load, drawn in code (SVG described
// here, rendered by the UI layer) at the size and cell layout the windows expect, and
// put into the resource table at start-up.
#pragma once

#include <cstddef>

namespace skin {

struct BitmapSize {
    int id;
    int width;
    int height;
};

// Every skin bitmap with its size.
const BitmapSize* AllBitmaps(size_t* count);

// Draws every bitmap and registers it with the resource table, together with the
// application's strings. False when a bitmap could not be drawn.
bool RegisterSkin();

// Visual states of a skin cell.
enum class CellState { kNormal, kHover, kPressed, kCurrent, kDisabled };

}  // namespace skin
