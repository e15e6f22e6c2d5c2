// Fuzzes the time line of transport and program streams (engine/readers/stamp_line/stamp_line.h:
// its probes, their halving and the stretches gone through, the places of a seek's
// looks, and a reader's clock following the units after a seek) over a modelled file
// of up to 4 GB: no bytes, but a walker that hands out the timed units the model
// puts in it.
//
// The input describes the model: its size (up to 4 GiB), 1 to 3 streams, and up to 12
// stretches of the file, each with its share of the bytes, how its stamps start (going
// on, restarted, jumped by up to the whole 33-bit range, so that the clock wraps), its
// pace in ticks per byte, and the streams it leaves out (a gap of one stream, or a tail
// with none, as of zeros). Each stream has a unit every so many bytes (at most 20,000
// units in the file) and a small offset of its own. Seeds in
// corpus/stamp_line_fuzzer (written by make_seeds.py).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/readers/stamp_line/stamp_line.h"

namespace {

constexpr uint32_t kMaxStreams = 3;
constexpr uint32_t kMaxStretches = 12;
constexpr uint64_t kUnitsInFile = 20000;
constexpr uint64_t kMaxSteps = 4000000;  // units handed out per input at most

struct Stretch {
    uint64_t from, to;
    uint64_t stamp;  // the stamp at from
    double pace;     // ticks per byte
    uint32_t left_out;  // bit per stream
};

struct Model {
    uint64_t size;
    uint32_t streams;
    uint64_t spacing[kMaxStreams];
    uint64_t phase[kMaxStreams];
    uint64_t offset[kMaxStreams];  // ticks added to the stream's stamps
    Stretch stretches[kMaxStretches];
    uint32_t count;
    uint64_t cursor;
    uint64_t steps;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U16() { return Byte() << 8 | Byte(); }
    uint32_t U32() { return U16() << 16 | U16(); }
    bool Empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const Stretch* StretchAt(const Model& m, uint64_t position) {
    for (uint32_t i = 0; i < m.count; i++)
        if (position < m.stretches[i].to)
            return &m.stretches[i];
    return nullptr;
}

// The stream's first unit at or after position that its stretch keeps, or m.size.
uint64_t NextUnit(const Model& m, uint32_t s, uint64_t position) {
    for (uint32_t tries = 0; tries <= m.count; tries++) {
        const uint64_t from = position > m.phase[s] ? position - m.phase[s] : 0;
        const uint64_t at = m.phase[s] + (from + m.spacing[s] - 1) / m.spacing[s] * m.spacing[s];
        const Stretch* stretch = StretchAt(m, at);
        if (at >= m.size || !stretch)
            return m.size;
        if (!(stretch->left_out >> s & 1))
            return at;
        position = stretch->to;
    }
    return m.size;
}

uint64_t StampOf(const Model& m, uint32_t s, uint64_t at) {
    const Stretch* stretch = StretchAt(m, at);
    const auto ticks = static_cast<uint64_t>(stretch->pace * static_cast<double>(at - stretch->from));
    return (stretch->stamp + ticks + m.offset[s]) & (kStampRange - 1);
}

SdkStatus Start(void* context, uint64_t position) {
    static_cast<Model*>(context)->cursor = position;
    return kSdkOk;
}

SdkStatus Next(void* context, uint32_t* stream, uint64_t* position, uint64_t* stamp, uint64_t* units) {
    auto* m = static_cast<Model*>(context);
    if (++m->steps > kMaxSteps)
        return kSdkErrEndOfTrack;
    uint64_t best = m->size;
    for (uint32_t s = 0; s < m->streams; s++) {
        const uint64_t at = NextUnit(*m, s, m->cursor);
        if (at < best) {
            best = at;
            *stream = s;
        }
    }
    if (best >= m->size)
        return kSdkErrEndOfTrack;
    *position = best;
    *stamp = StampOf(*m, *stream, best);
    *units = 0;
    m->cursor = best + 1;
    return kSdkOk;
}

struct LookContext {
    Model* model;
    const StampLine* line;
    uint32_t stream;
    uint64_t first_stamp;
};

bool LookFirst(void* context, uint64_t position, uint64_t* place, uint64_t* at) {
    auto* look = static_cast<LookContext*>(context);
    *at = NextUnit(*look->model, look->stream, position);
    if (*at >= look->model->size || *at >= position + kStampLineLook)
        return false;
    *place = StampBreaksPlace(&look->line->breaks, look->first_stamp, *at, StampOf(*look->model, look->stream, *at));
    return true;
}

void Build(Input* in, Model* m) {
    m->size = 1 + static_cast<uint64_t>(in->U32());
    m->streams = 1 + in->Byte() % kMaxStreams;
    for (uint32_t s = 0; s < m->streams; s++) {
        m->spacing[s] = std::max<uint64_t>(m->size / kUnitsInFile, 188 * (1 + in->Byte()));
        m->phase[s] = in->U16() % m->spacing[s];
        m->offset[s] = in->U16() * 2;  // up to 1.5 s
    }
    m->count = 1 + in->Byte() % kMaxStretches;
    uint32_t shares[kMaxStretches];
    uint64_t total = 0;
    for (uint32_t i = 0; i < m->count; i++)
        total += shares[i] = 1 + in->U16();
    uint64_t from = 0, stamp = in->U32() * 2ull;
    double pace = 0;
    for (uint32_t i = 0; i < m->count; i++) {
        Stretch& r = m->stretches[i];
        r.from = from;
        r.to = i + 1 == m->count ? m->size : std::min(m->size, from + static_cast<uint64_t>(
            static_cast<double>(m->size) * shares[i] / static_cast<double>(total)));
        const uint32_t how = in->Byte();
        const uint64_t jump = in->U32() * 2ull;
        if (i > 0) {
            const auto bytes = static_cast<double>(r.from - m->stretches[i - 1].from);
            const uint64_t end = stamp + static_cast<uint64_t>(pace * bytes);
            stamp = how % 4 == 0 ? end : how % 4 == 1 ? m->stretches[0].stamp : how % 4 == 2 ? end + jump : jump;
        }
        r.stamp = stamp & (kStampRange - 1);
        r.pace = pace = (1 + in->Byte()) * 0.0005;
        r.left_out = in->Byte() & ((1u << m->streams) - 1);
        from = r.to;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Model m{};
    Build(&in, &m);
    // The file's first stamp, as a reader takes it from the units at its head.
    uint64_t first_stamp = kStampNone;
    Start(&m, 0);
    for (uint32_t n = 0; n < 3 * m.streams; n++) {
        uint32_t stream = 0;
        uint64_t position = 0, stamp = 0, units = 0;
        if (SdkFailed(Next(&m, &stream, &position, &stamp, &units)))
            break;
        first_stamp = StampEarlier(first_stamp, stamp);
    }
    if (first_stamp == kStampNone)
        first_stamp = 0;
    const StampWalker walker = {&m, m.streams, Start, Next, nullptr};
    StampLine lines[kMaxStreams] = {};
    double pace = 0;
    if (SdkFailed(StampLinesBuild(&walker, 0, m.size, first_stamp, lines, &pace)))
        return 0;
    for (uint32_t s = 0; s < m.streams; s++) {
        const StampLine& line = lines[s];
        for (uint32_t k = 1; k < line.breaks.count; k++)
            if (line.breaks.breaks[k].position < line.breaks.breaks[k - 1].position)
                std::abort();  // the breaks stay in file order
        if (line.last_place == kStampNone)
            continue;
        LookContext context{&m, &line, s, first_stamp};
        const StampLook look = {&context, LookFirst, nullptr};
        for (uint32_t i = 0; i < 3 && !in.Empty(); i++) {
            const uint64_t span = line.last_place > kStampOrigin ? line.last_place - kStampOrigin : 1;
            const uint64_t place = kStampOrigin + span * in.Byte() / 255;
            const uint64_t from = StampLineSeekFrom(&line, place, 0, m.size, pace, &look);
            if (from > m.size)
                std::abort();
            // A reader's clock from there on, over a few hundred units.
            StampFollower follower{};
            Start(&m, from);
            for (uint32_t n = 0; n < 300; n++) {
                uint32_t stream = 0;
                uint64_t position = 0, stamp = 0, units = 0;
                if (SdkFailed(Next(&m, &stream, &position, &stamp, &units)))
                    break;
                if (stream == s)
                    StampFollow(&follower, &line.breaks, first_stamp, pace, position, stamp, nullptr);
            }
        }
    }
    for (uint32_t s = 0; s < m.streams; s++)
        StampLineFree(&lines[s]);
    return 0;
}
