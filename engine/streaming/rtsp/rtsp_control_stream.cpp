// The RTSP task's receive buffer: frames, replies and server requests.
#include "engine/streaming/rtsp/rtsp_control_stream.h"

#include <cstring>

#include "engine/streaming/rtsp/rtsp_parser.h"
#include "engine/streaming/rtsp/rtsp_server_requests.h"
#include "engine/streaming/rtsp/rtsp_tasks.h"

namespace {

// One message at p: parsed, its requester woken, a server request answered.
SdkStatus OnMessage(RtspReader* r, const char** p, uint32_t* held, bool* progress) {
    size_t left = *held;
    size_t skip = 0;
    int parsed = 0;
    SdkStatus status = kSdkOk;
    LockEnter(r->msg_lock);
    const char* next = RtspParseMessageWithin(r->msg, *p, &left, kRtspBufferBytes, &parsed, &skip);
    if (parsed == 1) {
        RtspOnMessageParsed(r);
        if (RtspMsgBuildResponse(r->msg, r->request, sizeof(r->request)) &&
            RtspSendControl(r, r->request, strlen(r->request)) < 0)
            status = kSdkErrDisconnected;
    }
    LockLeave(r->msg_lock);
    *progress = next != *p;
    *held = static_cast<uint32_t>(left);
    *p = next;
    r->discard = skip;
    return status;
}

}  // namespace

SdkStatus RtspControlConsume(RtspReader* r) {
    const char* p = r->receive;
    uint32_t held = r->held;
    SdkStatus status = kSdkOk;
    while (held > 0 && status == kSdkOk) {
        if (r->discard) {
            const uint32_t n = r->discard < held ? static_cast<uint32_t>(r->discard) : held;
            p += n;
            held -= n;
            r->discard -= n;
            continue;
        }
        bool progress = false;
        if (*p == '$') {
            if (held < 4)
                break;
            // The buffer holds the largest frame there is: every frame is taken whole.
            const char* next = RtspOnInterleavedData(r, p, &held);
            progress = next != p;
            p = next;
        } else {
            status = OnMessage(r, &p, &held, &progress);
        }
        if (!progress)
            break;
    }
    if (status == kSdkOk && held >= kRtspBufferBytes && *p != '$')
        status = kSdkErrProtocolSyntax;  // one header block fills all a message may take
    if (p != r->receive && held)
        memmove(r->receive, p, held);
    r->held = held;
    return status;
}
