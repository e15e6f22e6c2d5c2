// The threads of the RTSP reader: "RTSP Task" reads the control connection (replies,
// interleaved RTP and RTCP), "RTP Audio Task" / "RTP Video Task" receive a UDP track's
// RTP, and "RTCP Task" sends receiver reports, reads the server's RTCP, throttles the
// server with PAUSE and PLAY when the queues run full or empty, and keeps the session
// alive once playing (RtspKeepAlive), at half the session time-out the server announced
// (at least every 30 s). Interleaved frames go to the track whose channels the SETUP
// reply confirmed.
//
// Contract: every task polls its stop flag at least every 200 ms, so that a stop is
// joined within a fraction of a second; a task that fails records its code (the RTSP
// task in rtsp_result, an RTP task in its track's result) for RtspReadSample.
// Threads: see rtsp_reader.h for the locks.
#pragma once

#include <cstdint>

#include "engine/streaming/rtsp/rtsp_reader.h"

SdkStatus RtspTasksStartRtsp(RtspReader* reader);
void RtspTasksStopRtsp(RtspReader* reader);
SdkStatus RtspTasksStartRtp(RtspTrack* track);
void RtspTasksStopRtp(RtspTrack* track);
SdkStatus RtspTasksStartRtcp(RtspReader* reader);
void RtspTasksStopRtcp(RtspReader* reader);

// One interleaved frame ('$', channel, 16-bit length, packet) at p among *held bytes:
// the position after it, or p while it is incomplete.
const char* RtspOnInterleavedData(RtspReader* reader, const char* p, uint32_t* held);
