#include "viewer/model/card_presence.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/os/os_file.h"

namespace {

bool StatFolder(const std::string& path, struct statx* st) {
    return statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_MNT_ID, st) == 0 && S_ISDIR(st->stx_mode);
}

}  // namespace

RkCardIdentity ReadCardIdentity(const std::u16string& root) {
    RkCardIdentity out;
    if (root.empty())
        return out;
    const std::string path = os::Utf16ToUtf8(root);
    struct statx st;
    if (!StatFolder(path, &st))
        return out;
    out.readable = true;
    out.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    out.inode = st.stx_ino;
    out.mount_id = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    struct statx sub;
    out.card = StatFolder(path + "INFINITE/", &sub) && StatFolder(path + "EVENT/", &sub);
    return out;
}

std::string CardIdentityText(const RkCardIdentity& identity) {
    if (!identity.readable)
        return "";
    return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
           std::to_string(identity.mount_id) + (identity.card ? ":card" : ":");
}

std::string DescribeCardFolder(const std::string& folder) {
    std::u16string root = os::PathToUtf16(folder);
    if (!root.empty() && root.back() != u'/')
        root += u'/';
    return CardIdentityText(ReadCardIdentity(root));
}

bool CardStillThere(const RkCardIdentity& taken, const std::u16string& root) {
    if (!taken.readable)
        return false;
    const RkCardIdentity now = ReadCardIdentity(root);
    return now.readable && now.device == taken.device && now.inode == taken.inode &&
           now.mount_id == taken.mount_id && (now.card || !taken.card);
}

bool IsVolumeRoot(const std::u16string& root) {
    if (root.empty())
        return false;
    std::string path = os::Utf16ToUtf8(root);
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO, &st) != 0 || !S_ISDIR(st.stx_mode))
        return false;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: a mount point lies on another device than its parent folder.
    if (path.back() != '/')
        path += '/';
    struct statx parent;
    if (statx(AT_FDCWD, (path + "..").c_str(), 0, STATX_TYPE | STATX_INO, &parent) != 0)
        return false;
    return parent.stx_dev_major != st.stx_dev_major || parent.stx_dev_minor != st.stx_dev_minor ||
           parent.stx_ino == st.stx_ino;
}
