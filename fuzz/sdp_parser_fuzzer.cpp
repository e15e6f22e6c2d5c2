// Fuzzes the session description parser with what a server or a local .sdp file holds:
// the parser must stay within the text, and a session it accepts must have between one
// and ten tracks, each with a configuration within its area (a track needs no control:
// a file's media lines are each a track of their own). The RTSP
// reader's readings of the same text (the multicast group and ports of each track, where
// an out-of-band description sends SETUP) must stay within it too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/streaming/sdp/sdp_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static auto* reader = new RtspReader();
    memset(reader->multicast_hints, 0, sizeof(reader->multicast_hints));
    RtspMulticastReadSdp(reader, reinterpret_cast<const char*>(input), size);
    for (const RtspMulticastHint& hint : reader->multicast_hints)
        if (!memchr(hint.group, 0, sizeof(hint.group)))
            std::abort();
    SdpSession* session = nullptr;
    if (SdpSessionCreate(&session, reinterpret_cast<const char*>(input), size) != kSdkOk)
        return 0;
    const char* control = RtspOutOfBandControl(session);
    if (control && strncmp(control, "rtsp", 4) != 0)
        std::abort();
    const uint32_t count = SdpSessionGetTrackCount(session);
    if (count == 0 || count > kSdpMaxTracks)
        std::abort();
    for (uint32_t i = 0; i < count; i++) {
        const SdpTrack* track = SdpGetTrack(session, i);
        if (SdpTrackGetConfigLength(track) > kSdpConfigCapacity)
            std::abort();
        SdpFindTrackByUrl(session, reinterpret_cast<const char*>(input), size);
    }
    SdpSessionDestroy(session);
    return 0;
}
