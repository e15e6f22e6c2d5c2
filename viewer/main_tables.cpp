/*
 * Supplies the constant rows behind the main window's buttons and list tabs, each tying a bitmap
 * and a tooltip to a command id and a position.
 */
#include "viewer/main_tables.h"

#include "viewer/resource_ids.h"

// Array order is not screen order: Stop (x 311) is drawn left of Play (x 376) although its row
// comes later. Rows 5-9 repeat the order of rows 0-4, so row i + 5 is the twin of row i.
const MainButtonRow g_main_buttons[kMainButtonCount] = {
    {res::kBtnPrev, cmd::kPrevious, 246, 567, "Previous File"},
    {res::kBtnPlay, cmd::kPlay, 376, 567, "Play"},
    {res::kBtnStop, cmd::kStop, 311, 567, "Stop"},
    {res::kBtnPause, cmd::kPause, 376, 567, "Pause"},
    {res::kBtnNext, cmd::kNext, 441, 567, "Next File"},
    {res::kBtnFullPrev, cmd::kFullPrevious, 213, 567, "Previous File"},
    {res::kBtnFullPlay, cmd::kFullPlay, 324, 567, "Play"},
    {res::kBtnFullStop, cmd::kFullStop, 267, 567, "Stop"},
    {res::kBtnFullPause, cmd::kFullPause, 324, 567, "Pause"},
    {res::kBtnFullNext, cmd::kFullNext, 383, 567, "Next File"},
    {res::kBtnOpen, cmd::kOpen, 806, 393, "Open"},
    {res::kBtnSave, cmd::kSave, 875, 393, "Save"},
    {res::kBtnDelete, cmd::kDelete, 938, 393, "Delete"},
    {res::kBtnCapture, cmd::kCapture, 752, 709, "Capture"},
    {res::kBtnConfig, cmd::kConfig, 894, 709, "Config"},
    {res::kBtnMinimize, cmd::kMinimize, 931, 2, "Minimize"},
    {res::kBtnFullScreen, cmd::kFullScreen, 956, 2, "Full Screen"},
    {res::kBtnRestore, cmd::kRestore, 956, 2, "Restore"},
    {res::kBtnExit, cmd::kExit, 983, 2, "Exit"},
};

// A row left out here would still compile, as a zeroed entry with a null tooltip, so kListTabCount
// must change along with the rows.
const MainButtonRow g_list_tabs[kListTabCount] = {
    {res::kTabAll, cmd::kTabAll, 615, 425, "All"},
    {res::kTabNormal, cmd::kTabNormal, 715, 425, "Normal"},
    {res::kTabEvent, cmd::kTabEvent, 817, 425, "Event"},
    {res::kTabParking, cmd::kTabParking, 918, 425, "Parking"},
};
