// UTF-16 text of the viewer's model to and from the UTF-8 of the UI layer and the OS:
// the platform's conversions (unpaired surrogates and malformed UTF-8 become U+FFFD).
#pragma once

#include "platform/os/os_file.h"

using os::Utf16ToUtf8;
using os::Utf8ToUtf16;
