/*
 * Keeps the recordings of each kind in its own name-sorted vector and offers them by kind and
 * index. Insert hands back a raw pointer while the vector keeps ownership. Methods that take a
 * record's kind check it first and answer null, 0 or false when it is out of range. Records and
 * saved tab states are cleared separately: FreeRecordingLists leaves the states alone and
 * ResetStates leaves the records.
 */
#include "viewer/model/recording_lists.h"

#include <algorithm>

namespace {

bool ValidKind(int32_t kind) {
    return kind >= 0 && kind < kRecordingKindCount;
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

BBOX_ITEM* CRkRecordingLists::Insert(int32_t kind, std::u16string name, std::u16string path,
                                     const RkSystemTime& creation_time) {
    if (!ValidKind(kind))
        return nullptr;
    auto record = std::make_unique<BBOX_ITEM>();
    record->name = std::move(name);
    record->path = std::move(path);
    record->kind_text = RecordingKindText(kind);
    record->creation_time = creation_time;
    std::vector<std::unique_ptr<BBOX_ITEM>>& list = lists_[kind];
    // upper_bound reads record->name, so the search must come before the record is moved into the
    // vector.
    const auto place = std::upper_bound(list.begin(), list.end(), record->name,
                                        [](const std::u16string& key, const std::unique_ptr<BBOX_ITEM>& item) {
                                            return key < item->name;
                                        });
    return list.insert(place, std::move(record))->get();
}

BBOX_ITEM* CRkRecordingLists::GetListItem(int32_t kind, size_t n) const {
    if (!ValidKind(kind) || n >= lists_[kind].size())
        return nullptr;
    return lists_[kind][n].get();
}

int32_t CRkRecordingLists::Count(int32_t kind) const {
    return ValidKind(kind) ? static_cast<int32_t>(lists_[kind].size()) : 0;
}

// Only the given list is searched, so a recording that also stands under ALL needs a second call
// with that kind. path may be a view of the record's own text, because nothing reads it after the
// erase.
bool CRkRecordingLists::RemoveListItem(int32_t kind, std::u16string_view path) {
    if (!ValidKind(kind))
        return false;
    std::vector<std::unique_ptr<BBOX_ITEM>>& list = lists_[kind];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (EqualIgnoringAsciiCase((*it)->path, path)) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

void CRkRecordingLists::FreeRecordingLists() {
    for (auto& list : lists_)
        list.clear();
}

void CRkRecordingLists::ResetStates() {
    for (RkListState& state : states_)
        state = RkListState();
}
