// The skin table: every bitmap id with its size and its drawing, and registration.
#include "viewer/skin/skin.h"

#include <string>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_gdi.h"
#include "viewer/resource_ids.h"
#include "viewer/skin/skin_internal.h"

namespace skin {

namespace {

// What lies behind the buttons in the background picture.
constexpr const char* kPanelBehind = "#121b25";
// Passed to the Open, Save, Delete, Capture and Config strips and to the list tabs.
constexpr const char* kPageBehind = "#10171f";
// Passed to the four window buttons: minimize, full screen, restore and exit.
constexpr const char* kBarBehind = "#16202c";

// One bitmap of the skin: RegisterSkin creates it at the given size and renders the SVG text that
// draw returns into it.
struct Entry {
    // Many rows repeat the width and height in their draw call, such as 195 and 58 for the play
    // button; both places have to change together. The digit and unit rows pass one cell's width
    // instead: 440 is 11 x 40 and 216 is 3 x 72.
    BitmapSize size;
    // A plain function pointer, which the lambdas in the table convert to only because they
    // capture nothing.
    std::string (*draw)();
    bool keyed;  // magenta marks transparent pixels
};

// Sizes are fixed by the windows that load the bitmaps (cells times cell size).
const Entry kEntries[] = {
    {{res::kFrame, 64, 64}, [] { return AppIcon(); }, false},
    {{res::kBackground, 1024, 745}, [] { return Background(); }, false},
    {{res::kPartBadge, 22, 25}, [] { return Badge(); }, false},
    {{res::kPartSpeedBadge, 22, 25}, [] { return SpeedBadge(); }, false},
    {{res::kPartListHeader, 505, 24}, [] { return ListHeader(); }, false},
    {{res::kPartTopBar, 1, 34}, [] { return TopBar(); }, false},
    {{res::kPartLogo, 184, 34}, [] { return Logo(); }, false},
    {{res::kPartBottomBar, 1, 81}, [] { return BottomBar(); }, false},
    {{res::kPartFullPanel, 308, 110}, [] { return FullScreenPanel(); }, false},
    {{res::kPartSnapshotPlate, 108, 32}, [] { return SnapshotPlate(); }, false},

    {{res::kBtnPrev, 195, 58}, [] { return CommandStrip(195, 58, Icon::kPrevious, "PREV", true, kPanelBehind); }, false},
    {{res::kBtnPlay, 195, 58}, [] { return CommandStrip(195, 58, Icon::kPlay, "PLAY", true, kPanelBehind); }, false},
    {{res::kBtnStop, 195, 58}, [] { return CommandStrip(195, 58, Icon::kStop, "STOP", true, kPanelBehind); }, false},
    {{res::kBtnPause, 195, 58}, [] { return CommandStrip(195, 58, Icon::kPause, "PAUSE", true, kPanelBehind); }, false},
    {{res::kBtnNext, 195, 58}, [] { return CommandStrip(195, 58, Icon::kNext, "NEXT", true, kPanelBehind); }, false},
    {{res::kBtnFullPrev, 210, 62}, [] { return CommandStrip(210, 62, Icon::kPrevious, "PREV", true, kPanelBehind); }, false},
    {{res::kBtnFullPlay, 210, 62}, [] { return CommandStrip(210, 62, Icon::kPlay, "PLAY", true, kPanelBehind); }, false},
    {{res::kBtnFullStop, 210, 62}, [] { return CommandStrip(210, 62, Icon::kStop, "STOP", true, kPanelBehind); }, false},
    {{res::kBtnFullPause, 210, 62}, [] { return CommandStrip(210, 62, Icon::kPause, "PAUSE", true, kPanelBehind); }, false},
    {{res::kBtnFullNext, 210, 62}, [] { return CommandStrip(210, 62, Icon::kNext, "NEXT", true, kPanelBehind); }, false},
    {{res::kBtnOpen, 198, 32}, [] { return CommandStrip(198, 32, Icon::kOpen, "Open", false, kPageBehind); }, false},
    {{res::kBtnSave, 186, 32}, [] { return CommandStrip(186, 32, Icon::kSave, "Save", false, kPageBehind); }, false},
    {{res::kBtnDelete, 243, 32}, [] { return CommandStrip(243, 32, Icon::kDelete, "Delete", false, kPageBehind); }, false},
    {{res::kBtnCapture, 360, 32}, [] { return CommandStrip(360, 32, Icon::kCapture, "Capture", false, kPageBehind); }, false},
    {{res::kBtnConfig, 375, 32}, [] { return CommandStrip(375, 32, Icon::kConfig, "Config", false, kPageBehind); }, false},
    {{res::kBtnMinimize, 60, 32}, [] { return WindowButtonStrip(Icon::kMinimize, false, kBarBehind); }, false},
    {{res::kBtnFullScreen, 60, 32}, [] { return WindowButtonStrip(Icon::kFullScreen, false, kBarBehind); }, false},
    {{res::kBtnRestore, 60, 32}, [] { return WindowButtonStrip(Icon::kRestore, false, kBarBehind); }, false},
    {{res::kBtnExit, 60, 32}, [] { return WindowButtonStrip(Icon::kExit, true, kBarBehind); }, false},

    {{res::kTabAll, 500, 25}, [] { return TabStrip(500, 25, "All", colour::kText, kPageBehind); }, false},
    {{res::kTabNormal, 510, 25}, [] { return TabStrip(510, 25, "Normal", colour::kGreen, kPageBehind); }, false},
    {{res::kTabEvent, 505, 25}, [] { return TabStrip(505, 25, "Event", colour::kRed, kPageBehind); }, false},
    {{res::kTabParking, 505, 25}, [] { return TabStrip(505, 25, "Parking", colour::kAmber, kPageBehind); }, false},

    {{res::kChannelPosition, 15, 16}, [] { return SliderChannel(15, 16, colour::kAccent); }, false},
    {{res::kChannelSpeed, 15, 18}, [] { return SliderChannel(15, 18, colour::kAmber); }, false},
    {{res::kChannelVolume, 15, 18}, [] { return SliderChannel(15, 18, colour::kGreen); }, false},
    {{res::kChannelFull, 15, 18}, [] { return SliderChannel(15, 18, colour::kAccent); }, false},
    {{res::kThumb, 13, 9}, [] { return SliderThumb(13, 9); }, true},
    {{res::kThumbFull, 18, 9}, [] { return SliderThumb(18, 9); }, true},

    {{res::kDigits, 440, 81}, [] { return DigitStrip(40, 81, 58); }, false},
    {{res::kDigitsFull, 440, 81}, [] { return DigitStrip(40, 81, 58); }, false},
    {{res::kUnits, 216, 81}, [] { return UnitStrip(72, 81); }, false},
    {{res::kUnitsFull, 216, 81}, [] { return UnitStrip(72, 81); }, false},
    {{res::kCompass, 640, 81}, [] { return CompassStrip(); }, false},
    {{res::kSwitchSpeaker, 80, 33}, [] { return SwitchPair(80, 33, Icon::kSpeakerOn, Icon::kSpeakerOff); }, false},
    {{res::kSwitchCheckAll, 74, 24}, [] { return SwitchPair(74, 24, Icon::kCheckOn, Icon::kCheckOff); }, false},
    {{res::kSwitchSpeakerFull, 32, 20}, [] { return SwitchPair(32, 20, Icon::kSpeakerOn, Icon::kSpeakerOff); }, false},

    {{res::kListChecks, 160, 23}, [] { return ListCheckCells(); }, false},
    {{res::kListRows, 468, 46}, [] { return ListRows(); }, false},
    {{res::kScrollBarSkin, 150, 128}, [] { return ScrollBarSkin(); }, false},
};

// Pieces of the speed dial: {id, x, y, width, height} inside the 239 x 225 gauge and the
// speed its arc is lit to (segments: their own speed; backgrounds: their zone's start).
struct DialPiece {
    // Registered through the same call as the ids of kEntries, so the two tables must not share an
    // id.
    int id;
    // The rectangle has to stay inside the gauge. Piece 226 just fits: 117 + 122 = 239 and 105 +
    // 120 = 225.
    int x, y, w, h;
    double lit;
    // Goes to Gauge together with lit, so one drawing function serves both kinds of piece.
    bool segment;  // false: a zone's background
};

// The segments run from 0 to 240 in steps of 10, and all segments of a zone share one rectangle.
// That rectangle and the backgrounds of its zone tile the gauge exactly. For speed 50, the segment
// covers the upper left 117 x 112, piece 215 the 117 x 113 below it, and piece 216 the right-hand
// 122 x 225. Changing one rectangle therefore means adjusting the others of its zone, or a gap or
// overlap appears.
const DialPiece kDialPieces[] = {
    {198, 0, 105, 117, 120, 0, true},    {199, 0, 105, 117, 120, 10, true},   {201, 0, 105, 117, 120, 20, true},
    {202, 0, 105, 117, 120, 30, true},   {203, 0, 105, 117, 120, 40, true},   {207, 0, 0, 117, 112, 50, true},
    {208, 0, 0, 117, 112, 60, true},     {209, 0, 0, 117, 112, 70, true},     {210, 0, 0, 117, 112, 80, true},
    {211, 0, 0, 117, 112, 90, true},     {212, 0, 0, 117, 112, 100, true},    {213, 0, 0, 117, 112, 110, true},
    {214, 0, 0, 239, 112, 120, true},    {217, 0, 0, 239, 112, 130, true},    {218, 0, 0, 239, 112, 140, true},
    {219, 0, 0, 239, 112, 150, true},    {220, 0, 0, 239, 112, 160, true},    {221, 0, 0, 239, 112, 170, true},
    {222, 0, 0, 239, 112, 180, true},    {223, 0, 0, 239, 112, 190, true},    {226, 117, 105, 122, 120, 200, true},
    {227, 117, 105, 122, 120, 210, true}, {228, 117, 105, 122, 120, 220, true}, {229, 117, 105, 122, 120, 230, true},
    {230, 117, 105, 122, 120, 240, true},
    {206, 0, 0, 239, 105, 0, false},      {205, 117, 105, 122, 120, 0, false},  // zone 0-44
    {215, 0, 112, 117, 113, 45, false},   {216, 117, 0, 122, 225, 45, false},   // zone 45-114
    {224, 0, 112, 239, 113, 115, false},                                 // zone 115-194
    {231, 0, 0, 239, 105, 195, false},    {233, 0, 105, 117, 120, 195, false},  // zone 195 and above
};

// Both counts come from the arrays themselves, so a new row also enlarges g_sizes and is picked up
// by AllBitmaps.
constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
constexpr size_t kDialCount = sizeof kDialPieces / sizeof kDialPieces[0];

// Holds the list that AllBitmaps hands out, first the rows of kEntries, then the dial pieces. It
// is all zeros until AllBitmaps has been called.
BitmapSize g_sizes[kEntryCount + kDialCount];

// Renders the gauge lit to the piece's speed and cuts the piece out of it.
bool DrawDialPiece(const DialPiece& piece, ui::Bitmap* out) {
    ui::Bitmap gauge;
    // The order matters: the gauge must exist before it is rendered into, and the output bitmap is
    // created only after the rendering succeeded. A failure at any step returns before a DC is
    // made.
    if (!gauge.Create(239, 225) || !ui::RenderSvg(Gauge(piece.lit, piece.segment), &gauge) || !out->Create(piece.w, piece.h))
        return false;
    // Declared after gauge, so both DCs are destroyed before the bitmap that is selected into one
    // of them.
    ui::DC from;
    ui::DC to;
    from.CreateCompatibleDC(nullptr);
    to.CreateCompatibleDC(nullptr);
    from.SelectBitmap(&gauge);
    to.SelectBitmap(out);
    // The piece's place in the gauge is the source offset and the target starts at 0, 0. For piece
    // 226 the area from (117, 105), 122 x 120 in size, fills the whole output bitmap.
    return to.BitBlt(0, 0, piece.w, piece.h, &from, piece.x, piece.y, ui::SRCCOPY);
}

}  // namespace

// Refills the static table on each call, with the same values every time, and returns a pointer
// into it. The caller must not free it, and count must not be null because it is written without a
// test.
const BitmapSize* AllBitmaps(size_t* count) {
    for (size_t i = 0; i < kEntryCount; ++i)
        g_sizes[i] = kEntries[i].size;
    // Dial pieces follow at offset kEntryCount and report their own size, not that of the 239 x
    // 225 gauge.
    for (size_t i = 0; i < kDialCount; ++i)
        g_sizes[kEntryCount + i] = BitmapSize{kDialPieces[i].id, kDialPieces[i].w, kDialPieces[i].h};
    *count = kEntryCount + kDialCount;
    return g_sizes;
}

// Renders and registers the whole skin, then the strings. A failure does not stop the work: the
// remaining bitmaps and the strings are still registered, and the result is false if any step
// failed. It belongs before the windows that use these resources; the settings sheet, for one,
// loads its title and its icon from them.
bool RegisterSkin() {
    bool ok = true;
    for (const Entry& e : kEntries) {
        ui::Bitmap bitmap;
        // Without a bitmap there is nothing to render into, so the id stays unregistered and the
        // loop goes on.
        if (!bitmap.Create(e.size.width, e.size.height)) {
            ok = false;
            continue;
        }
        const std::string svg = e.draw();
        // Only the two slider thumbs are keyed; they pass magenta, Rgb(255, 0, 255), as the key
        // colour. All other entries take the plain rendering.
        const bool drawn = e.keyed ? ui::RenderSvgKeyed(svg, ui::Rgb(255, 0, 255), ui::Rgb(10, 15, 21), &bitmap)
                                   : ui::RenderSvg(svg, &bitmap);
        // Once false, ok stays false, whatever later entries return.
        ok = ok && drawn;
        // Reached even when the rendering reported failure, so the id then still has a bitmap of
        // the expected size.
        ui::ResourceAddBitmap(e.size.id, bitmap);
    }
    for (const DialPiece& piece : kDialPieces) {
        ui::Bitmap bitmap;
        const bool drawn = DrawDialPiece(piece, &bitmap);
        ok = ok && drawn;
        // Stricter than the loop above: DrawDialPiece may fail before it has created the bitmap,
        // so only a finished piece is registered.
        if (drawn)
            ui::ResourceAddBitmap(piece.id, bitmap);
    }
    // The first settings page uses this title for its message boxes.
    ui::ResourceAddString(res::kStringAppTitle, "RiRuvuzi");
    // The Korean text says that OLE could not be initialised and asks the user to check that the
    // OLE libraries have the correct version.
    ui::ResourceAddString(res::kStringOleFailed,
                          "OLE를 초기화할 수 없습니다. OLE 라이브러리 버전이 올바른지 확인하십시오.");
    ui::ResourceAddString(res::kStringSettings, "Settings");
    return ok;
}

}  // namespace skin
