// The transport stream reader's records, shared by its stages: packets and PES headers
// (ts_packets.cpp), the program tables (ts_tables.cpp), unit collection (ts_units.cpp),
// access units made of them (ts_access_units.cpp), the description (ts_reader.cpp), reading and seeking (ts_read.cpp, ts_seek.cpp).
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
// Units of a private data stream (type 0x06 without descriptors) looked at for ADTS
// frames before it is taken for data.
inline constexpr uint32_t kTsPrivateProbeUnits = 2;
// The most bytes of a program association or program map section (1,021 after its
// length field).
inline constexpr uint32_t kTsSectionMost = 1024;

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

// A table section gathered from the packets of its PID: from the packet that starts it
// over as many packets as it spans. It is done when it holds the bytes its length
// claims, or when its gathering stopped short (the next section began, a packet was
// lost, the file ended): its walks then stop at the bytes at hand.
struct TsSection {
    uint8_t bytes[kTsSectionMost];
    uint32_t size;
    uint32_t want;           // the bytes its length claims, at most kTsSectionMost
    uint32_t continuity;     // continuity counter of the packet taken last
    uint32_t gathering;      // begun and not done
    uint32_t done;
};

// The head's H.264 parameter sets kept for a start after them: at most this many bytes.
inline constexpr uint32_t kTsParamSetsMax = 4096;

// How the track's samples are made of its units.
enum TsAssembleKind : uint32_t {
    kTsAssembleNone = 0,  // one unit, one sample
    kTsAssembleH264 = 1,  // access units, however the units cut them
    kTsAssembleAdts = 2,  // whole ADTS frames, however the units cut them
};

// Samples assembled from units (ts_access_units.cpp). data holds the sample being made
// and after it (from `end`, once found) the bytes that begin the next one.
struct TsAssembly {
    TsUnit sample;           // size: the bytes held; time, position, random_access: of the sample
    uint32_t end;            // the sample's length once it is complete, else 0
    uint32_t scanned;        // H.264: bytes of the sample walked for NAL units
    uint32_t has_slice;      // H.264: a slice lies in the bytes walked
    uint32_t unit_held;      // the track's unit is collected and not yet added
    uint32_t frames;         // ADTS: frames in the sample
    uint32_t after_reset;    // nothing delivered since the track was reset
};

// The time line's walk over a track's units after its last time stamp (ts_tail.cpp).
struct TsTail {
    uint64_t stamp_position; // the last stamped unit the walk met, kTsNoTime before one
    uint64_t stamp;          // its stamp
    uint64_t prev_stamp;     // the stamped unit's before it, kTsNoTime when none
    uint32_t units;          // video: pictures begun after it; ADTS: frames begun from it on
    uint32_t prev_units;     // video: pictures from the stamp before to the last
    uint32_t lost;           // ADTS: the frames' boundaries are not known
    uint32_t frame_left;     // ADTS: bytes of the frame being passed
    uint32_t header_have;    // ADTS: bytes of the next frame's header at hand
    uint8_t header[7];
};

struct TsTrack {
    ByteStream* stream;      // own clone of the source
    TsScanner scanner;
    uint32_t kind;           // TrackKind
    uint32_t pid;
    uint32_t stream_type;
    uint32_t private_data;   // type 0x06 without descriptors: audio only when its units hold ADTS
    uint32_t fourcc;         // video
    uint32_t codec_id;       // audio
    uint64_t first_time;     // 90 kHz time stamp of its first unit, or kTsNoTime
    uint64_t mend_position;  // its first timed unit when stamped out of its run (TsMendFirstStamps), else kTsNoTime
    uint64_t mend_from;      // that unit's own stamp
    uint64_t mend_stamp;     // and the one its place in the run gives it
    uint64_t mend_span;      // and the ticks from there to the run's next stamp, which its access units keep within
    uint32_t starts_on_key;  // video: its first unit is a key frame
    StampLine line;          // its time line (stamp_line.h) as GetInfo found it
    TsTail tail;             // the walk of the time line after the track's last stamp
    uint64_t end_place;      // the place of its last picture or frame: the line's last and the content after it
    uint32_t sample_rate;    // Hz
    uint32_t frame_rate;     // thousandths of a frame per second
    uint32_t bit_rate;       // kbit/s
    uint32_t duration;       // ms
    uint32_t last_ms;        // time of the unit delivered last
    uint64_t next_place;     // where the next sample without a time stamp of its own falls, or kTsNoTime
    uint32_t frame_ticks;    // video: 90 kHz ticks of a picture, from the codec's timing or frame rate; 0 unknown
    uint32_t learnt_ticks;   // video: the same from the stamps read, where the codec tells none
    uint64_t stamped_place;  // video: the place of the last sample with a stamp, or kTsNoTime
    uint64_t span_end;       // while the samples after that first unit's stamp are read: where its span ends, else kTsNoTime
    uint32_t since_stamp;    // video: samples delivered since that one
    uint32_t vop_resolution; // MPEG-4 Part 2: vop_time_increment_resolution, 0 unknown
    uint32_t vop_bits;       // and the width of vop_time_increment
    uint32_t vop_increment;  // the increment of the last VOP delivered
    uint32_t vop_known;      // vop_increment holds one since the last reset
    uint32_t assemble;       // TsAssembleKind
    TsAssembly assembly;
    uint8_t* param_sets;     // H.264: the SPS and PPS NAL units (with start codes) of the head
    uint32_t param_sets_size;
    uint64_t seek_position;  // the packet a seek chose
    uint32_t seek_skip;      // the access units of the unit there before the one chosen (a key picture second in its unit)
    uint32_t skip;           // access units still to pass over after the reset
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
    uint64_t walk_end;       // the end of the bytes the time lines describe
    TsTrack* tracks[kReaderMaxTracks];
    uint32_t track_count;
    uint32_t audio_track;    // selected tracks, valid with has_audio / has_video
    uint32_t video_track;
    uint32_t has_audio;
    uint32_t has_video;
    TsUnit probe;            // GetInfo's unit and the tables' section bytes
    uint32_t pmt_pids[kTsMaxPrograms];  // of the programs the PAT lists, in its order
    uint32_t program_count;
    TsSection pmts[kTsMaxPrograms];     // the programs' map sections the file holds (done ones)
    uint32_t program;        // the program played
    uint32_t pmt_version;    // its map's version_number
    uint64_t later_pmt;      // a map of that program of another version seen by the time line's walk, else kTsNoTime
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
// Feeds a packet of the section's PID to the section; a packet that starts a section
// begins one of the table id (a section being gathered ends there). True once the
// section is done.
bool TsSectionFeed(TsSection* section, const TsPacket* packet, uint32_t table_id);
// The PMT PIDs from the first program association section. 0x8000001A when the PAT is
// missing or damaged.
SdkStatus TsReadPat(TsReader* reader);
// The program map sections of the programs the PAT lists that are not found yet, in one
// pass from the start: it ends at the map of the last of the first `programs` programs
// (*stopped_at_last), or kTsPmtLookAhead bytes after the first map found. 0x8000001A
// when no map is found.
SdkStatus TsFindPmts(TsReader* reader, uint32_t programs, bool* stopped_at_last);
// Tracks for the kept streams of the program's map section (at most kReaderMaxTracks;
// which of them fit the description GetInfo decides), after those the reader holds;
// streams of the kinds in skip_kinds (bits 1 << kind) and PIDs already held are passed
// over.
SdkStatus TsParsePmt(TsReader* reader, const TsSection* section, uint32_t skip_kinds);
// The program number and version_number of a map section's header at hand in the
// packet that starts it; false when the packet starts no map section.
bool TsPmtHeader(const TsPacket* packet, uint32_t* program_number, uint32_t* version);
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
// The stamp of the track's unit at position that carries time: time itself, or the one
// its place gives it when it is the first unit stamped out of its run.
uint64_t TsUnitStamp(const TsTrack* track, uint64_t position, uint64_t time);
// Where the time of the track's unit at position, placed at place, ends when it is the
// first unit stamped out of its run (its neighbours give it one step), else kTsNoTime.
uint64_t TsFirstSpanEnd(const TsTrack* track, uint64_t position, uint64_t place);
// The place of an access unit stepped to place after the start of a unit whose time
// ends at span_end (TsFirstSpanEnd): at most the span's last frame. That unit's first
// packet may belong to another picture (swapped heads) and make an access unit of its
// own before the unit's picture; the neighbours' stamps tell the time the unit takes.
uint64_t TsWithinSpan(const TsTrack* track, uint64_t span_end, uint64_t place);
// The place (stamp_clock.h) of a time stamp of the track found in the unit at position.
uint64_t TsStampPlace(const TsReader* reader, const TsTrack* track, uint64_t position, uint64_t time);
// The place of the track's next time stamp, found at position, on the follower's clock.
uint64_t TsFollow(const TsReader* reader, const TsTrack* track, StampFollower* follower, uint64_t position,
                  uint64_t time, bool* broke);

// Appends n bytes to the unit; its buffer grows up to kTsUnitMax and a packet's payload
// more. 0x80000001 when it cannot.
SdkStatus TsAppendPayload(TsUnit* unit, const uint8_t* bytes, uint32_t n);

// ---- Access units (ts_access_units.cpp) ----
// The length of the ADTS frame at p: 0 when no ADTS header begins there, -1 when too few
// bytes are at hand to tell.
int64_t TsAdtsFrameLength(const uint8_t* p, uint32_t n);
// Which assembly the track's codec takes (H.264 video, AAC audio in ADTS).
uint32_t TsAssembleKindOf(const TsTrack* track);
// The track's next sample into track->assembly.sample (its first `end` bytes): for H.264
// an access unit, ended by an access unit delimiter, parameter set or SEI after a slice, a
// slice with first_mb_in_slice 0, or a unit that begins with one of these or with a new
// time stamp; for ADTS the whole frames at hand, a frame that a unit cut waiting for its
// rest. The sample's time is that of the unit it begins at the start of (for ADTS the
// first frame that begins in a unit), else kTsNoTime. 0x80000054 at the end of the track.
SdkStatus TsNextAssembled(TsReader* reader, TsTrack* track);
// Drops what the track's assembly holds (after a seek).
void TsAssemblyReset(TsTrack* track);
void TsAssemblyFree(TsTrack* track);
// Keeps the SPS and PPS NAL units of an H.264 unit from the head of the file (once).
void TsKeepParamSets(TsTrack* track, const uint8_t* data, uint32_t size);
// Whether an H.264 access unit holds an SPS.
bool TsHasParamSets(const uint8_t* data, uint32_t size);
// Whether an H.264 unit whose payload begins with these bytes is a piece of a picture
// that began in a unit before it (its payload begins inside a NAL unit).
bool TsUnitIsPiece(const TsTrack* track, const uint8_t* payload, uint32_t size);
// Whether a unit that starts at the scanner's last packet holds a key frame to start
// from, and *skip the access units before it in the unit: its random access flag, else
// what its payload shows. For H.264, a payload that begins inside a NAL unit (a piece of
// a picture) is no key frame; where the packet's payload does not reach the first slice,
// or the first picture is no key frame, the following packets of the unit are read (the
// scanner then stands before the next unit), and a key picture after the first (two
// pictures to a unit) is found there.
bool TsUnitStartIsKey(TsReader* reader, TsScanner* scanner, const TsTrack* track, uint32_t random_access,
                      const uint8_t* payload, uint32_t size, uint32_t* skip);
// 90 kHz ticks of one picture as reading steps a picture without a stamp: the codec's
// timing or frame rate, else what the stamps showed; 0 unknown.
uint32_t TsFrameTicks(const TsTrack* track);

// Whether a video unit whose payload begins with these bytes begins a picture (for
// H.264 a delimiter, parameter set, SEI or first slice; no piece or later slice).
bool TsUnitBeginsPicture(const TsTrack* track, const uint8_t* payload, uint32_t size);

// ---- The content after each track's last stamp (ts_tail.cpp) ----
// Counted by the time line's walk, from its start (TsTailReset) over the packets it
// passes before reader->walk_end: video pictures, ADTS frames.
void TsTailReset(TsTrack* track);
// A unit start of the track with its stamp (kTsNoTime when none) and payload after the
// PES header.
void TsTailUnit(const TsReader* reader, TsTrack* track, uint64_t position, uint64_t stamp, const uint8_t* payload,
                uint32_t size);
// A packet of the track that goes on with a unit.
void TsTailPayload(const TsReader* reader, TsTrack* track, uint64_t position, const uint8_t* payload, uint32_t size);
// The ticks from the track's last stamped unit (its line's last) to its last picture or
// frame: the pictures after it at the codec's frame duration, else at the pace of the
// last two stamps; the ADTS frames from the one it names; 0 when not known.
uint64_t TsTailTicks(const TsTrack* track);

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
// Bytes of a unit read for the judgement of a key frame whose first slice lies beyond
// the unit's first packet.
inline constexpr uint32_t kTsKeyLookBytes = 16 * 1024;
// Where a stray head (ts_stray_head.cpp) ends: the first unit whose stamp lies more than
// kStampLeap from the unit of its track before it, that one within the file's first
// kTsStrayBytes (a cluster of a card), the units looked at up to kTsStrayLook; 0 when
// there is none. A jump after which the track's next unit comes back to the run before
// it, or the file ends first, is one unit stamped wrong, no head; so is one with less
// than twice its bytes after it (a short file whose stamps moved on in the middle).
// starts[i] (for each track) gets the track's own such unit, or the head's end when it
// has none.
inline constexpr uint64_t kTsStrayBytes = 32 * 1024;
inline constexpr uint64_t kTsStrayLook = 2 * kTsStrayBytes;
uint64_t TsStrayHeadEnd(TsReader* reader, uint64_t* starts);
// The time stamp of the track's first timed unit from position on (within
// kTsKeyLookUnits units), kTsNoTime when none.
uint64_t TsFirstTimeFrom(TsReader* reader, TsTrack* track, uint64_t position);
// Each track's first three timed units from starts[i] on (no pieces of a picture), in one
// pass over the units from the earliest of them, up to kTsFirstStampsLook bytes past it
// (of a download still arriving, no further than the bytes at hand):
// when the first was stamped out of the run the next two keep (StampFirstStray), the
// track keeps it (mend_position) and its first time becomes the stamp of its place.
inline constexpr uint64_t kTsFirstStampsLook = kStampLineLook;
void TsMendFirstStamps(TsReader* reader, const uint64_t* starts);
// Starts the video track at its first key frame from its start (its seek position) when
// units come before it (a recording whose head was lost begins inside a group of
// pictures, and the decoder starts from the parameter sets that come with a key frame).
// GetInfo asks when the first unit it probed is not a key frame or a stray head was left
// out (the key frames of another recording are no start).
void TsStartAtFirstKey(TsReader* reader, TsTrack* track);
