// What the AAC decoding benchmarks share: a whole file read into memory, the decoder's
// memory blocks, and one pass of the fixed-point core over an ADTS stream held in
// memory. Header only: every benchmark is a program of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/aac/aac_decoder.h"

namespace aacbench {

// The file's bytes; empty when it cannot be opened.
inline std::vector<uint8_t> LoadFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    // Sized once: growing the vector chunk by chunk costs more than decoding a long file.
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0) data.resize(static_cast<size_t>(size));
        rewind(f);
    }
    data.resize(fread(data.data(), 1, data.size(), f));
    fclose(f);
    return data;
}

// The decoder's memory blocks, 16-byte aligned, for as long as the object lives.
class DecoderBlocks {
public:
    DecoderBlocks() {
        AacGetMemSizes(blocks_);
        for (auto& b : blocks_) b.pointer = ::operator new(b.size, std::align_val_t{16});
    }
    ~DecoderBlocks() {
        for (auto& b : blocks_) ::operator delete(b.pointer, std::align_val_t{16});
    }
    DecoderBlocks(const DecoderBlocks&) = delete;
    DecoderBlocks& operator=(const DecoderBlocks&) = delete;
    AacMemBlock* get() { return blocks_; }

private:
    AacMemBlock blocks_[kAacMemBlockCount];
};

// A fresh decoder on the blocks decodes the stream frame after frame into pcm (4,096
// samples) until it consumes nothing or the stream ends; the frames decoded.
inline int64_t DecodePass(DecoderBlocks& blocks, const std::vector<uint8_t>& stream, std::vector<int16_t>& pcm) {
    int64_t frames = 0;
    AacStreamInfo info{};
    AacDecoderHandle* h = nullptr;
    AacInitDecoder(kAacCoreVersion, &h, &info, blocks.get());
    size_t pos = 0;
    while (pos < stream.size()) {
        AacInputBuffer in{static_cast<int32_t>(stream.size() - pos), static_cast<int32_t>(stream.size() - pos),
                          stream.data() + pos};
        AacOutputBuffer out{0, 8192, pcm.data()};
        AacDecodeFrame(h, &info, &in, &out);
        if (info.bytes_consumed <= 0) break;
        pos += static_cast<size_t>(info.bytes_consumed);
        ++frames;
    }
    return frames;
}

}  // namespace aacbench
