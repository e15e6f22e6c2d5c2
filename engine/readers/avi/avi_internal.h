// The AVI reader's records, shared by its stages: the header walk and track set-up
// (avi_header.cpp, avi_streams.cpp), the index lists and the index loaders
// (avi_index.cpp, avi_index_load.cpp), the chunk scan and MakeIndex (avi_scan.cpp),
// reading (avi_read.cpp) and seeking (avi_seek.cpp).
//
// File positions are 64-bit: OpenDML offsets beyond 4 GB are followed.
//
// Threads: every operation but MakeIndex runs under the reader host's lock. MakeIndex
// runs on the host's "ReaderMakeIndex" thread without that lock, after GetInfo; it
// touches only the fields marked "MakeIndex" and appends to the tracks' index lists,
// which readers and seeks look at through the published entry count (AviIndex).
// Everything else is fixed once GetInfo has returned, apart from each track's reading
// state, which only the locked operations touch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/readers/track_limits.h"

struct ByteStream;

// Chunk ids number streams with two decimal digits.
inline constexpr uint32_t kAviMaxStreams = 100;
inline constexpr uint8_t kAviNoTrack = 0xFF;
// Index entry flag of a key frame (AVIIF_KEYFRAME).
inline constexpr uint32_t kAviKeyFrame = 0x10;
// Bytes the chunk scan looks at in one read.
inline constexpr uint32_t kAviScanWindow = 4096;
// Runs of zero bytes. Where the file does not end in zeros, data follows a run: it is a
// damaged stretch (a lost sector or cluster) and the scan passes it, however long.
// Where the file ends in zeros (the unwritten space of a file made large in advance),
// the scan passes runs of up to kAviMaxZeroSkip bytes, which covers a lost cluster, and
// a longer run ends it. Runs longer than kAviMaxZeroRun are looked at this way.
inline constexpr uint32_t kAviMaxZeroRun = 2048;
inline constexpr uint32_t kAviMaxZeroSkip = 1u << 20;

// Chunks larger than this are damaged sizes, not samples: no picture or audio chunk of
// a recording comes near it (an uncompressed 4K RGB picture is 25 MB), and the player's
// queues hold no larger sample. The scan passes such a header like damaged data; an
// index lists such a chunk as an empty one, and an indexed read passes it like one.
inline constexpr uint32_t kAviMaxSampleBytes = 64u << 20;

// One chunk of a track with data: where its header is, its data size, whether it is a
// key frame and its ordinal among the track's chunks. Empty chunks (dropped frames) are
// not kept: they only take a place in the count of chunks, which times the chunks after
// them, so that a run of them costs no memory.
struct AviIndexEntry {
    uint64_t position;     // the chunk id; its size field is 4 bytes later
    uint32_t size : 31;    // data bytes, 1 to kAviMaxSampleBytes
    uint32_t key : 1;
    uint32_t chunk;        // ordinal of the chunk, empty ones included
};

// Entries are kept in blocks that grow from 16 to 4,096 entries; a block is linked
// only once it is filled far enough to be published.
struct AviIndexBlock {
    AviIndexBlock* next;
    uint32_t first;           // ordinal of entries[0]
    uint32_t capacity;
    AviIndexEntry* entries;   // in the same allocation, after the block
};

// A track's chunk list, in strictly increasing position order. One thread appends
// (GetInfo, then the "ReaderMakeIndex" thread) while readers and seeks read: an entry
// is complete before the counts that cover it are published (release, the chunks before
// the entries), and readers take the entry count before the chunk count (acquire) and
// look only at entries below it.
struct AviIndex {
    AviIndexBlock* head;              // set before the first count is published
    std::atomic<uint32_t> count;      // published entries
    std::atomic<uint32_t> chunks;     // chunks listed, empty ones included
    // appender only
    AviIndexBlock* tail;
    uint64_t tail_position;           // header of the last chunk listed
    uint64_t tail_end;                // end of its data and pad byte
};

// Where a track stands in its index: the block last used, to go on from it.
struct AviIndexSpot {
    AviIndexBlock* block;
};

struct AviTrack {
    ByteStream* stream;          // own clone of the source
    uint32_t cursor;             // on the clone, no read-ahead
    uint32_t kind;               // TrackKind
    uint32_t fourcc;             // video codec
    uint32_t number;             // index in the reader's tracks
    uint32_t stream_number;      // ordinal of its "strl": chunk ids "NNxx" name it
    uint32_t start;              // ms, from dwStart
    uint32_t scale, rate, length, sample_size;  // stream header, after the defaults
    uint32_t duration;           // ms
    // Reading state (locked operations).
    uint32_t chunk_counter;      // ordinal + 1 of the chunk last entered, empty ones included
    uint64_t byte_counter;       // bytes delivered (fixed-sample-size audio)
    uint32_t remaining;          // bytes of the current chunk not yet delivered
    uint32_t key;                // key flag of the current chunk: 1 key, 2 other, 0 not known
    uint64_t data_position;      // next byte of the current chunk
    uint64_t scan_position;      // where the scan for the next chunk starts (scanning mode)
    uint32_t next_entry;         // ordinal of the next index entry (indexed mode)
    AviIndexSpot spot;
    uint8_t* window;             // scan window, made by the first scan
    // The last seek's choice, applied by AviResetTrack.
    uint32_t seek_ordinal;
    uint64_t seek_bytes;         // bytes of the track's chunks before the chosen one
    uint64_t seek_position;      // header of the chosen chunk
    AviIndex index;
    // OpenDML super index: 16-byte entries as in the file, until the standard indexes
    // are loaded.
    uint8_t* super_index;
    uint32_t super_count;
};

struct AviReader {
    ByteStream* stream;          // the host's, not owned
    uint32_t main_cursor;
    uint64_t file_size;
    AviTrack* tracks[kReaderMaxTracks];
    uint32_t track_count;
    uint32_t audio_track;        // selected tracks, valid with has_audio / has_video
    uint32_t video_track;
    uint32_t has_audio;
    uint32_t has_video;
    uint8_t stream_track[kAviMaxStreams];  // track number by stream number, or kAviNoTrack
    uint32_t stream_count;       // "strl" lists met
    uint64_t movi_position;      // list type "movi" of the first "movi" list; 0 when none
    uint64_t movi_data_start;    // first chunk of it, after leading standard indexes
    uint64_t idx1_position;      // data of the first "idx1"; 0 when none
    uint32_t index_complete;     // the index lists cover the file: reads follow them
    uint32_t avix_seen;
    uint32_t super_index_present;
    uint32_t menu_seen;
    uint32_t usec_per_frame;     // "avih"
    uint32_t empty_chunks;       // chunks of id 0 and size 0 met by the header walk
    uint32_t described;
    MediaInfo info;              // the description GetInfo gave
    // MakeIndex (the "ReaderMakeIndex" thread, after GetInfo).
    // The index is not complete: MakeIndex scans the rest (seeks read it: a choice made
    // on an index still growing may change once it has grown).
    std::atomic<uint32_t> make_index;
    uint64_t index_scan_position;
    uint8_t* index_window;
};

// ---- Conversions ----
// value * scale * 1000 / rate in double precision, truncated and limited to 32 bits.
uint32_t AviTicksToMs(uint64_t value, uint32_t scale, uint32_t rate);

// ---- Header walk and tracks (avi_header.cpp, avi_streams.cpp) ----
SdkStatus AviWalkHeaders(AviReader* reader, MediaInfo* info);
// The stream header fields a "strf" needs.
struct AviStreamHeader {
    uint32_t number;             // ordinal of the "strl"
    uint32_t type;               // fccType
    uint32_t scale, rate, start, length, suggested_buffer, sample_size;
};
// Adds the stream described by a "strf" at the cursor (chunk_size bytes) to the reader
// and the description, or drops it (other stream types, "DXSB" subtitles, no room).
// *track gets the kept track or null.
SdkStatus AviAddStream(AviReader* reader, MediaInfo* info, const AviStreamHeader& header, uint32_t chunk_size,
                       AviTrack** track);
void AviTrackFree(AviTrack* track);
// The n-th kept track of the kind, or null.
AviTrack* AviTrackOfKind(AviReader* reader, uint32_t kind, uint32_t n);

// ---- Index lists (avi_index.cpp) ----
// Lists the chunk whose header is at position (an entry when it holds data; a size
// beyond kAviMaxSampleBytes is taken as 0) unless its position is not beyond the last
// one's or its header does not lie within file_size (both dropped, 0). 0x80000001 when
// memory runs out.
SdkStatus AviAddIndexEntry(AviIndex* index, uint64_t position, uint32_t size, bool key, uint64_t file_size);
// Published entries.
uint32_t AviIndexCount(const AviIndex* index);
// Chunks listed, empty ones included: at least the chunk of every entry below an entry
// count taken before, plus one.
uint32_t AviIndexChunks(const AviIndex* index);
// Entry ordinal (below a count taken before), going on from the spot.
const AviIndexEntry* AviIndexAt(const AviIndex* index, uint32_t ordinal, AviIndexSpot* spot);
void AviIndexFree(AviIndex* index);

// ---- Index loaders (avi_index_load.cpp) ----
// "idx1" whose data starts at position and declares size bytes.
SdkStatus AviLoadIdx1(AviReader* reader, uint64_t position, uint32_t size);
// "indx" at the cursor, for the track its "strl" kept.
void AviParseSuperIndex(AviReader* reader, AviTrack* track, uint32_t chunk_size);
// Every track's standard indexes, through its super index.
SdkStatus AviLoadStdIndex(AviReader* reader);

// ---- Chunk scan (avi_scan.cpp) ----
// One scanning position over a stream.
struct AviScan {
    ByteStream* stream;
    uint32_t cursor;
    uint8_t* window;             // kAviScanWindow bytes
    uint64_t position;
    // The file bytes the window holds (none at first).
    uint64_t window_at;
    uint32_t window_length;
};
// A data chunk the scan found.
struct AviFoundChunk {
    uint32_t track;              // track number
    uint64_t position;           // its header
    uint32_t size;               // data bytes in the file (a cut-off last chunk is shorter than declared)
    uint32_t declared;           // the size field
    uint64_t next;               // where the chunk after it may begin
};
inline constexpr uint32_t kAviAnyTrack = 0xFFFFFFFFu;
// The next data chunk ("NNdc", "NNdb", "NNwb") of the track (or of any kept track) from
// scan->position on; other chunks are stepped over by their size, "movi" and "rec "
// lists and "AVIX" forms are entered, and damaged data is passed byte by byte. On
// success scan->position is the chunk's header. 0x80000054 at the end of the data (the
// end of the file, a cut-off "idx1", a long run of zero bytes with nothing but zeros after it), 0x80000053
// when the data lies beyond the bytes available so far, or a stream failure.
SdkStatus AviNextChunk(AviReader* reader, AviScan* scan, uint32_t track, AviFoundChunk* found);
// Whether a data chunk of a kept track lies at or after from, in data available now.
bool AviChunkFollows(AviReader* reader, uint64_t from);
// Scans on from where the index ends and appends what it finds (video key frames told
// by AviGuessKey). Works for about budget_ms (0: until the scan stops) and answers 0
// while more is left, 0x80000053 while the data is not there yet, and 0x80000054 once
// the scan has ended (make_index is then 0), or a failure that ended it.
SdkStatus AviIndexScan(AviReader* reader, uint32_t budget_ms);
// The host's indexing step: AviIndexScan for about 100 ms.
SdkStatus AviMakeIndex(void* handle, uint32_t arg);
// Whether a video chunk that begins with data is a key frame (1) or not (2), from the
// H.264 NAL unit types or the MPEG-4 VOP coding type; 1 for other codecs and when the
// first bytes do not tell.
uint32_t AviGuessKey(uint32_t fourcc, const uint8_t* data, size_t n);

// ---- Reading and seeking (avi_read.cpp, avi_seek.cpp) ----
SdkStatus AviReadSample(void* handle, SampleRequest* request);
// Puts the track at its first chunk.
void AviStartTrack(AviReader* reader, AviTrack* track);
int AviSeek(void* handle, uint32_t* ms, uint32_t flag);
int AviSeekKeyFrame(void* handle, uint32_t* ms, uint32_t direction);
int AviSeekTrack(void* handle, uint32_t* ms, uint32_t kind);
int AviSelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind);
