// The little of the file system that the card scan needs, behind an interface so that
// the scan runs the same over a real card, a temporary test folder or a fake.
//
// Paths are UTF-16 with '/' separators; folder paths end in '/'. The POSIX backend
// converts them to UTF-8. Calls run on the caller's thread and block while the disk
// works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/model/rk_system_time.h"

struct RkDirEntry {
    std::u16string name;
    bool is_folder = false;
    bool hidden = false;  // a name beginning with '.', or the FAT "hidden" attribute
    bool system = false;  // the FAT "system" attribute
};

struct RkFileInfo {
    uint64_t size = 0;               // bytes
    RkSystemTime creation_time;      // local time; the modification time where the system keeps no creation time
    bool has_creation_time = false;  // false: creation_time is all zero
};

class IRkFileSystem {
public:
    virtual ~IRkFileSystem() = default;
    // The entries of folder, "." and ".." left out, sorted by name in UTF-16 code-unit
    // order. false (and no entries) when the folder cannot be read.
    virtual bool ListFolder(const std::u16string& folder, std::vector<RkDirEntry>* entries) = 0;
    // true when something exists at path (its attributes can be read).
    virtual bool Exists(const std::u16string& path) = 0;
    virtual bool IsFolder(const std::u16string& path) = 0;
    // Opens the file at path for reading and reports its size and creation time; false
    // when it cannot be opened or is not a regular file.
    virtual bool ReadFileInfo(const std::u16string& path, RkFileInfo* info) = 0;
};

// The process-wide POSIX file system. On FAT and exFAT volumes of the kernel's drivers
// (the camera's cards) it also reads the hidden and system attributes. Names that are
// not UTF-8 keep their bytes (os::PathToUtf16).
IRkFileSystem* RkPosixFileSystem();
