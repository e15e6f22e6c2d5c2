// Program stream start codes and PES packet headers (ISO/IEC 11172-1 clause 2.4.3.3 and
// ISO/IEC 13818-1 clause 2.4.3.6), with the DVD private stream 1 sub-stream header.
#include <algorithm>
#include <cstring>

#include "engine/io/byte_stream.h"
#include "engine/readers/mpegps/ps_internal.h"
#include "engine/readers/parse/h264_access_units.h"

namespace {

constexpr uint64_t kByteByByte = 64;
// The longest system header: its fixed fields and three bytes for each stream.
constexpr int64_t kSystemHeaderMost = 6 + 3 * kPsStreamIds;

// The length of a pack header from the bytes after its start code (got of them, at most
// ten): MPEG-2's ten bytes and stuffing, MPEG-1's eight; 0 when the marker bits of
// neither are set.
int64_t PackHeaderLength(const uint8_t* pack, int64_t got) {
    if (got == 10 && (pack[0] & 0xC4) == 0x44 && (pack[2] & 4) && (pack[4] & 4) && (pack[5] & 1) &&
        (pack[8] & 3) == 3)
        return 10 + (pack[9] & 7);
    if (got >= 8 && (pack[0] & 0xF1) == 0x21 && (pack[2] & 1) && (pack[4] & 1) && (pack[5] & 0x80) && (pack[7] & 1))
        return 8;
    return 0;
}

// The next start code from the cursor on (0x100 | the byte after 00 00 01) that is at
// least as high as lowest; the cursor stands after it. False when none comes within
// limit bytes or the file ends.
bool ScanForStartCode(ByteStream* stream, uint32_t cursor, uint32_t lowest, uint64_t limit, uint32_t* code,
                      uint64_t* position) {
    uint32_t last = 0xFFFFFFFFu;
    uint8_t chunk[256];
    uint64_t passed = 0;
    // The code mostly comes right away (the next packet or pack): the first read takes
    // the four bytes of a code, the next ones a byte each, so the read stops at the
    // code. A larger read that reached past the end of the read-ahead buffer would
    // refill it beyond the code, and the step back to the code would read the same
    // bytes again (every packet of a file whose packs line up with the buffer).
    while (passed < limit + 3) {
        const size_t want = passed == 0 ? 4 : passed < kByteByByte ? 1 : sizeof chunk;
        const int64_t got = StreamRead(stream, cursor, chunk, want);
        if (got <= 0)
            return false;
        for (int64_t i = 0; i < got; i++) {
            last = last << 8 | chunk[i];
            if ((last & 0xFFFFFF00u) == 0x00000100u && (0x100 | (last & 0xFF)) >= lowest) {
                *code = 0x100 | (last & 0xFF);
                // Back to the byte after the code (within the read-ahead buffer).
                StreamSkip(stream, cursor, -(got - i - 1));
                *position = StreamTell(stream, cursor) - 4;
                return true;
            }
        }
        passed += static_cast<uint64_t>(got);
    }
    return false;
}

bool PsFindStartCode(ByteStream* stream, uint32_t cursor, uint32_t* code, uint64_t* position) {
    return ScanForStartCode(stream, cursor, 0x100, kPsStartCodeSearch, code, position);
}

// After a stretch without start codes longer than the search looks (zeros from a bad
// sector, junk): the next start code of the system layer (a pack, system header or
// PES packet; not one of the video stream, whose pictures may lie in the stretch),
// however far on. The cursor goes back to before it, and the last three bytes looked at
// are looked at again, as a start code may begin among them. False at the end.
bool PsResynchronise(ByteStream* stream, uint32_t cursor) {
    StreamSkip(stream, cursor, -3);
    uint32_t code = 0;
    uint64_t position = 0;
    if (!ScanForStartCode(stream, cursor, 0x1B9, UINT64_MAX - 3, &code, &position))
        return false;
    StreamSetPosition(stream, cursor, position);
    return true;
}

// Reads within a packet: the bytes left of it go down with every read.
struct PacketBytes {
    ByteStream* stream;
    uint32_t cursor;
    int64_t left;
    bool Read(uint8_t* out, uint32_t n) {
        if (left < n)
            return false;
        left -= n;
        return StreamRead(stream, cursor, out, n) == static_cast<int64_t>(n);
    }
    bool Byte(uint8_t* out) { return Read(out, 1); }
};

// The header of the PES packet whose start code was just read. False when the packet
// is not usable (scrambled, a header longer than the packet, no payload); *left then
// holds the bytes of it still to skip.
bool PsParsePesHeader(ByteStream* stream, uint32_t cursor, uint32_t code, PsPes* pes, int64_t* left) {
    uint8_t length[2];
    *left = 0;
    if (StreamRead(stream, cursor, length, 2) != 2)
        return false;
    PacketBytes p{stream, cursor, length[0] << 8 | length[1]};
    pes->time = kPsNoTime;
    pes->lpcm_header = 0;
    uint8_t b = 0;
    bool ok = p.Byte(&b);
    for (int stuffing = 0; ok && b == 0xFF && stuffing < 32; stuffing++)
        ok = p.Byte(&b);
    uint8_t stamp[10];
    if (ok && (b & 0xC0) == 0x40) {
        ok = p.Byte(&b) && p.Byte(&b);  // STD buffer field
    }
    if (!ok) {
        *left = p.left;
        return false;
    }
    if ((b & 0xC0) == 0x80) {
        // MPEG-2 form. A scrambled payload is not passed on.
        uint8_t flags = 0, header_data = 0;
        if ((b & 0x30) || !p.Byte(&flags) || !p.Byte(&header_data)) {
            *left = p.left;
            return false;
        }
        uint8_t header[255];
        if (!p.Read(header, header_data)) {
            *left = p.left;
            return false;
        }
        if ((flags >> 6) == 2 && header_data >= 5)
            pes->time = PsReadTimestamp(header);
        else if ((flags >> 6) == 3 && header_data >= 10)
            pes->time = PsReadTimestamp(header + 5);  // the DTS
    } else if ((b & 0xF0) == 0x20 || (b & 0xF0) == 0x30) {
        stamp[0] = b;
        const uint32_t more = (b & 0xF0) == 0x20 ? 4 : 9;
        if (!p.Read(stamp + 1, more)) {
            *left = p.left;
            return false;
        }
        pes->time = PsReadTimestamp(more == 4 ? stamp : stamp + 5);
    }
    pes->id = code;
    if (code == 0x1BD) {
        uint8_t sub = 0;
        uint8_t skip[3];
        bool sub_ok = p.Byte(&sub);
        if (sub_ok && sub >= 0x80 && sub <= 0xBF)
            sub_ok = p.Read(skip, 3);
        if (sub_ok && sub >= 0xA0 && sub <= 0xBF) {
            sub_ok = p.Read(skip, 3);
            pes->lpcm_header = skip[1];
        }
        if (!sub_ok) {
            *left = p.left;
            return false;
        }
        pes->id = sub;
    }
    *left = p.left;
    if (p.left < 1)
        return false;
    pes->payload = static_cast<uint32_t>(p.left);
    return true;
}

// H.264 access units that begin in the bytes: the first slices of pictures (00 00 01, a
// slice header byte of type 1 or 5, and a first_mb_in_slice of 0), which every picture
// has however many delimiters and parameter sets it carries. One whose five bytes
// straddle two payloads counts too: *window holds the last four bytes before.
uint64_t CountH264Pictures(const uint8_t* data, size_t n, uint32_t* window) {
    uint64_t count = 0;
    uint64_t w = *window;
    for (size_t i = 0; i < n && i < 4; i++) {
        w = w << 8 | data[i];
        count += (w >> 16 & 0xFFFFFF) == 1 &&
                 H264NalIsFirstSlice(static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w));
    }
    // Those that lie wholly in the bytes: their 01 at 2 to n - 3.
    for (size_t i = 2; i + 2 < n;) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(data + i, 1, n - 2 - i));
        if (!one)
            break;
        i = static_cast<size_t>(one - data);
        count += data[i - 1] == 0 && data[i - 2] == 0 && H264NalIsFirstSlice(data[i + 1], data[i + 2]);
        i++;
    }
    if (n >= 4)
        w = static_cast<uint32_t>(data[n - 4]) << 24 | data[n - 3] << 16 | data[n - 2] << 8 | data[n - 1];
    *window = static_cast<uint32_t>(w);
    return count;
}

}  // namespace

uint64_t PsCountUnits(const PsTrack* track, const uint8_t* data, size_t n, uint32_t* window) {
    if (track->kind != kTrackVideo)
        return n;
    if (track->fourcc == FourccFromText("H264"))
        return CountH264Pictures(data, n, window);
    const uint8_t last = track->fourcc == FourccFromText("MP4V") ? 0xB6 : 0x00;
    const uint32_t picture = 0x100u | last;
    uint64_t count = 0;
    // Headers that end in the first three bytes begin in the bytes before.
    uint32_t w = *window;
    for (size_t i = 0; i < n && i < 3; i++) {
        w = w << 8 | data[i];
        count += w == picture;
    }
    // Those that lie wholly in the bytes: their 01 at 2 or later.
    for (size_t i = 2; i + 1 < n;) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(data + i, 1, n - 1 - i));
        if (!one)
            break;
        i = static_cast<size_t>(one - data);
        count += data[i - 1] == 0 && data[i - 2] == 0 && data[i + 1] == last;
        i++;
    }
    if (n >= 4)
        w = static_cast<uint32_t>(data[n - 4]) << 24 | data[n - 3] << 16 | data[n - 2] << 8 | data[n - 1];
    *window = w;
    return count;
}

uint64_t PsReadTimestamp(const uint8_t* b) {
    return static_cast<uint64_t>((b[0] >> 1) & 7) << 30 | static_cast<uint64_t>((b[1] << 8 | b[2]) & 0xFFFE) << 14 |
           static_cast<uint64_t>(b[3] << 8 | b[4]) >> 1;
}

uint64_t PsStampPlace(const PsReader* reader, const PsTrack* track, uint64_t position, uint64_t time) {
    return StampBreaksPlace(&track->line.breaks, reader->first_time, position, time);
}

SdkStatus PsFirstStampFrom(PsReader* reader, PsTrack* track, uint64_t position, PsPes* pes, uint64_t limit) {
    StreamSetPosition(reader->stream, reader->cursor, position);
    for (;;) {
        const SdkStatus status = PsNextPesPacket(reader, reader->stream, reader->cursor, 0, pes);
        if (SdkFailed(status))
            return status;
        if (pes->position >= limit)
            return kSdkErrEndOfTrack;
        StreamSkip(reader->stream, reader->cursor, pes->payload);
        if (pes->id == track->id && pes->time != kPsNoTime)
            return kSdkOk;
    }
}

uint64_t PsFollow(const PsReader* reader, const PsTrack* track, StampFollower* follower, uint64_t position,
                  uint64_t time, bool* broke) {
    return StampFollow(follower, &track->line.breaks, reader->first_time, reader->pace, position, time, broke);
}

SdkStatus PsNextTrackPacket(PsReader* reader, PsTrack* track, PsPes* pes) {
    const SdkStatus status = PsNextPesPacket(reader, track->stream, track->cursor, track->id, pes);
    if (!SdkFailed(status) && pes->time != kPsNoTime)
        pes->time = PsFollow(reader, track, &track->follower, pes->position, pes->time, nullptr);
    return status;
}

SdkStatus PsNextPesPacket(PsReader* reader, ByteStream* stream, uint32_t cursor, uint32_t id, PsPes* pes) {
    while (StreamTell(stream, cursor) < reader->file_size) {
        uint32_t code = 0;
        uint64_t position = 0;
        if (!PsFindStartCode(stream, cursor, &code, &position)) {
            if (StreamTell(stream, cursor) >= reader->file_size || !PsResynchronise(stream, cursor))
                return kSdkErrEndOfTrack;
            continue;  // at the start code found
        }
        if (code == 0x1BA) {
            // A whole pack header (its marker bits set) is passed by its length:
            // MPEG-2's ten bytes and stuffing, MPEG-1's eight. Anything else is
            // scanned through from the byte after the code.
            uint8_t pack[10];
            const int64_t got = StreamRead(stream, cursor, pack, sizeof pack);
            if (got > 0)
                StreamSkip(stream, cursor, PackHeaderLength(pack, got) - got);
            continue;
        }
        if (code == 0x1BB || code == 0x1BC || code == 0x1BE || code == 0x1BF) {
            uint8_t length[2];
            if (StreamRead(stream, cursor, length, 2) != 2)
                return kSdkErrEndOfTrack;
            const int64_t n = length[0] << 8 | length[1];
            // A system header holds a few bytes per stream: a longer one is scanned through.
            StreamSkip(stream, cursor, code != 0x1BB || n <= kSystemHeaderMost ? n : -2);
            continue;
        }
        const bool pes_code = code == 0x1BD || (code >= 0x1C0 && code <= 0x1EF);
        if (!pes_code)
            continue;  // end codes, stray codes: the scan goes on
        int64_t left = 0;
        if (!PsParsePesHeader(stream, cursor, code, pes, &left)) {
            StreamSkip(stream, cursor, left);
            continue;
        }
        pes->position = position;
        if (id == 0 || pes->id == id)
            return kSdkOk;
        StreamSkip(stream, cursor, pes->payload);
    }
    return kSdkErrEndOfTrack;
}

uint32_t PsListedStreams(ByteStream* stream, uint32_t cursor, uint64_t position, uint32_t* ids, uint32_t most) {
    uint8_t bytes[14 + 7 + 6 + kSystemHeaderMost];
    if (SdkFailed(StreamSetPosition(stream, cursor, position)))
        return 0;
    const int64_t got = StreamRead(stream, cursor, bytes, sizeof bytes);
    if (got < 16 || bytes[0] || bytes[1] || bytes[2] != 1 || bytes[3] != 0xBA)
        return 0;
    const int64_t pack = PackHeaderLength(bytes + 4, std::min<int64_t>(got - 4, 10));
    const int64_t at = 4 + pack;  // the system header's start code
    if (!pack || at + 6 > got || bytes[at] || bytes[at + 1] || bytes[at + 2] != 1 || bytes[at + 3] != 0xBB)
        return 0;
    const int64_t length = bytes[at + 4] << 8 | bytes[at + 5];
    const int64_t end = at + 6 + length;
    if (length < 6 || end > got)
        return 0;
    uint32_t count = 0, audio = 0, video = 0;
    for (int64_t i = at + 12; i + 3 <= end && (bytes[i] & 0x80); i += 3) {
        const uint32_t id = bytes[i];
        // Groups of streams (0xB8 all sound, 0xB9 all pictures), private stream 1 (its
        // sub-streams go unnamed), private stream 2, padding and extended ids name no
        // stream that a track can be matched with.
        if (id < 0xC0 || id > 0xEF || count == most)
            return 0;
        ids[count++] = 0x100 | id;
        (id < 0xE0 ? audio : video)++;
    }
    // The header's own counts of sound and picture streams must agree with its list, and
    // name both kinds: a video CD's first header speaks of its pictures alone (the
    // sound's header comes with the sound's first pack).
    const uint32_t audio_bound = bytes[at + 9] >> 2;
    const uint32_t video_bound = bytes[at + 10] & 0x1F;
    if (audio == 0 || video == 0 || audio != audio_bound || video != video_bound)
        return 0;
    return count;
}
