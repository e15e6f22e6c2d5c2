// SDP text to session records: a line loop, a handler per line type and one per handled
// attribute, and the validation that settles durations and bit rates.
#include "engine/streaming/sdp/sdp_parser.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"
#include "engine/streaming/sdp/base64.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool HasPrefix(const char* text, size_t length, const char* prefix) {
    const size_t n = strlen(prefix);
    return length >= n && StrNCaseCmp(text, prefix, n) == 0;
}

SdpTrack* CurrentTrack(SdpSession* session) {
    return session->track_count ? session->tracks[session->track_count - 1] : nullptr;
}

// Hexadecimal bytes after p into the track's configuration area; 0 bytes refuses.
const char* ParseHexConfig(SdpTrack* track, const char* p) {
    const char* start = nullptr;
    size_t n = 0;
    const char* end = ScanHexToken(p, &start, &n);
    if (!end)
        return nullptr;
    if (n > 2 * kSdpConfigCapacity)
        n = 2 * kSdpConfigCapacity;  // longer configurations are cut to the area
    track->config_length = static_cast<uint32_t>(HexToBytes(const_cast<char*>(start), n, track->config));
    return track->config_length ? end : nullptr;
}

const char* ParseSpropParameterSets(SdpTrack* track, const char* p) {
    const char* equals = LineFindKey(p, "=");
    if (!equals)
        return nullptr;
    const char* start = nullptr;
    size_t n = 0;
    const char* end = Base64TokenLength(equals + 1, &start, &n);
    if (!end)
        return nullptr;
    track->config_length = static_cast<uint32_t>(Base64DecodeParameterSets(start, n, track->config, kSdpConfigCapacity));
    return track->config_length ? end : nullptr;
}

const char* ParseProfileLevelId(SdpTrack* track, const char* p) {
    if (track->payload_kind != kPayloadH264)
        return GetUIntAfterKey(p, nullptr, &track->profile_level_id);
    const char* start = nullptr;
    size_t n = 0;
    const char* end = ScanHexToken(p, &start, &n);
    if (!end || n < 6)
        return nullptr;
    uint8_t bytes[3];
    if (HexToBytes(const_cast<char*>(start), 6, bytes) < 3)
        return nullptr;
    track->profile_level_id = bytes[0];
    track->h264_compat = bytes[1];
    track->h264_level = bytes[2];
    return end;
}

int ParseFmtp(SdpSession* session, const char* value) {
    SdpTrack* track = CurrentTrack(session);
    const char* p = value;
    if (LineIsNumber(p))
        p = GetUIntAfterKey(p, nullptr, nullptr);
    if (!track)
        return 1;  // format parameters before any media line have nothing to describe
    while (p && !IsLineEnd(*p)) {
        const char* key = nullptr;
        size_t n = 0;
        const char* after = ScanWord(p, &key, &n);
        if (!after)
            break;
        uint32_t number = 0;
        if (HasPrefix(key, n, "framesize")) {
            p = GetUIntAfterKey(after, nullptr, &track->channels_or_width);
            p = p ? GetUIntAfterKey(p, nullptr, &track->height_or_mode) : nullptr;
        } else if (HasPrefix(key, n, "config")) {
            p = ParseHexConfig(track, after);
        } else if (HasPrefix(key, n, "parameter-sets")) {
            p = ParseHexConfig(track, after);
            track->has_parameter_sets = 1;
        } else if (HasPrefix(key, n, "sprop-parameter-sets")) {
            p = ParseSpropParameterSets(track, after);
        } else if (HasPrefix(key, n, "profile-level-id")) {
            p = ParseProfileLevelId(track, after);
        } else if (HasPrefix(key, n, "object") || HasPrefix(key, n, "bitrate") || HasPrefix(key, n, "cpresent") ||
                   HasPrefix(key, n, "streamtype")) {
            p = GetUIntAfterKey(after, nullptr, nullptr);
        } else if (HasPrefix(key, n, "sbr-enabled")) {
            p = GetUIntAfterKey(after, nullptr, &number);
            if (number == 1 && track->payload_kind != kPayloadMp4aLatmPs)
                track->payload_kind = kPayloadMp4aLatmSbr;
        } else if (HasPrefix(key, n, "ps-enabled")) {
            p = GetUIntAfterKey(after, nullptr, &number);
            if (number == 1)
                track->payload_kind = kPayloadMp4aLatmPs;
        } else if (HasPrefix(key, n, "mode")) {
            const char* word = nullptr;
            size_t wn = 0;
            p = ScanWord(after, &word, &wn);
            if (p) {
                char name[16] = {};
                memcpy(name, word, wn < sizeof(name) - 1 ? wn : sizeof(name) - 1);
                track->height_or_mode = static_cast<uint32_t>(SdpGenericModeFromName(name));
            }
        } else if (HasPrefix(key, n, "sizelength")) {
            p = GetUIntAfterKey(after, nullptr, &track->frame_rate_or_size_length);
        } else if (HasPrefix(key, n, "indexlength")) {
            p = GetUIntAfterKey(after, nullptr, &track->index_length);
        } else if (HasPrefix(key, n, "octet-align")) {
            p = GetUIntAfterKey(after, nullptr, &number);
            if (number == 1)
                track->amr_format |= kSdpAmrOctetAligned;
        } else if (HasPrefix(key, n, "crc") || HasPrefix(key, n, "robust-sorting") ||
                   HasPrefix(key, n, "interleaving")) {
            p = GetUIntAfterKey(after, nullptr, &number);
            if (number != 0)
                track->amr_format |= kSdpAmrUnsupported;
        } else if (HasPrefix(key, n, "indexdeltalength")) {
            p = GetUIntAfterKey(after, nullptr, &track->index_delta_length);
        } else {
            const char* semicolon = LineFindKey(after, ";");
            if (!semicolon)
                return 1;
            p = semicolon + 1;
            continue;
        }
        if (!p)
            return 0;
    }
    return 1;
}

int ParseRtpmap(SdpSession* session, const char* value) {
    SdpTrack* track = CurrentTrack(session);
    if (!track)
        return 1;
    uint32_t payload_type = 0;
    const char* p = GetUIntAfterKey(value, nullptr, &payload_type);
    if (!p || IsLineEnd(*p))
        return 0;
    const char* name = nullptr;
    size_t n = 0;
    p = ScanWord(p, &name, &n);
    if (!p || IsLineEnd(*p))
        return 0;
    StrToUpperN(const_cast<char*>(name), static_cast<int>(n));
    char encoding[24] = {};
    memcpy(encoding, name, n < sizeof(encoding) - 1 ? n : sizeof(encoding) - 1);
    track->payload_kind = SdpPayloadKindFromEncoding(encoding);
    if (strncmp(encoding, "RED", 3) == 0)
        track->red_payload_type = payload_type;
    p = GetUIntAfterKey(p, nullptr, &track->clock_rate);
    if (!p)
        return 0;
    if (track->media_type != kSdpMediaAudio)
        return 1;
    while (IsBlank(*p))
        p++;
    if (IsLineEnd(*p)) {
        track->channels_or_width = 1;
        return 1;
    }
    return GetUIntAfterKey(p, nullptr, &track->channels_or_width) ? 1 : 0;
}

int ParseControl(SdpSession* session, const char* value) {
    const char* start = nullptr;
    size_t n = 0;
    if (!ScanToken(value, &start, &n))
        return 0;
    char* copy = StrNDup(start, n);
    if (!copy)
        return 0;
    SdpTrack* track = CurrentTrack(session);
    char** slot = track ? &track->control : &session->control;
    MemFree(*slot);
    *slot = copy;
    return 1;
}

int ParseRange(SdpSession* session, const char* value) {
    const char* p = value;
    const char* word = nullptr;
    size_t n = 0;
    const char* after = ScanWord(p, &word, &n);
    if (after && (strncmp(word, "npt", 3) == 0 || strncmp(word, "clock", 5) == 0 || strncmp(word, "smpte", 5) == 0))
        p = after;
    uint32_t end = kSdpOpenDuration;
    if (!LineFindKey(p, "now")) {
        uint32_t start = 0;
        p = GetSecondsMsAfterKey(p, nullptr, &start);
        if (!p)
            return 0;
        if (!GetSecondsMsAfterKey(p, nullptr, &end))
            end = kSdpOpenDuration;
    }
    SdpTrack* track = CurrentTrack(session);
    (track ? track->duration : session->duration) = end;
    return 1;
}

int ParseFrameSize(SdpTrack* track, const char* value) {
    const char* p = GetUIntAfterKey(value, nullptr, nullptr);
    uint32_t width = 0;
    uint32_t height = 0;
    p = p ? GetUIntAfterKey(p, nullptr, &width) : nullptr;
    p = p ? GetUIntAfterKey(p, nullptr, &height) : nullptr;
    if (!p)
        return 0;
    track->channels_or_width = width;
    track->height_or_mode = height;
    return 1;
}

int ParseClipRect(SdpTrack* track, const char* value) {
    uint32_t v[4] = {};
    const char* p = value;
    for (uint32_t& x : v) {
        p = GetUIntAfterKey(p, nullptr, &x);
        if (!p)
            return 0;
    }
    const uint32_t top = v[0], left = v[1], bottom = v[2], right = v[3];
    if (track->channels_or_width == 0 && right > left)
        track->channels_or_width = right - left;
    if (track->height_or_mode == 0 && bottom > top)
        track->height_or_mode = bottom - top;
    return 1;
}

int ParsePgmpu(const char* value) {
    const char* words[3];
    size_t lengths[3];
    const char* p = value;
    for (int i = 0; i < 3; i++) {
        p = ScanWord(p, &words[i], &lengths[i]);
        if (!p)
            return 0;
    }
    if (HasPrefix(words[2], lengths[2], "x-wms-contentdesc") || !HasPrefix(words[2], lengths[2], "vnd.ms.wms-hdr.asfv1"))
        return 1;
    const char* fourth = nullptr;
    size_t n = 0;
    p = ScanWord(p, &fourth, &n);
    const char* start = nullptr;
    p = p ? Base64TokenLength(p, &start, &n) : nullptr;
    if (!p)
        return 0;
    size_t decoded = 0;
    MemFree(Base64DecodeAlloc(start, n, &decoded));  // the header is read for its form only
    return 1;
}

}  // namespace

int SdpParseMediaLine(SdpSession* session, char* text, size_t /*length*/) {
    SdpTrack* track = SdpAddTrack(session);
    if (!track)
        return 0;
    static const char* const kMedia[] = {"audio", "video", "text", "application", "data", "control"};
    const char* p = text;
    for (uint32_t i = 0; i < 6; i++) {
        if (strncmp(p, kMedia[i], strlen(kMedia[i])) == 0) {
            track->media_type = static_cast<SdpMediaType>(i);
            break;
        }
    }
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
        p++;
    while (IsBlank(*p))
        p++;
    while (IsDigit(*p))
        p++;
    if (*p == '/') {
        p++;
        while (IsDigit(*p))
            p++;
    }
    while (IsBlank(*p))
        p++;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '/')
        p++;
    while (!IsLineEnd(*p)) {
        if (!IsDigit(*p)) {
            p++;
            continue;
        }
        char number[12] = {};
        size_t n = 0;
        while (IsDigit(*p)) {
            if (n < sizeof(number) - 1)
                number[n++] = *p;
            p++;
        }
        track->payload_type = StrToUInt(number);
    }
    // Motion JPEG has a static payload type, which cameras announce without an rtpmap.
    if (track->media_type == kSdpMediaVideo && track->payload_type == kRtpJpegPayloadType) {
        track->payload_kind = kPayloadJpeg;
        track->clock_rate = 90000;
    }
    return 1;
}

int SdpParseAttribute(SdpSession* session, char* text, size_t /*length*/) {
    const char* name = nullptr;
    size_t n = 0;
    const char* after = ScanWord(text, &name, &n);
    if (!after)
        return 0;
    if (*after != ':')
        return 1;  // a property attribute
    const char* value = after + 1;
    SdpTrack* track = CurrentTrack(session);
    if (HasPrefix(name, n, "rtpmap"))
        return ParseRtpmap(session, value);
    if (HasPrefix(name, n, "fmtp"))
        return ParseFmtp(session, value);
    if (HasPrefix(name, n, "control"))
        return ParseControl(session, value);
    if (HasPrefix(name, n, "range"))
        return ParseRange(session, value);
    if (HasPrefix(name, n, "framesize"))
        return track ? ParseFrameSize(track, value) : 1;
    if (HasPrefix(name, n, "framerate")) {
        if (!track)
            return 1;
        return GetSecondsMsAfterKey(value, nullptr, &track->frame_rate_or_size_length) ? 1 : 0;
    }
    if (HasPrefix(name, n, "cliprect"))
        return track ? ParseClipRect(track, value) : 1;
    if (HasPrefix(name, n, "x-ibufsize"))
        return !track || GetUIntAfterKey(value, nullptr, nullptr) ? 1 : 0;
    if (HasPrefix(name, n, "pgmpu"))
        return ParsePgmpu(value);
    return 1;
}

int SdpParseBandwidth(SdpSession* session, char* text, size_t /*length*/) {
    const char* modifier = nullptr;
    size_t n = 0;
    const char* after = ScanWord(text, &modifier, &n);
    if (!after || *after != ':')
        return 0;
    StrToUpperN(const_cast<char*>(modifier), static_cast<int>(n));
    uint32_t* target = nullptr;
    SdpTrack* track = CurrentTrack(session);
    uint32_t scratch = 0;
    if (n == 2 && strncmp(modifier, "AS", 2) == 0)
        target = track ? &track->bandwidth : &session->bandwidth;
    else if (n == 4 && strncmp(modifier, "X-AB", 4) == 0)
        target = track ? &track->bitrate : &session->bitrate;
    else if (n == 2 && (strncmp(modifier, "RS", 2) == 0 || strncmp(modifier, "RR", 2) == 0))
        target = &scratch;
    else
        return 1;
    return GetSecondsMsAfterKey(after + 1, nullptr, target) ? 1 : 0;
}

SdkStatus SdpParse(SdpSession* session, char* text, size_t /*length*/) {
    char* p = text;
    while (p && *p) {
        size_t length = 0;
        char* line = LineGetFolded(p, &length);
        if (length == 0)
            break;
        p = line + length;
        if (line[0] == '\r' || line[0] == '\n')
            continue;
        const char type = line[0];
        if (line[1] != '=' || type < 'a' || type > 'z')
            return kSdkErrProtocolSyntax;
        if (type != 's' && type != 'i' && line[2] == ' ')
            return kSdkErrProtocolSyntax;
        char* rest = line + 2;
        const size_t rest_length = length - 2;
        int ok = 1;
        switch (type) {
        case 'a': ok = SdpParseAttribute(session, rest, rest_length); break;
        case 'b': ok = SdpParseBandwidth(session, rest, rest_length); break;
        case 'm': ok = SdpParseMediaLine(session, rest, rest_length); break;
        case 'c': case 'o': case 't': case 'e': case 'i': case 'k':
        case 'p': case 'r': case 's': case 'u': case 'v': case 'z': break;
        default: return kSdkErrProtocolSyntax;
        }
        if (!ok)
            return kSdkErrProtocolSyntax;
    }
    return kSdkOk;
}

SdkStatus SdpValidate(SdpSession* session) {
    if (session->track_count == 0)
        return kSdkErrProtocolSyntax;
    for (uint32_t i = 0; i < session->track_count; i++) {
        SdpTrack* track = session->tracks[i];
        if (track->duration) {
            if (track->duration > session->duration)
                session->duration = track->duration;
        } else {
            track->duration = session->duration;
        }
        if (!track->bitrate) {
            if (session->bitrate)
                track->bitrate = session->bitrate;
            else if (track->bandwidth)
                track->bitrate = track->bandwidth;
            else if (session->bandwidth)
                track->bitrate = session->bandwidth;
            else
                track->bitrate = SdpDefaultBitrate(track);
            track->bitrate_assumed = session->bitrate || track->bandwidth || session->bandwidth ? 0 : 1;
        }
    }
    // A description without any range is a live source: it has no end.
    if (session->duration == 0) {
        session->duration = kSdpOpenDuration;
        for (uint32_t i = 0; i < session->track_count; i++)
            if (session->tracks[i]->duration == 0)
                session->tracks[i]->duration = kSdpOpenDuration;
    }
    return kSdkOk;
}

PayloadKind SdpPayloadKindFromEncoding(const char* name) {
    struct Entry {
        const char* prefix;
        PayloadKind kind;
    };
    static const Entry kTable[] = {
        {"MP4V-ES", kPayloadMp4vEs},   {"H263-2000", kPayloadH263},  {"H263-1998", kPayloadH263},
        {"H264", kPayloadH264},        {"MP4A-LATM", kPayloadMp4aLatm}, {"MPEG4-GENERIC", kPayloadMpeg4Generic},
        {"AMR-WB", kPayloadAmrWb},     {"AMR", kPayloadAmr},         {"EVRC", kPayloadEvrc},
        {"QCELP", kPayloadQcelp},      {"T140", kPayloadT140},       {"RED", kPayloadT140},
        {"JPEG", kPayloadJpeg},
    };
    for (const Entry& e : kTable) {
        if (strncmp(name, e.prefix, strlen(e.prefix)) != 0)
            continue;
        // "EVRC" and "EVRCB" use the interleaved/bundled format read here; the header-free
        // and compact forms ("EVRC0", "EVRCB1") and the wideband codecs do not.
        const char* rest = name + strlen(e.prefix);
        if (e.kind == kPayloadEvrc && *rest && strcmp(rest, "B") != 0)
            return kPayloadUnknown;
        return e.kind;
    }
    return kPayloadUnknown;
}

int32_t SdpGenericModeFromName(const char* word) {
    static const char* const kModes[] = {"CELP-cbr", "CELP-vbr", "AAC-lbr", "AAC-hbr"};
    for (int32_t i = 0; i < 4; i++)
        if (StrNCaseCmp(word, kModes[i], strlen(kModes[i])) == 0)
            return i;
    return -1;
}

uint32_t SdpDefaultBitrate(const SdpTrack* track) {
    const uint32_t kind = track->payload_kind;
    if (kind <= 2)
        return 300000;
    if (kind <= 6)
        return 128000;
    if (kind <= 10)
        return 20000;
    if (kind == kPayloadT140)
        return 10000;
    return 0;
}
