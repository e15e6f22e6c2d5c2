// The parsed form of a session description: one SdpSession with up to ten SdpTrack
// records, one per "m=" line, the RTP payload kinds, and their engine codec identifiers.
//
// Contract: SdpSessionCreate parses and validates a text (sdp_parser.h) and hands back a
// complete session, or a status and nothing allocated. Nothing changes a session after
// that; readers use the accessors below. The session owns its tracks and their strings.
// Threads: none of its own; a session is built once on the opening thread and only read
// afterwards, so any thread may read it without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"

inline constexpr uint32_t kSdpMaxTracks = 10;
inline constexpr uint32_t kSdpConfigCapacity = 512;
// Duration of an open-ended or unknown range.
inline constexpr uint32_t kSdpOpenDuration = 0x7FFFFFFF;

enum SdpMediaType : uint32_t {
    kSdpMediaAudio = 0,
    kSdpMediaVideo = 1,
    kSdpMediaText = 2,
    kSdpMediaApplication = 3,
    kSdpMediaData = 4,
    kSdpMediaControl = 5,
};

// The RTP payload format of a track. Kinds 0-2 are video, 3-10 audio, 13 text.
enum PayloadKind : uint32_t {
    kPayloadMp4vEs = 0,
    kPayloadH263 = 1,
    kPayloadH264 = 2,
    kPayloadMp4aLatm = 3,
    kPayloadMp4aLatmSbr = 4,
    kPayloadMp4aLatmPs = 5,
    kPayloadMpeg4Generic = 6,
    kPayloadAmr = 7,
    kPayloadAmrWb = 8,
    kPayloadEvrc = 9,
    kPayloadQcelp = 10,
    // Motion JPEG (RFC 2435; static payload type 26, or the encoding "JPEG"): named, not
    // read (it has no depacketiser).
    kPayloadJpeg = 11,
    kPayloadT140 = 13,
    kPayloadUnknown = 14,
};

struct SdpTrack {
    SdpMediaType media_type;
    uint32_t duration;  // ms
    char* control;
    uint32_t bandwidth;  // bits/s, "AS"
    uint32_t bitrate;    // bits/s, "X-AB" or the validation default
    uint32_t bitrate_assumed;  // 1: the description named none, bitrate is the default
    PayloadKind payload_kind;
    uint32_t payload_type;
    uint32_t clock_rate;
    uint8_t config[kSdpConfigCapacity];
    uint32_t config_length;
    uint32_t has_parameter_sets;
    uint32_t profile_level_id;
    uint32_t h264_compat;
    uint32_t h264_level;
    uint32_t channels_or_width;
    uint32_t height_or_mode;
    uint32_t frame_rate_or_size_length;  // thousandths of a frame per second, or sizelength
    uint32_t index_length;
    uint32_t index_delta_length;
    uint32_t red_payload_type;  // the payload type an "RED" rtpmap names, 0 without one
    uint32_t amr_format;        // kSdpAmr* flags from the AMR format parameters
};

// AMR format parameters: "octet-align=1", and any of "crc", "robust-sorting" or
// "interleaving" (layouts this client does not read).
inline constexpr uint32_t kSdpAmrOctetAligned = 1;
inline constexpr uint32_t kSdpAmrUnsupported = 2;

struct SdpSession {
    SdpTrack** tracks;  // kSdpMaxTracks slots
    uint32_t track_count;
    char* control;
    uint32_t duration;  // ms, kSdpOpenDuration when open
    uint32_t bandwidth;
    uint32_t bitrate;
};

// Parses text (length bytes, need not be zero-terminated; it is copied and left as it
// was) into a new session. Without a text the session has no tracks. 0x80000041 for a
// text the parser or the validation refuses, 0x80000001 when memory runs out.
SdkStatus SdpSessionCreate(SdpSession** out, const char* text, size_t length);
void SdpSessionDestroy(SdpSession* session);
// A new zero-filled track in the next slot; null when memory runs out or all ten slots
// are taken (the parser then refuses the text).
SdpTrack* SdpAddTrack(SdpSession* session);
// The first track, in track order, whose control string occurs in the first url_length
// bytes of url as a whole control: at the start or after a '/', and followed by the end,
// a '/' or a '?'. So "trackID=1" does not match ".../trackID=10". Null when none does.
SdpTrack* SdpFindTrackByUrl(const SdpSession* session, const char* url, size_t url_length);
// 1 when control occurs in the first url_length bytes of url as a whole control (as
// above); 0 for a null or empty control.
int SdpControlMatchesUrl(const char* control, const char* url, size_t url_length);

SdpTrack* SdpGetTrack(const SdpSession* session, uint32_t index);  // null outside the table
uint32_t SdpSessionGetTrackCount(const SdpSession* session);
const char* SdpSessionGetControl(const SdpSession* session);
uint32_t SdpSessionGetDuration(const SdpSession* session);
uint32_t SdpTrackGetClockRate(const SdpTrack* track);
SdpMediaType SdpTrackGetMediaType(const SdpTrack* track);
const char* SdpTrackGetControl(const SdpTrack* track);
uint32_t SdpTrackGetBitrate(const SdpTrack* track);
uint32_t SdpTrackGetDuration(const SdpTrack* track);
// 1 when the description named no bit rate for the track (its bit rate is a default).
uint32_t SdpTrackBitrateAssumed(const SdpTrack* track);
PayloadKind SdpTrackGetPayloadKind(const SdpTrack* track);
uint32_t SdpTrackGetPayloadType(const SdpTrack* track);
const uint8_t* SdpTrackGetConfigPtr(const SdpTrack* track);
uint32_t SdpTrackGetConfigLength(const SdpTrack* track);
uint32_t SdpTrackHasParameterSets(const SdpTrack* track);
uint32_t SdpTrackGetProfileLevelId(const SdpTrack* track);
uint32_t SdpTrackGetH264Compat(const SdpTrack* track);
uint32_t SdpTrackGetH264Level(const SdpTrack* track);
uint32_t SdpTrackGetChannelsOrWidth(const SdpTrack* track);
uint32_t SdpTrackGetHeight(const SdpTrack* track);
uint32_t SdpTrackGetFrameRate(const SdpTrack* track);
uint32_t SdpTrackGetRedPayloadType(const SdpTrack* track);
uint32_t SdpTrackGetAmrFormat(const SdpTrack* track);
void SdpTrackGetAacParams(const SdpTrack* track, uint32_t* mode, uint32_t* size_length, uint32_t* index_length,
                          uint32_t* index_delta_length);

// The engine's codec identifier of a payload kind (WAVE tag or FourCC in memory order),
// 0 for kinds without one.
uint32_t PayloadKindToCodec(PayloadKind kind);
// Motion JPEG over RTP: its static payload type, and the FourCC its track is described
// with. Its pictures come without the JPEG headers a decoder reads, and no video decoder
// serves that FourCC, so the player gives the track up as "Unsupported video codec".
inline constexpr uint32_t kRtpJpegPayloadType = 26;
inline constexpr uint32_t kRtpJpegFourcc = FourccFromText("RTPJ");
