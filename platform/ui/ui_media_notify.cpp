#include "platform/ui/ui_media_notify.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/ui/ui_message.h"

namespace ui {

namespace {

// How long Stop waits for the thread to end.
constexpr auto kStopWait = std::chrono::milliseconds(250);

std::atomic<uint32_t> g_watchers_running{0};

struct NoticeTable {
    std::mutex mutex;
    WParam next = 1;
    std::deque<std::pair<WParam, std::string>> entries;
};

NoticeTable& Notices() {
    static NoticeTable table;
    return table;
}

WParam AddNotice(const std::string& path) {
    NoticeTable& t = Notices();
    std::lock_guard<std::mutex> hold(t.mutex);
    const WParam id = t.next++;
    t.entries.emplace_back(id, path);
    while (t.entries.size() > 64)
        t.entries.pop_front();
    return id;
}

std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string ReadMountInfo() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string FolderIdentity(const std::string& folder) {
    struct statx st {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) != 0 ||
        !S_ISDIR(st.stx_mode))
        return "";
    const uint64_t mount = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    return std::to_string(st.stx_dev_major) + "." + std::to_string(st.stx_dev_minor) + ":" +
           std::to_string(st.stx_ino) + ":" + std::to_string(mount);
}

std::string MediaNoticePath(WParam id) {
    NoticeTable& t = Notices();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (const auto& e : t.entries) {
        if (e.first == id)
            return e.second;
    }
    return "";
}

std::vector<std::string> MountPointsOf(const std::string& mountinfo_text) {
    std::vector<std::string> points;
    std::istringstream lines(mountinfo_text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string f[5];
        bool ok = true;
        for (std::string& s : f)
            ok = ok && static_cast<bool>(fields >> s);
        if (ok)
            points.push_back(Unescape(f[4]));
    }
    return points;
}

struct MediaWatcher::State {
    Window* window = nullptr;
    uint32_t shell_message = 0;
    std::vector<std::string> extra;
    uint32_t poll_ms = 500;
    FolderProbe probe;
    std::map<std::string, std::string> before;  // what was present at the last look
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended_changed;
    bool stop = false;
    bool ended = false;
};

namespace {

// Each mount point (described as "") and each extra folder with something there.
// Stops looking (false) once stop_asked answers true: a folder's look may wait long.
template <class StopAsked>
bool Snapshot(const std::vector<std::string>& extra, const FolderProbe& probe, StopAsked stop_asked,
              std::map<std::string, std::string>* present) {
    for (const std::string& p : MountPointsOf(ReadMountInfo()))
        present->emplace(p, "");
    for (const std::string& folder : extra) {
        if (stop_asked())
            return false;
        std::string what = probe(folder);
        if (!what.empty())
            (*present)[folder] = std::move(what);
    }
    return true;
}

// Called with s->mutex held and s->stop false, so that no notice follows a Stop.
void Notify(MediaWatcher::State* s, const std::string& path, bool arrived) {
    PostMessage(s->window, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                static_cast<LParam>(DBT_DEVTYP_VOLUME));
    PostMessage(s->window, s->shell_message, AddNotice(path),
                static_cast<LParam>(arrived ? SHCNE_MEDIAINSERTED : SHCNE_MEDIAREMOVED));
}

void WatchLoop(const std::shared_ptr<MediaWatcher::State>& state) {
    MediaWatcher::State* s = state.get();
    std::map<std::string, std::string> before = std::move(s->before);
    const auto stop_asked = [s] {
        std::lock_guard<std::mutex> hold(s->mutex);
        return s->stop;
    };
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        s->wake.wait_for(lock, std::chrono::milliseconds(s->poll_ms), [s] { return s->stop; });
        if (s->stop)
            break;
        lock.unlock();
        std::map<std::string, std::string> now;
        const bool whole = Snapshot(s->extra, s->probe, stop_asked, &now);
        lock.lock();
        if (!whole || s->stop)
            break;
        for (const auto& [path, what] : before) {
            const auto it = now.find(path);
            if (it == now.end() || it->second != what)
                Notify(s, path, false);
        }
        for (const auto& [path, what] : now) {
            const auto it = before.find(path);
            if (it == before.end() || it->second != what)
                Notify(s, path, true);
        }
        before = std::move(now);
    }
    s->ended = true;
    s->ended_changed.notify_all();
}

}  // namespace

MediaWatcher::~MediaWatcher() { Stop(); }

bool MediaWatcher::Start(Window* window, uint32_t shell_message, std::vector<std::string> extra_folders,
                         uint32_t poll_ms, FolderProbe probe) {
    if (state_)
        return false;
    auto state = std::make_shared<State>();
    state->window = window;
    state->shell_message = shell_message;
    state->extra = std::move(extra_folders);
    state->poll_ms = std::max<uint32_t>(10, poll_ms);
    state->probe = probe ? std::move(probe) : FolderProbe(&FolderIdentity);
    // The starting point is taken here, so a change right after Start is a change.
    Snapshot(state->extra, state->probe, [] { return false; }, &state->before);
    g_watchers_running.fetch_add(1);
    try {
        std::thread([state] {
            WatchLoop(state);
            g_watchers_running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_watchers_running.fetch_sub(1);
        return false;
    }
    state_ = std::move(state);
    return true;
}

void MediaWatcher::Stop() {
    if (!state_)
        return;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->stop = true;
        state_->wake.notify_all();
        // A thread still in a look after the wait ends by itself and posts nothing more.
        state_->ended_changed.wait_for(lock, kStopWait, [this] { return state_->ended; });
    }
    state_.reset();
}

uint32_t MediaWatcherThreadsRunning() { return g_watchers_running.load(); }

}  // namespace ui
