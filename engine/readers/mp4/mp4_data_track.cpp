// The camera's data track: a track whose handler is "sdsm" with a name beginning
// "XBLB" and a null media header. Its samples are the GPS and acceleration records,
// delivered unchanged as text samples ("BLBX" when its "esds" carries object type
// 0xD3). Any other null-media track is dropped.
#include <cstring>

#include "engine/readers/mp4/mp4_internal.h"

bool Mp4IsDataTrackHandler(uint32_t handler_type, const uint8_t* name4) {
    return handler_type == Mp4Type("sdsm") && name4 && std::memcmp(name4, "XBLB", 4) == 0;
}

uint32_t Mp4NullMediaKind(const Mp4Track* track) {
    return track->data_track ? static_cast<uint32_t>(kTrackText) : 0u;
}
