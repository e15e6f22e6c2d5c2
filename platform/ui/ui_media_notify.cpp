#include "platform/ui/ui_media_notify.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/ui/ui_message.h"

namespace ui {

namespace {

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

bool FolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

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
    std::set<std::string> before;  // what was present at the last look
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

namespace {

std::set<std::string> Snapshot(const std::vector<std::string>& extra) {
    std::set<std::string> present;
    for (const std::string& p : MountPointsOf(ReadMountInfo()))
        present.insert(p);
    for (const std::string& folder : extra) {
        if (FolderExists(folder))
            present.insert(folder);
    }
    return present;
}

void Notify(MediaWatcher::State* s, const std::string& path, bool arrived) {
    PostMessage(s->window, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                static_cast<LParam>(DBT_DEVTYP_VOLUME));
    PostMessage(s->window, s->shell_message, AddNotice(path),
                static_cast<LParam>(arrived ? SHCNE_MEDIAINSERTED : SHCNE_MEDIAREMOVED));
}

void WatchLoop(MediaWatcher::State* s) {
    std::set<std::string> before = std::move(s->before);
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        s->wake.wait_for(lock, std::chrono::milliseconds(s->poll_ms), [s] { return s->stop; });
        if (s->stop)
            break;
        lock.unlock();
        const std::set<std::string> now = Snapshot(s->extra);
        for (const std::string& p : now) {
            if (!before.count(p))
                Notify(s, p, true);
        }
        for (const std::string& p : before) {
            if (!now.count(p))
                Notify(s, p, false);
        }
        before = now;
        lock.lock();
    }
}

}  // namespace

MediaWatcher::~MediaWatcher() { Stop(); }

bool MediaWatcher::Start(Window* window, uint32_t shell_message, std::vector<std::string> extra_folders,
                         uint32_t poll_ms) {
    if (state_)
        return false;
    state_ = new State;
    state_->window = window;
    state_->shell_message = shell_message;
    state_->extra = std::move(extra_folders);
    state_->poll_ms = std::max<uint32_t>(10, poll_ms);
    // The starting point is taken here, so a change right after Start is a change.
    state_->before = Snapshot(state_->extra);
    state_->thread = std::thread(&WatchLoop, state_);
    return true;
}

void MediaWatcher::Stop() {
    if (!state_)
        return;
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_all();
    state_->thread.join();
    delete state_;
    state_ = nullptr;
}

}  // namespace ui
