// UTF-16 text of the viewer's model to and from the UTF-8 of the UI layer and the OS.
#pragma once

#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
