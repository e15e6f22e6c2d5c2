// FrameRing: the packet queue between reading and decoding.
//
// A byte ring with a table of frame slots. The reading side reserves contiguous free
// space, lets the reader write one sample straight into it (no copy) and commits it;
// the decoding side peeks the oldest frame in place, and either puts back what it has
// not consumed yet (the frame stays queued) or releases the frame, handing back any
// unconsumed tail so that it is decoded first, joined to the next frame.
//
// Layout: one data area = a 5,120-byte guard followed by the data region. A tail that
// must be kept while the queue is empty moves into the guard so that it ends exactly at
// the region start, where the next sample is written.
//
// With an alignment (video: 8), each frame is followed by 4 to 11 zero bytes, so bit
// readers may load a few bytes beyond a frame's end; reservations leave room for them.
//
// Threads: the reading side and the decoding side may be different threads; `lock`
// guards the slots and indices. Count reads an atomic without the lock. Grow and Reset
// run only when nobody decodes (empty queue, or during prepare).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_os.h"
#include "engine/base/sdk_status.h"

inline constexpr uint32_t kFrameRingGuardBytes = 5120;
inline constexpr uint32_t kFrameRingMinSlots = 20;

enum FrameRingAllocator : uint32_t {
    kFrameRingRealloc = 0,        // MemRealloc
    kFrameRingReallocCopy = 1,    // MemReallocCopy
    kFrameRingReallocPlain = 2,   // MemReallocCopyPlain
};

struct FrameSlot {
    uint8_t* data;
    uint32_t padded;      // bytes the frame occupies
    uint32_t length;      // bytes of sample data
    uint32_t gap;         // unused bytes after the frame at the end of the region
    uint32_t time;        // ms
    uint32_t duration;    // ms
    uint32_t track;
    uint32_t key;
};

struct FrameRing {
    SdkLock lock;
    uint32_t allocator;           // FrameRingAllocator
    uint8_t* pending;             // unconsumed tail kept while the queue is empty, or null
    uint8_t* area;                // guard + region
    uint32_t pending_length;
    uint32_t area_size;           // bytes of the region
    uint32_t max_frame;           // every reservation offers at least this much
    FrameSlot* slots;
    uint32_t slot_count;
    std::atomic<uint32_t> queued;
    uint32_t read_index;
    uint32_t write_index;
    uint32_t alignment;           // 0, or the alignment of padded frame sizes
};

// Slot count max(slot_hint, 20); the region is area_size bytes when max_frame fits in
// it, else max_frame * slot_hint. Null when memory runs out.
FrameRing* FrameRingCreate(uint32_t slot_hint, uint32_t max_frame, uint32_t area_size, uint32_t alignment,
                           uint32_t allocator);
void FrameRingDestroy(FrameRing* ring);
// Empties the queue and drops a pending tail.
void FrameRingReset(FrameRing* ring);
uint32_t FrameRingCount(const FrameRing* ring);
// 1 with the request's buffer and capacity set (everything else zeroed), 0 when there
// is no room for a frame of the maximum size.
int FrameRingReserve(FrameRing* ring, SampleRequest* request);
// Queues the filled request (joined to a pending tail when there is one); the request
// is zeroed. A full queue is left unchanged. Returns 0.
SdkStatus FrameRingCommit(FrameRing* ring, SampleRequest* request);
// 1 with the oldest frame described in the request (capacity 0, kind unchanged); 0 when
// the queue is empty. The frame stays queued.
int FrameRingPeek(FrameRing* ring, SampleRequest* request);
// The oldest frame becomes the request's unconsumed part (buffer, length) with the
// request's time. The request is zeroed. Returns 0.
SdkStatus FrameRingPutBack(FrameRing* ring, SampleRequest* request);
// Removes the oldest frame; the request's remaining bytes (length > 0) are kept in
// front of the next frame. The request is zeroed. Returns 0.
SdkStatus FrameRingRelease(FrameRing* ring, SampleRequest* request);
// Makes room for a frame of needed bytes once the queue is empty: 1 when the area was
// enlarged, or when frames are still queued (read again later); 0 when it cannot grow
// (a pending tail, a size beyond the limit, or no memory), the old area stays.
int FrameRingGrow(FrameRing* ring, uint32_t needed);
