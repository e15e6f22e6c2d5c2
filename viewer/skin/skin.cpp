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
constexpr const char* kPageBehind = "#10171f";
constexpr const char* kBarBehind = "#16202c";

struct Entry {
    BitmapSpec spec;
    std::string (*draw)();
    bool keyed;  // magenta marks transparent pixels
};

// Sizes are fixed by the windows that load the bitmaps (cells times cell size).
const Entry kEntries[] = {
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
};

constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

BitmapSpec g_specs[kEntryCount];

}  // namespace

const BitmapSpec* AllBitmaps(size_t* count) {
    for (size_t i = 0; i < kEntryCount; ++i)
        g_specs[i] = kEntries[i].spec;
    *count = kEntryCount;
    return g_specs;
}

bool RegisterSkin() {
    bool ok = true;
    for (const Entry& e : kEntries) {
        ui::Bitmap bitmap;
        if (!bitmap.Create(e.spec.width, e.spec.height)) {
            ok = false;
            continue;
        }
        const std::string svg = e.draw();
        const bool drawn = e.keyed ? ui::RenderSvgKeyed(svg, ui::Rgb(255, 0, 255), ui::Rgb(10, 15, 21), &bitmap)
                                   : ui::RenderSvg(svg, &bitmap);
        ok = ok && drawn;
        ui::ResourceAddBitmap(e.spec.id, bitmap);
    }
    ui::ResourceAddString(res::kStringAppTitle, "RiRuvuzi");
    ui::ResourceAddString(res::kStringOleFailed,
                          "OLE를 초기화할 수 없습니다. OLE 라이브러리 버전이 올바른지 확인하십시오.");
    ui::ResourceAddString(res::kStringSettings, "Settings");
    return ok;
}

}  // namespace skin
