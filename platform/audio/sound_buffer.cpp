// The looping sound buffer. The stream's pull copies from the play cursor, scales by
// the volume and signals the notification events the cursor passed.
#include "platform/audio/sound_buffer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <array>

#include "platform/audio/audio_stream.h"
#include "platform/os/os_sync.h"

namespace audio {

// The size, frame size, data pointer and stream are set at creation and do not change until
// release, so they are read without the lock. The caller fills the sound through Lock and Unlock,
// while Pull moves the cursor on the stream's thread.
struct SoundBuffer {
    uint32_t bytes;
    uint32_t frame_bytes;
    uint8_t* data;
    Stream* stream;

    // Guards everything below, and the sound bytes between Lock and Unlock.
    std::recursive_mutex mutex;
    std::mutex rate_mutex;  // serialises frequency changes (taken without `mutex`)
    bool playing;
    bool looping;
    uint32_t cursor;       // byte offset of the play cursor
    uint32_t frequency;
    int32_t volume;        // centibels
    int32_t gain_q15;      // linear gain of the volume, 32768 = 1.0
    uint64_t played;
    std::vector<SoundNotify> notify;
};

namespace {

// 2000 centibels are a factor of ten in amplitude. For example, -600 gives 10^-0.3 = 0.5012, which
// times 32768 rounds to 16423.
int32_t GainOf(int32_t centibels) {
    if (centibels <= kSoundVolumeMin)
        return 0;
    return static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, centibels / 2000.0)));
}

// Events to signal once the buffer lock is released.
struct FireList {
    std::array<os::Event*, 64> events;
    uint32_t count = 0;
    // Events beyond the 64 slots are dropped, so the pull needs no allocation while it holds the
    // lock.
    void Add(os::Event* e) {
        if (count < events.size())
            events[count++] = e;
    }
    void SetAll() const {
        for (uint32_t i = 0; i < count; i++)
            events[i]->Set();
    }
};

void SignalCrossed(SoundBuffer* b, uint32_t from, uint32_t to, FireList* fire) {
    // Positions in [from, to) were passed; to may be below from after a wrap.
    for (const SoundNotify& n : b->notify) {
        if (n.offset == kSoundNotifyStop)
            continue;
        // The range is half open: a position exactly at the end of one stretch fires with the next
        // stretch, which starts there, and so not twice.
        const bool crossed = from <= to ? (n.offset >= from && n.offset < to) : (n.offset >= from || n.offset < to);
        if (crossed)
            fire->Add(n.event);
    }
}

// Works on the copy in the stream's memory, so the buffer's own sound keeps full level and a later
// volume change loses nothing. With a gain of 16423 a sample of 1000 becomes 501.
void ScaleSamples(uint8_t* dst, uint32_t bytes, int32_t gain) {
    if (gain == 32768)
        return;
    auto* s = reinterpret_cast<int16_t*>(dst);
    for (uint32_t i = 0; i < bytes / 2; i++)
        s[i] = static_cast<int16_t>((s[i] * gain) >> 15);
}

// Fills all of dst, with silence where there is nothing to play. With 1000 bytes, the cursor at
// 900 and 300 wanted, a looping buffer copies 100 bytes, wraps and copies 200, leaving the cursor
// at 200. A buffer that does not loop copies 100, stops with the cursor at 0 and the other 200 are
// zeros.
void Pull(void* user, uint8_t* dst, uint32_t want) {
    auto* b = static_cast<SoundBuffer*>(user);
    FireList fire;
    {
        std::lock_guard<std::recursive_mutex> lock(b->mutex);
        uint32_t done = 0;
        while (b->playing && done < want) {
            const uint32_t from = b->cursor;
            const uint32_t n = std::min(want - done, b->bytes - b->cursor);
            std::memcpy(dst + done, b->data + b->cursor, n);
            done += n;
            b->played += n;
            b->cursor += n;
            if (b->cursor == b->bytes) {
                b->cursor = 0;
                if (!b->looping) {
                    b->playing = false;
                    for (const SoundNotify& s : b->notify) {
                        if (s.offset == kSoundNotifyStop)
                            fire.Add(s.event);
                    }
                }
            }
            // At the end the cursor is already back at 0, so the buffer size is passed as the end
            // instead. Otherwise a stretch that played the whole buffer would look like the empty
            // range 0 to 0 and signal no position.
            SignalCrossed(b, from, b->cursor == 0 && n > 0 ? b->bytes : b->cursor, &fire);
        }
        ScaleSamples(dst, done, b->gain_q15);
        std::memset(dst + done, 0, want - done);
    }
    // Signalled after the lock is released, so that a thread woken by an event does not at once
    // block on the buffer.
    fire.SetAll();
}

}  // namespace

SoundBuffer* SoundBufferCreate(uint32_t rate, uint32_t channels, uint32_t bytes) {
    const uint32_t frame_bytes = channels * 2;
    if (rate == 0 || channels < 1 || channels > 2 || bytes < frame_bytes || bytes % frame_bytes)
        return nullptr;
    // The braces zero every plain field: stopped, cursor at 0 and volume 0, which is full and
    // matches the gain set below.
    auto* b = new (std::nothrow) SoundBuffer{};
    if (!b)
        return nullptr;
    b->bytes = bytes;
    b->frame_bytes = frame_bytes;
    b->frequency = rate;
    b->gain_q15 = 32768;
    b->data = new (std::nothrow) uint8_t[bytes]();
    if (b->data)
        b->stream = OpenStream({rate, channels}, Pull, b);
    // The stream is also null when the sound memory could not be allocated, so this one check
    // covers both failures.
    if (!b->stream) {
        delete[] b->data;
        delete b;
        return nullptr;
    }
    return b;
}

void SoundBufferRelease(SoundBuffer* b) {
    if (!b)
        return;
    // Closed first because the pull uses both the sound and the buffer itself; the deletes rely on
    // no pull running after this. The buffer lock is not held, since a pull may be waiting for it.
    CloseStream(b->stream);
    delete[] b->data;
    delete b;
}

bool SoundBufferSetNotifications(SoundBuffer* b, const SoundNotify* positions, uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    if (b->playing || count > 64)
        return false;
    // The whole list is checked before it replaces the old one, so a refused call leaves the old
    // positions in force. A count of 0 clears them. Only the event pointers are kept, so the
    // events must outlive their use here.
    for (uint32_t i = 0; i < count; i++) {
        if (!positions[i].event || (positions[i].offset != kSoundNotifyStop && positions[i].offset >= b->bytes))
            return false;
    }
    b->notify.assign(positions, positions + count);
    return true;
}

bool SoundBufferLock(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                     uint32_t* bytes2) {
    if (offset >= b->bytes || bytes > b->bytes)
        return false;
    // With 1000 bytes, offset 900 and 300 asked for, the parts are 100 bytes at 900 and 200 at the
    // start. A refused call returns before taking the lock and must not be followed by Unlock.
    const uint32_t first = std::min(bytes, b->bytes - offset);
    // Held until Unlock: the stream's thread does not read what is being written.
    b->mutex.lock();
    *part1 = b->data + offset;
    *bytes1 = first;
    *part2 = bytes > first ? b->data : nullptr;
    *bytes2 = bytes - first;
    return true;
}

bool SoundBufferUnlock(SoundBuffer* b, void*, uint32_t, void*, uint32_t) {
    b->mutex.unlock();
    return true;
}

bool SoundBufferPlay(SoundBuffer* b, bool looping) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    // The cursor is left alone, so playing resumes where Stop left it. On a buffer that already
    // plays, this just changes the looping.
    b->playing = true;
    b->looping = looping;
    return true;
}

bool SoundBufferStop(SoundBuffer* b) {
    FireList fire;
    {
        std::lock_guard<std::recursive_mutex> lock(b->mutex);
        // A buffer that is already stopped, or that ran to its end, signals nothing here, so each
        // stop is reported once. The events are set on the calling thread.
        if (b->playing) {
            for (const SoundNotify& s : b->notify) {
                if (s.offset == kSoundNotifyStop)
                    fire.Add(s.event);
            }
        }
        b->playing = false;
    }
    fire.SetAll();
    return true;
}

bool SoundBufferIsPlaying(SoundBuffer* b) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    return b->playing;
}

bool SoundBufferSetPosition(SoundBuffer* b, uint32_t play_cursor) {
    // A cursor inside a frame would swap or split samples: in stereo a frame is 4 bytes, so 8 is
    // accepted and 6 is not.
    if (play_cursor >= b->bytes || play_cursor % b->frame_bytes)
        return false;
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    b->cursor = play_cursor;
    return true;
}

bool SoundBufferGetPosition(SoundBuffer* b, uint32_t* play_cursor) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    *play_cursor = b->cursor;
    return true;
}

bool SoundBufferSetFrequency(SoundBuffer* b, uint32_t hz) {
    if (hz < 100 || hz > 200000)
        return false;
    // The stream's thread takes the buffer lock inside its pull, so the stream is
    // changed without holding it.
    std::lock_guard<std::mutex> rate_lock(b->rate_mutex);
    // rate_lock is held until the new value is stored, so with two callers the stream and the
    // stored frequency end up the same. When the stream refuses the rate, the old value stays.
    if (!SetStreamRate(b->stream, hz))
        return false;
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    b->frequency = hz;
    return true;
}

uint32_t SoundBufferGetFrequency(SoundBuffer* b) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    return b->frequency;
}

bool SoundBufferSetVolume(SoundBuffer* b, int32_t centibels) {
    // Positive values are refused, which keeps the gain at or below 32768 and the scaled samples
    // within 16 bits.
    if (centibels < kSoundVolumeMin || centibels > 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    b->volume = centibels;
    b->gain_q15 = GainOf(centibels);
    return true;
}

bool SoundBufferGetVolume(SoundBuffer* b, int32_t* centibels) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    *centibels = b->volume;
    return true;
}

uint64_t SoundBufferPlayedBytes(SoundBuffer* b) {
    std::lock_guard<std::recursive_mutex> lock(b->mutex);
    // Counts bytes copied by the pull. Silence is not counted, and moving the cursor does not
    // reset it.
    return b->played;
}

}  // namespace audio
