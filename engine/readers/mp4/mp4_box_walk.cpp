// The MP4 box tree: the generic child walker and the handlers of the container boxes
// (moov, trak, mdia, minf, stbl, mvex, moof, traf) with the leaf boxes they read.
#include "engine/io/byte_stream.h"
#include "engine/readers/mp4/mp4_walk.h"

namespace {

constexpr uint32_t kMaxDepth = 16;

Mp4Reader* R(Mp4Walk* w) {
    return w->reader;
}

void Seek(Mp4Walk* w, uint64_t position) {
    StreamSetPosition(R(w)->stream, R(w)->walk_cursor, position);
}

// ---- leaf boxes ----

SdkStatus ParseMvhd(Mp4Walk* w, const Mp4Box&) {
    const uint32_t version = Mp4Read8(w);
    Mp4Skip(w, 3);
    Mp4Skip(w, version == 1 ? 16 : 8);
    R(w)->movie_time_scale = Mp4Read32(w);
    const uint64_t duration = version == 1 ? Mp4Read64(w) : Mp4Read32(w);
    R(w)->movie_duration = Mp4ToMs(duration, R(w)->movie_time_scale);
    return kSdkOk;
}

SdkStatus ParseTkhd(Mp4Walk* w, const Mp4Box&) {
    const uint32_t version = Mp4Read8(w);
    Mp4Skip(w, 3);
    Mp4Skip(w, version == 1 ? 16 : 8);
    const uint32_t id = Mp4Read32(w);
    SdkStatus status;
    w->track = Mp4TrackById(R(w), id, &status);
    if (SdkFailed(status))
        return status;
    w->trak_ignored = w->track == nullptr;
    if (!w->track)
        return kSdkOk;
    Mp4Skip(w, 4);
    w->track->duration = version == 1 ? Mp4Read64(w) : Mp4Read32(w);
    return kSdkOk;
}

SdkStatus ParseHdlr(Mp4Walk* w, const Mp4Box& box) {
    Mp4Skip(w, 8);
    const uint32_t handler = Mp4Read32(w);
    Mp4Skip(w, 12);
    uint8_t name[4];
    const bool has_name = box.end >= Mp4Tell(w) + 4 && Mp4ReadBytes(w, name, 4) == 4;
    if (Mp4IsDataTrackHandler(handler, has_name ? name : nullptr))
        w->track->data_track = 1;
    return kSdkOk;
}

SdkStatus ParseMdhd(Mp4Walk* w, const Mp4Box&) {
    const uint32_t version = Mp4Read8(w);
    Mp4Skip(w, 3);
    Mp4Skip(w, version == 1 ? 16 : 8);
    w->track->time_scale = Mp4Read32(w);
    w->track->duration = version == 1 ? Mp4Read64(w) : Mp4Read32(w);
    return kSdkOk;
}

SdkStatus SetVideo(Mp4Walk* w, const Mp4Box&) {
    w->track->kind = kTrackVideo;
    return kSdkOk;
}

SdkStatus SetAudio(Mp4Walk* w, const Mp4Box&) {
    w->track->kind = kTrackAudio;
    return kSdkOk;
}

SdkStatus SetNullMedia(Mp4Walk* w, const Mp4Box&) {
    w->track->kind = Mp4NullMediaKind(w->track);
    return w->track->kind ? kSdkOk : kMp4StopParent;
}

SdkStatus SetHint(Mp4Walk* w, const Mp4Box&) {
    w->track->kind = 0;
    return kMp4StopParent;
}

// A table box: entry count after version and flags; entries clamped to the box.
SdkStatus OpenTable(Mp4Walk* w, const Mp4Box& box, Mp4Table* table, uint32_t entry_bytes) {
    Mp4Skip(w, 4);
    uint32_t entries = Mp4Read32(w);
    const uint64_t start = box.payload + 8;
    const uint64_t room = box.end > start ? (box.end - start) / entry_bytes : 0;
    if (entries > room)
        entries = static_cast<uint32_t>(room);
    return Mp4TableOpen(w->track, table, start, entries, entry_bytes);
}

SdkStatus ParseStts(Mp4Walk* w, const Mp4Box& box) {
    return OpenTable(w, box, &w->track->stts, 8);
}

SdkStatus ParseStss(Mp4Walk* w, const Mp4Box& box) {
    return OpenTable(w, box, &w->track->stss, 4);
}

SdkStatus ParseStsc(Mp4Walk* w, const Mp4Box& box) {
    return OpenTable(w, box, &w->track->stsc, 12);
}

SdkStatus ParseStco(Mp4Walk* w, const Mp4Box& box) {
    return OpenTable(w, box, &w->track->stco, 4);
}

SdkStatus ParseCo64(Mp4Walk* w, const Mp4Box& box) {
    return OpenTable(w, box, &w->track->stco, 8);
}

SdkStatus ParseStsz(Mp4Walk* w, const Mp4Box& box) {
    Mp4Track* t = w->track;
    Mp4Skip(w, 4);
    t->constant_size = Mp4Read32(w);
    t->sample_count = Mp4Read32(w);
    if (t->constant_size) {
        // Samples of a constant size must fit the file.
        const uint64_t room = R(w)->file_size / t->constant_size;
        if (t->sample_count > room)
            t->sample_count = static_cast<uint32_t>(room);
        return kSdkOk;
    }
    const uint64_t start = box.payload + 12;
    const uint64_t room = box.end > start ? (box.end - start) / 4 : 0;
    if (t->sample_count > room)
        t->sample_count = static_cast<uint32_t>(room);
    return Mp4TableOpen(t, &t->stsz, start, t->sample_count, 4);
}

SdkStatus ParseMehd(Mp4Walk* w, const Mp4Box&) {
    const uint32_t version = Mp4Read8(w);
    Mp4Skip(w, 3);
    R(w)->fragment_duration = version == 0 ? Mp4Read32(w) : Mp4Read64(w);
    return kSdkOk;
}

SdkStatus ParseTrex(Mp4Walk* w, const Mp4Box&) {
    Mp4Skip(w, 4);
    SdkStatus status;
    Mp4Track* t = Mp4TrackById(R(w), Mp4Read32(w), &status);
    if (!t)
        return status;
    Mp4Skip(w, 4);
    t->trex_duration = Mp4Read32(w);
    t->trex_size = Mp4Read32(w);
    t->trex_flags = Mp4Read32(w);
    return kSdkOk;
}

SdkStatus ParseTfhd(Mp4Walk* w, const Mp4Box& box) {
    Mp4Skip(w, 4);
    SdkStatus status;
    Mp4Track* t = Mp4TrackById(R(w), Mp4Read32(w), &status);
    w->traf_track = t;
    if (!t)
        return status;
    if (t->first_tfhd == 0) {
        t->first_tfhd = box.start;
        t->first_traf_end = w->traf_end;
        t->first_moof_start = w->moof_start;
        status = StreamOpenCursor(t->stream, &t->frag_cursor, 1024);
        if (SdkFailed(status))
            return status;
        t->frag_cursor_pos = 0;
    }
    return kSdkOk;
}

SdkStatus ParseTrun(Mp4Walk* w, const Mp4Box&) {
    if (w->traf_track)
        w->traf_track->runs_found++;
    return kSdkOk;
}

// ---- container boxes ----

SdkStatus ParseStbl(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {
        {Mp4Type("stsd"), Mp4ParseStsd}, {Mp4Type("stts"), ParseStts}, {Mp4Type("stss"), ParseStss},
        {Mp4Type("stsc"), ParseStsc},    {Mp4Type("stsz"), ParseStsz}, {Mp4Type("stco"), ParseStco},
        {Mp4Type("co64"), ParseCo64},    {Mp4Type("ctts"), Mp4ParseCtts},
    };
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

SdkStatus ParseMinf(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {
        {Mp4Type("vmhd"), SetVideo}, {Mp4Type("smhd"), SetAudio}, {Mp4Type("nmhd"), SetNullMedia},
        {Mp4Type("hmhd"), SetHint},  {Mp4Type("stbl"), ParseStbl},
    };
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

SdkStatus ParseMdia(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {
        {Mp4Type("hdlr"), ParseHdlr}, {Mp4Type("mdhd"), ParseMdhd}, {Mp4Type("minf"), ParseMinf}};
    if (w->trak_ignored)
        return kSdkOk;
    if (!w->track)
        return kSdkErrStreamSyntax;
    const SdkStatus status = Mp4WalkChildren(w, box.payload, box.end, kTable);
    if (SdkFailed(status)) {
        // The record goes now, so that Close does not release it again.
        Mp4Reader* reader = R(w);
        for (uint32_t i = 0; i < reader->track_count; i++)
            if (reader->tracks[i] == w->track)
                reader->tracks[i] = nullptr;
        Mp4TrackFree(w->track);
        w->track = nullptr;
    }
    return status;
}

SdkStatus ParseTrak(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {
        {Mp4Type("tkhd"), ParseTkhd}, {Mp4Type("edts"), Mp4ParseEdts}, {Mp4Type("mdia"), ParseMdia}};
    w->track = nullptr;
    w->trak_ignored = 0;
    const SdkStatus status = Mp4WalkChildren(w, box.payload, box.end, kTable);
    w->track = nullptr;
    return status;
}

SdkStatus ParseMvex(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {{Mp4Type("mehd"), ParseMehd}, {Mp4Type("trex"), ParseTrex}};
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

SdkStatus ParseMoov(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {
        {Mp4Type("mvhd"), ParseMvhd}, {Mp4Type("trak"), ParseTrak}, {Mp4Type("mvex"), ParseMvex}};
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

SdkStatus ParseTraf(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {{Mp4Type("tfhd"), ParseTfhd}, {Mp4Type("trun"), ParseTrun}};
    w->traf_track = nullptr;
    w->traf_end = box.end;
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

SdkStatus ParseMoof(Mp4Walk* w, const Mp4Box& box) {
    static constexpr Mp4BoxEntry kTable[] = {{Mp4Type("traf"), ParseTraf}};
    w->moof_start = box.start;
    return Mp4WalkChildren(w, box.payload, box.end, kTable);
}

// A "moov" that a download has not brought whole yet is not read from what has come: the
// description waits for it (0x80000053). Only before any track is known, so that a walk
// asked again makes nothing twice.
SdkStatus ParseMoovWhole(Mp4Walk* w, const Mp4Box& box) {
    const uint64_t available = StreamGetAvailable(R(w)->stream);
    if (box.end > available && available < StreamGetSize(R(w)->stream) && R(w)->track_count == 0)
        return kSdkErrNotYetAvailable;
    return ParseMoov(w, box);
}

SdkStatus RememberMdat(Mp4Walk* w, const Mp4Box& box) {
    if (box.end > box.payload)
        R(w)->mdat_position = box.start;
    return kSdkOk;
}

}  // namespace

uint32_t Mp4Read8(Mp4Walk* w) {
    return StreamReadU8(R(w)->stream, R(w)->walk_cursor);
}
uint32_t Mp4Read16(Mp4Walk* w) {
    return StreamReadU16BE(R(w)->stream, R(w)->walk_cursor);
}
uint32_t Mp4Read32(Mp4Walk* w) {
    return StreamReadU32BE(R(w)->stream, R(w)->walk_cursor);
}
uint64_t Mp4Read64(Mp4Walk* w) {
    return StreamReadU64BE(R(w)->stream, R(w)->walk_cursor);
}
void Mp4Skip(Mp4Walk* w, uint32_t n) {
    Seek(w, Mp4Tell(w) + n);
}
uint64_t Mp4Tell(Mp4Walk* w) {
    return StreamTell(R(w)->stream, R(w)->walk_cursor);
}
size_t Mp4ReadBytes(Mp4Walk* w, uint8_t* buffer, size_t n) {
    const int64_t got = StreamRead(R(w)->stream, R(w)->walk_cursor, buffer, n);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

SdkStatus Mp4WalkChildren(Mp4Walk* w, uint64_t start, uint64_t end, const Mp4BoxEntry* table, size_t count) {
    if (w->depth >= kMaxDepth)
        return kSdkOk;
    const uint64_t available = StreamGetAvailable(R(w)->stream);
    uint64_t pos = start;
    while (end > pos && end - pos >= 8) {
        Seek(w, pos);
        const uint32_t size32 = Mp4Read32(w);
        const uint32_t type = Mp4Read32(w);
        uint64_t size = size32;
        uint64_t header = 8;
        if (size32 == 1) {
            if (end - pos < 16)
                break;
            size = Mp4Read64(w);
            header = 16;
        }
        if (size == 0 || size < header || size > end - pos)
            break;
        const Mp4Box box{type, pos, pos + header, pos + size};
        for (size_t i = 0; i < count; i++) {
            if (table[i].type != type)
                continue;
            Seek(w, box.payload);
            w->depth++;
            const SdkStatus status = table[i].handler(w, box);
            w->depth--;
            if (SdkFailed(status))
                return status;
            if (status == kMp4StopParent)
                return kSdkOk;
            break;
        }
        if (box.end > available)
            break;
        pos = box.end;
    }
    return kSdkOk;
}

SdkStatus Mp4WalkFile(Mp4Reader* reader) {
    static constexpr Mp4BoxEntry kTopLevel[] = {
        {Mp4Type("moov"), ParseMoovWhole}, {Mp4Type("moof"), ParseMoof}, {Mp4Type("mdat"), RememberMdat}};
    Mp4Walk walk{};
    walk.reader = reader;
    const SdkStatus status = Mp4WalkChildren(&walk, 0, reader->file_size, kTopLevel);
    if (SdkFailed(status))
        return status;
    // The walk stopped at a box that has not arrived (a "moov" after the "mdat" of a file
    // still downloading) before it found a track: that is no damage, the rest is to come.
    // A download that has ended has the size it brought: what is missing then is missing.
    if (reader->track_count == 0 && StreamGetAvailable(reader->stream) < StreamGetSize(reader->stream))
        return kSdkErrNotYetAvailable;
    return kSdkOk;
}
