// Reads one RTSP (or HTTP) message from the front of a receive buffer into the
// RtspMsgObject: status or request line, the headers this client uses, and the body.
//
// Contract: RtspParseMessage reads only the length bytes it is given (the buffer need not
// be zero-terminated) and never writes to them. It returns the position after the
// message and lowers *length by what it consumed; when the header block or the announced
// body is not complete it returns the position of the message start (after blank lines
// it skipped, which it consumes) so that the caller waits for more bytes; it returns
// null for a message whose headers cannot be parsed. The caller holds the request lock.
#pragma once

#include <cstddef>

#include "engine/streaming/rtsp/rtsp_msg.h"

// *parsed (when given) is 1 when a whole message was read into msg, else 0.
const char* RtspParseMessage(RtspMsgObject* msg, const char* text, size_t* length, int* parsed = nullptr);

// As RtspParseMessage, for a receive buffer that holds at most limit bytes. *parsed: 1
// when a message was read, 0 when it is incomplete (the message start is returned), -1
// when its headers could not be parsed and it was passed over (the position after its
// header block is returned). A message whose body would not fit into limit bytes with
// its header block is read without the body (an SDP body read before is forgotten).
// In both of these cases *skip is the length of the body that follows the returned
// position, which the caller drops as it arrives; else 0.
const char* RtspParseMessageWithin(RtspMsgObject* msg, const char* text, size_t* length, size_t limit, int* parsed,
                                   size_t* skip);

// Header value parsers on a zero-terminated line (value after the ':'): 1 or 0.
int RtspParseTransport(RtspMsgObject* msg, const char* value);
int RtspParseSession(RtspMsgObject* msg, const char* value);
int RtspParseRange(RtspMsgObject* msg, const char* value);
int RtspParseRtpInfo(RtspMsgObject* msg, const char* value);
