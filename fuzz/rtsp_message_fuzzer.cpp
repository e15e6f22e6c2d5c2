// Fuzzes the RTSP message parser with a server's byte stream: messages are parsed one
// after the other from an exact-size buffer, the way the RTSP task does (within a small
// receive buffer, so that bodies too large for it are dropped by their length), and each
// request of the server is answered; the parser must never read past the bytes, each
// step must consume no more than it was given, and a response must be terminated
// within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/streaming/rtsp/rtsp_msg.h"
#include "engine/streaming/rtsp/rtsp_parser.h"
#include "engine/streaming/rtsp/rtsp_server_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    RtspMsgConfig config{"rtsp://cam/live", nullptr, nullptr, 0, 0, 0};
    RtspMsgObject* msg = nullptr;
    if (RtspMsgCreate(&msg, &config) != kSdkOk || RtspMsgAllocTracks(msg, 2) != kSdkOk) {
        RtspMsgDestroy(msg);
        return 0;
    }
    RtspMsgSetTrackControl(msg, 0, "stream=0");
    RtspMsgSetTrackControl(msg, 1, "trackID=1");
    msg->current_track = msg->tracks[1];
    const std::vector<char> bytes(input, input + size);
    const char* at = bytes.data();
    size_t left = bytes.size();
    char response[2000];
    while (left) {
        const size_t before = left;
        int parsed = 0;
        size_t skip = 0;
        const char* next = RtspParseMessageWithin(msg, at, &left, 512, &parsed, &skip);
        if (left > before || next - at != static_cast<ptrdiff_t>(before - left))
            abort();
        if (parsed == 1 && RtspMsgBuildResponse(msg, response, sizeof(response)) &&
            strnlen(response, sizeof(response)) == sizeof(response))
            abort();
        if (left == before)
            break;  // incomplete: the task waits for more bytes
        at = next;
        const size_t dropped = skip < left ? skip : left;
        at += dropped;
        left -= dropped;
    }
    RtspMsgDestroy(msg);
    return 0;
}
