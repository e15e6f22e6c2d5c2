// Command buttons, window buttons and list tabs.
#include "viewer/skin/skin_internal.h"

namespace skin {

// Paints the background of one cell, with its top at y 0. The normal, hover, pressed and current
// fills refer to gradients by id, so FaceGradients must have been called on the same Svg; the
// disabled face is a plain colour and needs none.
void CellFace(Svg& svg, double x, double w, double h, CellState state, double radius) {
    const char* fill = "url(#face)";
    const char* edge = colour::kEdge;
    switch (state) {
    case CellState::kHover:
        fill = "url(#hover)";
        edge = colour::kAccent;
        break;
    case CellState::kPressed:
        fill = "url(#pressed)";
        edge = colour::kAccent;
        break;
    case CellState::kCurrent:
        fill = "url(#current)";
        edge = colour::kAccent;
        break;
    case CellState::kDisabled:
        fill = colour::kBase;
        edge = "#1e2835";
        break;
    case CellState::kNormal:
        break;
    }
    // The 1 px outline is centred on the rectangle's edge, so the half-pixel inset makes it cover
    // whole pixels inside the cell: x 20 and w 20 put the edge at 20.5 to 39.5 and the ink at 20
    // to 40.
    svg.Rect(x + 0.5, 0.5, w - 1, h - 1, fill, radius, edge, 1);
}

namespace {

// The ids must stay equal to the url(#...) names in CellFace, or that state loses its fill.
void FaceGradients(Svg& svg) {
    svg.VerticalGradient("face", "#26354a", "#172130");
    svg.VerticalGradient("hover", "#31465f", "#1f2d3e");
    svg.VerticalGradient("pressed", "#0f161f", "#1a2533");
    svg.VerticalGradient("current", "#1f5f80", "#163e55");
}

// The array index is the cell's position in the strip, so reordering it swaps the pictures of the
// states.
constexpr CellState kThreeStates[3] = {CellState::kNormal, CellState::kHover, CellState::kPressed};

const char* SymbolColour(CellState s) {
    switch (s) {
    case CellState::kHover: return "#ffffff";
    case CellState::kPressed: return colour::kAccent;
    case CellState::kDisabled: return "#4a5666";
    default: return colour::kText;
    }
}

}  // namespace

std::string CommandStrip(int width, int height, Icon icon, const char* label, bool round, const char* backdrop) {
    Svg svg(width, height);
    FaceGradients(svg);
    svg.Rect(0, 0, width, height, backdrop);
    const double w = width / 3.0;
    for (int i = 0; i < 3; ++i) {
        const double x = i * w;
        const CellState s = kThreeStates[i];
        // A pressed cell moves its symbol and text 1 px right and down, while its face stays put.
        const double shift = s == CellState::kPressed ? 1 : 0;
        // One pixel of backdrop stays free on each side, which leaves a 2 px gap between
        // neighbouring cells.
        CellFace(svg, x + 1, w - 2, height, s, round ? 10 : 5);
        const char* c = SymbolColour(s);
        if (round) {
            // Playback button: the symbol above a small caption.
            const double size = height * 0.45;
            svg.Add(IconSvg(icon, x + w / 2 + shift, height * 0.40 + shift, size, c));
            svg.Text(x + w / 2 + shift, height - 7 + shift, label, height * 0.16, s == CellState::kNormal ? colour::kDim : c);
        } else {
            // File command: symbol at the left, the command's name beside it.
            const double chars = static_cast<double>(std::char_traits<char>::length(label));
            double size = height * 0.56;
            double text_size = 12;
            double gap = 6;
            // With height 30, w 64 and a four-letter label, 16.8 + 6 + 33.6 = 56.4 exceeds 54, so
            // the symbol shrinks to 13.2, the text to 11 and the gap to 3.
            if (size + gap + chars * 8.4 > w - 10) {  // a narrow button: tighter symbol and text
                size = height * 0.44;
                text_size = 11;
                gap = 3;
            }
            // The text width is an estimate from the character count, used to centre symbol and
            // label as one group. In the example above it is 29.92, the group 46.12, and the left
            // margin 8.94.
            const double text_w = chars * text_size * 0.68;
            const double group = size + gap + text_w;
            const double left = x + (w - group) / 2 + shift;
            svg.Add(IconSvg(icon, left + size / 2, height / 2.0 + shift, size, c));
            svg.Text(left + size + gap, height / 2.0 + 4.5 + shift, label, text_size, c, "start");
        }
    }
    return svg.Str();
}

std::string WindowButtonStrip(Icon icon, bool danger, const char* backdrop) {
    Svg svg(60, 32);
    FaceGradients(svg);
    svg.Rect(0, 0, 60, 32, backdrop);
    for (int i = 0; i < 3; ++i) {
        const CellState s = kThreeStates[i];
        const double x = i * 20.0;
        // Only the hover and pressed cells of a danger button turn red; its normal cell looks like
        // any other window button.
        if (danger && s != CellState::kNormal)
            svg.Rect(x + 0.5, 4.5, 19, 23, s == CellState::kPressed ? "#8d2a25" : "#b8392f", 4);
        else
            CellFace(svg, x, 20, 32, s, 4);
        svg.Add(IconSvg(icon, x + 10 + (s == CellState::kPressed ? 0.5 : 0), 16, 13, SymbolColour(s)));
    }
    return svg.Str();
}

std::string TabStrip(int width, int height, const char* label, const char* marker, const char* backdrop) {
    Svg svg(width, height);
    FaceGradients(svg);
    svg.Rect(0, 0, width, height, backdrop);
    constexpr CellState kFive[5] = {CellState::kNormal, CellState::kHover, CellState::kPressed, CellState::kCurrent,
                                    CellState::kDisabled};
    const double w = width / 5.0;
    for (int i = 0; i < 5; ++i) {
        const double x = i * w;
        const CellState s = kFive[i];
        CellFace(svg, x + 1, w - 2, height, s, 4);
        // The current tab is also marked by an accent bar near its lower edge, drawn after the
        // face so that it stays visible.
        if (s == CellState::kCurrent)
            svg.Rect(x + 6, height - 4, w - 12, 2.5, colour::kAccent, 1);
        const bool dim = s == CellState::kDisabled;
        svg.Add(Fmt("<circle cx='%.2f' cy='%.2f' r='3.5' fill='%s'/>", x + 14, height / 2.0, dim ? "#3a4554" : marker));
        // The label is centred 5 px right of the cell's middle to make room for the marker dot at
        // x + 14.
        svg.Text(x + w / 2 + 5, height / 2.0 + 4.5, label, 12, SymbolColour(s));
    }
    return svg.Str();
}

}  // namespace skin
