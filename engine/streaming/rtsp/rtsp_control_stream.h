// What the RTSP task makes of the bytes it holds from the control connection: interleaved
// RTP and RTCP frames go to their tracks, replies wake their requester, and requests of
// the server are answered.
//
// Contract: RtspControlConsume works through reader->receive[0, held) and moves what is
// left (an incomplete frame or message) to the front. Every interleaved frame is taken
// whole (the buffer holds the largest one). A message body that would not fit into
// kRtspBufferBytes with its headers is dropped by its length, also across later receives
// (reader->discard). A message whose headers cannot be parsed is passed over with its
// body. Returns 0, or kSdkErrDisconnected when a response could not be sent, or
// kSdkErrProtocolSyntax when kRtspBufferBytes are held of one header block that never ends.
// Threads: the RTSP task only; parsing and answering run under msg_lock.
#pragma once

#include "engine/streaming/rtsp/rtsp_reader.h"

SdkStatus RtspControlConsume(RtspReader* reader);
