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
// two subfolders): they block while the drive answers. A card reader that stops
// answering may hold them for ever; CCardLooker looks on a thread of its own for a
// caller (the window) that waits no longer than a bound.
#pragma once

#include <cstdint>
#include <memory>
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
// The same for a look already made: `now` is still what `taken` described.
bool SameCard(const RkCardIdentity& taken, const RkCardIdentity& now);

// Looks at a card root on a thread of its own. Look waits for the answer bound_ms at
// most; a look that has not answered by then goes on alone, and while it waits further
// looks at the same root answer false at once (the drive still has not answered).
// One owner thread; the looks' threads end by themselves once the system answers.
class CCardLooker {
public:
    // What is at root now, in *now; false when the drive did not answer in time.
    bool Look(const std::u16string& root, uint32_t bound_ms, RkCardIdentity* now);

    struct Pending;

private:
    std::shared_ptr<Pending> waiting_;  // the last look that did not answer in time
};

// Tests: called on the looking thread before each ReadCardIdentity (a test holds a
// look there as a drive that stops answering would); null for none.
using CardLookObserver = void (*)(const std::u16string& root);
void CardSetLookObserver(CardLookObserver observer);

// true when root is the root of a mounted volume (a mount point), not a folder inside
// another file system such as the computer's own disk.
bool IsVolumeRoot(const std::u16string& root);
