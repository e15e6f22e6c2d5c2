// Sliders, speed digits, compass, switches and the recordings list's cells.
#include "viewer/skin/skin_internal.h"

namespace skin {

std::string SliderChannel(int width, int height, const char* fill_colour) {
    // Three columns (left end, middle, right end); upper half empty, lower half filled.
    Svg svg(width, height);
    // For height 18 each half is 9 high and the track 4.5, so the tracks start at y 2.25 and
    // 11.25, centred in their halves.
    const double half = height / 2.0;
    const double c = width / 3.0;
    svg.Rect(0, 0, width, height, "#0a0f15");
    const double track_h = half * 0.5;
    for (int row = 0; row < 2; ++row) {
        const double top = row * half + (half - track_h) / 2;
        const char* fill = row == 0 ? "#243142" : fill_colour;
        // The left and right pieces overlap across the middle column, and each covers the other's
        // rounded inner end. With width 30 they span 1 to 21 and 10 to 29, so only the outer ends
        // look round and the middle column stays uniform along x.
        svg.Rect(1, top, c * 2, track_h, fill, track_h / 2);  // rounded left end
        svg.Rect(c, top, c, track_h, fill);                   // middle column
        svg.Rect(c, top, c * 2 - 1, track_h, fill, track_h / 2);  // rounded right end
    }
    return svg.Str();
}

std::string SliderThumb(int width, int height) {
    Svg svg(width, height);
    svg.VerticalGradient("t", "#ffffff", "#a9c8dc");
    // Half the height as radius makes the ends fully round, and the half-pixel inset keeps the
    // outline inside the bitmap.
    svg.Rect(0.5, 0.5, width - 1.0, height - 1.0, "url(#t)", height / 2.0, colour::kAccent, 1);
    return svg.Str();
}

// Digit d sits in cell d, and the eleventh cell stays blank background. With cell_w 20, the digit
// 3 is centred at x 70.
std::string DigitStrip(int cell_w, int height, double font_size) {
    Svg svg(cell_w * 11, height);
    svg.Rect(0, 0, cell_w * 11, height, "#0a0f15");
    for (int d = 0; d < 10; ++d) {
        const std::string digit(1, static_cast<char>('0' + d));
        // The monospaced font gives each digit the same advance, so the digits keep their width
        // from cell to cell.
        svg.Add(Fmt("<text x='%.2f' y='%.2f' font-family='DejaVu Sans Mono' font-size='%.2f' font-weight='bold' "
                    "fill='%s' text-anchor='middle'>%s</text>",
                    d * cell_w + cell_w / 2.0, height * 0.68, font_size, colour::kAccent, digit.c_str()));
    }
    return svg.Str();
}

std::string UnitStrip(int cell_w, int height) {
    Svg svg(cell_w * 3, height);
    svg.Rect(0, 0, cell_w * 3, height, "#0a0f15");
    // The array order fixes which cell shows which unit.
    const char* units[3] = {"km/h", "knot", "mph"};
    for (int i = 0; i < 3; ++i)
        svg.Text(i * cell_w + cell_w / 2.0, height * 0.64, units[i], cell_w * 0.22, colour::kText);
    return svg.Str();
}

std::string CompassStrip() {
    Svg svg(640, 81);
    svg.Rect(0, 0, 640, 81, "#0a0f15");
    const char* names[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    for (int i = 0; i < 8; ++i) {
        // Cells are 80 px wide, so SE at index 3 is centred at x 280 and its needle is turned by
        // 135 degrees.
        const double cx = i * 80 + 40;
        const double cy = 36;
        svg.Add(Fmt("<circle cx='%.2f' cy='%.2f' r='25' fill='none' stroke='%s' stroke-width='2'/>", cx, cy, colour::kEdge));
        // The needle is drawn pointing up and then rotated about the cell's centre; positive SVG
        // angles turn clockwise, so E points right. The grey tail comes second and covers the red
        // notch that reaches 4 px below the centre, leaving no seam between the halves.
        svg.Add(Fmt("<g transform='rotate(%d %.2f %.2f)'><path d='M%.2f %.2f L%.2f %.2f L%.2f %.2f L%.2f %.2f Z' "
                    "fill='%s'/><path d='M%.2f %.2f L%.2f %.2f L%.2f %.2f Z' fill='%s'/></g>",
                    i * 45, cx, cy, cx, cy - 22, cx + 7, cy, cx, cy + 4, cx - 7, cy, colour::kRed, cx - 7, cy, cx, cy + 18,
                    cx + 7, cy, "#5a6878"));
        svg.Text(cx, 76, names[i], 12, colour::kText);
    }
    return svg.Str();
}

std::string SwitchPair(int width, int height, Icon on, Icon off) {
    // Left half on, right half off.
    Svg svg(width, height);
    svg.Rect(0, 0, width, height, colour::kPanel);
    const double half = width / 2.0;
    // The smaller side limits the symbol: width 80 and height 33 give min(40, 33) * 0.8 = 26.4.
    // The cast is needed because std::min takes two values of one type.
    const double size = std::min(half, static_cast<double>(height)) * 0.8;
    svg.Add(IconSvg(on, half / 2, height / 2.0, size, colour::kAccent));
    svg.Add(IconSvg(off, half + half / 2, height / 2.0, size, colour::kDim));
    return svg.Str();
}

std::string ListCheckCells() {
    // Four 40 x 23 cells: unmarked selected, unmarked, marked selected, marked.
    Svg svg(160, 23);
    // Selection alternates from cell to cell, while the mark changes after the second. The
    // unselected back and the line at 22.5 match the normal row in ListRows, so cell and row join
    // up.
    const char* backs[4] = {"#1f4a63", "#1e1e1e", "#1f4a63", "#1e1e1e"};
    for (int i = 0; i < 4; ++i) {
        svg.Rect(i * 40, 0, 40, 23, backs[i]);
        svg.Line(i * 40, 22.5, i * 40 + 40, 22.5, "#2a2a2a", 1);
        svg.Add(IconSvg(i < 2 ? Icon::kCheckOff : Icon::kCheckOn, i * 40 + 20, 11.5, 15,
                        i < 2 ? colour::kDim : colour::kAccent));
    }
    return svg.Str();
}

std::string ListRows() {
    // Normal row at y 0, selected row at y 23.
    Svg svg(468, 46);
    svg.Rect(0, 0, 468, 23, "#1e1e1e");
    svg.Line(0, 22.5, 468, 22.5, "#2a2a2a", 1);
    svg.VerticalGradient("sel", "#22587a", "#1a4460");
    svg.Rect(0, 23, 468, 23, "url(#sel)");
    // At y 45.5 the 1 px line fills the bitmap's last pixel row, just as 22.5 does for the normal
    // row.
    svg.Line(0, 45.5, 468, 45.5, colour::kAccent, 1);
    return svg.Str();
}

}  // namespace skin
