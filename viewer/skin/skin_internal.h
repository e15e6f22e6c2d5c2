// Drawing functions of the skin's parts; each returns the SVG of one whole bitmap.
#pragma once

#include <string>

#include "viewer/skin/skin.h"
#include "viewer/skin/skin_icons.h"
#include "viewer/skin/skin_svg.h"

namespace skin {

// Command button strip of `cells` cells (normal, hover, pressed).
// backdrop: the colour of the window behind the strip's rounded corners.
std::string CommandStrip(int width, int height, Icon icon, const char* label, bool round, const char* backdrop);
// Window button strip (3 cells of 20 x 32).
std::string WindowButtonStrip(Icon icon, bool danger, const char* backdrop);
// List tab strip (normal, hover, pressed, current, disabled).
std::string TabStrip(int width, int height, const char* label, const char* marker, const char* backdrop);
// Face of one cell at (x, 0).
void CellFace(Svg& svg, double x, double w, double h, CellState state, double radius);

std::string AppIcon();
std::string Background();
std::string Badge();
std::string SpeedBadge();
std::string ListHeader();
std::string TopBar();
std::string BottomBar();
std::string Logo();
std::string FullScreenPanel();
std::string SnapshotPlate();

std::string SliderChannel(int width, int height, const char* fill_colour);
std::string SliderThumb(int width, int height);
std::string DigitStrip(int cell_w, int height, double font_size);
std::string UnitStrip(int cell_w, int height);
std::string CompassStrip();
std::string SwitchPair(int width, int height, Icon on, Icon off);
std::string ListCheckCells();
std::string ListRows();
// The whole speed dial with its arc lit up to the speed (km/h), with a bright tip at
// the speed when asked.
std::string Gauge(double lit_to_speed, bool tip);
std::string ScrollBarSkin();

}  // namespace skin
