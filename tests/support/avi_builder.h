// A small AVI writer for crafted test files: stream lists, the "movi" chunks and an
// optional "idx1", little-endian as in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

Bytes Le16(uint32_t v);
Bytes Le32(uint32_t v);
Bytes Cat(std::initializer_list<Bytes> parts);
// Overwrites 4 bytes at `at` with v, little-endian.
void PutLe32(Bytes& bytes, size_t at, uint32_t v);
// Where the text occurs in bytes before end.
std::vector<size_t> FindAll(const Bytes& bytes, const std::string& text, size_t end);
Bytes Text(const std::string& s);
// A chunk: id, size, data and the pad byte of an odd size.
Bytes Chunk(const std::string& id, const Bytes& data);
// "RIFF" or "LIST" with its type.
Bytes List(const std::string& id, const std::string& type, const Bytes& data);
Bytes BitmapInfo(const std::string& fourcc, uint32_t width, uint32_t height);
Bytes WaveFormat(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t block_align, uint32_t bits);

struct Stream {
    std::string type = "vids";
    std::string handler = "H264";
    uint32_t scale = 1, rate = 25, start = 0, length = 0, suggested = 0, sample_size = 0;
    Bytes format;  // the "strf" data; empty: a 96 x 64 BITMAPINFOHEADER of the handler
};

struct AviChunk {
    std::string id;  // "00dc", "01wb", "JUNK" ...
    Bytes data;
    uint32_t flags = 0x10;  // of its "idx1" entry
};

struct Layout {
    uint32_t usec_per_frame = 40000;
    std::vector<Stream> streams;
    std::vector<AviChunk> chunks;
    bool idx1 = true;
    bool absolute_idx1 = false;
};

Bytes Build(const Layout& layout);
// A video chunk whose first bytes say key frame or not to the AVI reader (an H.264 IDR
// or non-IDR slice NAL unit), n bytes long.
Bytes H264Frame(bool key, size_t n);

}  // namespace avitest
