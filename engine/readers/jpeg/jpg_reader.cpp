// The JPEG still reader (jpg_reader.h).
//
// Configuration block (19 bytes, big-endian): progressive flag (1), sampling mode (1),
// has-thumbnail flag (1), thumbnail width (4), height (4), length (4), file offset (4).
// Sampling mode from the first component's sampling byte H*16+V: 0 for one component,
// 0x11 -> 1, 0x21 -> 2, 0x12 -> 3, 0x41 -> 4, 0x14 -> 5, 0x22 -> 6, other bytes 0.
#include "engine/readers/jpeg/jpg_reader.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"
#include "engine/io/byte_stream.h"

namespace {

constexpr uint32_t kDurationMs = 1000;
constexpr uint32_t kConfigBytes = 19;

struct JpgReader {
    uint32_t delivered;
    ByteStream* stream;
    uint32_t last_seek_ms;
    uint32_t cursor;
    uint64_t file_size;
    uint32_t width, height;
    uint32_t thumb_width, thumb_height, thumb_length, thumb_offset;
    uint32_t progressive;
    uint32_t sampling_mode;
    uint32_t has_thumbnail;
};

// Big-endian and little-endian reads at a file position through the reader's cursor;
// bytes past the end read as zeros.
uint32_t ReadAt(JpgReader* r, uint64_t pos, int bytes, bool big_endian = true) {
    uint8_t b[4] = {};
    if (pos < r->file_size && StreamSetPosition(r->stream, r->cursor, pos) == kSdkOk)
        StreamRead(r->stream, r->cursor, b, static_cast<size_t>(bytes));
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = big_endian ? (v << 8 | b[i]) : (v | static_cast<uint32_t>(b[i]) << (8 * i));
    return v;
}

uint32_t SamplingMode(uint32_t byte) {
    switch (byte) {
    case 0x11: return 1;
    case 0x21: return 2;
    case 0x12: return 3;
    case 0x41: return 4;
    case 0x14: return 5;
    case 0x22: return 6;
    default: return 0;
    }
}

// Frame header at `pos` (its length field): size, and the sampling mode when wanted.
void ParseFrame(JpgReader* r, uint64_t pos, uint32_t* width, uint32_t* height, uint32_t* mode) {
    *height = ReadAt(r, pos + 3, 2);
    *width = ReadAt(r, pos + 5, 2);
    if (!mode)
        return;
    const uint32_t count = ReadAt(r, pos + 7, 1);
    *mode = count == 1 ? 0 : SamplingMode(ReadAt(r, pos + 9, 1));
}

// Walks an embedded JPEG thumbnail starting at `pos` (its SOI) up to its SOF0 for its
// size; `end` bounds the walk.
bool ThumbnailSize(JpgReader* r, uint64_t pos, uint64_t end, uint32_t* width, uint32_t* height) {
    if (ReadAt(r, pos, 2) != 0xFFD8)
        return false;
    pos += 2;
    while (pos + 4 <= end) {
        const uint32_t marker = ReadAt(r, pos, 2);
        if ((marker >> 8) != 0xFF || marker == 0xFFD9)
            return false;
        const uint32_t length = ReadAt(r, pos + 2, 2);
        if (length < 2)
            return false;
        if (marker == 0xFFC0) {
            ParseFrame(r, pos + 2, width, height, nullptr);
            return true;
        }
        pos += 2 + length;
    }
    return false;
}

// APP0 at `pos` (its length field) of `length` bytes: a JFXX thumbnail coded as JPEG.
void ParseJfxx(JpgReader* r, uint64_t pos, uint32_t length) {
    if (length < 10 || ReadAt(r, pos + 2, 4) != 0x4A465858)   // "JFXX"
        return;
    if (ReadAt(r, pos + 8, 2) != 0xFFD8)
        return;
    uint32_t w = 0, h = 0;
    if (ThumbnailSize(r, pos + 8, pos + length, &w, &h)) {
        r->thumb_offset = static_cast<uint32_t>(pos + 8);
        r->thumb_length = length;
        r->thumb_width = w;
        r->thumb_height = h;
    }
}

// APP1 at `pos` of `length` bytes: the Exif IFD1 thumbnail.
void ParseExif(JpgReader* r, uint64_t pos, uint32_t length) {
    if (length < 16 || ReadAt(r, pos + 2, 4) != 0x45786966)   // "Exif"
        return;
    const uint64_t tiff = pos + 8;
    const uint64_t end = pos + length;
    const uint32_t order = ReadAt(r, tiff, 2);
    if (order != 0x4D4D && order != 0x4949)
        return;
    const bool be = order == 0x4D4D;
    if (ReadAt(r, tiff + 2, 2, be) != 42)
        return;
    const uint64_t ifd0 = tiff + ReadAt(r, tiff + 4, 4, be);
    if (ifd0 + 2 > end)
        return;
    const uint32_t entries = ReadAt(r, ifd0, 2, be);
    const uint64_t next_at = ifd0 + 2 + static_cast<uint64_t>(entries) * 12;
    if (next_at + 4 > end)
        return;
    const uint32_t next = ReadAt(r, next_at, 4, be);
    if (next == 0)
        return;
    const uint64_t ifd1 = tiff + next;
    if (ifd1 + 2 > end)
        return;
    const uint32_t count = ReadAt(r, ifd1, 2, be);
    uint32_t offset = 0, thumb_length = 0, w = 0, h = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t e = ifd1 + 2 + static_cast<uint64_t>(i) * 12;
        if (e + 12 > end)
            break;
        const uint32_t tag = ReadAt(r, e, 2, be);
        const uint32_t type = ReadAt(r, e + 2, 2, be);
        // SHORT values stand in the first two bytes of the value field.
        const uint32_t value = type == 3 ? ReadAt(r, e + 8, 2, be) : ReadAt(r, e + 8, 4, be);
        if (tag == 0x0100)
            w = value;
        else if (tag == 0x0101)
            h = value;
        else if (tag == 0x0201)
            offset = value;
        else if (tag == 0x0202)
            thumb_length = value;
    }
    if (offset == 0 || thumb_length == 0)
        return;
    const uint64_t at = tiff + offset;
    if (at >= r->file_size || thumb_length > r->file_size - at)
        return;
    if (w == 0 && h == 0 && !ThumbnailSize(r, at, at + thumb_length, &w, &h))
        w = h = 0;
    r->thumb_offset = static_cast<uint32_t>(at);
    r->thumb_length = thumb_length;
    r->thumb_width = w;
    r->thumb_height = h;
}

void JPGReaderParse(JpgReader* r) {
    if (ReadAt(r, 0, 2) != 0xFFD8) {
        DebugPrint("[Reader]\tJPGReaderParse ERROR 0xFFD8\n");
        return;
    }
    uint64_t pos = 2;
    while (pos < r->file_size) {
        const uint32_t marker = ReadAt(r, pos, 2);
        if ((marker >> 8) != 0xFF || marker == 0xFFDA)
            break;
        if (marker == 0xFFD9) {
            pos += 2;
            continue;
        }
        const uint32_t length = ReadAt(r, pos + 2, 2);
        if (length < 2)
            break;
        const uint64_t segment = pos + 2;
        if (marker == 0xFFE0) {
            ParseJfxx(r, segment, length);
        } else if (marker == 0xFFE1) {
            ParseExif(r, segment, length);
        } else if (marker == 0xFFC0 || marker == 0xFFC2) {
            r->progressive = marker == 0xFFC2;
            ParseFrame(r, segment, &r->width, &r->height, &r->sampling_mode);
        }
        pos = segment + length;
    }
    r->has_thumbnail = r->thumb_length != 0;
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t Be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

// Reads `length` bytes from `offset` into the request's buffer as the track's sample.
SdkStatus Deliver(JpgReader* r, SampleRequest* request, uint64_t offset, uint32_t length) {
    if (StreamSetPosition(r->stream, r->cursor, offset) != kSdkOk)
        return kSdkErrReadFailed;
    const int64_t got = StreamRead(r->stream, r->cursor, request->buffer, length);
    if (got < 0)
        return kSdkErrReadFailed;
    if (static_cast<uint64_t>(got) < length)
        std::memset(request->buffer + got, 0, length - static_cast<size_t>(got));
    request->time = 0;
    request->duration = kDurationMs;
    request->kind = kTrackVideo;
    request->key = 1;
    request->length = length;
    return kSdkOk;
}

// Request checks shared by both reads.
SdkStatus CheckRequest(const JpgReader* r, SampleRequest* request, uint32_t needed) {
    if (r->delivered)
        return kSdkErrEndOfTrack;
    if (request->kind != kTrackVideo)
        return kSdkErrNoSuchTrack;
    if (request->capacity < needed || !request->buffer) {
        request->capacity = needed;
        return kSdkErrBufferTooSmall;
    }
    return kSdkOk;
}

}  // namespace

void JpgRoundToMcu(uint32_t mode, uint32_t width, uint32_t height, uint32_t* out_width, uint32_t* out_height) {
    static constexpr uint8_t kW[8] = {8, 8, 16, 8, 32, 8, 16, 16};
    static constexpr uint8_t kH[8] = {8, 8, 8, 16, 8, 32, 16, 16};
    if (mode >= 8)
        return;
    *out_width = (width + kW[mode] - 1) / kW[mode] * kW[mode];
    *out_height = (height + kH[mode] - 1) / kH[mode] * kH[mode];
}

size_t JpgRewriteTables(uint8_t* data, size_t length, size_t capacity) {
    // Segments that decide the rewrite, found up to the first scan.
    size_t pos = 2;
    size_t dht[2] = {0, 0};     // positions of the first two DHT markers
    size_t dht_length[2] = {0, 0};
    uint32_t dht_count = 0, dqt_count = 0, components = 0;
    size_t dqt = 0, dqt_length = 0;
    size_t luma_selector = 0;   // position of the first component's table selector
    while (pos + 4 <= length) {
        if (data[pos] != 0xFF) {
            pos++;
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t seg = Be16(data + pos + 2);
        if (seg < 2 || seg > length - pos - 2)
            return length;
        if (marker == 0xC2)
            return length;
        if ((marker == 0xC0 || marker == 0xC1) && seg >= 8) {
            components = data[pos + 9];
            luma_selector = pos + 12;
        } else if (marker == 0xC4) {
            if (dht_count < 2) {
                dht[dht_count] = pos;
                dht_length[dht_count] = seg;
            }
            dht_count++;
        } else if (marker == 0xDB) {
            if (dqt_count == 0) {
                dqt = pos;
                dqt_length = seg;
            }
            dqt_count++;
        }
        pos += 2 + seg;
    }
    if (components < 2 || dht_count < 2 || (dqt_count >= 2 && dht_count >= 4) || dqt_count == 0)
        return length;
    // Only the layout the rewrite is made for: a first DHT holding DC table 0 alone, a
    // second holding AC table 0 alone, a first DQT holding one 8-bit table 0; any other
    // layout would come out damaged and is left as it is.
    auto single_table = [&](size_t at, size_t seg, uint8_t class_id) {
        if (seg < 19 || data[at + 4] != class_id)
            return false;
        size_t total = 0;
        for (int i = 0; i < 16; i++)
            total += data[at + 5 + i];
        return seg == 19 + total;
    };
    if (!single_table(dht[0], dht_length[0], 0x00) || !single_table(dht[1], dht_length[1], 0x10) ||
        dqt_length != 67 || data[dqt + 4] != 0x00 || luma_selector + 1 > length || dht[1] < dht[0])
        return length;
    const size_t dc = dht_length[0] - 3;
    const size_t ac = dht_length[1] - 3;
    const size_t grown = length + (dc + 5) + (ac + 5) + 69;
    if (grown > capacity)
        return grown;
    uint8_t* out = static_cast<uint8_t*>(MemAlloc(grown, "JpgRewriteTables", __LINE__));
    if (!out)
        return length;
    data[luma_selector] = 0;
    size_t o = 0;
    auto copy = [&](const uint8_t* p, size_t n) {
        std::memcpy(out + o, p, n);
        o += n;
    };
    auto put_segment = [&](uint8_t marker, uint8_t id, const uint8_t* body, size_t n) {
        const uint8_t head[5] = {0xFF, marker, static_cast<uint8_t>((n + 3) >> 8), static_cast<uint8_t>(n + 3), id};
        copy(head, 5);
        copy(body, n);
    };
    const uint8_t* dc_body = data + dht[0] + 5;
    const uint8_t* ac_body = data + dht[1] + 5;
    const uint8_t* q_body = data + dqt + 5;
    size_t from = 0;
    // The segments in file order: the DHT group stands at the first DHT, the second DHT
    // goes, the DQT pair stands at the first DQT.
    struct Cut {
        size_t at, length;
        int what;   // 0 DHT group, 1 removed DHT, 2 DQT pair
    };
    Cut cuts[3] = {{dht[0], dht_length[0] + 2, 0}, {dht[1], dht_length[1] + 2, 1}, {dqt, dqt_length + 2, 2}};
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (cuts[j].at < cuts[i].at) {
                const Cut t = cuts[i];
                cuts[i] = cuts[j];
                cuts[j] = t;
            }
    for (const Cut& cut : cuts) {
        copy(data + from, cut.at - from);
        if (cut.what == 0) {
            put_segment(0xC4, 0x00, dc_body, dc);
            put_segment(0xC4, 0x10, ac_body, ac);
            put_segment(0xC4, 0x01, dc_body, dc);
            put_segment(0xC4, 0x11, ac_body, ac);
        } else if (cut.what == 2) {
            put_segment(0xDB, 0x00, q_body, 64);
            put_segment(0xDB, 0x01, q_body, 64);
        }
        from = cut.at + cut.length;
    }
    copy(data + from, length - from);
    std::memcpy(data, out, o);
    MemFree(out);
    return o;
}

SdkStatus JpgOpen(void** handle, ByteStream* stream) {
    auto* r = static_cast<JpgReader*>(MemAlloc(sizeof(JpgReader), "JpgReader", __LINE__));
    if (!r)
        return kSdkErrNoMemory;
    r->stream = stream;
    r->file_size = StreamGetSize(stream);
    const SdkStatus status = StreamOpenCursor(stream, &r->cursor, 0);
    if (SdkFailed(status)) {
        MemFree(r);
        return status;
    }
    *handle = r;
    return kSdkOk;
}

namespace {

void JpgClose(void* handle) {
    auto* r = static_cast<JpgReader*>(handle);
    if (!r)
        return;
    StreamCloseCursor(r->stream, r->cursor);
    SdkObjectFree(r);
}

}  // namespace

SdkStatus JpgGetInfo(void* handle, MediaInfo* info) {
    auto* r = static_cast<JpgReader*>(handle);
    info->container_type = kContainerJpeg;
    JPGReaderParse(r);
    VideoTrackInfo& v = info->video[0];
    v.fourcc = r->progressive ? FourccFromText("PGJP") : FourccFromText("JPEG");
    JpgRoundToMcu(r->sampling_mode, r->width, r->height, &v.width, &v.height);
    const uint64_t max = (r->file_size + 15) / 16 * 16 + 20480;
    v.max_sample_size = max > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(max);
    v.duration = kDurationMs;
    uint8_t* c = v.config;
    c[0] = static_cast<uint8_t>(r->progressive);
    c[1] = static_cast<uint8_t>(r->sampling_mode);
    c[2] = static_cast<uint8_t>(r->has_thumbnail);
    PutBe32(c + 3, r->thumb_width);
    PutBe32(c + 7, r->thumb_height);
    PutBe32(c + 11, r->thumb_length);
    PutBe32(c + 15, r->thumb_offset);
    v.config_length = kConfigBytes;
    info->audio_count = 0;
    info->video_count = 1;
    info->text_count = 0;
    info->duration = kDurationMs;
    return kSdkOk;
}

SdkStatus JpgReadSample(void* handle, SampleRequest* request) {
    auto* r = static_cast<JpgReader*>(handle);
    const uint32_t size = r->file_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(r->file_size);
    if (const SdkStatus status = CheckRequest(r, request, size); SdkFailed(status))
        return status;
    if (const SdkStatus status = Deliver(r, request, 0, size); SdkFailed(status))
        return status;
    // The rewritten image is longer than the file: its own length is what must fit.
    const size_t length = JpgRewriteTables(request->buffer, size, request->capacity);
    if (length > request->capacity) {
        request->capacity = static_cast<uint32_t>(length);
        request->length = 0;
        return kSdkErrBufferTooSmall;
    }
    request->length = static_cast<uint32_t>(length);
    r->delivered = 1;
    return kSdkOk;
}

SdkStatus JpgReadRawSample(void* handle, SampleRequest* request) {
    auto* r = static_cast<JpgReader*>(handle);
    if (const SdkStatus status = CheckRequest(r, request, r->thumb_length); SdkFailed(status))
        return status;
    if (const SdkStatus status = Deliver(r, request, r->thumb_offset, r->thumb_length); SdkFailed(status))
        return status;
    r->delivered = 1;
    return kSdkOk;
}

// The one picture stands at 0 and is shown for the whole second: every seek lands on
// it and reports its time, the time of the sample read next.
int JpgSeek(void* handle, uint32_t* ms, uint32_t) {
    auto* r = static_cast<JpgReader*>(handle);
    r->delivered = 0;
    r->last_seek_ms = ms ? *ms : 0;
    if (ms)
        *ms = 0;
    return 1;
}

const ReaderInterface kJpgReaderInterface = {
    JpgOpen, nullptr, JpgClose, nullptr, JpgGetInfo, nullptr, nullptr, JpgReadRawSample, JpgReadSample, JpgSeek,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
