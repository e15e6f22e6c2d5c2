#include "engine/video/h264/h264_annexb.h"

namespace {

// Position of the next 00 00 01 at or after from (including a leading fourth zero), or
// size when there is none. A byte above 1 at i + 2 rules out a start code at i, i + 1
// and i + 2, so most of the data is stepped over three bytes at a time.
size_t NextStartCode(const uint8_t* d, size_t size, size_t from, size_t* payload) {
    size_t i = from;
    while (i + 3 <= size) {
        const uint8_t c = d[i + 2];
        if (c > 1) {
            i += 3;
        } else if (c == 1 && d[i] == 0 && d[i + 1] == 0) {
            *payload = i + 3;
            return (i > from && d[i - 1] == 0) ? i - 1 : i;
        } else {
            ++i;
        }
    }
    *payload = size;
    return size;
}

}  // namespace

bool H264NextAccessUnit(const uint8_t* data, size_t size, size_t* pos, size_t* begin, size_t* end) {
    size_t payload;
    size_t nal = NextStartCode(data, size, *pos, &payload);
    if (nal >= size)
        return false;
    *begin = nal;
    bool has_slice = false;
    for (;;) {
        size_t next_payload;
        const size_t next = NextStartCode(data, size, payload, &next_payload);
        if (payload < next) {
            const int type = data[payload] & 31;
            const bool slice = type == 1 || type == 5;
            const bool first_mb_zero = slice && payload + 1 < next && (data[payload + 1] & 0x80);
            const bool boundary = (slice && first_mb_zero) || type == 6 || type == 7 || type == 8 || type == 9;
            if (has_slice && boundary) {
                *end = nal;
                *pos = nal;
                return true;
            }
            has_slice = has_slice || slice;
        }
        if (next >= size) {
            *end = size;
            *pos = size;
            return true;
        }
        nal = next;
        payload = next_payload;
    }
}
