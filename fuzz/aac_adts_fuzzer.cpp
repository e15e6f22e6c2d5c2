// Fuzzes the AAC decoder core over an ADTS or ADIF byte stream, frame call after frame
// call as a reader of a raw .aac file would drive it: the whole rest of the input is
// offered every time and the core says how much it used. When the input's hash says so,
// every fifth call is a lost frame that the core conceals without reading input; the hash
// also picks the SBR quality option (automatic, low power, high quality), the
// down-sampled SBR synthesis and whether the stream is taken for HE-AAC v2 (as a
// configuration would announce it), so that HE-AAC seeds run both kernel sets and both
// banks, and v2 seeds parametric stereo.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/audio/aac/aac_decoder.h"
#include "fuzz/fuzz_hash.h"
#include "fuzz/fuzz_limits.h"

namespace {

// The core's memory blocks, allocated with their alignment and freed at the end.
class CoreBlocks {
public:
    CoreBlocks() {
        AacGetMemSizes(blocks_);
        for (AacMemBlock& b : blocks_)
            b.pointer = ::operator new(b.size, std::align_val_t{b.alignment < 16 ? 16 : b.alignment});
    }
    ~CoreBlocks() {
        for (AacMemBlock& b : blocks_)
            ::operator delete(b.pointer, std::align_val_t{b.alignment < 16 ? 16 : b.alignment});
    }
    CoreBlocks(const CoreBlocks&) = delete;
    CoreBlocks& operator=(const CoreBlocks&) = delete;
    AacMemBlock* get() { return blocks_; }

private:
    AacMemBlock blocks_[kAacMemBlockCount] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x7FFFFFFF)
        return 0;
    CoreBlocks blocks;
    AacDecoderHandle* core = nullptr;
    AacStreamInfo info{};
    info.stream_type = size >= 4 && data[0] == 'A' && data[1] == 'D' && data[2] == 'I' && data[3] == 'F'
                           ? kAacStreamAdif
                           : kAacStreamAdts;
    const uint32_t hash = fuzz::InputHash(data, size);
    info.sbr_downsampled = (hash >> 4) & 1;
    info.ps_announced = (hash >> 5) & 1;
    if (AacInitDecoder(kAacCoreVersion, &core, &info, blocks.get()) != kAacOk)
        return 0;
    info.sbr_quality = static_cast<int32_t>((hash >> 2) & 3) % 3;
    const bool conceal = (hash & 3) == 0;
    std::vector<int16_t> pcm(kAacMinOutputBytes / sizeof(int16_t));
    size_t pos = 0;
    for (uint32_t call = 1; pos < size && call <= fuzz::kMaxAudioPackets; call++) {
        AacInputBuffer input{static_cast<int32_t>(size - pos), static_cast<int32_t>(size - pos), data + pos};
        AacOutputBuffer output{0, static_cast<int32_t>(pcm.size() * sizeof(int16_t)), pcm.data()};
        info.lost_frame = conceal && call % 5 == 0 ? 1 : 0;
        info.bytes_consumed = 0;
        AacDecodeFrame(core, &info, &input, &output);
        if (info.lost_frame)
            continue;
        if (info.bytes_consumed <= 0)
            break;
        pos += static_cast<size_t>(info.bytes_consumed);
    }
    AacFreeDecoder(core);
    return 0;
}
