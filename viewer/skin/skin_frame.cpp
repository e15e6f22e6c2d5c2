// The main window's background and frame pieces.
#include "viewer/skin/skin_internal.h"

namespace skin {

namespace {

// A recessed panel with a thin edge and an optional caption above its top left.
void Panel(Svg& svg, double x1, double y1, double x2, double y2, const char* fill) {
    svg.Rect(x1 + 0.5, y1 + 0.5, x2 - x1 - 1, y2 - y1 - 1, fill, 4, colour::kEdge, 1);
}

void Caption(Svg& svg, double x, double y, const char* text) {
    svg.Text(x, y, text, 9, colour::kDim, "start", true);
}

}  // namespace

std::string Background() {
    Svg svg(1024, 745);
    svg.VerticalGradient("bg", "#151e29", "#0c1218");
    svg.VerticalGradient("bar", "#1b2735", "#0d131a");
    svg.Rect(0, 0, 1024, 745, "url(#bg)");
    // Top strip: the window's handle for dragging, with the product name.
    svg.Rect(0, 0, 1024, 34, "url(#bar)");
    svg.Line(0, 33.5, 1024, 33.5, colour::kAccent, 1);
    svg.Text(30, 18, "RiRuvuzi", 14, colour::kText, "start");
    svg.Text(112, 18, "DASH CAM VIEWER", 9, colour::kDim, "start");
    // Video and map.
    Panel(svg, 3, 36, 512, 390, "#000000");
    svg.Text(257, 220, "NO VIDEO", 14, "#2a3644");
    Panel(svg, 511, 36, 1021, 390, "#0f1720");
    for (int gx = 540; gx < 1018; gx += 40)
        svg.Line(gx, 40, gx, 386, "#16212d", 1);
    for (int gy = 60; gy < 386; gy += 40)
        svg.Line(515, gy, 1017, gy, "#16212d", 1);
    svg.Text(766, 220, "MAP", 14, "#2a3644");
    // Position strip, time strip and G-sensor graph.
    svg.Rect(2, 400, 507, 20, "#0d141b");
    Panel(svg, 1, 419, 510, 517, "#0e151d");
    Caption(svg, 8, 431, "G-SENSOR");
    // Speed dial, playback and gauges.
    Panel(svg, 1, 517, 242, 744, "#0e151d");
    Caption(svg, 8, 530, "SPEED");
    Panel(svg, 242, 517, 512, 744, "#121b25");
    Caption(svg, 250, 547, "RATE");
    // The speaker switch (243-283, 629-662) stands left of the volume slider, where RATE
    // stands by its slider: VOLUME goes above the slider's left end instead.
    Caption(svg, 292, 634, "VOLUME");
    svg.Rect(291, 536, 201, 9, "#0a0f15", 3);
    svg.Rect(292, 638, 199, 9, "#0a0f15", 3);
    // Recordings: commands, tabs, list and snapshot strip.
    Caption(svg, 516, 412, "RECORDINGS");
    svg.Rect(511, 473, 509, 231, "#1e1e1e");
    Panel(svg, 510, 472, 1021, 705, "none");
    return svg.Str();
}

std::string AppIcon() {
    Svg svg(64, 64);
    svg.VerticalGradient("i", "#243244", "#0d141c");
    svg.Rect(2, 2, 60, 60, "url(#i)", 14, colour::kAccent, 2);
    svg.Add(IconSvg(Icon::kCamera, 32, 33, 40, colour::kAccent));
    return svg.Str();
}

std::string Badge() {
    Svg svg(22, 25);
    svg.Rect(0, 0, 22, 25, colour::kDeep);
    svg.Add(IconSvg(Icon::kCamera, 11, 13, 17, colour::kAccent));
    return svg.Str();
}

std::string SpeedBadge() {
    Svg svg(22, 25);
    svg.Rect(0, 0, 22, 25, colour::kDeep);
    svg.Add(IconSvg(Icon::kSpeedometer, 11, 13, 18, colour::kText));
    return svg.Str();
}

std::string ListHeader() {
    // Over the list's columns: check-all switch (37 px), kind, date and time, file name.
    Svg svg(505, 24);
    svg.VerticalGradient("hdr", "#243244", "#18222e");
    svg.Rect(0, 0, 505, 24, "url(#hdr)");
    svg.Line(0, 23.5, 505, 23.5, colour::kEdge, 1);
    svg.Text(82, 16, "TYPE", 10, colour::kDim);
    svg.Text(221, 16, "DATE / TIME", 10, colour::kDim);
    svg.Text(326, 16, "FILE NAME", 10, colour::kDim, "start");
    return svg.Str();
}

std::string TopBar() {
    Svg svg(1, 34);
    svg.VerticalGradient("g", "#1b2735", "#0b1016");
    svg.Rect(0, 0, 1, 34, "url(#g)");
    svg.Rect(0, 33, 1, 1, colour::kAccent);
    return svg.Str();
}

std::string BottomBar() {
    Svg svg(1, 81);
    svg.VerticalGradient("g", "#0b1016", "#1b2735");
    svg.Rect(0, 0, 1, 81, "url(#g)");
    svg.Rect(0, 0, 1, 1, colour::kAccent);
    return svg.Str();
}

std::string Logo() {
    Svg svg(184, 34);
    svg.Rect(0, 0, 184, 34, colour::kDeep);
    svg.Add(IconSvg(Icon::kCamera, 18, 17, 22, colour::kAccent));
    svg.Text(36, 23, "RiRuvuzi", 17, colour::kText, "start");
    return svg.Str();
}

std::string FullScreenPanel() {
    Svg svg(308, 110);
    svg.Rect(0, 0, 308, 110, "#000000");
    svg.Rect(0.5, 0.5, 307, 109, "#0d141c", 10, colour::kEdge, 1);
    svg.Add(IconSvg(Icon::kCamera, 154, 38, 34, colour::kAccent));
    svg.Text(154, 78, "RiRuvuzi", 18, colour::kText);
    svg.Text(154, 96, "DASH CAM VIEWER", 9, colour::kDim);
    return svg.Str();
}

std::string SnapshotPlate() {
    Svg svg(108, 32);
    svg.Rect(0, 0, 108, 32, "#0e141b");
    svg.Text(4, 13, "RECORDING", 9, colour::kDim, "start");
    svg.Text(4, 26, "TOOLS", 9, colour::kDim, "start");
    svg.Line(100, 6, 100, 26, colour::kEdge, 1);
    return svg.Str();
}

}  // namespace skin
