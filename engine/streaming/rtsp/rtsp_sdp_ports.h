// The transport ports of a session description's media lines ("m=video 5004 RTP/AVP
// 96" gives 5004), for a description file that names no RTSP control URL: its sender
// streams to those ports without any RTSP exchange.
//
// Contract: reads only the length bytes of text; ports[i] is the port of the i-th "m="
// line (0 when it is missing, not a number or above 65,535); at most max lines are read.
// Returns the number of "m=" lines seen, up to max.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t SdpMediaPorts(const char* text, size_t length, uint16_t* ports, uint32_t max);
