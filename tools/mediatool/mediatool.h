// mediatool: a command-line harness over the engine's public calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/sdk_status.h"

namespace mediatool {

using Args = std::vector<std::string>;

int RunPlay(const Args& args);
int RunInfo(const Args& args);

// A UTF-8 command-line path as the engine's UTF-16.
std::u16string WidePath(const std::string& path);
// Prints "mediatool: <what>: <engine's text> (0x<code>)" to stderr.
void ReportError(const std::string& what, SdkStatus status);
// Parses a decimal number; false when the text is not one.
bool ParseUint(const std::string& text, uint32_t* value);
const char* ContainerName(uint32_t container_type);
std::string FourccText(uint32_t fourcc);

}  // namespace mediatool
