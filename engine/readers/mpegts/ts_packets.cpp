// Transport packets and PES headers (ISO/IEC 13818-1 clauses 2.4.3.2 and 2.4.3.6), and
// resynchronisation after damage.
#include <algorithm>

#include "engine/base/mem.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/mpegts/ts_internal.h"

namespace {

// Bytes resynchronisation looks at in one read, and the look-ahead it needs beyond
// them to see the two packets after a candidate.
constexpr uint32_t kSyncWindow = 16384;
constexpr uint32_t kSyncLookAhead = 2 * 192 + 1;

// The first position from `from` on where a whole packet begins with the sync byte and
// so do the next two packets (a stride on each), as far as the file holds whole packets
// there.
SdkStatus Resynchronise(TsReader* reader, TsScanner* scanner, uint64_t from, uint64_t* found) {
    const uint64_t size = reader->file_size;
    if (!reader->sync_window) {
        reader->sync_window = static_cast<uint8_t*>(MemAlloc(kSyncWindow + kSyncLookAhead, "TsResync", __LINE__));
        if (!reader->sync_window)
            return kSdkErrNoMemory;
    }
    uint8_t* window = reader->sync_window;
    uint64_t at = from;
    while (at + kTsPacketSize <= size) {
        const auto want = static_cast<size_t>(std::min<uint64_t>(kSyncWindow + kSyncLookAhead, size - at));
        SdkStatus status = StreamSetPosition(scanner->stream, scanner->cursor, at);
        if (SdkFailed(status))
            return status;
        const int64_t got = StreamRead(scanner->stream, scanner->cursor, window, want);
        if (got <= 0)
            return got < 0 ? static_cast<SdkStatus>(got) : kSdkErrEndOfTrack;
        const auto limit = static_cast<size_t>(std::min<int64_t>(kSyncWindow, got));
        for (size_t i = 0; i < limit; i++) {
            if (at + i + kTsPacketSize > size)
                return kSdkErrEndOfTrack;
            if (window[i] != kTsSyncByte)
                continue;
            bool confirmed = true;
            for (size_t k = 1; k <= 2 && confirmed; k++) {
                const size_t q = i + k * reader->stride;
                if (at + q + kTsPacketSize > size)
                    break;  // no whole packet there to confirm with
                confirmed = q < static_cast<size_t>(got) && window[q] == kTsSyncByte;
            }
            if (confirmed) {
                *found = at + i;
                return StreamSetPosition(scanner->stream, scanner->cursor, at + i);
            }
        }
        at += limit;
    }
    return kSdkErrEndOfTrack;
}

}  // namespace

void TsScannerStart(TsScanner* scanner, uint64_t position) {
    scanner->position = position;
    scanner->held = 0;
    scanner->cut = 0;
    StreamSetPosition(scanner->stream, scanner->cursor, position);
}

void TsScannerStartNear(TsReader* reader, TsScanner* scanner, uint64_t position) {
    const uint64_t grid = reader->grid;
    const uint32_t stride = reader->stride;
    const uint64_t packets = position <= grid ? 0 : (position - grid + stride - 1) / stride;
    TsScannerStart(scanner, grid + packets * stride);
}

void TsHoldPacket(TsScanner* scanner) {
    scanner->held = 1;
}

SdkStatus TsNextPacket(TsReader* reader, TsScanner* scanner, uint32_t pid, TsPacket** packet) {
    TsPacket* p = &scanner->packet;
    if (scanner->held) {
        scanner->held = 0;
        if (pid == kTsAnyPid || p->pid == pid) {
            *packet = p;
            return kSdkOk;
        }
    }
    for (;;) {
        if (scanner->position + kTsPacketSize > reader->file_size)
            return kSdkErrEndOfTrack;
        const int64_t got = StreamRead(scanner->stream, scanner->cursor, p->bytes, kTsPacketSize);
        if (got < 0)
            return static_cast<SdkStatus>(got);
        if (got != kTsPacketSize)
            return kSdkErrEndOfTrack;
        const uint8_t* b = p->bytes;
        if (b[0] != kTsSyncByte) {
            uint64_t found = 0;
            const SdkStatus status = Resynchronise(reader, scanner, scanner->position + 1, &found);
            if (status == kSdkErrEndOfTrack)
                scanner->position = reader->file_size;  // no packet after (a tail of zeros): the end stays the end
            if (SdkFailed(status))
                return status;
            scanner->position = found;
            continue;
        }
        p->position = scanner->position;
        scanner->position += reader->stride;
        if (reader->stride > kTsPacketSize)
            StreamSkip(scanner->stream, scanner->cursor, reader->stride - kTsPacketSize);  // the next one's time code
        p->pid = static_cast<uint32_t>(b[1] & 0x1F) << 8 | b[2];
        if (pid != kTsAnyPid && p->pid != pid)
            continue;
        p->unit_start = (b[1] >> 6) & 1;
        const uint32_t control = (b[3] >> 4) & 3;
        if (!(control & 1))
            continue;  // adaptation field only
        uint32_t offset = 4;
        p->random_access = 0;
        if (control & 2) {
            const uint32_t length = b[4];
            if (length > 0)
                p->random_access = (b[5] >> 6) & 1;
            offset = 5 + length;
        }
        if (offset >= kTsPacketSize)
            continue;  // an adaptation field that fills the packet leaves no payload
        p->payload_offset = offset;
        p->payload_size = kTsPacketSize - offset;
        *packet = p;
        return kSdkOk;
    }
}

uint64_t TsReadPesTimestamp(const uint8_t* b) {
    return static_cast<uint64_t>(b[0] & 0x0E) << 29 | static_cast<uint64_t>((b[1] << 8 | b[2]) & 0xFFFE) << 14 |
           static_cast<uint64_t>(b[3] << 8 | b[4]) >> 1;
}

uint32_t TsParsePacket(const uint8_t* b, uint32_t size, uint64_t* time) {
    *time = kTsNoTime;
    if (size < 7 || b[0] != 0 || b[1] != 0 || b[2] != 1)
        return 0;
    uint32_t i = 6;  // after the 16-bit packet length
    if ((b[i] & 0xC0) == 0x80) {
        // MPEG-2 form: flags and the header data length.
        if (b[i] & 0x30)
            return 0;  // scrambled
        if (i + 3 > size)
            return 0;
        const uint32_t flags = b[i + 1] >> 6;
        const uint32_t header_data = b[i + 2];
        const uint32_t end = i + 3 + header_data;
        if (end > size)
            return 0;
        if (flags == 2 && header_data >= 5)
            *time = TsReadPesTimestamp(b + i + 3);
        else if (flags == 3 && header_data >= 10)
            *time = TsReadPesTimestamp(b + i + 8);  // the DTS
        return end;
    }
    // MPEG-1 form: stuffing, the STD buffer field, then the time stamps.
    while (i < size && b[i] == 0xFF && i < 6 + 16)
        i++;
    if (i < size && (b[i] & 0xC0) == 0x40)
        i += 2;
    if (i >= size)
        return 0;
    if ((b[i] & 0xF0) == 0x20) {
        if (i + 5 > size)
            return 0;
        *time = TsReadPesTimestamp(b + i);
        return i + 5;
    }
    if ((b[i] & 0xF0) == 0x30) {
        if (i + 10 > size)
            return 0;
        *time = TsReadPesTimestamp(b + i + 5);
        return i + 10;
    }
    return b[i] == 0x0F ? i + 1 : i;
}
