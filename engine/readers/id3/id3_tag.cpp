// ID3 tag opening: the ID3v2 header, the frame list and the ID3v1 fields.
#include "engine/readers/id3/id3_tag.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"

namespace {

constexpr uint32_t kHeaderBytes = 10;
constexpr uint32_t kV1Bytes = 128;

// Frame ids by index, version 2.3/2.4 and version 2.2.
constexpr const char* kFrameIds[12][2] = {
    {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TYER", "TYE"}, {"COMM", "COM"}, {"TCON", "TCO"},
    {"TCOM", "TCM"}, {"TRCK", "TRK"}, {"TPOS", "TPA"}, {"TDAT", "TDA"}, {"APIC", "PIC"}, {"WXXX", "WXX"},
};

uint32_t Id3FrameIndex(const uint8_t* id, uint32_t version) {
    const bool v22 = version == 2;
    for (uint32_t i = 0; i < 12; i++)
        if (std::memcmp(id, kFrameIds[i][v22 ? 1 : 0], v22 ? 3 : 4) == 0)
            return i;
    return kId3Unused;
}

bool AddFrame(Id3Tag* tag, uint32_t index, uint32_t size, uint64_t position, uint32_t flags, uint32_t from_v1) {
    auto* frame = MemNew<Id3Frame>("Id3Frame", __LINE__);
    if (!frame)
        return false;
    frame->index = index;
    frame->size = size;
    frame->position = position;
    frame->flags = flags;
    frame->from_v1 = from_v1;
    if (tag->tail)
        tag->tail->next = frame;
    else
        tag->head = frame;
    tag->tail = frame;
    tag->count++;
    return true;
}

bool HasIndex(const Id3Tag* tag, uint32_t index) {
    for (const Id3Frame* f = tag->head; f; f = f->next)
        if (f->index == index)
            return true;
    return false;
}

uint32_t Be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

// The extended header of 2.3 and 2.4 is not a frame: the walk starts after it. Its size
// field counts the rest of it in 2.3 and the whole of it (syncsafe) in 2.4.
uint32_t ExtendedHeaderBytes(Id3Tag* tag) {
    if (!tag->extended || (tag->version != 3 && tag->version != 4))
        return 0;
    uint8_t size[4];
    if (StreamRead(tag->stream, tag->cursor, size, 4) != 4)
        return 0;
    return tag->version == 3 ? 4 + Be(size, 4) : Id3SyncsafeToUInt(size);
}

// Lists the known frames of the ID3v2 tag. Unknown frames are passed over; frames are
// not recorded past the tag's end. Fails only when memory runs out.
SdkStatus ListFrames(Id3Tag* tag) {
    const uint64_t end = kHeaderBytes + uint64_t{tag->tag_size};
    const uint32_t header_bytes = tag->version == 2 ? 6 : 10;
    uint64_t pos = kHeaderBytes + ExtendedHeaderBytes(tag);
    uint8_t header[10];
    while (pos + header_bytes <= end) {
        if (SdkFailed(StreamSetPosition(tag->stream, tag->cursor, pos)) ||
            StreamRead(tag->stream, tag->cursor, header, header_bytes) != header_bytes)
            break;
        uint32_t id, size, flags = 0;
        if (tag->version == 2) {
            id = Be(header, 3);
            size = Be(header + 3, 3);
        } else {
            id = Be(header, 4);
            size = tag->version == 4 ? Id3SyncsafeToUInt(header + 4) : Be(header + 4, 4);
            flags = Be(header + 8, 2);
        }
        if (id == 0 || size == 0)
            break;
        const uint64_t data = pos + header_bytes;
        const uint32_t index = Id3FrameIndex(header, tag->version);
        // Only the first frame of an index is ever read: later ones are not recorded.
        if (index != kId3Unused && !HasIndex(tag, index)) {
            // A frame cut off by the tag's or the file's end keeps what is there.
            uint64_t kept = size;
            if (kept > end - data)
                kept = end - data;
            if (data >= tag->file_size)
                break;
            if (kept > tag->file_size - data)
                kept = tag->file_size - data;
            if (!AddFrame(tag, index, static_cast<uint32_t>(kept), data, flags, 0))
                return kSdkErrNoMemory;
        }
        pos = data + size;
    }
    return kSdkOk;
}

// The ID3v1 fields (title, artist, album, year, comment, genre) that no ID3v2 frame gave.
// None while the end of a download has not arrived.
SdkStatus ReadV1(Id3Tag* tag) {
    if (tag->file_size < kV1Bytes || StreamGetAvailable(tag->stream) < tag->file_size)
        return kSdkOk;
    const uint64_t start = tag->file_size - kV1Bytes;
    uint8_t magic[3];
    if (SdkFailed(StreamSetPosition(tag->stream, tag->cursor, start)) ||
        StreamRead(tag->stream, tag->cursor, magic, 3) != 3 || std::memcmp(magic, "TAG", 3) != 0)
        return kSdkOk;
    static constexpr uint32_t kSizes[6] = {30, 30, 30, 4, 30, 1};
    uint64_t pos = start + 3;
    for (uint32_t index = 0; index < 6; index++) {
        if (!HasIndex(tag, index) && !AddFrame(tag, index, kSizes[index], pos, 0, 1))
            return kSdkErrNoMemory;
        pos += kSizes[index];
    }
    return kSdkOk;
}

}  // namespace

uint32_t Id3SyncsafeToUInt(const uint8_t bytes[4]) {
    if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80)
        return Be(bytes, 4);
    return static_cast<uint32_t>(bytes[0]) << 21 | static_cast<uint32_t>(bytes[1]) << 14 |
           static_cast<uint32_t>(bytes[2]) << 7 | bytes[3];
}

SdkStatus Id3TagOpen(Id3Tag** out, ByteStream* stream) {
    *out = nullptr;
    auto* tag = MemNew<Id3Tag>("Id3TagOpen", __LINE__);
    if (!tag)
        return kSdkErrNoMemory;
    tag->stream = stream;
    tag->file_size = StreamGetSize(stream);
    SdkStatus status = StreamOpenCursor(stream, &tag->cursor, 0);
    if (SdkFailed(status)) {
        MemDelete(tag);
        return status;
    }
    tag->buffer = static_cast<uint8_t*>(MemAlloc(kId3BufferBytes, "Id3TagOpen", __LINE__));
    if (!tag->buffer) {
        Id3TagClose(tag);
        return kSdkErrNoMemory;
    }
    uint8_t header[kHeaderBytes];
    if (StreamRead(stream, tag->cursor, header, kHeaderBytes) == kHeaderBytes && std::memcmp(header, "ID3", 3) == 0) {
        tag->magic = Be(header, 3);
        tag->version = header[3];
        tag->unsync = (header[5] >> 7) & 1;
        tag->extended = (header[5] >> 6) & 1;
        tag->footer = (header[5] >> 4) & 1;
        tag->tag_size = Id3SyncsafeToUInt(header + 6);
        status = ListFrames(tag);
    }
    if (!SdkFailed(status))
        status = ReadV1(tag);
    if (SdkFailed(status)) {
        Id3TagClose(tag);
        return status;
    }
    *out = tag;
    return kSdkOk;
}

void Id3TagClose(Id3Tag* tag) {
    if (!tag)
        return;
    for (Id3Frame* f = tag->head; f;) {
        Id3Frame* next = f->next;
        MemDelete(f);
        f = next;
    }
    MemFree(tag->buffer);
    StreamCloseCursor(tag->stream, tag->cursor);
    MemDelete(tag);
}
