// Helpers of the reader tests: opening sources through the reader host, reading every
// sample of a kind, and a small MP4 box builder for crafted files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/media_types.h"
#include "engine/player/reader_host.h"

namespace mp4test {

struct Sample {
    uint32_t time, duration, size, key;
    std::vector<uint8_t> bytes;
};

// A reader over a file, or over bytes held in memory (the engine's memory-block form).
class Source {
public:
    explicit Source(const std::string& path);
    explicit Source(const std::vector<uint8_t>& bytes);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    SdkStatus open_status = 0;
    SdkStatus info_status = 0;
    Reader* reader = nullptr;
    MediaInfo info{};

private:
    void Open(ReaderOpenParams* params);
    std::u16string path_;
    std::vector<uint8_t> block_;
};

// Reads until the reader stops; *end gets the last status.
std::vector<Sample> ReadAll(Reader* reader, uint32_t kind, uint32_t track = 0, SdkStatus* end = nullptr,
                            size_t limit = 100000);

// Box building, big-endian.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload);
std::vector<uint8_t> FullBox(const char* type, uint32_t version_flags, const std::vector<uint8_t>& payload);
std::vector<uint8_t> U32(uint32_t v);
std::vector<uint8_t> U16(uint32_t v);
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace mp4test
