// Session descriptions that come without DESCRIBE: "rtspr://" fetches one from an HTTP
// server (a GET of the URL's path, then a form POST to the same path on the same
// connection, whose reply carries the description), and the control connection of such
// a description (or of a local .sdp file) goes where the description says.
#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"
#include "engine/streaming/http/http_client.h"
#include "engine/streaming/http/http_response.h"
#include "engine/streaming/net/url.h"
#include "engine/streaming/rtsp/rtsp_reader.h"

namespace {

constexpr uint32_t kHttpConnectWaitMs = 5000;
// The body of the GET is read through before the POST; a description is never larger.
constexpr uint64_t kMaxSkippedBody = 1 << 20;

// An RTSP URL the control connection can go to ("rtsp://" or a scheme with its letter).
bool IsRtspUrl(const char* text) {
    if (!text || strncmp(text, "rtsp", 4) != 0)
        return false;
    return strncmp(text + 4, "://", 3) == 0 || (text[4] != '\0' && strncmp(text + 5, "://", 3) == 0);
}

bool OpenTimeUp(const RtspReader* r) {
    const uint32_t deadline = r->open_deadline;
    return deadline && static_cast<int32_t>(deadline - TickCount()) <= 0;
}

// The fetch's stop test: the caller's stop, or the open's time is up (a server that
// trickles its answer keeps every single wait short of its limit).
bool FetchGivenUp(void* reader) {
    return RtspStopAsked(reader) || OpenTimeUp(static_cast<const RtspReader*>(reader));
}

}  // namespace

SdkStatus RtspFetchSdpHttp(RtspReader* r, char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    // The HTTP client speaks "http://"; the rest of the URL is the same.
    const char* rest = strstr(r->url, "://");
    if (!rest)
        return kSdkErrUnsupportedUrl;
    const size_t n = strlen(rest);
    char* http_url = static_cast<char*>(MemAlloc(4 + n + 1, "rtspr url"));
    if (!http_url)
        return kSdkErrNoMemory;
    memcpy(http_url, "http", 4);
    memcpy(http_url + 4, rest, n + 1);
    HttpClient* client = nullptr;
    uint32_t code = 0;
    const uint32_t limit = RtspWaitLimit(r);
    SdkStatus status = HttpClientOpen(&client, http_url, 0, limit < kHttpConnectWaitMs ? limit : kHttpConnectWaitMs,
                                      FetchGivenUp, r, &code);
    MemFree(http_url);
    if (status == kSdkOk && !client->path)
        status = kSdkErrUnsupportedUrl;
    if (status == kSdkOk && client->has_length && client->content_length > kMaxSkippedBody)
        status = kSdkErrProtocolSyntax;
    if (status == kSdkOk)
        status = HttpSkipBody(client, FetchGivenUp, r);
    if (status == kSdkOk) {
        const char* agent = r->config.user_agent;
        status = HttpSendPost(client, client->path, agent, agent ? strlen(agent) : 0);
    }
    const char* body = nullptr;
    size_t body_length = 0;
    if (status == kSdkOk) {
        status = HttpRecvResponse(client, &body, &body_length, FetchGivenUp, r);
        code = client->response_status;
    }
    if (status == kSdkOk && (!body || body_length == 0))
        status = kSdkErrStreamSyntax;
    if (status == kSdkOk) {
        *text = StrNDup(body, body_length);
        *length = body_length;
        if (!*text)
            status = kSdkErrNoMemory;
    }
    HttpClientClose(client);
    // The redirection is not followed, but named; an answer that did not come whole
    // within the open's time is no answer.
    if (SdkFailed(status) && HttpStatusRedirects(code))
        status = kSdkErrUrlMoved;
    else if (SdkFailed(status) && status != kSdkErrNoMemory && !RtspStopAsked(r) && OpenTimeUp(r))
        status = kSdkErrNoResponse;
    return status;
}

const char* RtspOutOfBandControl(const SdpSession* sdp) {
    const char* control = SdpSessionGetControl(sdp);
    if (IsRtspUrl(control))
        return control;
    for (uint32_t i = 0; i < SdpSessionGetTrackCount(sdp); i++) {
        const SdpTrack* track = SdpGetTrack(sdp, i);
        control = track ? SdpTrackGetControl(track) : nullptr;
        if (IsRtspUrl(control))
            return control;
    }
    return nullptr;
}
