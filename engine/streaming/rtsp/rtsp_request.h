// RTSP 1.0 request texts (and the two HTTP tunnelling requests) written from the state
// of an RtspMsgObject into a caller's buffer, zero-terminated, every line ending in CR LF
// and every request in an empty line.
//
// Contract: each writer returns 1 when the whole request fit into capacity bytes and 0
// when the request URL cannot be composed or the text would not fit (the buffer then
// holds no request). Writers with a CSeq line print the counter, remember it as the last
// sent CSeq, and advance it modulo 256. The caller holds the request lock (rtsp_msg.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/streaming/rtsp/rtsp_msg.h"

int RtspWriteTunnelGet(RtspMsgObject* msg, char* buffer, size_t capacity);
int RtspWriteTunnelPost(RtspMsgObject* msg, char* buffer, size_t capacity, const char* body);
int RtspWriteOptions(RtspMsgObject* msg, char* buffer, size_t capacity);
int RtspWriteDescribe(RtspMsgObject* msg, char* buffer, size_t capacity);
int RtspWriteSetup(RtspMsgObject* msg, char* buffer, size_t capacity, RtspMsgTrack* track);
// Without resume the request carries "Range: npt=<start>-".
int RtspWritePlay(RtspMsgObject* msg, char* buffer, size_t capacity, int resume, uint32_t start_ms);
int RtspWritePause(RtspMsgObject* msg, char* buffer, size_t capacity);
int RtspWriteTeardown(RtspMsgObject* msg, char* buffer, size_t capacity);
// The keep-alive for a server that refuses OPTIONS: an empty GET_PARAMETER (set 0) or
// SET_PARAMETER (set 1) on the aggregate URL with the Session.
int RtspWriteParameterKeepAlive(RtspMsgObject* msg, char* buffer, size_t capacity, int set);

// The senders of the reader: the writers above as status codes. 0x80000041 when nothing
// was written; SETUP, PLAY, PAUSE and TEARDOWN give 0x80000000 without tracks. A tunnelled
// DESCRIBE is wrapped as the body of a tunnelling POST.
SdkStatus RtspMsgOptions(RtspMsgObject* msg, char* buffer, size_t capacity);
SdkStatus RtspMsgDescribe(RtspMsgObject* msg, char* buffer, size_t capacity);
SdkStatus RtspMsgTunnelGet(RtspMsgObject* msg, char* buffer, size_t capacity);
SdkStatus RtspMsgSetup(RtspMsgObject* msg, char* buffer, size_t capacity, uint32_t track);
SdkStatus RtspMsgPlay(RtspMsgObject* msg, char* buffer, size_t capacity, int resume, uint32_t start_ms);
SdkStatus RtspMsgPause(RtspMsgObject* msg, char* buffer, size_t capacity);
SdkStatus RtspMsgTeardown(RtspMsgObject* msg, char* buffer, size_t capacity);
SdkStatus RtspMsgParameterKeepAlive(RtspMsgObject* msg, char* buffer, size_t capacity, int set);
