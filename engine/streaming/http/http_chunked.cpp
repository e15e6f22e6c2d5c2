#include "engine/streaming/http/http_chunked.h"

#include <cstring>

#include "engine/base/text_util.h"

namespace {

enum State : uint32_t {
    kSizeLine,     // hexadecimal digits of the size
    kExtension,    // after the digits: blanks, ';' extensions, up to the LF
    kSizeLf,       // a CR ended the size line; the LF follows
    kData,         // chunk data
    kDataCr,       // CR LF after the data
    kDataLf,
    kTrailerStart, // the start of a trailer line, or the empty line that ends the body
    kTrailerLine,  // inside a trailer line
    kTrailerEndLf, // a CR began the empty line; the LF follows
    kDone,
    kError,
};

constexpr uint32_t kMaxSizeDigits = 15;

// The size line has ended: data follows, or for size 0 the trailers.
uint32_t EndSizeLine(HttpChunkDecoder* d) {
    if (d->digits == 0)
        return kError;
    d->digits = 0;
    return d->remaining == 0 ? kTrailerStart : kData;
}

// One framing byte; returns the next state.
uint32_t Step(HttpChunkDecoder* d, uint8_t c) {
    switch (d->state) {
    case kSizeLine: {
        const int v = HexDigitValue(c);
        if (v >= 0) {
            if (++d->digits > kMaxSizeDigits)
                return kError;
            d->remaining = d->remaining << 4 | static_cast<uint64_t>(v);
            return kSizeLine;
        }
        if (c == '\r')
            return d->digits ? kSizeLf : kError;
        if (c == '\n')
            return EndSizeLine(d);
        if (c == ';' || c == ' ' || c == '\t')
            return d->digits ? kExtension : kError;
        return kError;
    }
    case kExtension:
        return c == '\n' ? EndSizeLine(d) : kExtension;
    case kSizeLf:
        return c == '\n' ? EndSizeLine(d) : kError;
    case kDataCr:
        if (c == '\r')
            return kDataLf;
        return c == '\n' ? kSizeLine : kError;
    case kDataLf:
        return c == '\n' ? kSizeLine : kError;
    case kTrailerStart:
        if (c == '\r')
            return kTrailerEndLf;
        return c == '\n' ? kDone : kTrailerLine;
    case kTrailerLine:
        return c == '\n' ? kTrailerStart : kTrailerLine;
    case kTrailerEndLf:
        return c == '\n' ? kDone : kError;
    default:
        return d->state;
    }
}

}  // namespace

HttpChunkResult HttpChunkDecode(HttpChunkDecoder* d, uint8_t* data, size_t n, size_t* data_bytes) {
    size_t in = 0;
    size_t out = 0;
    while (in < n && d->state != kDone && d->state != kError) {
        if (d->state == kData) {
            const size_t take = d->remaining < n - in ? static_cast<size_t>(d->remaining) : n - in;
            if (out != in)
                std::memmove(data + out, data + in, take);
            out += take;
            in += take;
            d->remaining -= take;
            if (d->remaining == 0)
                d->state = kDataCr;
            continue;
        }
        d->state = Step(d, data[in++]);
    }
    *data_bytes = out;
    if (d->state == kError)
        return kHttpChunkError;
    return d->state == kDone ? kHttpChunkEnd : kHttpChunkMore;
}
