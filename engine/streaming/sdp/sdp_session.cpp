// Session and track records of a parsed session description, and their accessors.
#include "engine/streaming/sdp/sdp_session.h"

#include <cstring>

#include "engine/base/media_types.h"
#include "engine/base/mem.h"
#include "engine/streaming/sdp/sdp_parser.h"

SdkStatus SdpSessionCreate(SdpSession** out, const char* text, size_t length) {
    *out = nullptr;
    auto* session = static_cast<SdpSession*>(MemAlloc(sizeof(SdpSession), "sdp"));
    if (!session)
        return kSdkErrNoMemory;
    session->tracks = static_cast<SdpTrack**>(MemAlloc(sizeof(SdpTrack*) * kSdpMaxTracks, "sdp"));
    if (!session->tracks) {
        MemFree(session);
        return kSdkErrNoMemory;
    }
    if (text) {
        // The parser writes into the text (upper-cases names, folds lines) and reads it as
        // zero-terminated: it works on its own copy.
        char* copy = static_cast<char*>(MemAlloc(length + 1, "sdp"));
        if (!copy) {
            SdpSessionDestroy(session);
            return kSdkErrNoMemory;
        }
        memcpy(copy, text, length);
        SdkStatus status = SdpParse(session, copy, length);
        MemFree(copy);
        if (status == kSdkOk)
            status = SdpValidate(session);
        if (status != kSdkOk) {
            SdpSessionDestroy(session);
            return status;
        }
    }
    *out = session;
    return kSdkOk;
}

void SdpSessionDestroy(SdpSession* session) {
    if (!session)
        return;
    if (session->tracks) {
        for (uint32_t i = 0; i < kSdpMaxTracks; i++) {
            if (session->tracks[i]) {
                MemFree(session->tracks[i]->control);
                MemFree(session->tracks[i]);
            }
        }
    }
    MemFree(session->control);
    MemFree(session->tracks);
    MemFree(session);
}

SdpTrack* SdpAddTrack(SdpSession* session) {
    if (session->track_count >= kSdpMaxTracks)
        return nullptr;
    auto* track = static_cast<SdpTrack*>(MemAlloc(sizeof(SdpTrack), "sdp"));
    if (!track)
        return nullptr;
    session->tracks[session->track_count++] = track;
    return track;
}

int SdpControlMatchesUrl(const char* control, const char* url, size_t url_length) {
    if (!control || !*control || !url)
        return 0;
    const size_t n = strlen(control);
    for (size_t at = 0; at + n <= url_length; at++) {
        if (memcmp(url + at, control, n) != 0)
            continue;
        const bool starts = at == 0 || url[at - 1] == '/';
        const bool ends = at + n == url_length || url[at + n] == '/' || url[at + n] == '?';
        if (starts && ends)
            return 1;
    }
    return 0;
}

SdpTrack* SdpFindTrackByUrl(const SdpSession* session, const char* url, size_t url_length) {
    if (!session)
        return nullptr;
    for (uint32_t i = 0; i < session->track_count; i++)
        if (SdpControlMatchesUrl(session->tracks[i]->control, url, url_length))
            return session->tracks[i];
    return nullptr;
}

SdpTrack* SdpGetTrack(const SdpSession* session, uint32_t index) {
    return index < kSdpMaxTracks ? session->tracks[index] : nullptr;
}
uint32_t SdpSessionGetTrackCount(const SdpSession* session) { return session->track_count; }
const char* SdpSessionGetControl(const SdpSession* session) { return session->control; }
uint32_t SdpSessionGetDuration(const SdpSession* session) { return session->duration; }
uint32_t SdpTrackGetClockRate(const SdpTrack* track) { return track->clock_rate; }
SdpMediaType SdpTrackGetMediaType(const SdpTrack* track) { return track->media_type; }
const char* SdpTrackGetControl(const SdpTrack* track) { return track->control; }
uint32_t SdpTrackGetBitrate(const SdpTrack* track) { return track->bitrate; }
uint32_t SdpTrackGetDuration(const SdpTrack* track) { return track->duration; }
uint32_t SdpTrackBitrateAssumed(const SdpTrack* track) { return track->bitrate_assumed; }
PayloadKind SdpTrackGetPayloadKind(const SdpTrack* track) { return track->payload_kind; }
uint32_t SdpTrackGetPayloadType(const SdpTrack* track) { return track->payload_type; }
const uint8_t* SdpTrackGetConfigPtr(const SdpTrack* track) { return track->config; }
uint32_t SdpTrackGetConfigLength(const SdpTrack* track) { return track->config_length; }
uint32_t SdpTrackHasParameterSets(const SdpTrack* track) { return track->has_parameter_sets; }
uint32_t SdpTrackGetProfileLevelId(const SdpTrack* track) { return track->profile_level_id; }
uint32_t SdpTrackGetH264Compat(const SdpTrack* track) { return track->h264_compat; }
uint32_t SdpTrackGetH264Level(const SdpTrack* track) { return track->h264_level; }
uint32_t SdpTrackGetChannelsOrWidth(const SdpTrack* track) { return track->channels_or_width; }
uint32_t SdpTrackGetHeight(const SdpTrack* track) { return track->height_or_mode; }
uint32_t SdpTrackGetFrameRate(const SdpTrack* track) { return track->frame_rate_or_size_length; }
uint32_t SdpTrackGetRedPayloadType(const SdpTrack* track) { return track->red_payload_type; }
uint32_t SdpTrackGetAmrFormat(const SdpTrack* track) { return track->amr_format; }

void SdpTrackGetAacParams(const SdpTrack* track, uint32_t* mode, uint32_t* size_length, uint32_t* index_length,
                          uint32_t* index_delta_length) {
    *mode = track->height_or_mode;
    *size_length = track->frame_rate_or_size_length;
    *index_length = track->index_length;
    *index_delta_length = track->index_delta_length;
}

uint32_t PayloadKindToCodec(PayloadKind kind) {
    switch (kind) {
    case kPayloadMp4vEs: return FourccFromText("MP4V");
    case kPayloadH263: return FourccFromText("H263");
    case kPayloadH264: return FourccFromText("AVC1");
    case kPayloadMp4aLatm:
    case kPayloadMpeg4Generic: return 255;
    case kPayloadMp4aLatmSbr: return 254;
    case kPayloadMp4aLatmPs: return 253;
    case kPayloadAmr: return 310;
    case kPayloadAmrWb: return 41220;
    case kPayloadEvrc: return 337;
    case kPayloadQcelp: return 336;
    case kPayloadJpeg: return kRtpJpegFourcc;
    case kPayloadT140: return FourccFromText("T140");
    default: return 0;
    }
}
