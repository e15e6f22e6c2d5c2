// Responses to the requests an RTSP server sends on the control connection (OPTIONS,
// GET_PARAMETER, SET_PARAMETER, ANNOUNCE, REDIRECT and the others): the text of the
// response to the request the parser read last into the RtspMsgObject.
//
// Contract: RtspMsgBuildResponse writes a zero-terminated response into buffer and
// returns 1 when one is due: the last message was a request not yet answered whose
// method is known (a reply, an answered request and an unknown method get none: 0). A
// request whose Session differs from the known one gets the error response 454. The
// response echoes the request's CSeq and marks the request answered. Fields this client
// never sets (a source address, an unset Session or base URL) are left out rather than
// printed empty. 0 also when the response does not fit into capacity.
// Threads: the caller holds the request lock (rtsp_msg.h).
#pragma once

#include <cstddef>

#include "engine/streaming/rtsp/rtsp_msg.h"

// The reason phrase of a status code, or null when it has none.
const char* RtspStatusText(uint32_t code);
int RtspMsgBuildResponse(RtspMsgObject* msg, char* buffer, size_t capacity);
