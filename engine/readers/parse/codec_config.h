// Codec-configuration parsers: turn a codec's configuration bytes into the fields of a
// VideoTrackInfo or AudioTrackInfo, plus the start-code search and format-chunk helpers
// the readers share.
//
// The parsers never report an SdkStatus: they answer 1 when they parsed and 0 when they
// found nothing (outputs untouched) or met an unsupported stream. Fields written before
// a later refusal stay written. Bit fields are read most significant bit first through
// the engine's BitReader; bytes past the end of the input read as zero, so a short
// configuration yields zero fields rather than a fault.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/media_types.h"

struct BitReader;
struct ByteStream;

// Optional output of ParseMpeg4Vol. The caller passes it zero-filled; fields the VOL
// does not carry keep their value.
struct Mp4VolInfo {
    uint32_t time_increment_resolution;  // vop_time_increment_resolution
    uint32_t time_increment_bits;        // width of vop_time_increment
    uint32_t quant_type;                 // 0 on success (H.263 quantisation)
    uint32_t data_partitioned;           // written only when set
    uint32_t reversible_vlc;             // written only with data partitioning
    uint32_t fixed_time_increment;       // written only with fixed_vop_rate
    uint32_t width;
    uint32_t height;
    uint32_t object_type;                // video_object_type_indication
    uint32_t resync_markers;             // 1 - resync_marker_disable
    // Complexity estimation: bit 24 header present; shape flags bits 16-21, texture
    // set 1 bits 12-15, texture set 2 bits 8-11, motion compensation bits 2-7,
    // version-2 flags bits 0-1.
    uint32_t complexity_estimation;
    uint32_t interlaced;
};

// The four bytes with ASCII 'a'..'z' upper-cased.
uint32_t FourccToUpper(uint32_t fourcc);

// H.264 ue(v): n leading zero bits, a one, then n bits; value 2^n - 1 + those bits.
uint32_t ReadExpGolomb(BitReader* reader);

// Dispatch on the (upper-case) FourCC: "H264"/"AVC1" read an avcC record, "MPEG" an
// MPEG-1/2 sequence header, the MPEG-4 Part 2 codes a VOL header. May write width,
// height and, for "MPEG", frame rate and bit rate. 0 for any other FourCC.
int ParseVideoConfig(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// Width and height from the first sequence parameter set of an avcC record, in whole
// macroblocks (no cropping).
int ParseH264Sps(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// Rewrites an avcC record in place into its SPS and PPS units, each preceded by
// 00 00 00 01; *length becomes the bytes written. Bytes after the PPS list are dropped;
// a unit running past the record ends the conversion. False when memory for the working
// copy runs out: the record and *length are then unchanged.
bool AvcConfigToStartCodes(uint8_t* bytes, uint32_t* length);
int ParseMpeg12SequenceHeader(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// 1 only for a rectangular, sprite-free VOL with H.263 quantisation; 0 leaves width and
// height untouched when no VOL start code is found.
int ParseMpeg4Vol(const uint8_t* bytes, size_t length, VideoTrackInfo* track, Mp4VolInfo* vol);

// Advance to the first 00 00 01 xx while at least 5 bytes remain; the pointer is left
// on the start code and *code = 0x100 | xx. 0 when fewer than 5 bytes remain.
int FindStartCode(const uint8_t** bytes, size_t* length, uint32_t* code);
// The same for one 32-bit big-endian value; a code in the last 4 bytes is not found.
int FindCode32(const uint8_t** bytes, size_t* length, uint32_t code);
// Lower-cases the text in place, then turns each pair of characters into one byte,
// high nibble first ('a'..'f' are 10..15, any other c counts c - '0'). Returns the bytes
// written; an odd last character is dropped.
size_t HexToBytes(char* text, size_t count, uint8_t* out);

// A WAVEFORMATEX (little-endian) at the cursor, from a chunk of chunk_size bytes; the
// whole chunk is consumed. Extra bytes (cbSize) become the configuration (at most 512).
void ReadWaveFormatEx(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, AudioTrackInfo* track);
// A BITMAPINFOHEADER at the cursor; bytes after the first 40 become the configuration
// (at most 512), except for "XVID", whose extra bytes are skipped.
void ReadBitmapInfoHeader(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, VideoTrackInfo* track);

// The ASF reader's content-encryption record: five (data block, length) pairs.
struct AsfEncryptionInfo {
    struct Part {
        uint8_t* data;
        uint32_t length;
    } parts[5];
};
// Sum of the five lengths plus 20.
uint32_t AsfEncryptionInfoSize(const AsfEncryptionInfo* info);
// Frees the five data blocks (not the record); null is ignored.
void AsfEncryptionInfoFree(AsfEncryptionInfo* info);
