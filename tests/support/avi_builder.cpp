#include "tests/support/avi_builder.h"

#include <algorithm>

namespace avitest {

Bytes Le16(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

void PutLe32(Bytes& bytes, size_t at, uint32_t v) {
    const Bytes le = Le32(v);
    std::copy(le.begin(), le.end(), bytes.begin() + static_cast<long>(at));
}

std::vector<size_t> FindAll(const Bytes& bytes, const std::string& text, size_t end) {
    std::vector<size_t> found;
    const auto stop = bytes.begin() + static_cast<long>(end);
    for (auto at = bytes.begin(); (at = std::search(at, stop, text.begin(), text.end())) != stop; ++at)
        found.push_back(static_cast<size_t>(at - bytes.begin()));
    return found;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Chunk(const std::string& id, const Bytes& data) {
    Bytes out = Cat({Text(id), Le32(static_cast<uint32_t>(data.size())), data});
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

Bytes List(const std::string& id, const std::string& type, const Bytes& data) {
    return Cat({Text(id), Le32(static_cast<uint32_t>(4 + data.size())), Text(type), data});
}

Bytes BitmapInfo(const std::string& fourcc, uint32_t width, uint32_t height) {
    return Cat({Le32(40), Le32(width), Le32(height), Le16(1), Le16(24), Text(fourcc), Bytes(20, 0)});
}

Bytes WaveFormat(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t block_align, uint32_t bits) {
    return Cat({Le16(tag), Le16(channels), Le32(rate), Le32(rate * block_align), Le16(block_align), Le16(bits),
                Le16(0)});
}

Bytes H264Frame(bool key, size_t n) {
    Bytes out = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
    out.resize(n < out.size() ? out.size() : n, 0x55);
    return out;
}

Bytes Build(const Layout& layout) {
    Bytes strls;
    for (const Stream& s : layout.streams) {
        const Bytes strh = Cat({Text(s.type), Text(s.handler), Le32(0), Le32(0), Le32(0), Le32(s.scale), Le32(s.rate),
                                Le32(s.start), Le32(s.length), Le32(s.suggested), Le32(0xFFFFFFFF),
                                Le32(s.sample_size), Bytes(8, 0)});
        const Bytes format = s.format.empty() ? BitmapInfo(s.handler, 96, 64) : s.format;
        strls = Cat({strls, List("LIST", "strl", Cat({Chunk("strh", strh), Chunk("strf", format)}))});
    }
    const Bytes avih = Cat({Le32(layout.usec_per_frame), Bytes(20, 0),
                            Le32(static_cast<uint32_t>(layout.streams.size())), Bytes(28, 0)});
    const Bytes hdrl = List("LIST", "hdrl", Cat({Chunk("avih", avih), strls}));
    Bytes movi_data;
    Bytes idx1;
    const uint32_t movi_at = static_cast<uint32_t>(12 + hdrl.size() + 8);  // its list type
    for (const AviChunk& c : layout.chunks) {
        const uint32_t offset = static_cast<uint32_t>(4 + movi_data.size());
        if (c.id[0] >= '0' && c.id[0] <= '9') {
            const Bytes entry = Cat({Text(c.id), Le32(c.flags), Le32(layout.absolute_idx1 ? movi_at + offset : offset),
                                     Le32(static_cast<uint32_t>(c.data.size()))});
            idx1.insert(idx1.end(), entry.begin(), entry.end());
        }
        const Bytes chunk = Chunk(c.id, c.data);
        movi_data.insert(movi_data.end(), chunk.begin(), chunk.end());
    }
    Bytes body = Cat({hdrl, List("LIST", "movi", movi_data)});
    if (layout.idx1)
        body = Cat({body, Chunk("idx1", idx1)});
    return List("RIFF", "AVI ", body);
}

}  // namespace avitest
