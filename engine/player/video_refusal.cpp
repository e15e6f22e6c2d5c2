#include "engine/player/video_refusal.h"

#include "engine/base/media_types.h"
#include "engine/video/h264/h264_profile.h"

bool PlayerVideoRefusal(const PlayerVideoEntry& track, char* text, size_t size) {
    if (size)
        text[0] = '\0';
    const uint32_t fourcc = track.fourcc;
    if (fourcc != FourccFromText("H264") && fourcc != FourccFromText("AVC1") && fourcc != FourccFromText("avc1"))
        return false;
    const size_t length = track.config_length < sizeof track.config ? track.config_length : sizeof track.config;
    return H264ProfileRefusal(H264FindProfile(track.config, length), text, size);
}
