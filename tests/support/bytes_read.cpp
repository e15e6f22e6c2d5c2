#include "tests/support/bytes_read.h"

#include <fstream>
#include <string>

namespace rrtest {

uint64_t ProcessBytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

}  // namespace rrtest
