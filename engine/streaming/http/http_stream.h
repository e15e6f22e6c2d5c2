// The byte-stream implementation over an HTTP progressive download (byte_stream.h),
// installed for sources beginning with "http://" or "httpm://" (the player's registry).
//
// The HTTP client is not part of the engine yet: opening gives 0x80000018
// ("Unsupported URL"). The table already has the shape the download stream will fill.
#pragma once

#include "engine/io/byte_stream.h"

SdkStatus HttpStreamOpen(ByteStream* stream, const char16_t* url, uint64_t memory_size, uint32_t mode);

extern const StreamInterface kHttpStreamInterface;
