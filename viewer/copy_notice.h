// The texts that tell the user a file was not written: the notice the Save command
// shows when recordings were not copied (one line per recording with its name and the
// reason, so that nobody clears the card believing a recording is saved), and the
// reason phrase that Capture and the settings sheet use for their own files. The
// copies themselves never overwrite a file.
#pragma once

#include <string>
#include <vector>

#include "platform/os/os_file.h"

struct NotCopiedRecording {
    std::string name;    // the recording's file name
    std::string target;  // the path it was to be copied to
    os::FileCopyFailure failure;
};

// Why the file at path could not be written, as a phrase from the system's error
// number: "/x/a.mp4 already exists and was left as it was", "there is not enough space
// for /x/a.mp4", or "/x/a.mp4 could not be written (Permission denied)".
std::string NotWrittenReason(const std::string& path, int error);

// Why a camera settings file at path was not written: "/x/__system.cfg is read-only"
// for a read-only file (which is never replaced), else NotWrittenReason.
std::string SettingsNotWrittenReason(const std::u16string& path, int error);

// Why the settings files were not written: the card was taken out of its drive.
inline constexpr char kNoCardReason[] = "the card is no longer in its drive";

// The reason of one failure as a phrase: NotWrittenReason for the target's side, "the
// recording could not be read (...)" for the source's.
std::string NotCopiedReason(const NotCopiedRecording& item);

// The whole text: a heading, then "name: reason" lines in the given order; empty for no
// recordings.
std::string NotCopiedNotice(const std::vector<NotCopiedRecording>& items);
