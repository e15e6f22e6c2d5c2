// RTSP connection state: creation, tracks, URL handling and the reply status mapping.
#include "engine/streaming/rtsp/rtsp_msg.h"

#include <cstring>
#include <initializer_list>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"
#include "engine/streaming/net/url.h"
#include "engine/streaming/sdp/base64.h"
#include "engine/streaming/sdp/sdp_session.h"

namespace {

// Replaces *slot by a copy of text; 0x80000001 leaves it as it was.
SdkStatus ReplaceText(char** slot, const char* text) {
    if (!text)
        return kSdkOk;
    // The copy is made before the old string is freed, so running out of memory leaves the slot
    // intact and text may even point into the string being replaced.
    char* copy = StrDup(text);
    if (!copy)
        return kSdkErrNoMemory;
    MemFree(*slot);
    *slot = copy;
    return kSdkOk;
}

}  // namespace

SdkStatus RtspMsgSetUrl(RtspMsgObject* msg, const char* text, size_t length) {
    char* url = StrNDup(text, length);
    if (!url)
        return kSdkErrNoMemory;
    // "rtspt://", "rtspu://" and the like name our transport; the server knows "rtsp://".
    if (length > 4 && url[4] != ':')
        memmove(url + 4, url + 5, length - 4);
    // Path and file name come from the shortened URL, and the old strings are freed only after
    // that, so text may lie inside the current msg->url.
    char* path = UrlGetPath(url);
    char* file_name = UrlGetFileName(url);
    MemFree(msg->url);
    MemFree(msg->path);
    MemFree(msg->file_name);
    msg->url = url;
    msg->path = path;
    msg->file_name = file_name;
    return kSdkOk;
}

SdkStatus RtspMsgCreate(RtspMsgObject** out, const RtspMsgConfig* config) {
    *out = nullptr;
    // Everything below relies on zero-filled memory: RtspMsgSetUrl and ReplaceText free the
    // previous pointers, and RtspMsgDestroy walks the fields of a half-built object.
    auto* msg = static_cast<RtspMsgObject*>(MemAlloc(sizeof(RtspMsgObject), "rtsp"));
    if (!msg)
        return kSdkErrNoMemory;
    msg->udp = config->udp;
    msg->tunnel = config->tunnel;
    msg->multicast = config->multicast;
    msg->method = kRtspResponse;
    // Each step runs only while the earlier ones succeeded. A null URL, agent or user name is no
    // error: its field just stays null.
    SdkStatus status = config->url ? RtspMsgSetUrl(msg, config->url, strlen(config->url)) : kSdkOk;
    if (status == kSdkOk)
        status = ReplaceText(&msg->user_agent, config->user_agent);
    if (status == kSdkOk)
        status = ReplaceText(&msg->user_name, config->user_name);
    if (status != kSdkOk) {
        // Destroy copes with fields not filled yet, so one exit serves a failure at any step; *out
        // is still null then.
        RtspMsgDestroy(msg);
        return status;
    }
    *out = msg;
    return kSdkOk;
}

void RtspMsgDestroy(RtspMsgObject* msg) {
    if (!msg)
        return;
    for (uint32_t i = 0; i < msg->track_count && msg->tracks; i++) {
        if (msg->tracks[i])
            MemFree(msg->tracks[i]->control);
        MemFree(msg->tracks[i]);
    }
    MemFree(msg->tracks);
    // These are the strings the object owns; a new owned char* field has to be added here or it
    // leaks. current_track is absent because it points at a record freed above.
    for (char* text : {msg->url, msg->path, msg->file_name, msg->session, msg->session_control, msg->base_url,
                       msg->user_agent, msg->user_name, msg->basic_credentials, msg->destination, msg->sdp, msg->body})
        MemFree(text);
    MemFree(msg);
}

SdkStatus RtspMsgSetCredentials(RtspMsgObject* msg, const char* user_password, size_t n) {
    if (!user_password)
        return kSdkOk;
    // Base64 turns each started group of three bytes into four characters, plus the terminator: 7
    // bytes give 9 / 3 * 4 + 1 = 13.
    char* coded = static_cast<char*>(MemAlloc((n + 2) / 3 * 4 + 1, "rtsp"));
    if (!coded)
        return kSdkErrNoMemory;
    Base64Encode(reinterpret_cast<const uint8_t*>(user_password), n, coded);
    MemFree(msg->basic_credentials);
    msg->basic_credentials = coded;
    return kSdkOk;
}

SdkStatus RtspMsgAllocTracks(RtspMsgObject* msg, uint32_t n) {
    // With n = 0 one slot is still requested, so that a null result can only mean that memory ran
    // out.
    auto** table = static_cast<RtspMsgTrack**>(MemAlloc(sizeof(RtspMsgTrack*) * (n ? n : 1), "rtsp"));
    if (!table)
        return kSdkErrNoMemory;
    for (uint32_t i = 0; i < n; i++) {
        table[i] = static_cast<RtspMsgTrack*>(MemAlloc(sizeof(RtspMsgTrack), "rtsp"));
        // Undoes the records made so far; msg has not been touched yet and keeps its old table and
        // count.
        if (!table[i]) {
            for (uint32_t j = 0; j < i; j++)
                MemFree(table[j]);
            MemFree(table);
            return kSdkErrNoMemory;
        }
        table[i]->index = i;
    }
    // Published only once every record exists, which lets the lookups index up to track_count
    // without testing a record for null.
    msg->tracks = table;
    msg->track_count = n;
    msg->current_track = nullptr;
    return kSdkOk;
}

SdkStatus RtspMsgStatusToError(const RtspMsgObject* msg) {
    // The order of the tests carries meaning, as each range excludes what was handled above it:
    // 204 is a bad argument, 304 file not found, 454 an invalid request, 503 a server error. A
    // status still at 0 is a bad argument too.
    const uint32_t status = msg->status;
    if (status == 200)
        return kSdkOk;
    if (status < 300)
        return kSdkErrBadArgument;
    if (status == 301 || status == 302)
        return kSdkErrUrlMoved;
    if (status < 400 || status == 404)
        return kSdkErrFileNotFound;
    if (status == 401)
        return kSdkErrAuthorization;
    if (status == 455)
        return kSdkErrUnsupportedFunction;
    if (status == 457)
        return kSdkErrRandomAccess;
    if (status < 500)
        return kSdkErrInvalidRequest;
    return kSdkErrServerInternal;
}

RtspMsgTrack* RtspMsgFindTrackByUrl(const RtspMsgObject* msg, const char* url, size_t url_length) {
    for (uint32_t i = 0; i < msg->track_count; i++)
        if (SdpControlMatchesUrl(msg->tracks[i]->control, url, url_length))
            return msg->tracks[i];
    return nullptr;
}

namespace {

// The path of a URL or control: after the host and port of a whole URL ("rtsp://h:p/a/b"
// gives "a/b"), the text itself otherwise; without leading and trailing '/'.
void PathOf(const char* text, size_t n, const char** path, size_t* length) {
    const char* p = text;
    const char* end = text + n;
    for (const char* s = text; s + 3 <= end; s++) {
        if (s[0] == ':' && s[1] == '/' && s[2] == '/') {
            p = s + 3;
            while (p < end && *p != '/')
                p++;
            break;
        }
        if (*s == '/')
            break;  // a relative path: no scheme before its first '/'
    }
    while (p < end && *p == '/')
        p++;
    while (end > p && end[-1] == '/')
        end--;
    *path = p;
    *length = static_cast<size_t>(end - p);
}

// The number of whole path segments two paths share at their ends.
uint32_t CommonTailSegments(const char* a, size_t an, const char* b, size_t bn) {
    uint32_t segments = 0;
    size_t i = an;
    size_t j = bn;
    // i and j are the ends of the segments to compare next. "live/track1" and "x/live/track1":
    // "track1" matches, i becomes 4 and j 6, "live" matches, and the shorter path is used up with
    // 2 segments.
    while (i && j) {
        size_t si = i;
        size_t sj = j;
        while (si && a[si - 1] != '/')
            si--;
        while (sj && b[sj - 1] != '/')
            sj--;
        // Lengths are compared first, so "track1" does not match the end of "mytrack1". An empty
        // segment, as in "a//b", ends the count.
        if (i - si != j - sj || i == si || memcmp(a + si, b + sj, i - si) != 0)
            break;
        segments++;
        i = si ? si - 1 : 0;
        j = sj ? sj - 1 : 0;
        if (!si || !sj)
            break;
    }
    return segments;
}

}  // namespace

RtspMsgTrack* RtspMsgFindTrackByRtpInfoUrl(const RtspMsgObject* msg, const char* url, size_t url_length) {
    if (RtspMsgTrack* track = RtspMsgFindTrackByUrl(msg, url, url_length))
        return track;
    // A single track without a control is controlled by the description's URL: what the
    // entry names is that stream.
    if (msg->track_count == 1 && !msg->tracks[0]->control)
        return msg->tracks[0];
    // Behind NAT or port forwarding the host and port differ, and some servers name the
    // track by a relative URL: the path's tail decides, the longest shared tail winning.
    const char* path = nullptr;
    size_t path_length = 0;
    PathOf(url, url_length, &path, &path_length);
    RtspMsgTrack* best = nullptr;
    uint32_t best_segments = 0;
    for (uint32_t i = 0; i < msg->track_count; i++) {
        const char* control = msg->tracks[i]->control;
        if (!control)
            continue;
        const char* tail = nullptr;
        size_t tail_length = 0;
        PathOf(control, strlen(control), &tail, &tail_length);
        const uint32_t segments = CommonTailSegments(path, path_length, tail, tail_length);
        if (segments > best_segments) {
            best = msg->tracks[i];
            best_segments = segments;
        }
    }
    return best;
}

SdkStatus RtspMsgSetSessionControl(RtspMsgObject* msg, const char* control) {
    return ReplaceText(&msg->session_control, control);
}

SdkStatus RtspMsgSetTrackControl(RtspMsgObject* msg, uint32_t track, const char* control) {
    if (track >= msg->track_count)
        return kSdkErrNoSuchTrack;
    return ReplaceText(&msg->tracks[track]->control, control);
}

void RtspMsgSetTrackClientPorts(RtspMsgObject* msg, uint32_t track, uint16_t rtp, uint16_t rtcp) {
    // An index out of range is ignored silently here, whereas RtspMsgSetTrackControl reports it.
    if (track < msg->track_count) {
        msg->tracks[track]->client_rtp = rtp;
        msg->tracks[track]->client_rtcp = rtcp;
    }
}

const char* RtspMsgGetRedirectUrl(const RtspMsgObject* msg) {
    // The Location header overwrites msg->url itself, so the target is the current URL. The
    // pointer belongs to msg and dies with the next RtspMsgSetUrl or RtspMsgDestroy.
    return msg->redirected ? msg->url : nullptr;
}
