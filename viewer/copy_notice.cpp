/*
 * Builds the user's text for failed writes in layers: a phrase for one path and error number, a
 * choice between source and target for one recording, then the list of them all. Nothing here
 * keeps state, and the phrases end without a period, which the notice adds.
 */
#include "viewer/copy_notice.h"

#include <cerrno>
#include <system_error>

#include "viewer/model/safe_file.h"

std::string NotWrittenReason(const std::string& path, int error) {
    if (error == EEXIST)
        return path + " already exists and was left as it was";
    if (error == ENOSPC || error == EDQUOT)
        return "there is not enough space for " + path;
    return path + " could not be written (" + std::generic_category().message(error) + ")";
}

std::string SettingsNotWrittenReason(const std::u16string& path, int error) {
    const std::string name = os::Utf16ToUtf8(path);
    // A read-only file is reported as such whatever the error number says.
    return IsReadOnlyFile(path) ? name + " is read-only" : NotWrittenReason(name, error);
}

std::string NotCopiedReason(const NotCopiedRecording& item) {
    if (item.failure.source)
        return "the recording could not be read (" + std::generic_category().message(item.failure.error) + ")";
    return NotWrittenReason(item.target, item.failure.error);
}

std::string NotCopiedNotice(const std::vector<NotCopiedRecording>& items) {
    if (items.empty())
        return std::string();
    std::string text = items.size() == 1 ? "This recording was not copied; its check mark stays on:\n"
                                         : "These recordings were not copied; their check marks stay on:\n";
    // The heading ends in a newline and each item starts with one, so a blank line separates them.
    for (const NotCopiedRecording& item : items)
        text += "\n" + item.name + ": " + NotCopiedReason(item) + ".";
    return text;
}
