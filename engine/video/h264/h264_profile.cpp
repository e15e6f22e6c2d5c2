#include "engine/video/h264/h264_profile.h"

#include <cstdio>

namespace {

constexpr uint8_t kNalSps = 7;

// The profile of the SPS whose NAL header is at unit (size bytes left from it), or 0.
uint32_t SpsProfile(const uint8_t* unit, size_t size) {
    if (size < 2 || (unit[0] & 0x1F) != kNalSps)
        return 0;
    return H264ProfileName(unit[1]) ? unit[1] : 0;
}

uint32_t AnnexBProfile(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 3 < size; i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (const uint32_t profile = SpsProfile(data + i + 3, size - i - 3))
                return profile;
        }
    }
    return 0;
}

uint32_t LengthPrefixedProfile(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (size - at >= 4) {
        const size_t length = static_cast<size_t>(data[at]) << 24 | static_cast<size_t>(data[at + 1]) << 16 |
                              static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        if (length == 0 || length > size - at)
            return 0;
        if (const uint32_t profile = SpsProfile(data + at, length))
            return profile;
        at += length;
    }
    return 0;
}

}  // namespace

uint32_t H264FindProfile(const uint8_t* data, size_t size) {
    if (!data || size < 4)
        return 0;
    // An avcC record: version 1, then profile, compatibility and level.
    if (data[0] == 1 && H264ProfileName(data[1]))
        return data[1];
    if (const uint32_t profile = AnnexBProfile(data, size))
        return profile;
    return LengthPrefixedProfile(data, size);
}

const char* H264ProfileName(uint32_t profile_idc) {
    switch (profile_idc) {
    case 44: return "CAVLC 4:4:4 Intra";
    case 66: return "Baseline";
    case 77: return "Main";
    case 83: return "Scalable Baseline";
    case 86: return "Scalable High";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 118: return "Multiview High";
    case 122: return "High 4:2:2";
    case 128: return "Stereo High";
    case 244: return "High 4:4:4 Predictive";
    default: return nullptr;
    }
}

bool H264ProfileRefusal(uint32_t profile_idc, char* text, size_t size) {
    if (size == 0)
        return false;
    text[0] = '\0';
    const char* name = H264ProfileName(profile_idc);
    if (!name || profile_idc == kH264ProfileBaseline)
        return false;
    std::snprintf(text, size, "H.264 %s profile: only Baseline is decoded", name);
    return true;
}
