#include "tests/support/test_data.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace rrtest {

std::string DataDir() {
    if (const char* env = std::getenv("RR_TEST_DATA"); env && env[0])
        return env;
    return "tests/data";
}

std::string DataPath(const std::string& name) {
    return DataDir() + "/" + name;
}

namespace {

struct TempDirs {
    std::mutex mutex;
    std::vector<std::filesystem::path> made;
    ~TempDirs() {
        std::error_code ec;
        for (const auto& dir : made)
            std::filesystem::remove_all(dir, ec);
    }
};

TempDirs& Registry() {
    static TempDirs dirs;
    return dirs;
}

}  // namespace

std::string TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rrtest-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    if (!made)
        return std::filesystem::temp_directory_path().string();
    TempDirs& dirs = Registry();
    std::lock_guard<std::mutex> lock(dirs.mutex);
    dirs.made.emplace_back(made);
    return made;
}

}  // namespace rrtest
