// One row of the recordings list control: the display-free record the control keeps
// per row. The control owns its rows; the main window fills them from BBOX_ITEM
// records and reads the name, path and check mark back.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/model/recording_lists.h"
#include "viewer/model/rk_system_time.h"

// A rectangle in client pixels, right and bottom exclusive.
struct RkRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RECLIST_ITEM {
    int32_t id = -1;            // -1 until inserted; then the row's position
    int32_t height = 0;         // row height in pixels (the viewer gives 23)
    int32_t type = 0;           // row layout; 3 is the recording layout
    std::u16string name;        // drawn in the third column, sent in notifications
    std::u16string path;
    RkSystemTime time;          // drawn in the second column
    std::u16string kind;        // drawn in the first column
    int32_t reserved = 0;       // copied into notifications
    RkRect row_rect;            // where the row was drawn by the last paint
    int32_t check = 0;          // the check mark, 0 or 1
    int32_t fixed_height = 0;   // 1: the height was given at insertion
    uint32_t data = 0;          // the caller's word
};

// The row the main window inserts for a record: its name, path, creation time and
// kind text, with the given data, type and height (the viewer passes 0, 3 and 23).
inline RECLIST_ITEM MakeRecListItem(const BBOX_ITEM& record, uint32_t data, int32_t type, int32_t height) {
    RECLIST_ITEM item;
    item.height = height;
    item.type = type;
    item.name = record.name;
    item.path = record.path;
    item.time = record.creation_time;
    item.kind = record.kind_text;
    item.fixed_height = 1;
    item.data = data;
    return item;
}
