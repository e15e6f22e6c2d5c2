// The work behind the status thread's states (status thread only).
#pragma once

#include "engine/base/sdk_status.h"

struct PlayerContext;

// Clears the description, the last error and the seek request of a new open.
void PlayerReset(PlayerContext* ctx);
// Opens, describes and positions the source and creates the media clock.
SdkStatus PlayerOpen(PlayerContext* ctx);
// Once a download that the source was described from the front of has ended: the
// durations of the file it left replace the estimates.
void PlayerTakeWholeDurations(PlayerContext* ctx);
void PlayerBufferingStart(PlayerContext* ctx);
// True when enough data is ahead to play on.
bool PlayerBufferingCheck(PlayerContext* ctx);
// Fills the queues and sets up video, timed text and audio. A kind whose set-up fails
// is dropped; the prepare fails when neither audio nor video is left, or with
// kSdkErrNoMemory when a set-up runs out of memory.
SdkStatus PlayerPrepare(PlayerContext* ctx);
// Waits until each running task has seen the current state (or its kind has ended).
void PlayerWaitTasksSawState(PlayerContext* ctx);
// Seeks the reader to the current target; 1 on success with the clock set there.
int PlayerSeek(PlayerContext* ctx);
// Stops the reader and the tasks and frees everything of the open source.
void PlayerStop(PlayerContext* ctx);
