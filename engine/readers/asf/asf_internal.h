// The ASF reader's records, shared by its stages: the GUIDs (asf_guid.cpp), the header
// walk and track set-up (asf_header.cpp), the description objects' tags (asf_tags.cpp),
// data packets and payloads (asf_packet.cpp), reading (asf_read.cpp) and seeking
// (asf_seek.cpp).
//
// Every value in an ASF file is little-endian. Each track walks the data packets on its
// own cursor and keeps its own packet and payload state (AsfTrackState), so audio and
// video advance through the same packets independently. A state is a plain copy: a seek
// or an interrupted read puts a track back by restoring a copy and its cursor position.
//
// Threads: every operation runs under the reader host's lock.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/readers/asf/asf_encryption.h"
#include "engine/readers/track_limits.h"

struct ByteStream;
struct MediaTags;

// ---- GUIDs ----
struct AsfGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
// A GUID from its 16 bytes as stored in the file.
void AsfCopyGuid(AsfGuid* out, const uint8_t bytes[16]);
bool AsfGuidEqual(const AsfGuid& a, const AsfGuid& b);

extern const AsfGuid kAsfHeaderObject;
extern const AsfGuid kAsfFileProperties;
extern const AsfGuid kAsfStreamProperties;
extern const AsfGuid kAsfStreamBitrateProperties;
extern const AsfGuid kAsfContentDescription;
extern const AsfGuid kAsfExtendedContentDescription;
extern const AsfGuid kAsfContentEncryption;
extern const AsfGuid kAsfExtendedContentEncryption;
extern const AsfGuid kAsfDataObject;
extern const AsfGuid kAsfAudioMedia;
extern const AsfGuid kAsfVideoMedia;
extern const AsfGuid kAsfAudioSpread;

// Bytes before an object's body: GUID and 64-bit size.
inline constexpr uint32_t kAsfObjectHeaderBytes = 24;
// Bytes of the Header Object before its first child.
inline constexpr uint32_t kAsfHeaderObjectBytes = 30;
// Bytes of the Data Object's body before its first packet.
inline constexpr uint32_t kAsfDataHeaderBytes = 26;
// Stream numbers are 7 bits.
inline constexpr uint32_t kAsfMaxStreamNumber = 128;
// Bytes of each tag value that are kept.
inline constexpr uint32_t kAsfMaxTagBytes = 256;
// Read-ahead of the main cursor.
inline constexpr uint32_t kAsfReadAhead = 20480;
// An audio seek lands on the first object at most this early (ms).
inline constexpr uint32_t kAsfAudioSeekSlack = 100;

// Where a track stands in the data packets. Zero-filled means "before the packet at
// packet_start".
struct AsfTrackState {
    // The current packet.
    uint64_t packet_start;       // file position of the current (or next) packet
    uint32_t packets_entered;    // packet headers this track has parsed
    uint32_t in_packet;          // a packet header has been parsed
    uint32_t length_type;        // length type flags
    uint32_t property_flags;
    uint32_t payload_flags;      // 0x80 for a single-payload packet
    uint32_t send_time;          // ms
    uint32_t payloads_left;      // payloads not yet parsed
    uint32_t bytes_left;         // payload bytes not yet consumed
    uint32_t padding;
    // A bad packet header was met: the packets may have moved (bytes inserted push them
    // on), so neither the packet count nor the Data Object's end bounds them any more;
    // the file's end does.
    uint32_t out_of_line;
    // The current payload, or sub-payload of a compressed payload.
    uint32_t key;                // key-frame bit of the payload
    uint32_t compressed;         // a compressed payload is in progress
    uint32_t compressed_left;    // its sub-payload bytes not yet consumed
    uint32_t time_delta;         // ms between its sub-payloads
    uint32_t running_time;       // ms, of its next sub-payload
    uint32_t object_number;      // media object number of the payload
    uint32_t object_size;        // from the replicated data, or the sub-payload length
    uint32_t fragment_length;    // data bytes of the payload or sub-payload
    uint32_t fragment_offset;    // offset into the media object
    uint32_t fragment_time;      // ms, presentation time of its object
    // The object being read.
    uint32_t pending;            // its first fragment's header is parsed, its data not taken
    uint32_t collected;          // bytes of it already taken
    uint32_t sample_size;
    uint32_t presentation_time;  // ms
    uint32_t object_key;
    uint32_t collecting_number;  // its media object number
    uint32_t objects_done;       // objects completed (delivered or stepped over)
};

struct AsfTrack {
    ByteStream* stream;          // the reader's stream for the first track, else a clone
    uint32_t cursor;
    uint32_t kind;               // TrackKind
    uint32_t stream_number;
    uint32_t number;             // index in the reader's tracks
    int32_t time_offset;         // ms: the stream's Time Offset minus the preroll
    AsfTrackState s;
    // Where the object being read started, to read it again after 0x80000053.
    AsfTrackState object_start;
    uint64_t object_start_position;
};

struct AsfReader {
    ByteStream* stream;          // the host's, not owned
    uint32_t main_cursor;
    uint64_t file_size;
    AsfTrack* tracks[kReaderMaxTracks];
    uint32_t track_count;
    uint32_t audio_track;        // selected tracks, valid with has_audio / has_video
    uint32_t video_track;
    uint32_t has_audio;
    uint32_t has_video;
    uint64_t data_start;         // the first data packet
    uint64_t data_size;          // bytes from there to the end of the Data Object
    uint32_t packet_size;        // fixed by the first packet header parsed; 0 before
    uint32_t packet_lead;        // the first packet's first byte when it opens error
                                 // correction data (0x82, 0x90), which every packet repeats; else 0
    uint64_t packet_count;       // Data Packets Count
    uint64_t play_duration;      // 100 ns
    uint32_t preroll;            // ms, 0 for a broadcast file
    uint32_t flags;
    uint32_t min_packet_size;
    uint32_t max_packet_size;
    uint32_t duration;           // ms
    uint64_t bitrate_position;   // body of the Stream Bitrate Properties object, 0 when none
    uint32_t bitrate_size;       // its body bytes
    uint32_t file_properties_seen;
    uint32_t encryption_seen;    // an encryption object was met
    uint32_t encryption_damaged; // one of them did not parse
    AsfEncryptionInfo encryption;  // secret data, protection type, key ID, license URL, extended data
    uint32_t described;
    MediaInfo info;              // the description GetInfo gave
};

inline constexpr uint32_t kAsfSecretData = 0;
inline constexpr uint32_t kAsfProtectionType = 1;
inline constexpr uint32_t kAsfKeyId = 2;
inline constexpr uint32_t kAsfLicenseUrl = 3;
inline constexpr uint32_t kAsfExtendedData = 4;

// ---- Header walk (asf_header.cpp) ----
// Walks the header objects up to the Data Object, making the tracks and filling the
// description. 0x8000001A when the walk meets no Data Object.
SdkStatus AsfWalkHeaders(AsfReader* reader, MediaInfo* info);
void AsfTrackFree(AsfReader* reader, AsfTrack* track);

// ---- Tags (asf_tags.cpp) ----
// The Content Description object's body (body_size bytes) at the main cursor.
void AsfReadContentDescription(AsfReader* reader, uint64_t body_size, MediaTags* tags);
// The Extended Content Description object's body at the main cursor.
void AsfReadExtendedContentDescription(AsfReader* reader, uint64_t body_size, MediaTags* tags);

// ---- Packets and payloads (asf_packet.cpp) ----
// Puts the track before the packet at position (packets_entered packets in).
void AsfTrackRewind(AsfTrack* track, uint64_t position, uint32_t packets_entered);
// Enters the track's next packet and parses its header (the first one parsed fixes the
// reader's packet size). A malformed header at the next packet boundary (bytes inserted
// or lost knock the packets out of line) starts a search over the following packet size
// of bytes for a header that parses and is followed by another one a packet size on (or
// by the end of the data), in files whose packets open with error-correction data: the
// track goes on from there. 0x80000054 after the last
// packet, 0x80000053 when the packet is not downloaded yet (nothing moves), 0x8000001A
// when no header is found in that span (the track then stands at the end of the bad
// packet, so the next call goes on a packet size further: every call moves forward).
SdkStatus AsfParsePacketHeader(AsfReader* reader, AsfTrack* track);
// Delivers (buffer given) or skips (buffer null) one media object of the track's
// stream. Without a buffer it returns as soon as an object starts: the track then stands
// at that object, which the next call delivers. 0x80000051 when capacity is below the
// object's size (the next call delivers the same object).
SdkStatus AsfReadPayload(AsfReader* reader, AsfTrack* track, uint8_t* buffer, uint32_t capacity);
// The time of the track's current object: presentation time plus time offset, in
// 0..0xFFFFFFFF.
uint32_t AsfObjectTime(const AsfTrack* track);

// ---- Reading and seeking (asf_read.cpp, asf_seek.cpp) ----
AsfTrack* AsfSelected(AsfReader* reader, uint32_t kind);
SdkStatus AsfReadSample(void* handle, SampleRequest* request);
int AsfSeek(void* handle, uint32_t* ms, uint32_t flag);
int AsfSeekTrack(void* handle, uint32_t* ms, uint32_t kind);
int AsfSelectTrack(void* handle, uint32_t ordinal, uint32_t ms, uint32_t kind);
