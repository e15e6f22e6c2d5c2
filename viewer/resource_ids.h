// Resource ids of the viewer: skin bitmaps, strings and the frame resource.
#pragma once

namespace res {

// Frame resource: its picture is the window's icon (64 x 64).
constexpr int kFrame = 128;
constexpr int kStringAppTitle = 57344;
constexpr int kStringOleFailed = 100;
constexpr int kStringSettings = 101;

// Main window skin.
constexpr int kBackground = 177;        // 1024 x 745
constexpr int kPartBadge = 191;         // 22 x 25
constexpr int kPartSpeedBadge = 192;    // 22 x 25
constexpr int kPartListHeader = 180;    // 505 x 24
constexpr int kPartTopBar = 139;        // 1 x 34
constexpr int kPartLogo = 144;          // 184 x 34 (loaded, not drawn)
constexpr int kPartBottomBar = 158;     // 1 x 81
constexpr int kPartFullPanel = 165;     // 308 x 110
constexpr int kPartSnapshotPlate = 166; // 108 x 32

// Command buttons: 3 cells side by side.
constexpr int kBtnPrev = 136, kBtnPlay = 135, kBtnStop = 137, kBtnPause = 133, kBtnNext = 132;
constexpr int kBtnFullPrev = 113, kBtnFullPlay = 117, kBtnFullStop = 116, kBtnFullPause = 115,
              kBtnFullNext = 114;
constexpr int kBtnOpen = 142, kBtnSave = 150, kBtnDelete = 151, kBtnCapture = 146, kBtnConfig = 147;
constexpr int kBtnMinimize = 140, kBtnFullScreen = 145, kBtnRestore = 157, kBtnExit = 141;

// List tabs: 5 cells side by side.
constexpr int kTabAll = 194, kTabNormal = 195, kTabEvent = 196, kTabParking = 197;

// Sliders: channels (3 columns of 5 px, empty track above, filled below) and thumbs
// (keyed with magenta).
constexpr int kChannelPosition = 155, kChannelSpeed = 143, kChannelVolume = 175, kChannelFull = 463;
constexpr int kThumb = 193, kThumbFull = 464;

// Gauges and switches.
constexpr int kDigits = 152, kDigitsFull = 159, kUnits = 154, kUnitsFull = 161;
constexpr int kCompass = 156;
constexpr int kSwitchSpeaker = 176, kSwitchCheckAll = 178, kSwitchSpeakerFull = 468;

// Recordings list and its scroll-bar skin.
constexpr int kListChecks = 134, kListRows = 138;
constexpr int kScrollBarSkin = 445;  // 150 x 128, parts at fixed source rectangles

// Speed dial: 32 pieces of a 239 x 225 gauge (see skin_dial.cpp for their places).
constexpr int kDialFirstSegment = 198;

}  // namespace res
