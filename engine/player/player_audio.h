// The audio path of the engine: the audio decoder, the PCM buffer and the audio
// renderer of the open source, set up by the status thread when it prepares and freed
// when it stops; in between the "PlayerEx Audio Task" renders, decodes and reads.
//
// Threads: the audio task is the only thread that decodes and renders. It shares the
// audio queue, the decoder and the PCM buffer with the status thread (prefill, set-up,
// end of stream) but uses them only in states in which the status thread does not
// (playing, end held). The renderer has its own lock (audio_out.h); the status thread
// and the host's thread reach it through player_outputs.h.
#pragma once

#include "engine/base/sdk_status.h"

struct PlayerContext;

// Prepare step: creates the decoder from the first queued packet (or resets it after a
// seek) and the renderer with the stored configuration (or empties the PCM buffer). 0,
// or the failure (also stored as the last error): 0x80000030 for a codec other than the
// AAC family, the decoder's open failure, 0x8000003B when the output refuses its
// configuration or the PCM buffer cannot be made.
SdkStatus PlayerAudioSetup(PlayerContext* ctx);
// Destroys the decoder, the renderer, the PCM buffer and the audio queue (status thread,
// audio task ended).
void PlayerAudioRelease(PlayerContext* ctx);
// Decodes the oldest audio packet into the PCM buffer; 1 when sound was produced.
int PlayerDecodeAudio(PlayerContext* ctx);
// The end of the audio track (audio task, queue empty): drains into the PCM buffer what
// the decoder still holds back. 1 when done (or there is nothing to drain), 0 while the
// PCM buffer lacks the room (the task renders, then tries again).
int PlayerDrainAudio(PlayerContext* ctx);
// Hands the PCM buffer's content to the renderer once it is ready.
void PlayerRenderAudio(PlayerContext* ctx);
// True when the PCM buffer holds no sound (or there is none): everything decoded has
// gone to the renderer (audio task).
bool PlayerAudioHandedOver(PlayerContext* ctx);
// The procedure of "PlayerEx Audio Task".
void PlayerAudioTask(void* ctx);
// Starts the audio task when audio is active (status thread, once per open).
void PlayerStartAudioTask(PlayerContext* ctx);
