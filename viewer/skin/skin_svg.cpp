/*
 * Builds an SVG document as text. Drawing calls format an element and append it to the body,
 * gradients go to a separate definitions string, and Str joins both inside the root element. Body
 * order is paint order, so later shapes cover earlier ones, while gradients may be added at any
 * point before Str.
 */
#include "viewer/skin/skin_svg.h"

#include <cstdarg>
#include <cstdio>

namespace skin {

std::string Fmt(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // On a formatting error the result is empty, so the drawing methods append nothing.
    if (n < 0)
        return std::string();
    // vsnprintf returns the length the full text needed, so the count is clamped: 3000 keeps 2047
    // bytes.
    return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

Svg::Svg(int width, int height) : width_(width), height_(height) {}

void Svg::Rect(double x, double y, double w, double h, const char* fill, double rx, const char* stroke,
               double stroke_width) {
    if (stroke)
        body_ += Fmt("<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' rx='%.2f' fill='%s' stroke='%s' "
                     "stroke-width='%.2f'/>",
                     x, y, w, h, rx, fill, stroke, stroke_width);
    else
        body_ += Fmt("<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' rx='%.2f' fill='%s'/>", x, y, w, h, rx, fill);
}

void Svg::Text(double x, double y, const char* text, double size, const char* fill, const char* anchor, bool bold) {
    body_ += Fmt("<text x='%.2f' y='%.2f' font-family='DejaVu Sans' font-size='%.2f' font-weight='%s' "
                 "fill='%s' text-anchor='%s'>%s</text>",
                 x, y, size, bold ? "bold" : "normal", fill, anchor, text);
}

void Svg::Line(double x1, double y1, double x2, double y2, const char* stroke, double width) {
    body_ += Fmt("<line x1='%.2f' y1='%.2f' x2='%.2f' y2='%.2f' stroke='%s' stroke-width='%.2f'/>", x1, y1, x2, y2,
                 stroke, width);
}

void Svg::VerticalGradient(const char* id, const char* top, const char* bottom) {
    // The vector spans the painted shape's own height, so one gradient fits shapes of different
    // sizes.
    defs_ += Fmt("<linearGradient id='%s' x1='0' y1='0' x2='0' y2='1'><stop offset='0' stop-color='%s'/>"
                 "<stop offset='1' stop-color='%s'/></linearGradient>",
                 id, top, bottom);
}

std::string Svg::Str() const {
    // Only the root tag goes through Fmt; joining the collected strings outside it keeps them free
    // of its buffer limit.
    return Fmt("<svg xmlns='http://www.w3.org/2000/svg' version='1.2' baseProfile='tiny' width='%d' height='%d' "
               "viewBox='0 0 %d %d'>",
               width_, height_, width_, height_) +
           "<defs>" + defs_ + "</defs>" + body_ + "</svg>";
}

}  // namespace skin
