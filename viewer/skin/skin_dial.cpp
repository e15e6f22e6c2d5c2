// The speed dial's 32 pieces and the recordings list's scroll-bar skin.
//
// The dial is one 239 x 225 gauge (a 270-degree arc from 0 km/h at the lower left to
// 240 km/h at the lower right). Each piece is a rectangle cut out of a rendering of that
// gauge: a zone's background pieces show the arc lit up to the zone's first speed, and a
// segment piece shows it lit up to the segment's speed, so that the background pieces of
// a zone and one of its segments tile the whole gauge seamlessly.
#include <cmath>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_gdi.h"
#include "viewer/skin/skin_internal.h"

namespace skin {

namespace {

constexpr double kCx = 119.5;
constexpr double kCy = 118.0;
constexpr double kRadius = 92.0;
constexpr double kPi = 3.14159265358979323846;

// Angle in degrees (counter-clockwise from +x, y up) of a speed on the arc.
double SpeedAngle(double speed) { return 225.0 - speed * 270.0 / 240.0; }

double Px(double angle, double r) { return kCx + r * std::cos(angle * kPi / 180.0); }
double Py(double angle, double r) { return kCy - r * std::sin(angle * kPi / 180.0); }

std::string Arc(double from_speed, double to_speed, double r, const char* stroke, double width) {
    const double a0 = SpeedAngle(from_speed);
    const double a1 = SpeedAngle(to_speed);
    const int large = (a0 - a1) > 180.0 ? 1 : 0;
    return Fmt("<path d='M%.2f %.2f A%.2f %.2f 0 %d 1 %.2f %.2f' fill='none' stroke='%s' stroke-width='%.2f'/>",
               Px(a0, r), Py(a0, r), r, r, large, Px(a1, r), Py(a1, r), stroke, width);
}

const char* ZoneColour(double speed) {
    if (speed < 80)
        return colour::kGreen;
    if (speed < 140)
        return colour::kAccent;
    if (speed < 190)
        return colour::kAmber;
    return colour::kRed;
}

}  // namespace

std::string Gauge(double lit_to_speed, bool tip) {
    Svg svg(239, 225);
    svg.Rect(0, 0, 239, 225, "#0e151d");
    svg.Add(Fmt("<circle cx='%.2f' cy='%.2f' r='%.2f' fill='#0a1016' stroke='%s' stroke-width='1.5'/>", kCx, kCy,
                kRadius + 14, colour::kEdge));
    svg.Add(Arc(0, 240, kRadius, "#1f2a36", 12));
    // Lit arc in pieces coloured by speed band.
    const double bands[5] = {0, 80, 140, 190, 240};
    for (int i = 0; i < 4; ++i) {
        const double from = bands[i];
        const double to = std::min(bands[i + 1], lit_to_speed);
        if (to > from)
            svg.Add(Arc(from, to, kRadius, ZoneColour(from), 12));
    }
    if (tip) {
        const double a = SpeedAngle(lit_to_speed);
        svg.Add(Fmt("<line x1='%.2f' y1='%.2f' x2='%.2f' y2='%.2f' stroke='#ffffff' stroke-width='3' "
                    "stroke-linecap='round'/>",
                    Px(a, kRadius - 9), Py(a, kRadius - 9), Px(a, kRadius + 8), Py(a, kRadius + 8)));
    }
    for (int s = 0; s <= 240; s += 10) {
        const double a = SpeedAngle(s);
        const bool major = s % 40 == 0;
        svg.Line(Px(a, kRadius - 16), Py(a, kRadius - 16), Px(a, kRadius - (major ? 26 : 21)),
                 Py(a, kRadius - (major ? 26 : 21)), major ? colour::kText : colour::kDim, major ? 2 : 1);
        if (major)
            svg.Text(Px(a, kRadius - 38), Py(a, kRadius - 38) + 4, Fmt("%d", s).c_str(), 11, colour::kDim);
    }
    svg.Text(kCx, kCy + 8, "km/h", 13, colour::kDim);
    return svg.Str();
}

std::string ScrollBarSkin() {
    Svg svg(150, 128);
    svg.Rect(0, 0, 150, 128, "#1e1e1e");
    const char* faces[3] = {"#34414f", "#45586c", "#2f8fbb"};
    const char* marks[3] = {"#aab6c3", "#ffffff", "#ffffff"};
    for (int st = 0; st < 3; ++st) {
        // Horizontal arrows (left at y 0, right at y 19), 18 x 18, columns 0 / 18 / 36.
        const double hx = st * 18.0;
        svg.Rect(hx + 1, 1, 16, 16, faces[st], 3);
        svg.Add(Fmt("<path d='M%.2f 9 L%.2f 4.5 L%.2f 13.5 Z' fill='%s'/>", hx + 5.5, hx + 11.5, hx + 11.5, marks[st]));
        svg.Rect(hx + 1, 20, 16, 16, faces[st], 3);
        svg.Add(Fmt("<path d='M%.2f 28 L%.2f 23.5 L%.2f 32.5 Z' fill='%s'/>", hx + 12.5, hx + 6.5, hx + 6.5, marks[st]));
        // Vertical arrows (up at y 0, down at y 19), 18 x 17, columns 72 / 90 / 108.
        const double vx = 72 + st * 18.0;
        svg.Rect(vx + 1, 1, 16, 15, faces[st], 3);
        svg.Add(Fmt("<path d='M%.2f 5 L%.2f 11.5 L%.2f 11.5 Z' fill='%s'/>", vx + 9, vx + 4.5, vx + 13.5, marks[st]));
        svg.Rect(vx + 1, 20, 16, 15, faces[st], 3);
        svg.Add(Fmt("<path d='M%.2f 31 L%.2f 24.5 L%.2f 24.5 Z' fill='%s'/>", vx + 9, vx + 4.5, vx + 13.5, marks[st]));
        // Thumbs: horizontal at x 54 (18 x 18 with a flat middle column), vertical at x 126.
        const double ty = st * 19.0;
        svg.Rect(54, ty + 3, 18, 12, faces[st], 6);
        svg.Rect(129, ty, 12, 18, faces[st], 6);
    }
    // Page areas: horizontal normal column 0 and hot column 4 (rows 83-100), vertical
    // normal row 112; the hot vertical row lies in the same flat block (row 83).
    svg.Rect(0, 83, 4, 18, "#262626");
    svg.Rect(4, 83, 18, 18, "#333333");
    svg.Rect(0, 112, 18, 1, "#262626");
    // Corner between two bars.
    svg.Rect(100, 100, 18, 18, "#1e1e1e");
    return svg.Str();
}

}  // namespace skin
