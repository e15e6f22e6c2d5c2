// Finding the camera's card among the drives and reading its recordings into the
// recording lists.
//
// Card layout: the card root, a category folder (INFINITE, EVENT, PARKING, MOTION or
// MANUAL), any number of subfolders, the recording files. Every subfolder of a
// category folder is read except hidden, system and dotted ones; files directly in a
// category folder are not. A drive is a card when its root has the folders INFINITE
// and EVENT. Unreadable folders, files that cannot be opened, files of 1,024 bytes or
// less and names that fit no rule are left out silently.
//
// Paths are UTF-16 with '/' separators; roots and folders end in '/'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/model/recording_file_system.h"
#include "viewer/model/recording_lists.h"

// The smallest file that is listed as a recording.
inline constexpr uint64_t kMinRecordingBytes = 1025;

// true when root has the subfolders "INFINITE/" and "EVENT/".
bool IsCardRoot(IRkFileSystem* fs, const std::u16string& root);

// The card search over the drive roots, in order: the first root that is a card wins
// (*is_card true); otherwise the last root that exists is taken (*is_card false: the
// settings pages can still work on it, but there is nothing to scan). false when no
// root exists.
bool ChooseCardRoot(IRkFileSystem* fs, const std::vector<std::u16string>& drive_roots, std::u16string* root,
                    bool* is_card);

class CRkCardScanner {
public:
    CRkCardScanner(IRkFileSystem* fs, CRkRecordingLists* lists) : fs_(fs), lists_(lists) {}

    // Frees the four lists and reads the category folders of root in the order
    // INFINITE, EVENT, PARKING, MOTION, MANUAL.
    void ScanCard(const std::u16string& root);
    // Reads every eligible subfolder of a category folder.
    void ScanCategoryFolder(const std::u16string& folder, CardFolderKind group);
    // Classifies every eligible file of a subfolder and lists it under its kind and ALL.
    void ScanRecordingFolder(CardFolderKind group, const std::u16string& folder);
    // A file chosen in the Open dialog: listed under ALL only when its name is not a
    // camera name, under its kind and ALL when it is one of a known kind, not at all
    // otherwise.
    void ClassifyOpenedFile(const std::u16string& path, const std::u16string& name);
    // Adds one record to list kind when the file opens and is at least
    // kMinRecordingBytes long; true when added.
    bool AddRecording(int32_t kind, const std::u16string& path, const std::u16string& name);

private:
    IRkFileSystem* fs_;
    CRkRecordingLists* lists_;
};
