/*
 * Takes a fingerprint of the folder at a card root and compares it with an earlier one to tell
 * whether the same card is still mounted. The fingerprint comes from blocking statx calls, so the
 * looker runs them on a detached thread and waits a bounded time. Caller and thread share one heap
 * record, guarded by its mutex, which lives until the last of them lets go. A separate test tells
 * mount points from plain folders.
 */
#include "viewer/model/card_presence.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os/os_file.h"

// Held by shared_ptr on both sides, so a late thread still has somewhere to write after the caller
// has given up. root is set before the thread starts and not changed afterwards, so it is read
// without the mutex.
struct CCardLooker::Pending {
    std::u16string root;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    RkCardIdentity identity;
};

namespace {

std::atomic<CardLookObserver> g_look_observer{nullptr};

bool StatFolder(const std::string& path, struct statx* st) {
    return statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_MNT_ID, st) == 0 && S_ISDIR(st->stx_mode);
}

}  // namespace

RkCardIdentity ReadCardIdentity(const std::u16string& root) {
    RkCardIdentity out;
    if (root.empty())
        return out;
    if (const CardLookObserver observe = g_look_observer.load())
        observe(root);
    const std::string path = os::Utf16ToUtf8(root);
    struct statx st;
    if (!StatFolder(path, &st))
        return out;
    out.readable = true;
    // Major and minor fill separate halves, so two devices cannot collide: 8:1 gives 8 * 2^32 + 1
    // = 34359738369.
    out.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    out.inode = st.stx_ino;
    out.mount_id = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    struct statx sub;
    // The names are appended directly, so root must already end in '/'.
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
    return SameCard(taken, ReadCardIdentity(root));
}

bool SameCard(const RkCardIdentity& taken, const RkCardIdentity& now) {
    // Gaining the card folders is no change, but losing them is: the last term fails only when
    // taken was a card and now is not.
    return taken.readable && now.readable && now.device == taken.device && now.inode == taken.inode &&
           now.mount_id == taken.mount_id && (now.card || !taken.card);
}

bool CCardLooker::Look(const std::u16string& root, uint32_t bound_ms, RkCardIdentity* now) {
    *now = RkCardIdentity{};
    // A stuck drive thus gets one thread per root in a row, not one per call. Once the late answer
    // has come it is dropped as stale, and a fresh look starts.
    if (waiting_) {
        std::lock_guard<std::mutex> hold(waiting_->mutex);
        if (!waiting_->done && waiting_->root == root)
            return false;
    }
    waiting_.reset();
    auto look = std::make_shared<Pending>();
    look->root = root;
    try {
        std::thread([look] {
            // The blocking read runs before the mutex is taken; otherwise the next Look would hang
            // on that mutex.
            const RkCardIdentity identity = ReadCardIdentity(look->root);
            std::lock_guard<std::mutex> hold(look->mutex);
            look->identity = identity;
            look->done = true;
            look->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(look->mutex);
    // The predicate covers an answer that came before the wait began, as well as spurious wakeups.
    if (!look->answered.wait_for(lock, std::chrono::milliseconds(bound_ms), [&look] { return look->done; })) {
        lock.unlock();
        waiting_ = std::move(look);
        return false;
    }
    *now = look->identity;
    return true;
}

void CardSetLookObserver(CardLookObserver observer) { g_look_observer.store(observer); }

bool IsVolumeRoot(const std::u16string& root) {
    if (root.empty())
        return false;
    std::string path = os::Utf16ToUtf8(root);
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO, &st) != 0 || !S_ISDIR(st.stx_mode))
        return false;
    // The mask tells whether the kernel reports this attribute at all; without that check a
    // missing answer would read as "not a mount point".
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: a mount point lies on another device than its parent folder.
    if (path.back() != '/')
        path += '/';
    struct statx parent;
    if (statx(AT_FDCWD, (path + "..").c_str(), 0, STATX_TYPE | STATX_INO, &parent) != 0)
        return false;
    // The inode test covers "/", whose ".." is itself and so lies on the same device.
    return parent.stx_dev_major != st.stx_dev_major || parent.stx_dev_minor != st.stx_dev_minor ||
           parent.stx_ino == st.stx_ino;
}
