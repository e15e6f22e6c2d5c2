// The program stream reader's records, shared by its stages: start codes and PES
// headers (ps_packets.cpp), the description (ps_reader.cpp), reading and picture
// assembly (ps_read.cpp) and seeking (ps_seek.cpp).
//
// Everything runs under the reader host's lock. Each track reads through its own clone
// of the stream; the reader's own cursor serves GetInfo's look at the first packets,
// the duration scan and the seek searches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/readers/stamp_clock.h"
#include "engine/readers/stamp_line/stamp_line.h"
#include "engine/readers/track_limits.h"

struct ByteStream;

// A time stamp not present.
inline constexpr uint64_t kPsNoTime = kStampNone;
inline constexpr uint32_t kPsNoSeconds = ~0u;
// Bytes passed over looking for a start code before there is none.
inline constexpr uint32_t kPsStartCodeSearch = 16384;
// How far GetInfo looks for streams: at least kPsInfoPackets PES packets, then on to
// kPsInfoSpan of time stamps past the first one or kPsInfoBytes of the file, whichever
// comes first (a player finds the streams of the first five seconds or megabytes), or
// until every stream that the file's system header names has shown a time stamp.
// PES packets of one stream it reads looking for its codec parameters before it leaves
// the stream out.
inline constexpr uint32_t kPsInfoPackets = 100;
inline constexpr uint64_t kPsInfoSpan = 5 * 90000;
inline constexpr uint64_t kPsInfoBytes = 5 * 1000 * 1000;
inline constexpr uint32_t kPsProbePackets = 200;
// Audio and video stream ids (0x1C0-0x1EF), as many as a system header can name.
inline constexpr uint32_t kPsStreamIds = 48;
// Read-ahead of every track's cursor.
inline constexpr uint32_t kPsReadAhead = 4096;
// Read-ahead of the reader's own cursor, which looks at a few places of the file for
// the description and seeks, each look mostly one read of the device: a 512th of the
// file, kPsScanAheadLeast to kPsScanAheadMost.
inline constexpr uint32_t kPsScanAheadLeast = 16 * 1024;
inline constexpr uint32_t kPsScanAheadMost = 64 * 1024;
// Payload start positions (with their time stamps) a track keeps for its pictures.
inline constexpr uint32_t kPsMarks = 64;

// Stream ids as the reader keys its tracks: 0x1C0-0x1EF for MPEG audio and video PES
// packets, the sub-stream byte (0x80-0xBF) for private stream 1.
inline constexpr bool PsIsVideoId(uint32_t id) { return id >= 0x1E0 && id <= 0x1EF; }
inline constexpr bool PsIsMpegAudioId(uint32_t id) { return id >= 0x1C0 && id <= 0x1DF; }
inline constexpr bool PsIsAc3Id(uint32_t id) { return id >= 0x80 && id <= 0x9F; }
inline constexpr bool PsIsLpcmId(uint32_t id) { return id >= 0xA0 && id <= 0xBF; }

// One PES packet found: the cursor stands at its payload.
struct PsPes {
    uint32_t id;
    uint64_t position;       // its start code
    uint32_t payload;        // bytes
    uint64_t time;           // 90 kHz DTS, else PTS, else kPsNoTime
    uint32_t lpcm_header;    // LPCM sub-streams: the byte giving rate and channels
};

// Where a PES payload begins in a track's picture buffer, with the place of its time
// stamp (stamp_clock.h).
struct PsMark {
    int64_t offset;
    uint64_t time;
    uint32_t used;           // the time went to a picture already
};

struct PsTrack {
    ByteStream* stream;      // own clone of the source
    uint32_t cursor;
    uint32_t kind;           // TrackKind; 0 for a stream that is listed but not read
    uint32_t id;
    uint32_t fourcc;         // video
    uint32_t codec_id;       // audio
    uint32_t sample_rate;    // Hz
    uint32_t frame_rate;     // thousandths of a frame per second
    uint32_t bit_rate;       // kbit/s
    uint32_t vop_resolution; // MPEG-4 Part 2: vop_time_increment_resolution, 0 when not known
    uint32_t vop_bits;       // and the width of vop_time_increment
    uint32_t starts_clean;   // video: the stream begins with its sequence header or VOL
    uint64_t first_stamp;    // its first time stamp GetInfo saw, or kPsNoTime
    StampLine line;          // its time line (stamp_line.h) as GetInfo found it
    uint32_t duration;       // ms
    uint64_t first_position; // its first PES packet
    uint64_t seek_position;
    // Reading state: times are places (stamp_clock.h).
    uint32_t audio_pending;  // the payload of the packet at the cursor waits for a larger buffer
    PsPes pes;               // that packet
    uint64_t time_90k;       // of the sample delivered last, or kPsNoTime
    StampFollower follower;  // its clock over the timed packets read since the last rewind
    StampFollower seek_follower;  // the clock a seek left for the packet at seek_position
    uint32_t ended;          // the last picture was delivered
    uint32_t drop;           // pictures still to pass over before the key picture a seek chose
    uint32_t seek_drop;      // the pictures a seek found before it
    uint8_t* frame;          // video: the picture buffer
    uint32_t fill;
    uint32_t capacity;
    uint32_t scan_from;      // where the search for the picture's end goes on
    uint32_t frame_length;   // a picture is cut out and waits (0: none)
    uint64_t frame_time;     // its time stamp
    uint32_t vop_increment;  // vop_time_increment of the VOP delivered last
    uint32_t vop_seconds;    // and the whole seconds of its time base, kPsNoSeconds when not known
    PsMark marks[kPsMarks];
    uint32_t mark_count;
    uint32_t code_window;    // the last four payload bytes read (PsCountUnits)
    // GetInfo's walk over the file: the track's units since its last timed packet.
    uint64_t walk_units;
    uint32_t walk_window;
};

struct PsReader {
    ByteStream* stream;      // the host's, not owned
    uint32_t cursor;
    uint64_t file_size;
    uint64_t data_start;     // after a RIFF "CDXA" header, else 0
    PsTrack* tracks[kReaderMaxTracks];
    uint32_t track_count;
    uint32_t audio_track;    // selected tracks, valid with has_audio / has_video
    uint32_t video_track;
    uint32_t has_audio;
    uint32_t has_video;
    SdkStatus unread_video;  // 0x80000031 when a video stream of another codec was passed over
    uint64_t first_time;     // 90 kHz: the streams' earliest first time stamp, placed at kStampOrigin
    double pace;             // 90 kHz ticks per byte of the file, from GetInfo's probes
    uint32_t described;
    MediaInfo info;
};

// ---- Start codes and PES packets (ps_packets.cpp) ----
// The next PES packet (of the id, or of any id with 0) from the cursor on. Pack
// headers, system headers, padding, private stream 2 and stream maps are skipped by
// their length, end codes and stray codes scanned through, packets of other ids and
// scrambled or damaged packets skipped by theirs. 0x80000054 when none is left.
SdkStatus PsNextPesPacket(PsReader* reader, ByteStream* stream, uint32_t cursor, uint32_t id, PsPes* pes);
// The streams (PES ids, 0x1C0-0x1EF) that the system header of the pack at position
// names, at most most of them (ISO/IEC 13818-1 clause 2.5.3.5: a muxer lists there the
// elementary streams of the file); 0 when no pack and system header stand there, when
// the header names anything else (groups of streams, private streams, padding), or
// unless it names sound and picture streams, as many of each as its bounds say.
uint32_t PsListedStreams(ByteStream* stream, uint32_t cursor, uint64_t position, uint32_t* ids, uint32_t most);
// The units of content (stamp_clock.h) that begin in the payload bytes of a track, read
// in order: picture headers of a video track (H.264: the first slices of pictures; one
// straddling two payloads counts too, *window holds the last four bytes before, ~0 at
// the start), bytes of an audio track.
uint64_t PsCountUnits(const PsTrack* track, const uint8_t* data, size_t n, uint32_t* window);
// The 33-bit time stamp of the 5 bytes (marker bits ignored).
uint64_t PsReadTimestamp(const uint8_t* bytes);
// The place (stamp_clock.h) of a time stamp of the track in the packet at position.
uint64_t PsStampPlace(const PsReader* reader, const PsTrack* track, uint64_t position, uint64_t time);
// The place of the track's next time stamp, found at position, on the follower's clock.
uint64_t PsFollow(const PsReader* reader, const PsTrack* track, StampFollower* follower, uint64_t position,
                  uint64_t time, bool* broke);
// The next packet of the track's stream with a time stamp from position on (on the
// reader's cursor, which stands after it); 0x80000054 when there is none before limit.
SdkStatus PsFirstStampFrom(PsReader* reader, PsTrack* track, uint64_t position, PsPes* pes,
                           uint64_t limit = ~0ull);
// The next PES packet of the track from its cursor, its time stamp turned into its
// place by the track's clock.
SdkStatus PsNextTrackPacket(PsReader* reader, PsTrack* track, PsPes* pes);

// ---- Reading and seeking (ps_read.cpp, ps_seek.cpp) ----
SdkStatus PsReadSample(void* handle, SampleRequest* request);
// Appends the payload at the track's cursor (pes says how long) to its picture buffer.
SdkStatus PsAppendPayload(PsTrack* track, const PsPes& pes);
// The next PES payload of the track (from its cursor) appended to its picture buffer;
// 0x80000054 at the end.
SdkStatus PsAppendNext(PsReader* reader, PsTrack* track);
void PsTrackFree(PsTrack* track);
PsTrack* PsTrackOfKind(PsReader* reader, uint32_t kind, uint32_t n);
int PsSeek(void* handle, uint32_t* ms, uint32_t flag);
int PsSeekTrack(void* handle, uint32_t* ms, uint32_t kind);
int PsSelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind);
// Puts the track at the position with nothing buffered and its clock to start afresh.
void PsRewindTrack(PsTrack* track, uint64_t position);
// Cuts the next picture out of the video track's stream and passes over it: its place
// and 1 when it is a key picture (2 when not).
SdkStatus PsSkipPicture(PsReader* reader, PsTrack* track, uint64_t* time, uint32_t* key);
// The first key picture of the video track whose time is *ms or later, cut out from
// the packet at position with the follower's clock on (ps_keys.cpp): the track's seek
// position becomes that packet, its seek drop the pictures before the key one, *ms the
// key picture's time. 0 when none follows within most pictures, -1 when memory ran out
// (the track is untouched).
int PsLandOnKey(PsReader* reader, PsTrack* track, uint64_t position, const StampFollower& follower, uint32_t* ms,
                uint32_t most = ~0u);
// The last key picture of the video track, cut out from the packet at position on to
// the end of the file (on a clock started there): as PsLandOnKey, *ms becoming its time.
int PsLandOnLastKey(PsReader* reader, PsTrack* track, uint64_t position, uint32_t* ms);
// Pictures of a video stream looked at for its first key picture before its pictures
// start from its first packet as they are.
inline constexpr uint32_t kPsKeyLookPictures = 600;
// Starts the video track at its first key picture when pictures come before it (a
// recording whose head was lost begins inside a group of pictures, and the decoder
// starts from the VOL or sequence header that comes with a key picture). GetInfo asks
// only for a stream that does not begin with its VOL or sequence header.
void PsStartAtFirstKey(PsReader* reader, PsTrack* track);
