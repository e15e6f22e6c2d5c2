// The engine's codec tables keyed by CodecId: samples per frame, codec by file extension,
// buffer sizes and the AAC sampling-frequency table (ISO/IEC 13818-7). Readers, decoders
// and the player all look codecs up here.
#pragma once

#include <cstdint>

// Audio codec ids used by the probes and tables (WAVE format tags).
inline constexpr uint32_t kCodecAc3 = 146;
inline constexpr uint32_t kCodecAc3Alt = 8192;
inline constexpr uint32_t kCodecQcelp = 336;
inline constexpr uint32_t kCodecEvrc = 337;
inline constexpr uint32_t kCodecVorbis = 26447;
// Opus (RFC 7845 in Ogg), as the WAVE format tag 0x704F.
inline constexpr uint32_t kCodecOpus = 0x704F;
// AAC in LATM/LOAS (a transport stream's type 0x11), as the WAVE format tag of MPEG
// LOAS: such a track is described, so that it is named, but no decoder takes it.
inline constexpr uint32_t kCodecAacLatm = 0x1602;

// Samples per frame per channel of a codec id (1,024 for 255 and "raac", 2,048 for 253,
// 254 and "racp"), 0 for codecs without a fixed frame and ids not listed.
uint32_t AudioSamplesPerFrame(uint32_t codec_id);
// 337 for ".evrc", 336 for ".qcelp" (any ASCII case), else 0.
uint32_t AudioCodecFromExt(const char16_t* path);
// (bit rate / 1000) * ms / 8 bytes (integer kbit/s, then double precision, truncated).
uint32_t AudioBufferBytes(uint32_t sample_rate, uint32_t bit_rate, uint32_t codec_id, uint32_t ms);
// ISO/IEC 13818-7 sampling frequencies, indexes 0-11; 12-15 give 0.
uint32_t AacSampleRate(uint32_t index);
