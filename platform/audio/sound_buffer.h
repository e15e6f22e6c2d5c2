// A DirectSound-style looping sound buffer on an audio stream.
//
// The buffer is a block of 16-bit PCM that the stream plays from its play cursor,
// wrapping at the end while playing looped. Notification positions signal an event when
// the play cursor passes their offset; the offset kSoundNotifyStop signals when the
// buffer stops. Volume is attenuation in hundredths of a decibel (-10000 silent, 0 full).
// The frequency is the rate the buffer plays at; changing it changes speed and pitch.
//
// Threads: any thread may call these functions; a buffer lock guards the cursor, the
// state and the notification list, and is held from Lock to Unlock, so that the
// stream's thread never reads bytes while they are written. Every Lock that succeeds
// must be followed by Unlock on the same thread, with no other call of this buffer's
// in between. Events are signalled on the stream's thread.
#pragma once

#include <cstdint>

namespace os {
class Event;
}

namespace audio {

inline constexpr uint32_t kSoundNotifyStop = 0xFFFFFFFFu;
inline constexpr int32_t kSoundVolumeMin = -10000;

struct SoundNotify {
    uint32_t offset;  // byte offset, or kSoundNotifyStop
    os::Event* event;
};

struct SoundBuffer;

// A stopped, silent buffer of `bytes` bytes (whole frames), or null when no output
// stream can be opened or memory runs out.
SoundBuffer* SoundBufferCreate(uint32_t rate, uint32_t channels, uint32_t bytes);
// Stops the stream and frees the buffer.
void SoundBufferRelease(SoundBuffer* buffer);

bool SoundBufferSetNotifications(SoundBuffer* buffer, const SoundNotify* positions, uint32_t count);
// Two parts of the buffer for `bytes` bytes from offset (the second is null when the
// region does not wrap). Unlock is for symmetry with DirectSound; it never fails.
bool SoundBufferLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                     void** part2, uint32_t* bytes2);
bool SoundBufferUnlock(SoundBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
bool SoundBufferPlay(SoundBuffer* buffer, bool looping);
bool SoundBufferStop(SoundBuffer* buffer);
bool SoundBufferIsPlaying(SoundBuffer* buffer);
// Moves the play cursor (a whole frame offset inside the buffer).
bool SoundBufferSetPosition(SoundBuffer* buffer, uint32_t play_cursor);
// Byte offset of the play cursor.
bool SoundBufferGetPosition(SoundBuffer* buffer, uint32_t* play_cursor);
bool SoundBufferSetFrequency(SoundBuffer* buffer, uint32_t hz);
uint32_t SoundBufferGetFrequency(SoundBuffer* buffer);
bool SoundBufferSetVolume(SoundBuffer* buffer, int32_t centibels);
bool SoundBufferGetVolume(SoundBuffer* buffer, int32_t* centibels);
// Total bytes played since creation (for tests and diagnostics).
uint64_t SoundBufferPlayedBytes(SoundBuffer* buffer);

}  // namespace audio
