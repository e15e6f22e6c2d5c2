// Video codec-configuration parsers: turn a codec's configuration bytes (an avcC record,
// an MPEG-1/2 sequence header, an MPEG-4 Part 2 VOL header) into the fields of a
// VideoTrackInfo.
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

// Dispatch on the (upper-case) FourCC: "H264"/"AVC1" read an avcC record, "MPEG" an
// MPEG-1/2 sequence header, the MPEG-4 Part 2 codes a VOL header. May write width,
// height and, for "MPEG", frame rate and bit rate. 0 for any other FourCC.
int ParseVideoConfig(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// Width and height from the first sequence parameter set of an avcC record, in whole
// macroblocks (no cropping).
int ParseH264Sps(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// The same from the first sequence parameter set (NAL unit type 7) of an Annex B byte
// stream, its emulation-prevention bytes removed; 0 when the bytes hold none.
int ParseH264AnnexBSps(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// 90 kHz ticks of one frame from the timing information of the first sequence parameter
// set of an Annex B byte stream (time_scale over twice num_units_in_tick frames a
// second); 0 when the bytes hold no SPS or it tells no timing.
uint32_t ParseH264AnnexBFrameTicks(const uint8_t* bytes, size_t length);
// Rewrites an avcC record in place into its SPS and PPS units, each preceded by
// 00 00 00 01; *length becomes the bytes written. Bytes after the PPS list are dropped;
// a unit running past the record ends the conversion. False when memory for the working
// copy runs out: the record and *length are then unchanged.
bool AvcConfigToStartCodes(uint8_t* bytes, uint32_t* length);
int ParseMpeg12SequenceHeader(const uint8_t* bytes, size_t length, VideoTrackInfo* track);
// 1 only for a rectangular, sprite-free VOL with H.263 quantisation; 0 leaves width and
// height untouched when no VOL start code is found.
int ParseMpeg4Vol(const uint8_t* bytes, size_t length, VideoTrackInfo* track, Mp4VolInfo* vol);
