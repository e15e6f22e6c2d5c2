#include "tests/support/mp4_test_util.h"

#include <fstream>
#include <iterator>

#include "platform/os/os_file.h"

namespace mp4test {

Source::Source(const std::string& path) : path_(os::Utf8ToUtf16(path)) {
    ReaderOpenParams params{};
    params.path = path_.c_str();
    Open(&params);
}

Source::Source(const std::vector<uint8_t>& bytes) : path_(u"memory.mp4") {
    block_.resize(4 + bytes.size());
    const auto n = static_cast<uint32_t>(bytes.size());
    block_[0] = static_cast<uint8_t>(n >> 24);
    block_[1] = static_cast<uint8_t>(n >> 16);
    block_[2] = static_cast<uint8_t>(n >> 8);
    block_[3] = static_cast<uint8_t>(n);
    std::copy(bytes.begin(), bytes.end(), block_.begin() + 4);
    ReaderOpenParams params{};
    params.path = path_.c_str();
    params.memory = block_.data();
    params.memory_size = block_.size();
    Open(&params);
}

void Source::Open(ReaderOpenParams* params) {
    open_status = ReaderOpen(&reader, params);
    if (!SdkFailed(open_status))
        info_status = ReaderGetInfo(reader, &info);
}

Source::~Source() {
    ReaderClose(reader);
}

std::vector<Sample> ReadAll(Reader* reader, uint32_t kind, uint32_t track, SdkStatus* end, size_t limit) {
    std::vector<Sample> out;
    std::vector<uint8_t> buffer(1 << 16);
    SdkStatus status = 0;
    while (out.size() < limit) {
        SampleRequest r{};
        r.buffer = buffer.data();
        r.capacity = static_cast<uint32_t>(buffer.size());
        r.kind = kind;
        r.track = track;
        status = ReaderRead(reader, &r);
        if (status == kSdkErrBufferTooSmall && r.capacity > buffer.size() && r.capacity <= (64u << 20)) {
            buffer.resize(r.capacity);
            continue;
        }
        if (SdkFailed(status))
            break;
        out.push_back({r.time, r.duration, r.length, r.key, std::vector<uint8_t>(buffer.begin(), buffer.begin() + r.length)});
    }
    if (end)
        *end = status;
    return out;
}

std::vector<uint8_t> U32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

std::vector<uint8_t> U16(uint32_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out = U32(static_cast<uint32_t>(8 + payload.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> FullBox(const char* type, uint32_t version_flags, const std::vector<uint8_t>& payload) {
    return Box(type, Cat({U32(version_flags), payload}));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace mp4test
