// Fuzz target of the AVI reader: the input is opened as a memory source through the
// reader host (whatever the container probe makes of it; AVI seeds in
// corpus/avi_reader), described, read a bounded number of samples of each kind, sought
// a few ways and closed. The index thread ("ReaderMakeIndex") runs as in playback.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/player/reader_host.h"

namespace {

constexpr int kReadsPerKind = 300;
constexpr uint32_t kMaxSample = 1u << 22;

void ReadSome(Reader* reader, uint32_t kind, std::vector<uint8_t>& buffer) {
    for (int i = 0; i < kReadsPerKind; i++) {
        SampleRequest r{};
        r.buffer = buffer.data();
        r.capacity = static_cast<uint32_t>(buffer.size());
        r.kind = kind;
        const SdkStatus status = ReaderRead(reader, &r);
        if (status == kSdkErrBufferTooSmall && r.capacity > buffer.size() && r.capacity <= kMaxSample) {
            buffer.resize(r.capacity);
            continue;
        }
        if (SdkFailed(status))
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x7FFFFFFF)
        return 0;
    // The memory source: a block whose first 4 bytes hold the big-endian data length.
    std::vector<uint8_t> block(4 + size);
    block[0] = static_cast<uint8_t>(size >> 24);
    block[1] = static_cast<uint8_t>(size >> 16);
    block[2] = static_cast<uint8_t>(size >> 8);
    block[3] = static_cast<uint8_t>(size);
    std::copy(data, data + size, block.begin() + 4);
    ReaderOpenParams params{};
    params.path = u"fuzz.avi";
    params.memory = block.data();
    params.memory_size = block.size();
    Reader* reader = nullptr;
    if (SdkFailed(ReaderOpen(&reader, &params)))
        return 0;
    MediaInfo info{};
    if (!SdkFailed(ReaderGetInfo(reader, &info))) {
        std::vector<uint8_t> buffer(4096);
        for (uint32_t kind : {kTrackAudio, kTrackVideo, kTrackText})
            ReadSome(reader, kind, buffer);
        for (uint32_t ms : {0u, 700u, 5000u, 0xFFFFFFFFu}) {
            uint32_t t = ms;
            ReaderSeek(reader, &t, 0);
            t = ms;
            ReaderSeek(reader, &t, 1);
            t = ms;
            ReaderSeekKeyFrame(reader, &t, 0);
            t = ms;
            ReaderSeekKeyFrame(reader, &t, 1);
            ReadSome(reader, kTrackVideo, buffer);
        }
    }
    ReaderClose(reader);
    return 0;
}
