// Whether the card that was read is still in its drive.
//
// A card root is a folder; with a fixed mount point (fstab, a manual mount, a folder of
// RR_CARD_ROOTS) the folder stays when the card goes: a lazy unmount leaves the empty
// folder of the computer's own disk, a FUSE daemon that died leaves a folder whose
// attributes cannot be read (ENOTCONN), and another card may be mounted there instead.
// So a root counts as the card only while it is the same file system and folder as when
// it was read (device, inode and mount), and, when it was a card then, still has the
// card's folders.
//
// Paths are UTF-16 with '/' separators and end in '/'. The calls stat the folder (and
// two subfolders): they block while the drive answers.
#pragma once

#include <cstdint>
#include <string>

struct RkCardIdentity {
    bool readable = false;  // the root's attributes could be read
    uint64_t device = 0;    // st_dev
    uint64_t inode = 0;     // st_ino
    uint64_t mount_id = 0;  // the mount's id; 0 where the system gives none
    bool card = false;      // INFINITE/ and EVENT/ were there
};

// What is at root now.
RkCardIdentity ReadCardIdentity(const std::u16string& root);

// The identity as text ("" when the root cannot be read), for comparing two looks.
std::string CardIdentityText(const RkCardIdentity& identity);

// The media watcher's description of a card folder (a UTF-8 path, with or without its
// final '/'): CardIdentityText of what is there, so that a card taken out, emptied or
// replaced is a change.
std::string DescribeCardFolder(const std::string& folder);

// true while root is still what `taken` described: readable, the same device, folder and
// mount, and still a card when it was one.
bool CardStillThere(const RkCardIdentity& taken, const std::u16string& root);

// true when root is the root of a mounted volume (a mount point), not a folder inside
// another file system such as the computer's own disk.
bool IsVolumeRoot(const std::u16string& root);
