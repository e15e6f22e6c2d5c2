/*
 * Moves samples from a reader to a decoder through one contiguous buffer, with a circular table of
 * slots recording where each frame lies. Data enters in two steps: Reserve picks free space
 * without changing the ring, and Commit turns the filled part into the newest slot. It leaves
 * through Peek, followed by PutBack or Release on the same slot. A frame is not split at the
 * region end: Reserve jumps to the region start when the end is too short.
 */
#include "engine/player/frame_ring.h"

#include <cstddef>
#include <cstring>

#include "engine/base/mem.h"

namespace {

// The largest frame a queue grows for; a reader asking for more is treated as damaged.
constexpr uint32_t kMaxGrowBytes = 64u << 20;
// The largest data region a queue is made with.
constexpr uint64_t kMaxAreaBytes = 256u << 20;

uint8_t* RegionStart(const FrameRing* r) {
    return r->area + kFrameRingGuardBytes;
}

uint8_t* RegionEnd(const FrameRing* r) {
    return RegionStart(r) + r->area_size;
}

// Bytes a reservation keeps free after the frame for its zero padding.
uint32_t PaddingSlack(const FrameRing* r) {
    return r->alignment ? r->alignment + 3 : 0;
}

// The data area: guard, region, and room for the padding of a frame that ends at the
// region end.
size_t AreaBytes(uint32_t area_size, uint32_t alignment) {
    return static_cast<size_t>(area_size) + kFrameRingGuardBytes + (alignment ? alignment + 3 : 0);
}

FrameSlot& Oldest(FrameRing* r) {
    return r->slots[r->read_index];
}

// Adding slot_count before subtracting keeps the unsigned index from wrapping: with 20 slots and
// write_index 0 the newest is slot 19. The result has a meaning only while a frame is queued.
FrameSlot& Newest(FrameRing* r) {
    return r->slots[(r->write_index + r->slot_count - 1) % r->slot_count];
}

void ClearRequest(SampleRequest* request) {
    *request = SampleRequest{};
}

}  // namespace

FrameRing* FrameRingCreate(uint32_t slot_hint, uint32_t max_frame, uint32_t area_size, uint32_t alignment,
                           uint32_t allocator) {
    FrameRing* r = MemNew<FrameRing>("FrameRing", __LINE__);
    if (!r)
        return nullptr;
    r->slot_count = slot_hint > kFrameRingMinSlots ? slot_hint : kFrameRingMinSlots;
    r->max_frame = max_frame;
    // An area too small for one frame is replaced by room for slot_hint frames: a 100,000-byte
    // frame, a 50,000-byte area and a hint of 4 give 400,000. The product is 64-bit so that the
    // limit below sees its true size.
    const uint64_t size = max_frame <= area_size ? area_size : static_cast<uint64_t>(max_frame) * slot_hint;
    r->alignment = alignment;
    r->allocator = allocator;
    if (size <= kMaxAreaBytes) {
        r->area_size = static_cast<uint32_t>(size);
        r->area = static_cast<uint8_t*>(MemAlloc(AreaBytes(r->area_size, alignment), "FrameRing", __LINE__));
    }
    r->slots = static_cast<FrameSlot*>(MemCalloc(r->slot_count, sizeof(FrameSlot), "FrameRing", __LINE__));
    r->lock = LockCreate();
    // A size over the limit also ends here, because area then keeps the null this code expects of
    // a new FrameRing.
    if (!r->area || !r->slots || r->lock == kSdkNoLock) {
        FrameRingDestroy(r);
        return nullptr;
    }
    return r;
}

// The lock is deleted without being taken, so both sides must have stopped using the ring by now.
void FrameRingDestroy(FrameRing* r) {
    if (!r)
        return;
    MemFree(r->slots);
    MemFree(r->area);
    LockDelete(r->lock);
    MemDelete(r);
}

void FrameRingReset(FrameRing* r) {
    if (!r)
        return;
    LockEnter(r->lock);
    for (uint32_t i = 0; i < r->slot_count; i++)
        r->slots[i] = FrameSlot{};
    r->pending = nullptr;
    r->pending_length = 0;
    r->queued.store(0);
    r->read_index = 0;
    r->write_index = 0;
    LockLeave(r->lock);
}

uint32_t FrameRingCount(const FrameRing* r) {
    return r ? r->queued.load() : 0;
}

// A reservation leaves no mark in the ring: a second call before Commit offers the same space if
// nothing else has changed.
int FrameRingReserve(FrameRing* r, SampleRequest* request) {
    if (!r || r->queued.load() >= r->slot_count)
        return 0;
    LockEnter(r->lock);
    const uint32_t slack = PaddingSlack(r);
    uint8_t* offer;
    size_t space;
    if (r->queued.load() == 0) {
        // A pending tail sits right before where the sample goes (normally it ends at the
        // region start).
        offer = r->pending ? r->pending + r->pending_length : RegionStart(r);
        space = static_cast<size_t>(RegionEnd(r) - offer);
        space = space > slack ? space - slack : 0;
        // An empty queue offers all it has; the reader asks for more when that is short.
        LockLeave(r->lock);
        ClearRequest(request);
        request->buffer = offer;
        request->capacity = static_cast<uint32_t>(space);
        return 1;
    }
    const FrameSlot& newest = Newest(r);
    uint8_t* end = newest.data + newest.padded;
    uint8_t* first = Oldest(r).data;
    if (end >= first) {
        offer = end;
        space = end < RegionEnd(r) ? static_cast<size_t>(RegionEnd(r) - end) : 0;
        // With max_frame 1,000 and slack 11, 600 bytes left at the end are too few, so the offer
        // moves to the region start and reaches up to the oldest frame. That frame may begin
        // inside the guard once Release has joined a tail to it; the front then has no room, which
        // the second test catches.
        if (space < static_cast<size_t>(r->max_frame) + slack && first > RegionStart(r)) {
            offer = RegionStart(r);
            space = static_cast<size_t>(first - offer);
        }
    } else {
        offer = end;
        space = static_cast<size_t>(first - end);
    }
    LockLeave(r->lock);
    if (space < static_cast<size_t>(r->max_frame) + slack)
        return 0;
    ClearRequest(request);
    request->buffer = offer;
    // The slack is held back from the reader so that Commit has room for its zeros behind the
    // longest sample.
    request->capacity = static_cast<uint32_t>(space - slack);
    return 1;
}

SdkStatus FrameRingCommit(FrameRing* r, SampleRequest* request) {
    if (!r)
        return kSdkOk;
    LockEnter(r->lock);
    if (r->queued.load() < r->slot_count) {
        FrameSlot& slot = r->slots[r->write_index];
        // Reserve offered the byte right behind the tail, so both form one frame: a 300-byte tail
        // and a 2,000-byte sample give 2,300 bytes. This relies on the buffer coming from a
        // Reserve that saw this tail.
        if (r->queued.load() == 0 && r->pending) {
            slot.data = r->pending;
            slot.length = r->pending_length;
            r->pending = nullptr;
            r->pending_length = 0;
        } else {
            slot.data = request->buffer;
            slot.length = 0;
        }
        slot.length += request->length;
        if (r->alignment) {
            // With alignment 8, 100 bytes become 104 (4 zeros) and 101 become 112 (11 zeros, the
            // whole slack). The mask works only for a power of two.
            slot.padded = (r->alignment + slot.length + 3) & ~(r->alignment - 1);
            std::memset(slot.data + slot.length, 0, slot.padded - slot.length);
        } else {
            slot.padded = slot.length;
        }
        slot.time = request->time;
        slot.duration = request->duration;
        slot.track = request->track;
        slot.key = request->key;
        uint8_t* end = slot.data + slot.padded;
        const size_t tail = end < RegionEnd(r) ? static_cast<size_t>(RegionEnd(r) - end) : 0;
        slot.gap = tail < r->max_frame ? static_cast<uint32_t>(tail) : 0;
        r->write_index = (r->write_index + 1) % r->slot_count;
        r->queued.fetch_add(1);
    }
    LockLeave(r->lock);
    ClearRequest(request);
    return kSdkOk;
}

int FrameRingPeek(FrameRing* r, SampleRequest* request) {
    if (!r)
        return 0;
    LockEnter(r->lock);
    if (r->queued.load() == 0) {
        LockLeave(r->lock);
        return 0;
    }
    const FrameSlot& slot = Oldest(r);
    request->buffer = slot.data;
    request->length = slot.length;
    request->capacity = 0;
    request->time = slot.time;
    request->duration = slot.duration;
    request->track = slot.track;
    request->key = slot.key;
    LockLeave(r->lock);
    return 1;
}

SdkStatus FrameRingPutBack(FrameRing* r, SampleRequest* request) {
    if (!r)
        return kSdkOk;
    LockEnter(r->lock);
    if (r->queued.load() > 0) {
        FrameSlot& slot = Oldest(r);
        // The frame's start moves past the consumed bytes, which no longer count as occupied: of
        // 1,000 bytes with 400 decoded, 600 stay. Duration, track and key are kept.
        slot.data = request->buffer;
        slot.length = request->length;
        slot.padded = request->length;
        slot.time = request->time;
    }
    LockLeave(r->lock);
    ClearRequest(request);
    return kSdkOk;
}

SdkStatus FrameRingRelease(FrameRing* r, SampleRequest* request) {
    if (!r)
        return kSdkOk;
    LockEnter(r->lock);
    if (r->queued.load() == 0) {
        LockLeave(r->lock);
        ClearRequest(request);
        return kSdkOk;
    }
    FrameSlot& removed = Oldest(r);
    r->read_index = (r->read_index + 1) % r->slot_count;
    r->queued.fetch_sub(1);
    // A caller that consumed the whole frame must pass length 0, or the remaining length is taken
    // for a tail.
    const uint32_t rest = request->length;
    if (rest > 0 && request->buffer) {
        if (r->queued.load() > 0) {
            // Room is measured from the start of the guard: with the next frame at the region
            // start, a 3,000-byte tail fits and the frame then begins 2,120 bytes into the area.
            FrameSlot& next = Oldest(r);
            // A tail that does not fit in front of the next frame (it wrapped to the
            // region start and the tail is longer than the guard) is dropped.
            if (next.data - r->area >= static_cast<ptrdiff_t>(rest)) {
                if (request->buffer + rest != next.data) {
                    // Overlap-safe: the tail may already overlap the bytes it moves to.
                    std::memmove(next.data - rest, request->buffer, rest);
                }
                // Start, length and padded size change together, so the frame's end stays put; it
                // also keeps its own time.
                next.data -= rest;
                next.length += rest;
                next.padded += rest;
            }
        } else if (rest <= kFrameRingGuardBytes) {
            r->pending = RegionStart(r) - rest;
            std::memmove(r->pending, request->buffer, rest);
            // A tail as long as the region would leave no byte for the next sample, so it is
            // dropped.
            r->pending_length = rest;
        } else if (rest < r->area_size) {
            // Too long for the guard: keep it at the region start instead; the next
            // sample is written right behind it.
            r->pending = RegionStart(r);
            std::memmove(r->pending, request->buffer, rest);
            r->pending_length = rest;
        }
    }
    removed.data = nullptr;
    removed.padded = 0;
    removed.length = 0;
    removed.gap = 0;
    LockLeave(r->lock);
    ClearRequest(request);
    return kSdkOk;
}

int FrameRingGrow(FrameRing* r, uint32_t needed) {
    if (!r)
        return 0;
    if (r->queued.load() > 0)
        return 1;
    // A pending tail is a pointer into the area, which a reallocation may move; the slots'
    // pointers are the reason for the queue check above.
    if (r->pending || needed > kMaxGrowBytes)
        return 0;
    const uint32_t new_area = 2 * needed;
    // Taken before area_size changes, since the copying allocators are told the size of the old
    // block, guard and padding room included.
    const size_t old_bytes = AreaBytes(r->area_size, r->alignment);
    const size_t new_bytes = AreaBytes(new_area, r->alignment);
    uint8_t* grown = nullptr;
    switch (r->allocator) {
    case kFrameRingRealloc: grown = static_cast<uint8_t*>(MemRealloc(r->area, new_bytes)); break;
    case kFrameRingReallocCopy:
        grown = static_cast<uint8_t*>(MemReallocCopy(r->area, new_bytes, old_bytes, "FrameRing", __LINE__));
        break;
    default: grown = static_cast<uint8_t*>(MemReallocCopyPlain(r->area, new_bytes, old_bytes)); break;
    }
    if (!grown)
        return 0;
    r->area = grown;
    r->area_size = new_area;
    if (needed > r->max_frame)
        r->max_frame = needed;
    return 1;
}
