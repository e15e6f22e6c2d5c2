/*
 * Turns a symbol and a colour into a piece of SVG markup that the strip and frame drawings add to
 * their own pictures. IconSvg asks GridBody for the shapes, written in fixed coordinates on a 24 x
 * 24 grid, and OnGrid wraps them in a group that scales and moves them into place. The shapes
 * therefore know nothing of their final size or position, and no state is kept between calls.
 */
#include "viewer/skin/skin_icons.h"

#include "viewer/skin/skin_svg.h"

namespace skin {

namespace {

// Every symbol is drawn on a 24 x 24 grid and placed by one transform.
std::string OnGrid(const std::string& body, double cx, double cy, double size) {
    // Stroke widths scale along with the shapes: at size 18 the factor is 0.75, and a stroke of 2
    // becomes 1.5 px wide.
    const double s = size / 24.0;
    // SVG applies the transforms from right to left: the grid's centre (12, 12) first moves to the
    // origin, is then scaled, and lands on (cx, cy). In another order the scaling would also shift
    // the symbol.
    return Fmt("<g transform='translate(%.3f %.3f) scale(%.4f) translate(-12 -12)'>", cx, cy, s) + body + "</g>";
}

// Each %s in a format needs its own colour argument, so adding a shape to a symbol also means
// adding an argument.
std::string GridBody(Icon icon, const char* c) {
    switch (icon) {
    case Icon::kPrevious:
        return Fmt("<rect x='4' y='5' width='3' height='14' fill='%s'/><path d='M20 5 L8 12 L20 19 Z' fill='%s'/>", c, c);
    // Mirror image of kPrevious about x 12: the bar at 4 to 7 moves to 17 to 20.
    case Icon::kNext:
        return Fmt("<rect x='17' y='5' width='3' height='14' fill='%s'/><path d='M4 5 L16 12 L4 19 Z' fill='%s'/>", c, c);
    case Icon::kPlay:
        return Fmt("<path d='M6 3 L21 12 L6 21 Z' fill='%s'/>", c);
    case Icon::kPause:
        return Fmt("<rect x='5' y='4' width='5' height='16' fill='%s'/><rect x='14' y='4' width='5' height='16' fill='%s'/>", c, c);
    case Icon::kStop:
        return Fmt("<rect x='5' y='5' width='14' height='14' rx='1.5' fill='%s'/>", c);
    case Icon::kOpen:
        return Fmt("<path d='M2 6 L2 20 L20 20 L22 10 L8 10 L6 20' fill='none' stroke='%s' stroke-width='2' "
                   "stroke-linejoin='round'/><path d='M2 6 L2 4 L9 4 L11 6 L19 6 L19 10' fill='none' stroke='%s' "
                   "stroke-width='2' stroke-linejoin='round'/>",
                   c, c);
    case Icon::kSave:
        return Fmt("<path d='M3 3 L17 3 L21 7 L21 21 L3 21 Z' fill='none' stroke='%s' stroke-width='2' "
                   "stroke-linejoin='round'/><rect x='7' y='3' width='9' height='6' fill='%s'/>"
                   "<rect x='6' y='13' width='12' height='8' fill='none' stroke='%s' stroke-width='1.6'/>",
                   c, c, c);
    case Icon::kDelete:
        return Fmt("<rect x='3' y='5' width='18' height='2.4' fill='%s'/><rect x='9' y='2' width='6' height='3' fill='%s'/>"
                   "<path d='M5 8 L6.5 22 L17.5 22 L19 8 Z' fill='none' stroke='%s' stroke-width='2' stroke-linejoin='round'/>"
                   "<line x1='10' y1='11' x2='10' y2='19' stroke='%s' stroke-width='1.6'/>"
                   "<line x1='14' y1='11' x2='14' y2='19' stroke='%s' stroke-width='1.6'/>",
                   c, c, c, c, c);
    // Both names give the same drawing, so a change here alters the capture command as well as the
    // camera emblem.
    case Icon::kCapture:
    case Icon::kCamera:
        return Fmt("<path d='M2 7 L7 7 L9 4 L15 4 L17 7 L22 7 L22 20 L2 20 Z' fill='none' stroke='%s' stroke-width='2' "
                   "stroke-linejoin='round'/><circle cx='12' cy='13' r='4.2' fill='none' stroke='%s' stroke-width='2'/>",
                   c, c);
    case Icon::kConfig: {
        // Eight copies of one tooth are turned about the centre in steps of 45 degrees. The disc
        // is drawn after them and hides their inner ends: the upright tooth runs from y 1.5 to 6.5
        // and the disc begins at y 5, leaving 3.5 units visible.
        std::string teeth;
        for (int i = 0; i < 8; ++i)
            teeth += Fmt("<rect x='10.3' y='1.5' width='3.4' height='5' fill='%s' transform='rotate(%d 12 12)'/>", c, i * 45);
        // The hub is painted in the panel colour, not cut out, so it does not show the cell face
        // behind it.
        return teeth + Fmt("<circle cx='12' cy='12' r='7' fill='%s'/><circle cx='12' cy='12' r='3' fill='%s'/>", c,
                           colour::kPanel);
    }
    case Icon::kMinimize:
        return Fmt("<rect x='5' y='16' width='14' height='3' fill='%s'/>", c);
    case Icon::kFullScreen:
        return Fmt("<path d='M3 9 L3 3 L9 3 M15 3 L21 3 L21 9 M21 15 L21 21 L15 21 M9 21 L3 21 L3 15' fill='none' "
                   "stroke='%s' stroke-width='2.6'/>",
                   c);
    // The corners lie at 9 and 15 with their arms pointing outwards, the reverse of kFullScreen,
    // whose corners lie at 3 and 21.
    case Icon::kRestore:
        return Fmt("<path d='M9 3 L9 9 L3 9 M15 3 L15 9 L21 9 M21 15 L15 15 L15 21 M3 15 L9 15 L9 21' fill='none' "
                   "stroke='%s' stroke-width='2.6'/>",
                   c);
    case Icon::kExit:
        return Fmt("<path d='M5 5 L19 19 M19 5 L5 19' stroke='%s' stroke-width='3' stroke-linecap='round'/>", c);
    case Icon::kSpeakerOn:
        return Fmt("<path d='M3 9 L7 9 L12 4 L12 20 L7 15 L3 15 Z' fill='%s'/><path d='M15 8.5 Q18 12 15 15.5 M17.5 6 "
                   "Q22.5 12 17.5 18' fill='none' stroke='%s' stroke-width='2' stroke-linecap='round'/>",
                   c, c);
    // The cross stays red whatever colour is passed in; only the speaker body follows c.
    case Icon::kSpeakerOff:
        return Fmt("<path d='M3 9 L7 9 L12 4 L12 20 L7 15 L3 15 Z' fill='%s'/><path d='M15 9 L21 15 M21 9 L15 15' "
                   "stroke='%s' stroke-width='2.2' stroke-linecap='round'/>",
                   c, colour::kRed);
    // The tick is drawn over the filled box in a dark colour, so it must come second.
    case Icon::kCheckOn:
        return Fmt("<rect x='3' y='3' width='18' height='18' rx='3' fill='%s'/><path d='M7 12.5 L10.5 16 L17.5 8' "
                   "fill='none' stroke='%s' stroke-width='2.8' stroke-linecap='round' stroke-linejoin='round'/>",
                   c, colour::kDeep);
    case Icon::kCheckOff:
        // Half of the 2-unit stroke falls outside the rectangle, so the outline reaches from 3 to
        // 21, the same extent as the filled box of kCheckOn.
        return Fmt("<rect x='4' y='4' width='16' height='16' rx='3' fill='none' stroke='%s' stroke-width='2'/>", c);
    case Icon::kSpeedometer:
        // The arc's ends are 18 apart, twice its radius of 9, so it is a half circle that peaks at
        // y 8. The hub comes last and covers the foot of the needle, which is amber in every case.
        return Fmt("<path d='M3 17 A9 9 0 1 1 21 17' fill='none' stroke='%s' stroke-width='2.4' stroke-linecap='round'/>"
                   "<path d='M12 15 L17 8' stroke='%s' stroke-width='2.4' stroke-linecap='round'/>"
                   "<circle cx='12' cy='15' r='2' fill='%s'/>",
                   c, colour::kAmber, c);
    }
    // Reached only by a value outside the enumerators; IconSvg then returns an empty group that
    // draws nothing.
    return std::string();
}

}  // namespace

// The point (cx, cy) is the centre of the box, not its corner, and the colour goes into the markup
// as it is, so it must be a valid SVG paint.
std::string IconSvg(Icon icon, double cx, double cy, double size, const char* c) {
    return OnGrid(GridBody(icon, c), cx, cy, size);
}

}  // namespace skin
