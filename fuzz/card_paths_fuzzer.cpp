// Fuzzes what the card search takes from the system as text: a mount table
// (/proc/self/mountinfo, whose paths a card's volume label or a user's mount point
// fill) and its folder names, which need not be UTF-8. Every path must come back byte
// for byte from the UTF-16 the viewer keeps (os::PathToUtf16, then os::Utf16ToUtf8), or
// the run stops as a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/os_file.h"
#include "viewer/model/drive_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (os::Utf16ToUtf8(os::PathToUtf16(text)) != text)
        std::abort();
    const auto any = [](uint32_t, uint32_t) { return true; };
    for (const RkMountEntry& mount : ParseMountInfo(text)) {
        if (os::Utf16ToUtf8(os::PathToUtf16(mount.mount_point)) != mount.mount_point)
            std::abort();
    }
    const std::string value(text.substr(0, text.find('\0')));
    for (const std::u16string& root : ListDriveRoots(text, value.c_str(), any)) {
        const std::string bytes = os::Utf16ToUtf8(root);
        if (bytes.empty() || bytes.back() != '/' || os::PathToUtf16(bytes) != root)
            std::abort();
    }
    return 0;
}
