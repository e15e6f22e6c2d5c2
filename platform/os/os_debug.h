// The debug log. Silent unless the environment variable RR_DEBUG_LOG names where the
// lines go: "stderr" (or "-") or a file, which is appended to.
#pragma once

#include <cstdarg>

namespace os {

bool DebugLogEnabled();
[[gnu::format(printf, 1, 0)]] void DebugLogV(const char* format, va_list args);
[[gnu::format(printf, 1, 2)]] void DebugLog(const char* format, ...);

}  // namespace os
