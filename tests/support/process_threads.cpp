#include "tests/support/process_threads.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace rrtest {

size_t ProcessThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

namespace {

bool ReadOne(const std::string& dir, ThreadUse* use) {
    std::ifstream status(dir + "/status");
    std::ifstream schedstat(dir + "/schedstat");
    if (!status || !schedstat)
        return false;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Name:")
            std::getline(fields >> std::ws, use->name);
        else if (key == "voluntary_ctxt_switches:")
            fields >> use->wakes;
    }
    schedstat >> use->cpu_ns;  // the first field: time on a processor
    return true;
}

}  // namespace

std::map<int, ThreadUse> ReadThreadUse() {
    std::map<int, ThreadUse> threads;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            ThreadUse use;
            if (ReadOne(std::string("/proc/self/task/") + entry->d_name, &use))
                threads[std::atoi(entry->d_name)] = use;
        }
        closedir(dir);
    }
    return threads;
}

BusiestThreads FindBusiestThreads(const std::map<int, ThreadUse>& before, const std::map<int, ThreadUse>& after,
                                  double seconds) {
    BusiestThreads busiest;
    for (const auto& [id, now] : after) {
        const auto then = before.find(id);
        const ThreadUse start = then != before.end() ? then->second : ThreadUse{};
        const double wakes = static_cast<double>(now.wakes - start.wakes) / seconds;
        const double share = static_cast<double>(now.cpu_ns - start.cpu_ns) / 1e9 / seconds;
        if (wakes > busiest.wakes_per_second) {
            busiest.wakes_per_second = wakes;
            busiest.most_wakes = now.name;
        }
        if (share > busiest.cpu_share) {
            busiest.cpu_share = share;
            busiest.most_cpu = now.name;
        }
    }
    return busiest;
}

}  // namespace rrtest
