/*
 * Picks the card among the drive roots and fills the recording lists from it. A scan empties the
 * lists, then goes from category folder to subfolder to file, and a file whose name is recognised
 * for its category is entered under its own kind and under ALL. A file opened by hand skips the
 * folder walk but ends in the same insertion step, which applies the size limit.
 */
#include "viewer/model/card_scanner.h"

namespace {

// Ties a folder on the card to the group its file names are judged by; MOTION shares the group of
// PARKING, and MANUAL that of EVENT.
struct CategoryFolder {
    const char16_t* name;
    CardFolderKind group;
};

// Scan order matters only for records of equal names, which keep their arrival order.
constexpr CategoryFolder kCategoryFolders[] = {
    {u"INFINITE/", kCardFolderInfinite}, {u"EVENT/", kCardFolderEvent}, {u"PARKING/", kCardFolderParking},
    {u"MOTION/", kCardFolderParking},    {u"MANUAL/", kCardFolderEvent},
};

bool IsEligible(const RkDirEntry& entry) {
    return !entry.name.empty() && entry.name[0] != u'.' && !entry.hidden && !entry.system;
}

}  // namespace

bool IsCardRoot(IRkFileSystem* fs, const std::u16string& root) {
    return !root.empty() && fs->IsFolder(root + u"INFINITE/") && fs->IsFolder(root + u"EVENT/");
}

bool ChooseCardRoot(IRkFileSystem* fs, const std::vector<std::u16string>& drive_roots, std::u16string* root,
                    bool* is_card) {
    bool found = false;
    for (const std::u16string& drive : drive_roots) {
        if (IsCardRoot(fs, drive)) {
            *root = drive;
            *is_card = true;
            return true;
        }
        // Later existing drives overwrite earlier ones, but the loop goes on because a real card
        // further down still wins. With no existing drive *root is left untouched.
        if (fs->Exists(drive)) {
            *root = drive;
            found = true;
        }
    }
    *is_card = false;
    return found;
}

void CRkCardScanner::ScanCard(const std::u16string& root) {
    lists_->FreeRecordingLists();
    for (const CategoryFolder& category : kCategoryFolders)
        ScanCategoryFolder(root + category.name, category.group);
}

void CRkCardScanner::ScanCategoryFolder(const std::u16string& folder, CardFolderKind group) {
    std::vector<RkDirEntry> entries;
    if (!fs_->ListFolder(folder, &entries))
        return;
    for (const RkDirEntry& entry : entries) {
        // Files lying directly in the category folder are passed over here.
        if (entry.is_folder && IsEligible(entry))
            ScanRecordingFolder(group, folder + entry.name + u"/");
    }
}

void CRkCardScanner::ScanRecordingFolder(CardFolderKind group, const std::u16string& folder) {
    std::vector<RkDirEntry> entries;
    if (!fs_->ListFolder(folder, &entries))
        return;
    for (const RkDirEntry& entry : entries) {
        // Folders are skipped, so the scan goes no deeper than one level below a category folder.
        if (entry.is_folder || !IsEligible(entry))
            continue;
        RecordingKind kind;
        if (!ClassifyScannedName(entry.name, group, &kind))
            continue;
        const std::u16string path = folder + entry.name;
        // The two insertions are independent: each reads the file's information again and may fail
        // without undoing the other.
        AddRecording(kind, path, entry.name);
        AddRecording(kRecordingAll, path, entry.name);
    }
}

void CRkCardScanner::ClassifyOpenedFile(const std::u16string& path, const std::u16string& name) {
    RecordingKind kind = kRecordingAll;
    switch (ClassifyOpenedName(name, &kind)) {
    case RkOpenedListing::kAllOnly:
        AddRecording(kRecordingAll, path, name);
        break;
    case RkOpenedListing::kKindAndAll:
        AddRecording(kind, path, name);
        AddRecording(kRecordingAll, path, name);
        break;
    case RkOpenedListing::kNotListed:
        break;
    }
}

bool CRkCardScanner::AddRecording(int32_t kind, const std::u16string& path, const std::u16string& name) {
    RkFileInfo info;
    // A file of 1,024 bytes is refused and one of 1,025 is taken.
    if (!fs_->ReadFileInfo(path, &info) || info.size < kMinRecordingBytes)
        return false;
    return lists_->Insert(kind, name, path, info.creation_time) != nullptr;
}
