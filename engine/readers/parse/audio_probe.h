// Audio frame probing (the codec tables keyed by CodecId are in engine/base/codec_tables.h).
//
// Finders take an in/out byte pointer and remaining length, advance both to the frame
// they find and return its address (null when none is found); the optional frame size
// counts the whole frame including its header. Probes take (bytes, length, track),
// return the address of the first frame (null when the codec is not recognised) and
// write into the track only when they succeed. Nothing here reports an SdkStatus: the
// calling reader chooses the status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/codec_tables.h"
#include "engine/base/media_types.h"

// The state of an MP3 "Xing" VBR header.
struct XingInfo {
    uint32_t flags;
    uint32_t frame_count;
    uint32_t byte_count;
    int32_t quality;        // -1 when absent
    uint8_t toc[100];       // table of contents
    uint32_t valid;         // 1 when found with a non-zero frame count
};

// ---- Dispatch ----
// AudioProbeHeader with the track's codec id 0 (none known): a magic number at the first
// byte (AMR, AMR-WB, Vorbis, ADIF), else the first MPEG audio, AC-3 or ADTS frame that
// a second frame of the same stream follows where its length says; else the probes of
// MPEG audio, AC-3, ADTS, EVRC and QCELP in this order, each searching the bytes.
const uint8_t* AudioProbeHeader(const uint8_t* bytes, size_t length, AudioTrackInfo* track,
                                uint32_t* samples_per_frame);
// The first MPEG audio, AC-3 or ADTS frame that a second frame of the same stream
// follows where its length says: that frame's probe, or null when there is none.
const uint8_t* AudioProbeConfirmed(const uint8_t* bytes, size_t length, AudioTrackInfo* track,
                                   uint32_t* samples_per_frame);
const uint8_t* AudioFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size,
                              uint32_t* samples_per_frame, uint32_t codec_id);

// ---- AAC ----
// The sample rate and channels an AudioSpecificConfig names (ISO/IEC 14496-3:
// escaped object types and explicit rates included; for SBR the AAC core's rate).
// *channels is written only when the config names a channel configuration (1 to 7);
// false, with nothing written, when the config is too short or names no rate.
bool AacParseConfig(const uint8_t* config, size_t length, uint32_t* sample_rate, uint32_t* channels);
const uint8_t* AdtsFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size);
// The first ADTS frame the decoder reads (layer 0, a sampling-frequency index below 12,
// and a channel configuration, or configuration 0 with a frame that opens with a
// program_config_element, whose channels it takes, or else with a single channel or
// channel pair element): channels, sample rate, bit rate 0, codec 255.
const uint8_t* AdtsProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);
const uint8_t* AdifProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);

// ---- MPEG audio ----
const uint8_t* MpaFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size,
                            uint32_t* samples_per_frame);
const uint8_t* MpaProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track, uint32_t* samples_per_frame);
// The VBR header of the frame at `frame` of `length` bytes (the frame alone): LAME's and
// FFmpeg's "Xing" for variable and "Info" for constant bit rate, of one layout. 1 when
// found.
int XingParse(const uint8_t* frame, size_t length, XingInfo* info);
uint32_t XingSeek(const XingInfo* info, float percent);
// Like MpaFindFrame, but every candidate, the first position's included, counts only
// when three more valid headers follow it, each where the frame before ends.
const uint8_t* MpaFindStream(const uint8_t** bytes, size_t* length, uint32_t* frame_size);

// ---- AC-3 ----
const uint8_t* Ac3FindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size);
const uint8_t* Ac3Probe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);

// ---- Streams that start at the first byte ----
// A valid frame header of the codec at bytes[0] and a second one of the same stream
// (same version, layer and rate; same byte order and rate; same fixed ADTS header) where
// the first frame's length says.
bool MpaStartsStream(const uint8_t* bytes, size_t length);
bool Ac3StartsStream(const uint8_t* bytes, size_t length);
bool AdtsStartsStream(const uint8_t* bytes, size_t length);
// Whether the bytes at next (available of them, up to 4 compared) begin an ADTS header
// of the same stream as the header at frame: the same fixed header.
bool AdtsSameStream(const uint8_t* frame, const uint8_t* next, size_t available);

// ---- Speech codecs and Vorbis ----
const uint8_t* AmrProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);
const uint8_t* AmrWbProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);
const uint8_t* AmrFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size);
const uint8_t* AmrWbFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size);
const uint8_t* EvrcFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size);
const uint8_t* QcelpFindFrame(const uint8_t** bytes, size_t* length, uint32_t* frame_size);
const uint8_t* EvrcProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);
const uint8_t* QcelpProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);
const uint8_t* VorbisProbe(const uint8_t* bytes, size_t length, AudioTrackInfo* track);
