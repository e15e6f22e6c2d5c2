/*
 * Wraps an opened stream in a table of the same shape whose reads and moves retry while the inner
 * stream answers that the data is not yet available. Wrap swaps the stream's handle and table for
 * its own, and calls then pass through to the inner ones. A StreamWaitControl, shared with clones,
 * decides whether waiting goes on, collects a source failure and can cut the stream at the end of
 * the data that had arrived for a description. StreamDescribedEnd sets that cut and the reads and
 * forward moves obey it.
 */
#include "engine/io/waiting_stream.h"

#include <algorithm>

#include "engine/base/mem.h"
#include "engine/base/sdk_os.h"

namespace {

// How long a wait sleeps between two tries.
constexpr uint32_t kWaitStepMs = 10;

struct WaitingStream {
    void* inner;                      // the wrapped implementation's handle
    const StreamInterface* ops;       // and its table
    // Not owned: WaitClose leaves it alone and clones point to the same one, so it must outlive
    // them all.
    StreamWaitControl* control;
};

WaitingStream* State(void* handle) {
    return static_cast<WaitingStream*>(handle);
}

bool KeepWaiting(const StreamWaitControl* control) {
    // The stop test runs last, on the thread that is waiting, and only while wait is set and
    // cancel is not.
    return control->wait.load(std::memory_order_acquire) && !control->cancel.load(std::memory_order_acquire) &&
           !(control->stop && control->stop(control->stop_arg));
}

// Calls op until it answers something other than "not yet available", or the control
// gives the wait up.
template <typename Op>
auto UntilArrived(const WaitingStream* s, Op op) {
    for (;;) {
        // The operation is tried before the control is asked, so data already there is delivered
        // even when waiting is off. A wait given up hands the caller kSdkErrNotYetAvailable
        // itself.
        const auto result = op();
        // The failure is stored in the control as well as returned, so StreamSourceFailure can
        // still report it after the caller has dropped this result.
        if (result == kSdkErrWriteFailed)
            s->control->source_failure.store(kSdkErrWriteFailed, std::memory_order_release);
        if (result != kSdkErrNotYetAvailable || !KeepWaiting(s->control))
            return result;
        ThreadSleep(kWaitStepMs);
    }
}

// Declared early because WaitClone calls Wrap, while Wrap needs the table that names WaitClone.
SdkStatus Wrap(ByteStream* stream, StreamWaitControl* control);

SdkStatus WaitClone(void* handle, ByteStream* new_stream) {
    const WaitingStream* s = State(handle);
    // The inner clone is made with the inner table in place; Wrap then takes that table and the
    // new handle from new_stream.
    new_stream->ops = s->ops;
    SdkStatus status = s->ops->clone(s->inner, new_stream);
    if (SdkFailed(status))
        return status;
    status = Wrap(new_stream, s->control);
    // Wrap changes nothing when it fails, so new_stream->handle is still the inner clone and would
    // leak if not closed here.
    if (SdkFailed(status))
        s->ops->close(new_stream->handle);
    return status;
}

void WaitClose(void* handle) {
    WaitingStream* s = State(handle);
    s->ops->close(s->inner);
    MemDelete(s);
}

SdkStatus WaitOpenCursor(void* handle, uint32_t* cursor, uint32_t read_ahead) {
    const WaitingStream* s = State(handle);
    return s->ops->open_cursor ? s->ops->open_cursor(s->inner, cursor, read_ahead) : kSdkErrUnsupportedFunction;
}

void WaitCloseCursor(void* handle, uint32_t cursor) {
    const WaitingStream* s = State(handle);
    if (s->ops->close_cursor)
        s->ops->close_cursor(s->inner, cursor);
}

uint64_t WaitGetSize(void* handle) {
    const WaitingStream* s = State(handle);
    return s->ops->get_size(s->inner);
}

// The count really there, whatever the control says. A table without get_available has its whole
// source at hand, so the size answers.
uint64_t Arrived(const WaitingStream* s) {
    return s->ops->get_available ? s->ops->get_available(s->inner) : s->ops->get_size(s->inner);
}

// While reads would wait, the whole size counts as available, since a read blocks until its bytes
// come. With 300 of 1000 bytes arrived this answers 1000, but 300 once head is set or waiting is
// given up.
uint64_t WaitGetAvailable(void* handle) {
    const WaitingStream* s = State(handle);
    if (s->control->head.load(std::memory_order_acquire))
        return Arrived(s);
    return KeepWaiting(s->control) ? s->ops->get_size(s->inner) : Arrived(s);
}

const char16_t* WaitGetPath(void* handle) {
    const WaitingStream* s = State(handle);
    return s->ops->get_path(s->inner);
}

// The end of the data a description from the front of a download took (see
// StreamDescribedEnd), or kNoFrontEnd: beyond it the stream reads as a file cut there, so
// that a reader that looks at the last bytes before that end does not wait for bytes
// after it.
constexpr uint64_t kNoFrontEnd = UINT64_MAX;

uint64_t FrontEnd(const WaitingStream* s) {
    if (!s->control->head.load(std::memory_order_acquire))
        return kNoFrontEnd;
    // Zero means that no end has been noted yet, so nothing is cut.
    const uint64_t end = s->control->head_end.load();
    return end ? end : kNoFrontEnd;
}

// n cut at the front's end, for a read from position; a negative status past it.
int64_t FrontReadable(const WaitingStream* s, uint64_t position, size_t n) {
    const uint64_t end = FrontEnd(s);
    if (end == kNoFrontEnd || n == 0)
        return static_cast<int64_t>(n);
    if (position >= end)
        return kSdkErrReadFailed;
    // With the end at 300, a read of 100 bytes from 250 is cut to 50; the next one, from 300,
    // fails instead of waiting.
    return static_cast<int64_t>(std::min<uint64_t>(n, end - position));
}

int64_t WaitRead(void* handle, uint32_t cursor, void* buffer, size_t n) {
    const WaitingStream* s = State(handle);
    const int64_t readable = FrontReadable(s, s->ops->tell(s->inner, cursor), n);
    if (readable < 0)
        return readable;
    return UntilArrived(s, [&] { return s->ops->read(s->inner, cursor, buffer, static_cast<size_t>(readable)); });
}

int64_t WaitWrite(void* handle, uint32_t cursor, const void* buffer, size_t n) {
    const WaitingStream* s = State(handle);
    return s->ops->write ? s->ops->write(s->inner, cursor, buffer, n) : kSdkErrUnsupportedFunction;
}

SdkStatus WaitSkip(void* handle, uint32_t cursor, int64_t delta) {
    const WaitingStream* s = State(handle);
    // Only forward steps are checked. Without a front end the limit is UINT64_MAX, which no sum
    // can exceed, so the inner stream alone judges the step.
    if (delta > 0 && s->ops->tell(s->inner, cursor) + static_cast<uint64_t>(delta) > FrontEnd(s))
        return kSdkErrPosition;
    return UntilArrived(s, [&] { return s->ops->skip(s->inner, cursor, delta); });
}

SdkStatus WaitSetPosition(void* handle, uint32_t cursor, uint64_t position) {
    const WaitingStream* s = State(handle);
    if (position > FrontEnd(s))
        return kSdkErrPosition;
    return UntilArrived(s, [&] { return s->ops->set_position(s->inner, cursor, position); });
}

// Counts from the inner stream's own end, not from the front's; a read from a place at or past the
// front's end is still refused by FrontReadable.
SdkStatus WaitSetPositionFromEnd(void* handle, uint32_t cursor, int64_t offset) {
    const WaitingStream* s = State(handle);
    return UntilArrived(s, [&] { return s->ops->set_position_from_end(s->inner, cursor, offset); });
}

uint64_t WaitTell(void* handle, uint32_t cursor) {
    const WaitingStream* s = State(handle);
    return s->ops->tell(s->inner, cursor);
}

int64_t WaitReadSequential(void* handle, void* buffer, size_t n) {
    const WaitingStream* s = State(handle);
    const int64_t readable = FrontReadable(s, s->ops->tell_sequential(s->inner), n);
    if (readable < 0)
        return readable;
    return UntilArrived(s, [&] { return s->ops->read_sequential(s->inner, buffer, static_cast<size_t>(readable)); });
}

SdkStatus WaitSkipSequential(void* handle, int64_t n) {
    const WaitingStream* s = State(handle);
    if (n > 0 && s->ops->tell_sequential(s->inner) + static_cast<uint64_t>(n) > FrontEnd(s))
        return kSdkErrPosition;
    return UntilArrived(s, [&] { return s->ops->skip_sequential(s->inner, n); });
}

uint64_t WaitTellSequential(void* handle) {
    const WaitingStream* s = State(handle);
    return s->ops->tell_sequential(s->inner);
}

void WaitRewindSequential(void* handle) {
    const WaitingStream* s = State(handle);
    s->ops->rewind_sequential(s->inner);
}

// Open is never called through this table: a stream is wrapped after it was opened.
SdkStatus WaitOpen(ByteStream*, const char16_t*, uint64_t, uint32_t) {
    return kSdkErrUnsupportedFunction;
}

// Entries are matched by position to the fields of StreamInterface. The table's address is also
// how the functions below recognise a wrapped stream before casting its handle.
const StreamInterface kWaitingStreamInterface = {
    WaitOpen,
    WaitClone,
    WaitClose,
    WaitOpenCursor,
    WaitCloseCursor,
    WaitGetSize,
    WaitGetAvailable,
    WaitGetPath,
    WaitRead,
    WaitWrite,
    WaitSkip,
    WaitSetPosition,
    WaitSetPositionFromEnd,
    WaitTell,
    WaitReadSequential,
    WaitSkipSequential,
    WaitTellSequential,
    WaitRewindSequential,
};

// stream->handle and stream->ops are the wrapped implementation's on entry.
SdkStatus Wrap(ByteStream* stream, StreamWaitControl* control) {
    WaitingStream* s = MemNew<WaitingStream>("WaitingStream", __LINE__);
    if (!s)
        return kSdkErrNoMemory;
    // Both inner values must be saved before the stream's fields are overwritten.
    s->inner = stream->handle;
    s->ops = stream->ops;
    s->control = control;
    stream->handle = s;
    stream->ops = &kWaitingStreamInterface;
    return kSdkOk;
}

}  // namespace

SdkStatus StreamWrapWaiting(ByteStream* stream, StreamWaitControl* control) {
    if (!stream || !control)
        return kSdkErrBadArgument;
    return Wrap(stream, control);
}

// Clones made earlier keep the old control. The pointer is plain, not atomic, so no other thread
// may be using the stream during the swap.
void StreamWaitingUseControl(ByteStream* stream, StreamWaitControl* control) {
    if (stream && control && stream->ops == &kWaitingStreamInterface)
        State(stream->handle)->control = control;
}

uint64_t StreamArrived(ByteStream* stream) {
    if (stream && stream->ops == &kWaitingStreamInterface)
        return Arrived(State(stream->handle));
    return StreamGetAvailable(stream);
}

SdkStatus StreamSourceFailure(ByteStream* stream) {
    if (stream && stream->ops == &kWaitingStreamInterface)
        return State(stream->handle)->control->source_failure.load(std::memory_order_acquire);
    return kSdkOk;
}

// Goes by StreamArrived, because the stream's own get_available may answer the full size while
// data is still coming. A null stream counts as ended.
bool StreamSourceEnded(ByteStream* stream) {
    return !stream || StreamArrived(stream) >= StreamGetSize(stream);
}

// Waits until head_front bytes (or all, if fewer) have arrived, then notes how far the data
// reaches as the cut for later reads. With size 1000, head_front 200 and 250 bytes arrived, it
// notes and answers 250. Once everything has arrived it answers the size and notes nothing.
uint64_t StreamDescribedEnd(ByteStream* stream) {
    const uint64_t size = StreamGetSize(stream);
    if (!stream || stream->ops != &kWaitingStreamInterface)
        return size;
    StreamWaitControl* control = State(stream->handle)->control;
    if (!control->head.load(std::memory_order_acquire))
        return size;
    const WaitingStream* s = State(stream->handle);
    const uint64_t front = std::min(size, control->head_front.load());
    // A size that changes during the wait ends it too, since front was worked out from the old
    // one.
    while (Arrived(s) < front && s->ops->get_size(s->inner) == size && KeepWaiting(control))
        ThreadSleep(kWaitStepMs);
    const uint64_t arrived = Arrived(s);
    if (arrived >= size)
        return size;
    uint64_t noted = control->head_end.load();
    // A failed exchange reloads noted, so the loop ends once arrived is stored or another thread
    // has noted as much or more; this way head_end is never lowered here.
    while (arrived > noted && !control->head_end.compare_exchange_weak(noted, arrived)) {
    }
    return arrived;
}

// Scales a duration found in the first end bytes to the whole size: 10000 ms from 250 of 1000
// bytes gives 40000. An end of 0, or one at or past the size, leaves ms as it is.
uint32_t StreamEstimateWhole(ByteStream* stream, uint32_t ms, uint64_t end) {
    const uint64_t size = StreamGetSize(stream);
    if (end == 0 || end >= size)
        return ms;
    const double whole = static_cast<double>(ms) * static_cast<double>(size) / static_cast<double>(end);
    // Capped first, because converting a double beyond the range of uint32_t is undefined.
    return whole >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(whole);
}
