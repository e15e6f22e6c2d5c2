// The status thread's calls on the audio output and the video outputs of the open
// source. Each does nothing while the output does not exist.
#pragma once

#include <cstdint>

struct PlayerContext;

void PlayerAudioPause(PlayerContext* ctx);
void PlayerAudioResume(PlayerContext* ctx);
void PlayerAudioFlush(PlayerContext* ctx);
// The audio reader reached its end: the PCM buffer plays out what it holds.
void PlayerAudioEndOfStream(PlayerContext* ctx);
// True when the audio output has played everything it was given (or there is none).
bool PlayerAudioPlayedAll(PlayerContext* ctx);
// 1 when the output accepted the rate, or there is none.
int PlayerAudioSetRate(PlayerContext* ctx, uint32_t percent);
int PlayerAudioConfigure(PlayerContext* ctx, const struct PlayerAudioConfig* config);
int PlayerVideoConfigure(PlayerContext* ctx, uint32_t display, const struct PlayerVideoConfig* config);
// Tells each video output that the pictures before a seek are gone.
void PlayerVideoSeekDone(PlayerContext* ctx);
