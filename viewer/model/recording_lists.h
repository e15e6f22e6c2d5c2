// The four recording lists (ALL, NORMAL, EVENT, PARKING) and their saved list-control
// state.
//
// Each list holds its own BBOX_ITEM records sorted by name in ascending UTF-16
// code-unit order; a new record goes after every record of an equal name, so equal
// names keep their arrival order. A recording found on the card has two records: one
// in its kind's list and one in ALL. Record pointers stay valid until the record is
// removed or the lists are freed. Single-threaded: the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/model/recording_names.h"
#include "viewer/model/rk_system_time.h"

// One recording in one list.
struct BBOX_ITEM {
    std::u16string name;       // file name with extension
    std::u16string path;       // full path
    std::u16string kind_text;  // the kind text of the list the record was made for
    RkSystemTime creation_time;  // the file's creation time, local
};

// What the list control showed of a list when the user left its tab.
struct RkListState {
    int32_t saved_row = -1;  // -1: none
    int32_t saved_scroll = 0;
};

class CRkRecordingLists {
public:
    // Adds a record to list kind at its sorted place; null for a kind out of range.
    BBOX_ITEM* Insert(int32_t kind, std::u16string name, std::u16string path, const RkSystemTime& creation_time);
    // The n-th record of list kind in list order; null when the list has fewer.
    BBOX_ITEM* GetListItem(int32_t kind, size_t n) const;
    // The list's record count; 0 for a kind out of range.
    int32_t Count(int32_t kind) const;
    // Removes the first record of list kind whose path equals path, ignoring ASCII
    // letter case. true when one was removed.
    bool RemoveListItem(int32_t kind, std::u16string_view path);
    // Frees every record of the four lists.
    void FreeRecordingLists();

    // The saved state of list kind (kind must be 0-3).
    RkListState& State(int32_t kind) { return states_[kind]; }
    // Every list's saved row -1 and scroll position 0.
    void ResetStates();

private:
    std::vector<std::unique_ptr<BBOX_ITEM>> lists_[kRecordingKindCount];
    RkListState states_[kRecordingKindCount];
};
