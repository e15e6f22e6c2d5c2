#include "tests/support/process_threads.h"

#include <dirent.h>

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

}  // namespace rrtest
