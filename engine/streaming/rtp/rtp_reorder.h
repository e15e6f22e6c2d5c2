// The reorder buffer of one RTP track: a locked list of received packets kept in 16-bit
// sequence-number order, from which one or more readers take packets in that order.
//
// Contract: RtpReorderInsert and RtpReorderInsertBounded take ownership of a MemAlloc
// packet when they return 1; on 0 (a late packet, or no memory) the caller still owns it.
// Once reading has started, a packet older than the head is late. RtpReorderNext hands reader r the next packet; the
// data stays valid until r's next call or a reset. Duplicates are kept.
// Threads: Insert runs on a receiving thread (an RTP task or the RTSP task), Next on the
// engine's reading thread, Reset on the seeking thread; each holds the buffer's lock for
// the whole operation. Create and Destroy run while no other thread uses the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_os.h"

inline constexpr uint32_t kRtpReorderMaxReaders = 9;

struct RtpPacketNode {
    uint32_t references;  // readers that have not moved past the node
    uint32_t seq;
    uint32_t length;
    uint8_t* data;
    RtpPacketNode* prev;
    RtpPacketNode* next;
};

struct RtpReorderBuffer {
    // Guarded by lock:
    uint32_t bytes_queued;
    uint32_t started;
    RtpPacketNode* head;
    RtpPacketNode* cursors[kRtpReorderMaxReaders];
    RtpPacketNode* tail;
    // Fixed at creation:
    uint32_t readers;
    SdkLock lock;
};

// Null when readers is 0 or above 9, or memory runs out.
RtpReorderBuffer* RtpReorderCreate(uint32_t readers);
void RtpReorderDestroy(RtpReorderBuffer* buffer);
// Frees every packet; reading stays started, so older packets still count as late.
void RtpReorderReset(RtpReorderBuffer* buffer);
// With no bound on what the buffer holds.
int RtpReorderInsert(RtpReorderBuffer* buffer, uint8_t* data, uint32_t length, uint16_t seq);
const uint8_t* RtpReorderNext(RtpReorderBuffer* buffer, uint32_t* length, uint32_t reader);
// Bytes of the packets in the list (with those a reader still holds).
uint32_t RtpReorderBytesQueued(RtpReorderBuffer* buffer);
// Sequence numbers from the head to the tail of the list (0 with fewer than two packets).
// Near half the 16-bit range, newer packets could no longer be told from older ones.
uint32_t RtpReorderSeqSpan(RtpReorderBuffer* buffer);
// Bytes of the packets not yet handed to the reader: what is still to come for it. The
// packet it was handed last stays in the list but is not counted.
uint32_t RtpReorderBytesUnread(RtpReorderBuffer* buffer, uint32_t reader);
// RTP timestamp units from the reader's first unread packet to the last one in the list
// (0 when fewer than two are unread, or when the last is stamped before the first).
uint32_t RtpReorderTimeSpan(RtpReorderBuffer* buffer, uint32_t reader);
// Bounds what a buffer of one reader holds: drops its oldest unread packets while the
// packets held come to more than max_bytes, or while the unread ones span more than
// max_span timestamp units (0: no bound by time); the newest packet always stays. The
// number of packets dropped.
uint32_t RtpReorderDropOldest(RtpReorderBuffer* buffer, uint32_t max_bytes, uint32_t max_span);
// RtpReorderInsert, then RtpReorderDropOldest in the same hold of the lock, so that no
// look at the buffer ever finds it over the bounds (a packet after a loss can be far
// later than the one before it). *dropped: the packets dropped.
int RtpReorderInsertBounded(RtpReorderBuffer* buffer, uint8_t* data, uint32_t length, uint16_t seq,
                            uint32_t max_bytes, uint32_t max_span, uint32_t* dropped);
// Signed distance from sequence number a to b, modulo 2^16: positive when b comes after a.
int32_t RtpSeqDiff(uint32_t a, uint32_t b);
// Links node into the list walking from start (direction < 0: backwards); 0 when the
// walk runs off the list.
int RtpReorderInsertSorted(RtpReorderBuffer* buffer, RtpPacketNode* start, RtpPacketNode* node, int direction);
