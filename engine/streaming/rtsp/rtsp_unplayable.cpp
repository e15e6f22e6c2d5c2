// Why a session none of whose tracks can be read does not play.
#include "engine/streaming/rtsp/rtsp_reader.h"

namespace {

// Whether the client reads the track's payload format (a depacketiser can be made).
bool PayloadReadable(const SdpTrack* sdp) {
    RtpDepacketizer* probe = RtpDepacketizerCreate(sdp);
    const bool readable = probe != nullptr;
    RtpDepacketizerDestroy(probe);
    return readable;
}

SdkStatus UnsupportedCodecOf(SdpMediaType media) {
    return media == kSdpMediaAudio   ? kSdkErrUnsupportedAudioCodec
           : media == kSdpMediaVideo ? kSdkErrUnsupportedVideoCodec
                                     : kSdkErrUnsupportedTextCodec;
}

}  // namespace

SdkStatus RtspWhyNothingPlays(const RtspReader* r) {
    if (r->has_audio || r->has_video || r->has_text)
        return kSdkOk;
    static const char* const kMedia[] = {"audio", "video", "text"};
    for (uint32_t i = 0; i < r->track_count; i++) {
        const SdpTrack* sdp = SdpGetTrack(r->sdp, i);
        const SdpMediaType media = sdp ? SdpTrackGetMediaType(sdp) : kSdpMediaApplication;
        if (media > kSdpMediaText)
            continue;
        if (!PayloadReadable(sdp)) {
            DebugPrint("RTSP: track %u (%s, payload type %u) cannot be played: its payload format is not read\n", i,
                       kMedia[media], SdpTrackGetPayloadType(sdp));
            return UnsupportedCodecOf(media);
        }
        if (r->receive_only && r->media_ports[i] == 0) {
            DebugPrint("RTSP: track %u (%s) cannot be played: its media line names no port, nothing is sent\n", i,
                       kMedia[media]);
            return kSdkErrNoData;
        }
    }
    DebugPrint("RTSP: the description has no audio, video or text track\n");
    return kSdkErrUnsupportedFile;
}
