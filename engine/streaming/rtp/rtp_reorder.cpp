// RTP reorder buffer: sorted insertion from either end and per-reader cursors.
#include "engine/streaming/rtp/rtp_reorder.h"

#include "engine/base/mem.h"

namespace {

void FreeNode(RtpPacketNode* node) {
    MemFree(node->data);
    MemFree(node);
}

void FreeAll(RtpReorderBuffer* buffer) {
    for (RtpPacketNode* node = buffer->head; node;) {
        RtpPacketNode* next = node->next;
        FreeNode(node);
        node = next;
    }
    buffer->head = nullptr;
    buffer->tail = nullptr;
    for (RtpPacketNode*& cursor : buffer->cursors)
        cursor = nullptr;
    buffer->bytes_queued = 0;
}

// The reader's first unread node: the one after its cursor, or the head before it has
// read (null when there is none). Under the lock.
const RtpPacketNode* FirstUnread(const RtpReorderBuffer* buffer, uint32_t reader) {
    const RtpPacketNode* cursor = buffer->cursors[reader];
    return cursor ? cursor->next : buffer->head;
}

// The RTP timestamp of a packet of at least 8 bytes.
uint32_t Stamp(const uint8_t* p) {
    return static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 | static_cast<uint32_t>(p[6]) << 8 |
           p[7];
}

// Drops the oldest unread packets while over either bound, under the lock (one reader).
uint32_t DropOldestLocked(RtpReorderBuffer* buffer, uint32_t max_bytes, uint32_t max_span) {
    uint32_t dropped = 0;
    for (;;) {
        RtpPacketNode* first = const_cast<RtpPacketNode*>(FirstUnread(buffer, 0));
        if (!first || first == buffer->tail)
            break;
        bool over = buffer->bytes_queued > max_bytes;
        if (!over && max_span && first->length >= 8 && buffer->tail->length >= 8) {
            const uint32_t span = Stamp(buffer->tail->data) - Stamp(first->data);
            over = span > max_span && span <= 0x7FFFFFFFu;
        }
        if (!over)
            break;
        // Unlink it; it is never the tail, so it has a successor.
        first->next->prev = first->prev;
        if (first->prev)
            first->prev->next = first->next;
        else
            buffer->head = first->next;
        buffer->bytes_queued -= first->length;
        FreeNode(first);
        dropped++;
    }
    return dropped;
}

}  // namespace

int32_t RtpSeqDiff(uint32_t a, uint32_t b) {
    if (a > b) {
        const int32_t d = static_cast<int32_t>(a - b);
        return d <= 32767 ? -d : 65536 - d;
    }
    if (a < b) {
        const int32_t d = static_cast<int32_t>(b - a);
        return d <= 32767 ? d : d - 65536;
    }
    return 0;
}

RtpReorderBuffer* RtpReorderCreate(uint32_t readers) {
    if (readers == 0 || readers > kRtpReorderMaxReaders)
        return nullptr;
    auto* buffer = static_cast<RtpReorderBuffer*>(MemAlloc(sizeof(RtpReorderBuffer), "rtp"));
    if (!buffer)
        return nullptr;
    buffer->readers = readers;
    buffer->lock = LockCreate();
    if (!buffer->lock) {
        MemFree(buffer);
        return nullptr;
    }
    return buffer;
}

void RtpReorderDestroy(RtpReorderBuffer* buffer) {
    if (!buffer)
        return;
    FreeAll(buffer);
    LockDelete(buffer->lock);
    MemFree(buffer);
}

void RtpReorderReset(RtpReorderBuffer* buffer) {
    LockEnter(buffer->lock);
    FreeAll(buffer);
    LockLeave(buffer->lock);
}

int RtpReorderInsertSorted(RtpReorderBuffer* buffer, RtpPacketNode* start, RtpPacketNode* node, int direction) {
    if (direction < 0) {
        for (RtpPacketNode* at = start; at; at = at->prev) {
            if (RtpSeqDiff(at->seq, node->seq) > 0) {
                node->prev = at;
                node->next = at->next;
                if (at->next)
                    at->next->prev = node;
                else
                    buffer->tail = node;
                at->next = node;
                return 1;
            }
        }
        return 0;
    }
    for (RtpPacketNode* at = start; at; at = at->next) {
        if (RtpSeqDiff(at->seq, node->seq) < 0) {
            node->next = at;
            node->prev = at->prev;
            if (at->prev)
                at->prev->next = node;
            else
                buffer->head = node;
            at->prev = node;
            return 1;
        }
    }
    return 0;
}

namespace {

// Links a new node holding data into the list, under the lock; 0 (and the node freed,
// not the data) when reading has passed its place.
int InsertLocked(RtpReorderBuffer* buffer, RtpPacketNode* node) {
    const uint16_t seq = node->seq;
    if (!buffer->head) {
        buffer->head = buffer->tail = node;
    } else if (RtpSeqDiff(buffer->tail->seq, seq) >= 1) {
        node->prev = buffer->tail;
        buffer->tail->next = node;
        buffer->tail = node;
    } else if (RtpSeqDiff(buffer->head->seq, seq) < 0) {
        if (buffer->started) {
            MemFree(node);
            return 0;  // reading has passed it
        }
        node->next = buffer->head;
        buffer->head->prev = node;
        buffer->head = node;
    } else {
        const int32_t from_head = RtpSeqDiff(buffer->head->seq, seq);
        const int32_t to_tail = RtpSeqDiff(seq, buffer->tail->seq);
        const int linked = from_head > to_tail ? RtpReorderInsertSorted(buffer, buffer->tail, node, -1)
                                               : RtpReorderInsertSorted(buffer, buffer->head, node, 1);
        if (!linked) {
            node->prev = buffer->tail;
            buffer->tail->next = node;
            buffer->tail = node;
        }
    }
    buffer->bytes_queued += node->length;
    return 1;
}

}  // namespace

int RtpReorderInsert(RtpReorderBuffer* buffer, uint8_t* data, uint32_t length, uint16_t seq) {
    uint32_t dropped = 0;
    return RtpReorderInsertBounded(buffer, data, length, seq, UINT32_MAX, 0, &dropped);
}

int RtpReorderInsertBounded(RtpReorderBuffer* buffer, uint8_t* data, uint32_t length, uint16_t seq,
                            uint32_t max_bytes, uint32_t max_span, uint32_t* dropped) {
    *dropped = 0;
    auto* node = static_cast<RtpPacketNode*>(MemAlloc(sizeof(RtpPacketNode), "rtp"));
    if (!node)
        return 0;
    node->references = buffer->readers;
    node->seq = seq;
    node->length = length;
    node->data = data;
    LockEnter(buffer->lock);
    const int linked = InsertLocked(buffer, node);
    if (linked && buffer->readers == 1)
        *dropped = DropOldestLocked(buffer, max_bytes, max_span);
    LockLeave(buffer->lock);
    return linked;
}

const uint8_t* RtpReorderNext(RtpReorderBuffer* buffer, uint32_t* length, uint32_t reader) {
    *length = 0;
    if (reader >= buffer->readers)
        return nullptr;
    LockEnter(buffer->lock);
    RtpPacketNode*& cursor = buffer->cursors[reader];
    if (!buffer->head || cursor == buffer->tail) {
        LockLeave(buffer->lock);
        return nullptr;
    }
    if (!cursor) {
        cursor = buffer->head;
    } else {
        RtpPacketNode* left = cursor;
        cursor = cursor->next;
        if (--left->references == 0) {
            // Every reader has moved past it, so it is the head.
            buffer->head = left->next;
            buffer->head->prev = nullptr;
            buffer->bytes_queued -= left->length;
            FreeNode(left);
        }
    }
    buffer->started = 1;
    *length = cursor->length;
    const uint8_t* data = cursor->data;
    LockLeave(buffer->lock);
    return data;
}

uint32_t RtpReorderBytesQueued(RtpReorderBuffer* buffer) {
    LockEnter(buffer->lock);
    const uint32_t bytes = buffer->bytes_queued;
    LockLeave(buffer->lock);
    return bytes;
}

uint32_t RtpReorderSeqSpan(RtpReorderBuffer* buffer) {
    LockEnter(buffer->lock);
    const int32_t span = buffer->head ? RtpSeqDiff(buffer->head->seq, buffer->tail->seq) : 0;
    LockLeave(buffer->lock);
    return span > 0 ? static_cast<uint32_t>(span) : 0;
}

uint32_t RtpReorderBytesUnread(RtpReorderBuffer* buffer, uint32_t reader) {
    if (reader >= buffer->readers)
        return 0;
    LockEnter(buffer->lock);
    // The nodes up to the cursor are the read ones still held: usually only the cursor's.
    uint32_t bytes = buffer->bytes_queued;
    const RtpPacketNode* first = FirstUnread(buffer, reader);
    for (const RtpPacketNode* node = buffer->head; node && node != first; node = node->next)
        bytes -= node->length;
    LockLeave(buffer->lock);
    return bytes;
}

uint32_t RtpReorderDropOldest(RtpReorderBuffer* buffer, uint32_t max_bytes, uint32_t max_span) {
    if (buffer->readers != 1)
        return 0;
    LockEnter(buffer->lock);
    const uint32_t dropped = DropOldestLocked(buffer, max_bytes, max_span);
    LockLeave(buffer->lock);
    return dropped;
}

uint32_t RtpReorderTimeSpan(RtpReorderBuffer* buffer, uint32_t reader) {
    if (reader >= buffer->readers)
        return 0;
    LockEnter(buffer->lock);
    uint32_t span = 0;
    const RtpPacketNode* first = FirstUnread(buffer, reader);
    const RtpPacketNode* last = buffer->tail;
    if (first && last && first->length >= 8 && last->length >= 8) {
        span = Stamp(last->data) - Stamp(first->data);
        if (span > 0x7FFFFFFFu)
            span = 0;  // out of order at the edges: nothing to count
    }
    LockLeave(buffer->lock);
    return span;
}
