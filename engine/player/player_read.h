// The read steps: fill the packet queues (and the text sample) from the reader host and
// turn the reader's answers into the engine's reactions: grow the queue and read again
// (0x80000051), go buffering (0x80000053), end the kind (0x80000054; and 0x80000012, a
// sample cut off at the end of the file, or 0x80000047, a network source that lost its
// server, which are also recorded as the last error). On
// the audio task the audio kind ends only once the decoder has been drained into the PCM
// buffer and the PCM buffer has handed its sound to the renderer.
//
// Each step returns 1 when the caller may read again at once, 0 when it should not
// read again in this pass. The audio and video steps run on their playback tasks, and
// on the status thread during the prefill.
#pragma once

#include <cstdint>

#include "engine/base/sdk_status.h"

struct PlayerContext;

int PlayerReadAudioSample(PlayerContext* ctx);
int PlayerReadVideoSample(PlayerContext* ctx, uint32_t track);
// Reads the next sample of the first text track into ctx->text_sample, whose buffer
// belongs to the timed-text set-up. Returns 1 also for 0x80000053 and 0x80000051, after
// which the request holds no sample: ctx->text_sample_new is 1 only when one was read.
int PlayerReadTextSample(PlayerContext* ctx);

// Whether a read failure ends its kind as the end of the track does, once the queue is
// empty (the source can bring nothing more), and is recorded as the last error.
bool PlayerReadEndsKind(SdkStatus status);

// How far beyond the stream's end and ahead of the clock a sample's time may lie before
// it counts as one that can never come due (a damaged time stamp).
inline constexpr uint32_t kUnreachableMarginMs = 5000;
// Whether a sample time lies more than the margin beyond the stream's known duration and
// more than the margin ahead of the clock: such a picture or sound would keep its track
// from ever ending (the clock would have to run on far past the end), so it is dropped.
// False while the duration is unknown (0).
bool PlayerTimeUnreachable(PlayerContext* ctx, uint32_t time);
// Whether sound at the time lies past the end of a raw audio stream (an MPEG audio, AMR
// or AAC file without a container), by more than a second. Such a stream's duration is
// where its bytes end; a file taken for one that is not (a damaged recording of another
// kind) can decode into far more sound than its bytes hold, which would play for hours.
bool PlayerSoundPastRawEnd(PlayerContext* ctx, uint32_t time);

// Creates (or empties) the audio queue and one queue per video track, then reads until
// each active kind has a sample queued or has ended. Fails when a read fails for
// another reason, when a close is requested, or when both audio and video have ended
// (with the failure that ended them, else 0x80000054).
SdkStatus PlayerPrefill(PlayerContext* ctx);
// Frees the packet queues (status thread, after the tasks have ended).
void PlayerQueuesRelease(PlayerContext* ctx);
