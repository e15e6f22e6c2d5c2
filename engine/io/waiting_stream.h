// A waiting stream: wraps a stream whose source may still be arriving (a download, whose
// table has GetAvailable) so that reads wait for their bytes instead of answering
// "not yet available" (0x80000053).
//
// While its control says wait, a Read, Skip, SetPosition, SetPositionFromEnd,
// ReadSequential or SkipSequential that the wrapped stream answers with 0x80000053 is
// asked again every few milliseconds until it gives anything else: the bytes have
// arrived, or the source has ended (a download that ended early reads as a cut file, so
// the answer is then what a cut file gives), or failed. The wrapped stream moves nothing
// when it answers 0x80000053, so asking again is safe. A wait gives up, answering
// 0x80000053, as soon as the control is cancelled or its stop test answers true. While
// it waits, the stream also tells its whole size as available, so that a reader that
// looks at the bytes available before it reads (to find the end of the data, or to skip
// what has not arrived) reads the whole source and waits for it. While the control does
// not say wait, every answer passes through unchanged. All other operations pass
// through, Clone included: a clone is wrapped with the same control. An answer of
// 0x80000013 (the source's bytes could not be stored: a download into a full temporary
// folder) is also noted in the control, so that the owner can tell that failure from the
// end of the data whatever a reader made of it.
//
// While the control also says head (a description made from the front of a download,
// so that playback starts before the download ends), the stream tells the bytes that
// have arrived as available instead: a reader that looks for the end of the data there
// (or through StreamDescribedEnd) describes the front it has, as of a cut file, and
// estimates the whole from it (StreamEstimateWhole). Reads still wait, until a reader
// has taken the end of the data through StreamDescribedEnd: from then on the stream
// reads as a file cut at that end (a read past it is short or fails, a move past it
// fails with 0x80000015, as on a cut file), so that what the reader reads at the end
// of the front does not wait for the bytes after it.
//
// Threads: the control is read on every wait step and may be changed from any thread.
// The stop test is called on the thread that waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/byte_stream.h"

struct StreamWaitControl {
    std::atomic<uint32_t> wait{0};    // 1: reads wait for bytes still to come
    std::atomic<uint32_t> cancel{0};  // 1: every wait gives up at once, for good
    std::atomic<uint32_t> head{0};    // 1: a description reads the front that has arrived
    // The bytes StreamDescribedEnd waits for (while head is set) before it takes the end
    // of the data: enough for estimates of the whole.
    std::atomic<uint64_t> head_front{0};
    // The end of the data a description took while head was set, when that was short of
    // the size (0: none was): its durations are estimates.
    std::atomic<uint64_t> head_end{0};
    // Consulted while waiting (null: none); true gives the wait up. Set only while no
    // read runs (the reader host sets it before the description and keeps it).
    bool (*stop)(void* arg) = nullptr;
    void* stop_arg = nullptr;
    std::atomic<SdkStatus> source_failure{kSdkOk};  // 0x80000013 once a read answered it
};

// Wraps stream in place (its handle and table are replaced; StreamClose closes both).
// The control must outlive the stream and its clones. 0x80000001 without memory, and
// the stream is then left as it was.
SdkStatus StreamWrapWaiting(ByteStream* stream, StreamWaitControl* control);

// Puts a waiting stream (a clone of one, say) under another control from now on; the
// control must outlive the stream and its clones. Any other stream is left as it is.
void StreamWaitingUseControl(ByteStream* stream, StreamWaitControl* control);

// The bytes of the source that have arrived (StreamGetAvailable of the wrapped stream
// for a waiting one; StreamGetAvailable otherwise).
uint64_t StreamArrived(ByteStream* stream);
// The failure of the source itself that a read of a waiting stream has met (0x80000013),
// or 0; 0 for any other stream.
SdkStatus StreamSourceFailure(ByteStream* stream);
// Whether the source has arrived whole or stopped arriving: the bytes arrived are the
// size. Always true for a stream without GetAvailable, and for none at all.
bool StreamSourceEnded(ByteStream* stream);

// The end of the data a description looks at: the bytes arrived while the stream's
// control says head and the source is still arriving (the end is then noted in the
// control), else the size. In head mode it first waits (as reads do) until the control's
// head_front bytes have arrived.
uint64_t StreamDescribedEnd(ByteStream* stream);
// The duration of the whole source estimated from ms, the time of its bytes up to end
// (at a constant rate): ms scaled by the size over end when end is short of the size,
// else ms itself.
uint32_t StreamEstimateWhole(ByteStream* stream, uint32_t ms, uint64_t end);
