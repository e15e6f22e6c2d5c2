// Ports of the media lines of a session description.
#include "engine/streaming/rtsp/rtsp_sdp_ports.h"

uint32_t SdpMediaPorts(const char* text, size_t length, uint16_t* ports, uint32_t max) {
    uint32_t count = 0;
    size_t at = 0;
    while (at < length && count < max) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            end++;
        if (end - at >= 2 && text[at] == 'm' && text[at + 1] == '=') {
            // "m=<media> <port>[/<count>] <proto> <formats>"
            size_t p = at + 2;
            while (p < end && text[p] != ' ')
                p++;
            while (p < end && text[p] == ' ')
                p++;
            uint32_t port = 0;
            size_t digits = 0;
            while (p < end && text[p] >= '0' && text[p] <= '9' && digits < 6) {
                port = port * 10 + static_cast<uint32_t>(text[p] - '0');
                p++;
                digits++;
            }
            ports[count++] = digits && port <= 65535 ? static_cast<uint16_t>(port) : 0;
        }
        at = end + 1;
    }
    return count;
}
