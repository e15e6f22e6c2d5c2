// The RIFF chunk walker (riff_walk.h).
#include "engine/readers/riff/riff_walk.h"

#include <algorithm>

#include "engine/base/media_types.h"
#include "engine/io/byte_stream.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool IsList(uint32_t id) {
    return id == FourccFromText("RIFF") || id == FourccFromText("LIST");
}

const RiffEntry* Find(const RiffEntry* table, size_t count, const RiffChunk& chunk) {
    for (size_t i = 0; i < count; i++)
        if (table[i].id == chunk.id && (table[i].list_type == 0 || table[i].list_type == chunk.list_type))
            return &table[i];
    return nullptr;
}

}  // namespace

uint64_t RiffChunkNext(uint64_t data, uint64_t size, uint64_t limit) {
    if (data >= limit || size >= limit - data)
        return limit;
    return std::min(limit, data + size + (size & 1));
}

SdkStatus RiffWalkChildren(RiffWalk* walk, uint64_t start, uint64_t end, const RiffEntry* table, size_t count) {
    if (walk->depth >= kRiffMaxDepth)
        return kSdkOk;
    uint64_t pos = start;
    while (!walk->stopped && end > pos && end - pos >= 8) {
        uint8_t header[12];
        const bool list_room = end - pos >= 12;
        if (SdkFailed(StreamSetPosition(walk->stream, walk->cursor, pos)))
            break;
        const int64_t got = StreamRead(walk->stream, walk->cursor, header, list_room ? 12 : 8);
        if (got < 8)
            break;
        RiffChunk chunk{};
        chunk.id = Le32(header);
        chunk.size = Le32(header + 4);
        chunk.start = pos;
        uint64_t data = pos + 8;
        uint64_t size = chunk.size;
        // A list size of 0 was never written (the writer stopped before it went back
        // to fill it in): the list runs to the end of its parent.
        const bool unsized = IsList(chunk.id) && chunk.size == 0;
        if (IsList(chunk.id)) {
            if (got < 12 || (chunk.size < 4 && !unsized))
                break;
            chunk.list_type = Le32(header + 8);
            data += 4;
            size = unsized ? end - data : size - 4;
        }
        chunk.data = data;
        const bool clamped = unsized || size > end - data;
        chunk.end = clamped ? end : data + size;
        if (const RiffEntry* row = Find(table, count, chunk)) {
            if (SdkFailed(StreamSetPosition(walk->stream, walk->cursor, chunk.data)))
                break;
            walk->depth++;
            const SdkStatus status = row->handler(walk, chunk);
            walk->depth--;
            if (SdkFailed(status))
                return status;
            if (status == kRiffStopWalk)
                walk->stopped = 1;
        }
        if (clamped)
            break;
        pos = RiffChunkNext(chunk.data, size, end);
    }
    return kSdkOk;
}
