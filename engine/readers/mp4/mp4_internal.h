// The MP4 reader's records, shared by its stages: box walk (mp4_box_walk.cpp), track
// model and description (mp4_tracks.cpp, mp4_sample_entry.cpp, mp4_data_track.cpp),
// sample tables (mp4_tables.cpp), reading (mp4_read.cpp, mp4_fragments.cpp) and
// seeking (mp4_seek.cpp).
//
// File offsets and box sizes are 64-bit throughout (64-bit box sizes, "co64" chunk
// offsets, "mdat" boxes beyond 4 GB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/readers/track_limits.h"

struct ByteStream;

inline constexpr uint32_t kMp4MaxTracks = kReaderMaxTracks;
inline constexpr uint32_t kMp4NoSample = 0xFFFFFFFFu;

inline constexpr uint32_t Mp4Type(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(t[3]));
}

// One sample table box: where its entries begin and how many there are. Entries are
// read one at a time through the table's own cursor (read-ahead 1,024 bytes).
struct Mp4Table {
    uint32_t present;      // 1 when the box was found
    uint32_t cursor;       // on the track's stream
    uint64_t start;        // file offset of entry 0
    uint64_t cursor_pos;   // where the cursor stands
    uint32_t entries;
    uint32_t entry_bytes;  // 4, 8 ("co64") or 12 ("stsc")
};

// Where a track stands in its tables and fragments. Seeks compute a new state and make
// it current only when every track involved succeeded.
struct Mp4ReadState {
    uint32_t sample_index;        // samples delivered from the tables
    // time-to-sample
    uint32_t stts_index;          // next entry to read
    uint32_t stts_left;           // samples left in the current entry
    uint32_t stts_delta;          // media units
    uint64_t decode_time;         // media units
    // sample-to-chunk and chunk offsets
    uint32_t stsc_index;          // entries whose samples_per_chunk was taken
    uint32_t next_switch_chunk;   // first_chunk - 1 of the next entry, or kMp4NoSample
    uint32_t samples_per_chunk;
    uint32_t samples_left_in_chunk;
    uint32_t chunk_index;         // next chunk to read
    // sync samples
    uint32_t stss_index;          // next entry to read
    uint32_t next_sync;           // 1-based sample number, 0 when none is left
    uint64_t data_position;       // file offset of the next sample's bytes
    // movie fragments
    uint64_t frag_box_pos;        // next box to examine when looking for a run
    uint64_t frag_traf_end;       // end of the "traf" being walked
    uint64_t frag_moof_start;     // start of the "moof" being walked
    uint32_t frag_own_traf;       // the "traf" being walked belongs to this track
    uint64_t base_data_offset;
    uint32_t tfhd_duration;       // "tfhd" defaults, 0 when absent
    uint32_t tfhd_size;
    uint32_t tfhd_flags_default;  // default sample flags
    uint32_t tfhd_has_flags;
    uint64_t frag_decode_time;    // media units
    uint32_t runs_consumed;
    uint32_t run_flags;
    uint32_t run_samples_left;
    uint32_t run_first;           // next sample is the run's first
    uint32_t run_first_flags;
    uint64_t run_entry_pos;       // next per-sample entry of the run
    uint64_t run_data_end;        // end of the run's sample bytes read so far
};

struct Mp4Track {
    ByteStream* stream;           // own clone of the file
    uint32_t data_cursor;         // sample bytes, read-ahead 0
    uint64_t data_cursor_pos;
    uint32_t kind;                // TrackKind, 0 until a media header sets it
    uint32_t track_id;
    uint32_t codec;               // audio CodecId or video/text FourCC
    uint32_t time_scale;          // "mdhd"
    uint64_t duration;            // "mdhd" media units; ms after GetInfo
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t bits_per_sample;
    uint32_t width;
    uint32_t height;
    uint32_t bit_rate;            // "esds" avgBitrate
    uint32_t buffer_size;         // "esds" bufferSizeDB
    uint8_t* config;              // DecoderSpecificInfo or "avcC", until GetInfo copied it
    uint32_t config_length;
    uint32_t nal_length_size;     // 1-4 for H.264 with "avcC", else 0
    uint32_t data_track;          // handler "sdsm" named "XBLB..."
    // sample tables
    Mp4Table stts, stsc, stsz, stco, stss;
    uint32_t constant_size;       // "stsz" sample_size
    uint32_t sample_count;        // "stsz" sample_count
    uint32_t first_chunk0;        // first_chunk of the first "stsc" entry
    // movie fragments
    uint32_t frag_cursor;
    uint64_t frag_cursor_pos;
    uint64_t first_tfhd;          // offset of the first "tfhd" header, 0 when none
    uint64_t first_traf_end;      // end of the "traf" holding it
    uint64_t first_moof_start;    // start of the "moof" holding it
    uint32_t runs_found;
    uint32_t trex_duration;
    uint32_t trex_size;
    uint32_t trex_flags;
    // a late start (mp4_edits.cpp)
    uint32_t has_edit;            // the edit list gave the media time presented first
    uint64_t edit_empty;          // movie units of a leading empty edit
    int64_t edit_media_time;      // media units
    int64_t first_composition;    // "ctts" offset of the first sample
    uint64_t delay;               // media units added to every sample's decode time
    uint32_t delay_ms;
    Mp4ReadState current;
};

struct Mp4Reader {
    ByteStream* stream;           // the host's stream, not owned
    uint32_t walk_cursor;
    uint64_t file_size;
    Mp4Track* tracks[kMp4MaxTracks];  // in order of first appearance; null slots dropped
    uint32_t track_count;
    uint32_t selected[4];         // by TrackKind: table index of the selected track
    uint32_t has_kind[4];
    uint32_t movie_time_scale;
    uint64_t mdat_position;       // header offset of the last non-empty "mdat"
    uint32_t movie_duration;      // ms
    uint64_t fragment_duration;   // "mehd" movie units; ms after the walk
    uint32_t described;           // GetInfo has run
    MediaInfo info;               // the description GetInfo gave
};

// ---- Conversions ----
// value * 1000 / scale in double precision, truncated; 0 for a scale of 0.
uint32_t Mp4ToMs(uint64_t value, uint32_t scale);

// ---- Track records (mp4_tracks.cpp) ----
// The record of the ID, appended zero-filled with its own stream clone when new. Null
// when memory or streams run out or the table is full (the track is then ignored).
Mp4Track* Mp4TrackById(Mp4Reader* reader, uint32_t track_id, SdkStatus* status);
void Mp4TrackFree(Mp4Track* track);
// The n-th kept track of the kind in table order, or null; *slot gets its table index.
Mp4Track* Mp4TrackOfKind(Mp4Reader* reader, uint32_t kind, uint32_t n, uint32_t* slot);

// ---- Box walk (mp4_box_walk.cpp) ----
SdkStatus Mp4WalkFile(Mp4Reader* reader);

// ---- Sample entries and descriptors (mp4_sample_entry.cpp) ----
// Reads an "esds" payload (version and flags first) into the track: codec by
// objectTypeIndication, bufferSizeDB, avgBitrate and a copy of the
// DecoderSpecificInfo. Reads stop at the end of the payload.
SdkStatus Mp4ParseEsDescriptor(const uint8_t* payload, size_t length, Mp4Track* track);
// An MPEG-4 descriptor length: up to 4 bytes of 7 bits, most significant first.
uint32_t Mp4ReadDescrSize(const uint8_t** p, const uint8_t* end);
// The codec an "esds" objectTypeIndication sets, or 0 to keep the sample entry's.
uint32_t Mp4CodecFromObjectType(uint32_t object_type);

// ---- Data track (mp4_data_track.cpp) ----
// From the "hdlr" handler type and the first 4 bytes of its name (null when the box has
// fewer): whether the track is the camera's data track.
bool Mp4IsDataTrackHandler(uint32_t handler_type, const uint8_t* name4);
// The kind a null media header ("nmhd") gives: text for the data track, else 0 (drop).
uint32_t Mp4NullMediaKind(const Mp4Track* track);

// ---- Late start (mp4_edits.cpp) ----
// The track's delay from its edit list, once the movie and media time scales are known.
void Mp4SetTrackDelay(Mp4Track* track, uint32_t movie_time_scale);
// The time (ms) of a table sample of the given decode time, the delay included.
uint32_t Mp4SampleMs(const Mp4Track* track, uint64_t decode_time);
// A time (ms) counted from the track's first sample, moved by the delay.
uint32_t Mp4LateMs(const Mp4Track* track, uint32_t ms);

// ---- Sample tables (mp4_tables.cpp) ----
SdkStatus Mp4TableOpen(Mp4Track* track, Mp4Table* table, uint64_t start, uint32_t entries, uint32_t entry_bytes);
// Reads entry i of the table (or word w of a multi-word entry); 0 on failure with *ok false.
uint32_t Mp4TableWord(Mp4Track* track, Mp4Table* table, uint32_t entry, uint32_t word, bool* ok);
uint64_t Mp4ChunkOffset(Mp4Track* track, uint32_t chunk, bool* ok);
uint32_t Mp4SampleSize(Mp4Track* track, uint32_t sample, bool* ok);
// The starting state: nothing read, first "stsc" switch and first sync sample ready.
void Mp4InitState(Mp4Track* track, Mp4ReadState* state);
// Places the track's data cursor and reads a sample's n bytes: kSdkOk; 0x80000053 when
// the bytes lie inside the file but have not arrived yet (a download still under way),
// so the player waits for them instead of ending the track; 0x80000012 on a short read.
SdkStatus Mp4ReadData(Mp4Track* track, uint64_t position, uint8_t* buffer, uint32_t n);
// Reads big-endian values at a position of the fragment cursor.
bool Mp4FragRead(Mp4Track* track, uint64_t position, uint8_t* buffer, uint32_t n);

// ---- Reading (mp4_read.cpp, mp4_fragments.cpp) ----
// Rewrites length-prefixed NAL units of a sample held in buffer[0..stored) into start
// code form; 0 with *out_length set, 0x80000051 with *out_length the size needed, or
// 0x80000054 for a malformed sample.
SdkStatus Mp4NalToStartCodes(uint8_t* buffer, uint32_t stored, uint32_t capacity, uint32_t length_size,
                             uint32_t* out_length);
SdkStatus Mp4ReadFragmentSample(Mp4Track* track, SampleRequest* request);
// Finds the next run of the track from state->frag_box_pos; false when none is left.
bool Mp4NextRun(Mp4Track* track, Mp4ReadState* state);
// Reads the per-sample fields of the next sample of the current run (position
// state->run_entry_pos); advances the entry position.
bool Mp4RunEntry(Mp4Track* track, Mp4ReadState* state, uint32_t* duration, uint32_t* size, uint32_t* flags);
// Positions a fragmented track's pending state in its fragments for the target *ms
// (total time, tables included): mode 1 the first key sample later than the target,
// modes 2 and 3 the last key sample at or before the first sample at or after it.
// *ms becomes the time of that sample; false when the fragments end first.
bool Mp4SeekFragments(Mp4Track* track, Mp4ReadState* pending, uint32_t* ms, uint32_t mode);
// The sum of the durations of the track's fragment samples (media units).
uint64_t Mp4FragmentTicks(Mp4Track* track);
// Key flag of a fragment sample from its sample flags (sample_is_non_sync_sample).
uint32_t Mp4FragmentKeyFlag(uint32_t sample_flags);
