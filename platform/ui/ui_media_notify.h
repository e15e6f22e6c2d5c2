// Notices of media being inserted and removed: the stand-in for the system's volume
// arrival and removal broadcasts and the shell's media notifications.
//
// A MediaWatcher polls the process's mount table (/proc/self/mountinfo) and what lies
// at extra card folders (named by the caller, for example from an environment variable,
// for test and demo cards, or fixed mount points) every poll_ms on a thread of its own.
// An extra folder is described by a probe: "" while nothing is there, else a text that
// changes when what is there changes (by default the folder's device, inode and mount,
// so a file system mounted or unmounted there, or one whose daemon died, is a change).
// For each mount point or extra folder that appears it posts, to the window:
//   WM_DEVICECHANGE with wParam DBT_DEVICEARRIVAL and lParam DBT_DEVTYP_VOLUME, then
//   the shell message with wParam a notice id and lParam SHCNE_MEDIAINSERTED;
// for each one that disappears the same with DBT_DEVICEREMOVECOMPLETE and
// SHCNE_MEDIAREMOVED; an extra folder whose description changed gets both, the removal
// first. MediaNoticePath gives the folder of a notice id (the last 64 notices are
// kept). Posting never blocks the watcher.
//
// Stop (or the destructor) ends the watching before the window goes: once it returns
// nothing more is posted. It waits for the thread to end, but only a quarter second: a
// look at a folder whose drive stops answering (a stalled card reader) may never come
// back, and the thread is then left to end by itself once it does, with the state it
// owns (the folders, the probe). A probe that may still run after Stop must touch
// nothing its caller frees.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

class Window;

constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
constexpr uint32_t SHCNE_MEDIAINSERTED = 0x20;
constexpr uint32_t SHCNE_MEDIAREMOVED = 0x40;

// The folder of a notice, "" when the id is unknown or too old.
std::string MediaNoticePath(WParam id);

// Describes what lies at a folder; called on the watcher's thread.
using FolderProbe = std::function<std::string(const std::string& folder)>;
// The default probe: "device:inode:mount" of a folder whose attributes can be read.
std::string FolderIdentity(const std::string& folder);

class MediaWatcher {
public:
    MediaWatcher() = default;
    ~MediaWatcher();
    MediaWatcher(const MediaWatcher&) = delete;
    MediaWatcher& operator=(const MediaWatcher&) = delete;

    // Starts watching for window; shell_message is the message number of the shell
    // notices. The current mounts and folders are the starting point (no notices for
    // them). False when already started.
    bool Start(Window* window, uint32_t shell_message, std::vector<std::string> extra_folders,
               uint32_t poll_ms = 500, FolderProbe probe = nullptr);
    void Stop();
    bool Started() const { return state_ != nullptr; }

    struct State;

private:
    // Shared with the thread, which may outlive a Stop that stopped waiting for it.
    std::shared_ptr<State> state_;
};

// Watcher threads that have not ended yet, left ones included (tests).
uint32_t MediaWatcherThreadsRunning();

// The mount points of a mountinfo text (field 5 of each line, escapes undone).
std::vector<std::string> MountPointsOf(const std::string& mountinfo_text);

}  // namespace ui
