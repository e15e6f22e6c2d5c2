// The notice the Save command shows when recordings were not copied: one line per
// recording with its name and the reason, so that nobody clears the card believing a
// recording is saved. The copies themselves never overwrite a file.
#pragma once

#include <string>
#include <vector>

#include "platform/os/os_file.h"

struct NotCopiedRecording {
    std::string name;    // the recording's file name
    std::string target;  // the path it was to be copied to
    os::FileCopyFailure failure;
};

// The reason of one failure as a phrase, e.g. "/x/a.mp4 already exists and was left as
// it was".
std::string NotCopiedReason(const NotCopiedRecording& item);

// The whole text: a heading, then "name: reason" lines in the given order; empty for no
// recordings.
std::string NotCopiedNotice(const std::vector<NotCopiedRecording>& items);
