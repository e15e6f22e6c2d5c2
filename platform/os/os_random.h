// A process-wide pseudo-random generator (xorshift64*), seeded once from the clock and
// the process. For identifiers, not for secrets.
#pragma once

#include <cstdint>

namespace os {

uint32_t RandomNext();

}  // namespace os
