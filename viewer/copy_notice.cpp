#include "viewer/copy_notice.h"

#include <cerrno>
#include <system_error>

std::string NotCopiedReason(const NotCopiedRecording& item) {
    const int error = item.failure.error;
    const std::string system = std::generic_category().message(error);
    if (item.failure.source)
        return "the recording could not be read (" + system + ")";
    if (error == EEXIST)
        return item.target + " already exists and was left as it was";
    if (error == ENOSPC || error == EDQUOT)
        return "there is not enough space for " + item.target;
    return item.target + " could not be written (" + system + ")";
}

std::string NotCopiedNotice(const std::vector<NotCopiedRecording>& items) {
    if (items.empty())
        return std::string();
    std::string text = items.size() == 1 ? "This recording was not copied; its check mark stays on:\n"
                                         : "These recordings were not copied; their check marks stay on:\n";
    for (const NotCopiedRecording& item : items)
        text += "\n" + item.name + ": " + NotCopiedReason(item) + ".";
    return text;
}
