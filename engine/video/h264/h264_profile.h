// The H.264 profile a stream is coded in, read from its sequence parameter set, for
// telling the user why a stream is not decoded: the decoder plays Baseline only, and a
// Main or High profile stream (what most encoders write by default) is refused whole.
//
// H264FindProfile looks at a track's configuration record (avcC: version 1, the profile
// in its second byte) or at stream bytes: Annex B (start codes) or NAL units with 4-byte
// big-endian lengths, as MP4 samples hold them; it answers the profile_idc of the first
// SPS found, or 0 when there is none. It reads only within data[0..size).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kH264ProfileBaseline = 66;

uint32_t H264FindProfile(const uint8_t* data, size_t size);
// The profile's name ("Baseline", "Main", "High", "High 10", ...); null for a value no
// profile has.
const char* H264ProfileName(uint32_t profile_idc);
// "H.264 High profile: only Baseline is decoded" into text (cut to size, terminated)
// for a profile other than Baseline; false (text empty) for Baseline or an unknown one.
bool H264ProfileRefusal(uint32_t profile_idc, char* text, size_t size);
