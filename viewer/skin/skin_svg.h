// A small SVG writer for the skin: each skin bitmap is described as SVG text in code
// and rendered by the UI layer at its exact pixel size.
#pragma once

#include <string>

namespace skin {

// The skin's colours (CSS notation).
namespace colour {
inline constexpr const char* kDeep = "#0b1016";
inline constexpr const char* kBase = "#111922";
inline constexpr const char* kPanel = "#18222e";
inline constexpr const char* kPanelHi = "#223042";
inline constexpr const char* kEdge = "#2c3d51";
inline constexpr const char* kAccent = "#38b6e8";
inline constexpr const char* kAmber = "#f2a33a";
inline constexpr const char* kRed = "#e2544b";
inline constexpr const char* kGreen = "#6fd16a";
inline constexpr const char* kText = "#dbe3ec";
inline constexpr const char* kDim = "#7f8d9c";
}  // namespace colour

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Svg {
public:
    Svg(int width, int height);
    // Adds raw SVG elements (already formatted).
    void Add(const std::string& element) { body_ += element; }
    void Defs(const std::string& defs) { defs_ += defs; }
    void Rect(double x, double y, double w, double h, const char* fill, double rx = 0,
              const char* stroke = nullptr, double stroke_width = 1);
    void Text(double x, double y, const char* text, double size, const char* fill,
              const char* anchor = "middle", bool bold = true);
    void Line(double x1, double y1, double x2, double y2, const char* stroke, double width);
    // A vertical gradient usable as fill "url(#id)".
    void VerticalGradient(const char* id, const char* top, const char* bottom);
    std::string Str() const;

private:
    int width_;
    int height_;
    std::string defs_;
    std::string body_;
};

}  // namespace skin
