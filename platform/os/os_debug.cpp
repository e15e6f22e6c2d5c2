#include "platform/os/os_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace os {

namespace {

std::mutex g_log_mutex;

FILE* LogFile() {
    static FILE* file = [] () -> FILE* {
        const char* where = std::getenv("RR_DEBUG_LOG");
        if (!where || !where[0])
            return nullptr;
        if (!std::strcmp(where, "stderr") || !std::strcmp(where, "-"))
            return stderr;
        return std::fopen(where, "a");
    }();
    return file;
}

}  // namespace

bool DebugLogEnabled() {
    return LogFile() != nullptr;
}

void DebugLogV(const char* format, va_list args) {
    FILE* file = LogFile();
    if (!file || !format)
        return;
    std::lock_guard<std::mutex> lock(g_log_mutex);
    std::vfprintf(file, format, args);
    size_t len = std::strlen(format);
    if (len == 0 || format[len - 1] != '\n')
        std::fputc('\n', file);
    std::fflush(file);
}

void DebugLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugLogV(format, args);
    va_end(args);
}

}  // namespace os
