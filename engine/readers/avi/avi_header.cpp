// The AVI header walk: the RIFF forms and lists of the file from a table of chunk
// handlers over the shared RIFF walker. It reads the main header, the stream headers and
// formats (one track per kept stream), the OpenDML super indexes, the position of the
// first "movi" list and the "idx1" index.
#include "engine/io/byte_stream.h"
#include "engine/readers/avi/avi_internal.h"
#include "engine/readers/riff/riff_walk.h"

namespace {

constexpr size_t kStrhBytes = 48;
// More empty chunks of id 0 than this end the walk (zero-filled space).
constexpr uint32_t kMaxEmptyChunks = 2048;

// What the walk carries from chunk to chunk.
struct AviWalkState {
    AviReader* reader;
    MediaInfo* info;
    AviStreamHeader header;   // of the last "strh" in this "strl"
    uint32_t has_header;
    AviTrack* strl_track;     // the track this "strl" kept, for its "indx"
};

AviWalkState* State(RiffWalk* w) {
    return static_cast<AviWalkState*>(w->owner);
}

AviReader* R(RiffWalk* w) {
    return State(w)->reader;
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Size(const RiffChunk& chunk) {
    const uint64_t size = chunk.end - chunk.data;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

SdkStatus WalkForm(RiffWalk* w, const RiffChunk& chunk);

SdkStatus ParseAvih(RiffWalk* w, const RiffChunk&) {
    R(w)->usec_per_frame = StreamReadU32LE(R(w)->stream, R(w)->main_cursor);
    return kSdkOk;
}

SdkStatus ParseStrh(RiffWalk* w, const RiffChunk& chunk) {
    uint8_t b[kStrhBytes] = {};
    const size_t want = Size(chunk) < kStrhBytes ? Size(chunk) : kStrhBytes;
    const int64_t got = StreamRead(R(w)->stream, R(w)->main_cursor, b, want);
    if (got < 0)
        return static_cast<SdkStatus>(got);
    AviStreamHeader& h = State(w)->header;
    h.type = Le32(b);
    h.scale = Le32(b + 20);
    h.rate = Le32(b + 24);
    h.start = Le32(b + 28);
    h.length = Le32(b + 32);
    h.suggested_buffer = Le32(b + 36);
    h.sample_size = Le32(b + 44);
    State(w)->has_header = 1;
    return kSdkOk;
}

SdkStatus ParseStrf(RiffWalk* w, const RiffChunk& chunk) {
    AviWalkState* s = State(w);
    if (!s->has_header)
        return kSdkErrStreamSyntax;
    s->has_header = 0;
    return AviAddStream(s->reader, s->info, s->header, Size(chunk), &s->strl_track);
}

SdkStatus ParseIndx(RiffWalk* w, const RiffChunk& chunk) {
    if (State(w)->strl_track)
        AviParseSuperIndex(R(w), State(w)->strl_track, Size(chunk));
    return kSdkOk;
}

SdkStatus WalkStrl(RiffWalk* w, const RiffChunk& chunk) {
    static constexpr RiffEntry kTable[] = {
        {FourccFromText("strh"), 0, ParseStrh},
        {FourccFromText("strf"), 0, ParseStrf},
        {FourccFromText("indx"), 0, ParseIndx},
    };
    AviWalkState* s = State(w);
    // The streams of a DivX menu are not the movie's.
    if (s->reader->menu_seen)
        return kSdkOk;
    s->header = AviStreamHeader{};
    s->header.number = s->reader->stream_count++;
    s->has_header = 0;
    s->strl_track = nullptr;
    const SdkStatus status = RiffWalkChildren(w, chunk.data, chunk.end, kTable);
    s->has_header = 0;
    s->strl_track = nullptr;
    return status;
}

// The first "movi" list: where its chunks begin, after any leading standard indexes
// when the file has OpenDML indexes. Its content is read later.
SdkStatus NoteMovi(RiffWalk* w, const RiffChunk& chunk) {
    AviReader* reader = R(w);
    if (reader->movi_position)
        return kSdkOk;
    reader->movi_position = chunk.data - 4;
    uint64_t pos = chunk.data;
    while (reader->super_index_present && chunk.end > pos && chunk.end - pos >= 8) {
        uint8_t header[8];
        if (SdkFailed(StreamSetPosition(reader->stream, reader->main_cursor, pos)) ||
            StreamRead(reader->stream, reader->main_cursor, header, 8) != 8 || header[0] != 'i' || header[1] != 'x')
            break;
        pos = RiffChunkNext(pos + 8, Le32(header + 4), chunk.end);
    }
    reader->movi_data_start = pos;
    return kSdkOk;
}

SdkStatus LoadIdx1(RiffWalk* w, const RiffChunk& chunk) {
    AviReader* reader = R(w);
    if (reader->idx1_position)
        return kSdkOk;
    reader->idx1_position = chunk.data;
    return reader->super_index_present ? kSdkOk : AviLoadIdx1(reader, chunk.data, chunk.size);
}

SdkStatus NoteMenu(RiffWalk* w, const RiffChunk&) {
    R(w)->menu_seen = 1;
    return kSdkOk;
}

SdkStatus CountEmpty(RiffWalk* w, const RiffChunk& chunk) {
    if (chunk.size == 0 && ++R(w)->empty_chunks > kMaxEmptyChunks)
        return kRiffStopWalk;
    return kSdkOk;
}

// The chunks of a form and of the lists that hold stream lists and the movie data.
constexpr RiffEntry kFormTable[] = {
    {FourccFromText("LIST"), FourccFromText("hdrl"), WalkForm},
    {FourccFromText("LIST"), FourccFromText("DMNU"), WalkForm},
    {FourccFromText("LIST"), FourccFromText("strl"), WalkStrl},
    {FourccFromText("LIST"), FourccFromText("movi"), NoteMovi},
    {FourccFromText("RIFF"), 0, WalkForm},
    {FourccFromText("avih"), 0, ParseAvih},
    {FourccFromText("idx1"), 0, LoadIdx1},
    {FourccFromText("MENU"), 0, NoteMenu},
    {0, 0, CountEmpty},
};

SdkStatus WalkForm(RiffWalk* w, const RiffChunk& chunk) {
    if (chunk.id == FourccFromText("RIFF")) {
        if (chunk.list_type == FourccFromText("AVIX"))
            R(w)->avix_seen = 1;
        else if (chunk.list_type != FourccFromText("AVI ") && chunk.list_type != FourccFromText("MENU"))
            return kSdkErrStreamSyntax;
    }
    return RiffWalkChildren(w, chunk.data, chunk.end, kFormTable);
}

}  // namespace

SdkStatus AviWalkHeaders(AviReader* reader, MediaInfo* info) {
    AviWalkState state{};
    state.reader = reader;
    state.info = info;
    RiffWalk walk{};
    walk.stream = reader->stream;
    walk.cursor = reader->main_cursor;
    walk.owner = &state;
    return RiffWalkChildren(&walk, 0, StreamGetAvailable(reader->stream), kFormTable);
}
