// The transport stream reader's records, shared by its stages: packets and PES headers
// (ts_packets.cpp), the program tables (ts_tables.cpp), unit collection (ts_units.cpp),
// the description (ts_reader.cpp), reading and seeking (ts_read.cpp, ts_seek.cpp).
//
// Everything runs under the reader host's lock. Each track reads through its own clone
// of the stream; the reader's own scanner serves the tables, the probing in GetInfo, the
// duration scan and the seek searches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/readers/stamp_clock.h"
#include "engine/readers/stamp_line/stamp_line.h"
#include "engine/readers/track_limits.h"

struct ByteStream;

inline constexpr uint32_t kTsPacketSize = 188;
inline constexpr uint8_t kTsSyncByte = 0x47;
inline constexpr uint32_t kTsPayloadMax = 184;
inline constexpr uint32_t kTsPatPid = 0;
// Programs of the PAT looked at; the last one whose PMT the file holds is played.
inline constexpr uint32_t kTsMaxPrograms = 16;
// How far the search for PMTs goes past the first one found, looking for that of a
// program listed after it (PMTs repeat at least every 0.7 s).
inline constexpr uint64_t kTsPmtLookAhead = 4 * 1024 * 1024;
// A time stamp not present.
inline constexpr uint64_t kTsNoTime = kStampNone;
// Units GetInfo collects from one stream looking for its codec parameters before it
// drops the stream.
inline constexpr uint32_t kTsProbeUnits = 300;

// One 188-byte packet as read.
struct TsPacket {
    uint64_t position;       // file position of its sync byte (after the time code of a 192-byte packet)
    uint32_t pid;
    uint32_t unit_start;     // payload_unit_start_indicator
    uint32_t random_access;  // random_access_indicator of its adaptation field
    uint32_t payload_offset; // first payload byte in bytes
    uint32_t payload_size;   // 0 when the packet carries none
    uint8_t bytes[kTsPacketSize];
};

// A read position over a stream that walks packets. A packet read one step too far
// (the start of the next unit) is held and handed out again by the next read.
struct TsScanner {
    ByteStream* stream;
    uint32_t cursor;
    uint64_t position;       // next packet's sync byte
    uint32_t held;           // packet holds the next packet to hand out
    uint32_t cut;            // the last unit collected was cut at kTsUnitMax: its rest waits in the unit
    TsPacket packet;
};

// The most bytes one unit holds: a unit without end (a PID whose unit-start flags were
// lost) is cut into pieces of at most this size. It bounds a coded picture of H.264 up
// to level 5.1 at 24 frames per second.
inline constexpr uint32_t kTsUnitMax = 8 * 1024 * 1024;

// One PES packet's payload, collected from the packets of its PID.
struct TsUnit {
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
    uint32_t rest;           // after a cut: the bytes after size that begin the next piece
    uint32_t rest_pid;       // and their PID
    uint64_t time;           // 90 kHz DTS, else PTS, else kTsNoTime
    uint64_t position;       // the packet that starts it
    uint32_t random_access;  // its first packet's random_access_indicator
};

struct TsTrack {
    ByteStream* stream;      // own clone of the source
    TsScanner scanner;
    uint32_t kind;           // TrackKind
    uint32_t pid;
    uint32_t stream_type;
    uint32_t fourcc;         // video
    uint32_t codec_id;       // audio
    uint64_t first_time;     // 90 kHz time stamp of its first unit, or kTsNoTime
    uint32_t starts_on_key;  // video: its first unit is a key frame
    StampLine line;          // its time line (stamp_line.h) as GetInfo found it
    uint32_t sample_rate;    // Hz
    uint32_t frame_rate;     // thousandths of a frame per second
    uint32_t bit_rate;       // kbit/s
    uint32_t duration;       // ms
    uint32_t last_ms;        // time of the unit delivered last
    uint64_t seek_position;  // the packet a seek chose
    TsUnit unit;             // the unit being delivered
    uint32_t unit_ready;     // unit is complete and not delivered yet
    StampFollower follower;  // its clock over the units read since the last reset
    StampFollower seek_follower;  // the clock a seek left for the unit at seek_position
};

struct TsReader {
    ByteStream* stream;      // the host's, not owned
    TsScanner scanner;
    uint64_t file_size;
    uint64_t data_start;     // after a stray head (TsStrayHeadEnd), else 0
    TsTrack* tracks[kReaderMaxTracks];
    uint32_t track_count;
    uint32_t audio_track;    // selected tracks, valid with has_audio / has_video
    uint32_t video_track;
    uint32_t has_audio;
    uint32_t has_video;
    TsUnit probe;            // GetInfo's unit and the tables' section bytes
    uint32_t pmt_pids[kTsMaxPrograms];  // of the programs the PAT lists, in its order
    uint32_t program_count;
    uint64_t first_time;     // 90 kHz: the earliest first time stamp of the tracks, placed at kStampOrigin
    uint8_t* sync_window;    // resynchronisation's look-ahead, made when first needed
    double pace;             // 90 kHz ticks per byte of the file, from GetInfo's probes
    uint32_t stride;         // from one packet's sync byte to the next: 188, or 192 with a time code before each
    uint64_t grid;           // where packets begin: the first packet's position modulo the stride
    uint32_t described;
    MediaInfo info;          // the description GetInfo gave
};

// ---- Packets and PES headers (ts_packets.cpp) ----
void TsScannerStart(TsScanner* scanner, uint64_t position);
// The next packet of the PID (any PID with kTsAnyPid) that carries a payload. A packet
// that does not begin with the sync byte makes the reader resynchronise: it goes on at
// the next position where three packets in a row (as many as the file still holds)
// begin with it. 0x80000054 when no whole packet is left.
inline constexpr uint32_t kTsAnyPid = 0xFFFFFFFFu;
SdkStatus TsNextPacket(TsReader* reader, TsScanner* scanner, uint32_t pid, TsPacket** packet);
// Starts the scanner at the first packet boundary of the file's grid at or after
// position; where the file has lost its grid the first read resynchronises.
void TsScannerStartNear(TsReader* reader, TsScanner* scanner, uint64_t position);
// Gives the packet back to the scanner: the next read hands it out again.
void TsHoldPacket(TsScanner* scanner);
// A PES header at the start of a unit's payload: its length in bytes, counted from the
// start code, and the unit's time stamp (the DTS when there is one, else the PTS, else
// kTsNoTime). 0 when the bytes are no usable PES header (no start code, scrambled, or
// a header longer than the bytes).
uint32_t TsParsePacket(const uint8_t* bytes, uint32_t size, uint64_t* time);
// The 33-bit time stamp of the 5 bytes (marker bits ignored).
uint64_t TsReadPesTimestamp(const uint8_t* bytes);

// ---- Program tables (ts_tables.cpp) ----
// The PMT PIDs from the first program association section, then the kept streams from
// the program map section of the last program whose PMT the file holds (at most
// kReaderMaxTracks; which of them fit the description GetInfo decides). 0x8000001A
// when the PAT or every PMT is missing or damaged.
SdkStatus TsReadPat(TsReader* reader);
SdkStatus TsReadPmt(TsReader* reader);
void TsTrackFree(TsTrack* track);

// ---- Units (ts_units.cpp) ----
// Collects the next whole unit of the PID from the scanner into unit. A unit ends where
// the next one begins or at the end of the file; packets before the first unit start
// are passed over. A unit that grows past kTsUnitMax is cut at its last start code in
// its second half (else at the bound) and the rest goes on as the next unit, without
// a time stamp of its own. 0x80000054 when no unit is left, 0x80000001 when memory
// runs out.
SdkStatus TsFillSample(TsReader* reader, TsScanner* scanner, uint32_t pid, TsUnit* unit);
// The first packet of the next unit of the PID with a usable PES header: its time
// stamp and random_access_indicator; the scanner stands after it.
SdkStatus TsNextUnitStart(TsReader* reader, TsScanner* scanner, uint32_t pid, uint64_t* time,
                          uint64_t* position, uint32_t* random_access, const uint8_t** payload,
                          uint32_t* payload_size);
// Index of the track among the reader's tracks of its kind.
uint32_t TsKindOrdinal(const TsReader* reader, const TsTrack* track);
// The place (stamp_clock.h) of a time stamp of the track found in the unit at position.
uint64_t TsStampPlace(const TsReader* reader, const TsTrack* track, uint64_t position, uint64_t time);
// The place of the track's next time stamp, found at position, on the follower's clock.
uint64_t TsFollow(const TsReader* reader, const TsTrack* track, StampFollower* follower, uint64_t position,
                  uint64_t time, bool* broke);

// ---- Reading and seeking (ts_read.cpp, ts_seek.cpp) ----
SdkStatus TsReadSample(void* handle, SampleRequest* request);
TsTrack* TsTrackOfKind(TsReader* reader, uint32_t kind, uint32_t n);
int TsSeek(void* handle, uint32_t* ms, uint32_t flag);
int TsSeekTrack(void* handle, uint32_t* ms, uint32_t kind);
int TsSelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind);
// Puts the track at its seek position with nothing collected.
void TsResetTrack(TsTrack* track);
// Whether a video unit begins a key frame: the packet's random access flag, else what
// its payload shows.
bool TsUnitIsKey(const TsTrack* track, uint32_t random_access, const uint8_t* payload, uint32_t size);
// Units of a video stream looked at for its first key frame before its pictures start
// from its first unit as they are.
inline constexpr uint32_t kTsKeyLookUnits = 600;
// Where a stray head (ts_stray_head.cpp) ends: within the file's first kTsStrayBytes, the
// position of the last unit whose stamp lies more than kStampLeap from the unit of its
// track before it; 0 when there is none.
inline constexpr uint64_t kTsStrayBytes = 16 * 1024;
uint64_t TsStrayHeadEnd(TsReader* reader);
// The time stamp of the track's first timed unit from position on (within
// kTsKeyLookUnits units), kTsNoTime when none.
uint64_t TsFirstTimeFrom(TsReader* reader, TsTrack* track, uint64_t position);
// Starts the video track at its first key frame when units come before it (a recording
// whose head was lost begins inside a group of pictures, and the decoder starts from the
// parameter sets that come with a key frame). GetInfo asks only when the first unit it
// probed is not a key frame.
void TsStartAtFirstKey(TsReader* reader, TsTrack* track);
