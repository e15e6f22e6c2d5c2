// The DirectSound device (output type 4): one looping sound buffer cut into 50 ms
// blocks. A notification at the end of every block wakes the notification thread, which
// measures how far the play cursor moved, clears the played stretch to silence and
// reports the played bytes to the renderer.
//
// Threads: the writer (the renderer's audio task, under the renderer lock) and the
// notification thread (priority 15) share the positions, the queued-byte count and the
// buffer's bytes under the device lock. The notification thread calls
// the renderer without holding the device lock. Close stops the thread through the stop
// flag and the block event, then joins it.
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/output/audio/audio_out_internal.h"
#include "platform/audio/sound_buffer.h"
#include "platform/os/os_sync.h"

namespace {

constexpr uint32_t kBlockMs = 50;
constexpr uint32_t kCloseDrainMs = 1000;

struct DsDevState {
    uint32_t channels;
    uint32_t rate;
    audio::SoundBuffer* buffer;
    audio::SoundNotify* positions;
    uint32_t position_count;
    os::Event* block_event;  // manual reset
    os::Event* stop_event;   // manual reset
    SdkLock lock;            // positions, queued bytes and the buffer's silence
    SdkThread thread;
    std::atomic<uint32_t> stop;
    uint32_t block_frames;
    uint32_t block_bytes;
    uint32_t block_count;
    uint32_t buffer_bytes;
    uint32_t start_threshold;
    std::atomic<uint32_t> queued;  // written, not yet reported played
    uint32_t play_position;
    uint32_t write_position;
};

DsDevState* Dev(AudioOut* out) {
    return static_cast<DsDevState*>(out->device);
}

void FreeState(DsDevState* d) {
    audio::SoundBufferRelease(d->buffer);
    delete d->block_event;
    delete d->stop_event;
    MemFree(d->positions);
    LockDelete(d->lock);
    MemDelete(d);
}

void ZeroRegion(DsDevState* d, uint32_t offset, uint32_t bytes) {
    void* p1;
    void* p2;
    uint32_t n1;
    uint32_t n2;
    if (bytes == 0 || !audio::SoundBufferLock(d->buffer, offset, bytes, &p1, &n1, &p2, &n2))
        return;
    std::memset(p1, 0, n1);
    if (p2)
        std::memset(p2, 0, n2);
    audio::SoundBufferUnlock(d->buffer, p1, n1, p2, n2);
}

void DsNotifyTask(void* arg) {
    auto* out = static_cast<AudioOut*>(arg);
    DsDevState* d = Dev(out);
    os::Event* events[2] = {d->block_event, d->stop_event};
    while (!d->stop.load()) {
        const int which = os::WaitAny(events, 2, os::kWaitForever);
        if (d->stop.load())
            break;
        if (which == 0) {
            d->block_event->Reset();
            uint32_t played = 0;
            LockEnter(d->lock);
            uint32_t cursor = 0;
            if (audio::SoundBufferGetPosition(d->buffer, &cursor)) {
                const uint32_t moved =
                    cursor >= d->play_position ? cursor - d->play_position : cursor + d->buffer_bytes - d->play_position;
                const uint32_t queued = d->queued.load();
                played = moved < queued ? moved : queued;
                d->queued.fetch_sub(played);
                ZeroRegion(d, d->play_position, moved);
                d->play_position = cursor;
                if (moved > queued) {
                    // The cursor ran past everything written: what is written next is
                    // placed at the cursor, to play at once.
                    d->write_position = cursor;
                }
            }
            LockLeave(d->lock);
            if (played > 0) {
                AudioOutPlayed(out, played);
                AudioOutWake(out);
            }
        } else if (which == 1) {
            d->stop_event->Reset();
        }
        ThreadSleep(10);
    }
}

SdkStatus DsDevOpen(AudioOut* out) {
    DsDevState* d = MemNew<DsDevState>("DsDevOpen", __LINE__);
    if (!d)
        return kSdkErrNoMemory;
    const uint32_t channels = out->output_channels.load();
    d->channels = channels >= 3 && channels <= 6 ? 2 : channels;
    d->rate = out->output_rate.load();
    d->block_frames = d->rate * kBlockMs / 1000;
    d->block_bytes = out->output_channels.load() * d->block_frames * 2;
    if (d->channels < 1 || d->channels > 2 || d->block_bytes == 0) {
        MemDelete(d);
        return kSdkErrAudioOutputInit;
    }
    d->block_count = (d->block_bytes / 2 + out->buffer_bytes) / d->block_bytes;
    if (d->block_count < 2)
        d->block_count = 2;
    d->buffer_bytes = d->block_count * d->block_bytes;
    d->start_threshold = d->buffer_bytes / 2;
    d->block_event = new (std::nothrow) os::Event(true);
    d->stop_event = new (std::nothrow) os::Event(true);
    d->lock = LockCreate();
    d->position_count = d->block_count + 1;
    d->positions = static_cast<audio::SoundNotify*>(
        MemAlloc(sizeof(audio::SoundNotify) * d->position_count, "DsDevOpen", __LINE__));
    if (!d->block_event || !d->stop_event || !d->lock || !d->positions) {
        FreeState(d);
        return kSdkErrNoMemory;
    }
    for (uint32_t k = 1; k <= d->block_count; k++)
        d->positions[k - 1] = {k * d->block_bytes - 1, d->block_event};
    d->positions[d->block_count] = {audio::kSoundNotifyStop, d->stop_event};

    d->buffer = audio::SoundBufferCreate(d->rate, d->channels, d->buffer_bytes);
    if (!d->buffer || !audio::SoundBufferSetNotifications(d->buffer, d->positions, d->position_count)) {
        FreeState(d);
        return kSdkErrAudioOutputInit;
    }
    const uint32_t hz = static_cast<uint32_t>(static_cast<uint64_t>(d->rate) * out->speed.load() / 100);
    audio::SoundBufferSetFrequency(d->buffer, hz);
    out->device = d;
    d->thread = ThreadCreate("DsNotify", DsNotifyTask, out, 15, 0);
    if (!d->thread) {
        out->device = nullptr;
        FreeState(d);
        return kSdkErrAudioOutputInit;
    }
    return kSdkOk;
}

void DsDevClose(AudioOut* out) {
    DsDevState* d = Dev(out);
    if (!d)
        return;
    // Let queued sound play out, for at most a second.
    for (uint32_t waited = 0; waited < kCloseDrainMs && d->queued.load() > 0 &&
                              audio::SoundBufferIsPlaying(d->buffer);
         waited += 10)
        ThreadSleep(10);
    audio::SoundBufferStop(d->buffer);
    d->stop.store(1);
    d->block_event->Set();
    ThreadJoin(d->thread);
    out->device = nullptr;
    FreeState(d);
}

uint32_t DsDevFreeBytes(AudioOut* out) {
    DsDevState* d = Dev(out);
    return d->buffer_bytes - d->queued.load();
}

int DsDevWrite(AudioOut* out, const int16_t* data, const int16_t* plane1, uint32_t samples) {
    DsDevState* d = Dev(out);
    const uint32_t frame_bytes = out->output_channels.load() * 2;
    const uint32_t bytes = frame_bytes * samples;
    LockEnter(d->lock);
    if (d->queued.load() == 0) {
        // Nothing is waiting to play (a fresh or a drained buffer): write at the cursor
        // so that the sound plays at once, not a buffer length later.
        uint32_t cursor = 0;
        if (audio::SoundBufferGetPosition(d->buffer, &cursor)) {
            d->play_position = cursor;
            d->write_position = cursor;
        }
    }
    const uint32_t at = d->write_position;
    void* p1;
    void* p2;
    uint32_t n1;
    uint32_t n2;
    if (audio::SoundBufferLock(d->buffer, at, bytes, &p1, &n1, &p2, &n2)) {
        AudioOutCopyFrames(p1, n1, p2, n2, data, plane1, frame_bytes);
        audio::SoundBufferUnlock(d->buffer, p1, n1, p2, n2);
    }
    d->write_position = (at + bytes) % d->buffer_bytes;
    const uint32_t queued = d->queued.fetch_add(bytes) + bytes;
    // Everything beyond the sound queued now has played or was never written. The
    // notification thread clears what it saw played, but when it runs late the cursor
    // may run past the queued sound and round the loop into sound it played before:
    // clear that stretch here too, so that a late engine is heard as silence, never as
    // an old stretch again.
    if (queued < d->buffer_bytes)
        ZeroRegion(d, d->write_position, d->buffer_bytes - queued);
    LockLeave(d->lock);
    if (queued >= d->start_threshold)
        audio::SoundBufferPlay(d->buffer, true);
    return 1;
}

int DsDevPause(AudioOut* out) {
    audio::SoundBufferStop(Dev(out)->buffer);
    return 1;
}

int DsDevResume(AudioOut* out) {
    audio::SoundBufferPlay(Dev(out)->buffer, true);
    return 1;
}

// Drops everything queued: a stopped, silent buffer with the cursor at its start.
int DsDevReset(AudioOut* out) {
    DsDevState* d = Dev(out);
    audio::SoundBufferStop(d->buffer);
    LockEnter(d->lock);
    ZeroRegion(d, 0, d->buffer_bytes);
    audio::SoundBufferSetPosition(d->buffer, 0);
    d->queued.store(0);
    d->play_position = 0;
    d->write_position = 0;
    LockLeave(d->lock);
    d->block_event->Reset();
    return 1;
}

void DsDevDrain(AudioOut* out) {
    DsDevState* d = Dev(out);
    if (d->queued.load() > 0)
        audio::SoundBufferPlay(d->buffer, true);
}

int DsDevSetSpeed(AudioOut* out, uint32_t percent) {
    DsDevState* d = Dev(out);
    const uint32_t hz = static_cast<uint32_t>(static_cast<uint64_t>(d->rate) * percent / 100);
    return audio::SoundBufferSetFrequency(d->buffer, hz) ? 1 : 0;
}

uint32_t DsDevGetVolume(AudioOut* out) {
    int32_t centibels = 0;
    audio::SoundBufferGetVolume(Dev(out)->buffer, &centibels);
    return DsVolumeFromDecibels(centibels);
}

int DsDevSetVolume(AudioOut* out, uint32_t volume) {
    if (!audio::SoundBufferSetVolume(Dev(out)->buffer, DsVolumeToDecibels(volume & 0xFFFF)))
        return 0;
    out->volume.store(volume);
    return 1;
}

int DsDevSetMute(AudioOut* out, int on) {
    audio::SoundBuffer* buffer = Dev(out)->buffer;
    if (on) {
        int32_t current = 0;
        audio::SoundBufferGetVolume(buffer, &current);
        // Muting an already muted buffer keeps the level to return to.
        if (current > audio::kSoundVolumeMin)
            out->volume.store(DsVolumeFromDecibels(current));
        return audio::SoundBufferSetVolume(buffer, audio::kSoundVolumeMin) ? 1 : 0;
    }
    return audio::SoundBufferSetVolume(buffer, DsVolumeToDecibels(out->volume.load() & 0xFFFF)) ? 1 : 0;
}

}  // namespace

int32_t DsVolumeToDecibels(uint32_t linear) {
    if (linear == 0)
        return audio::kSoundVolumeMin;
    const double db = 10000.0 * (std::log10(static_cast<double>(linear)) / std::log10(65535.0) - 1.0);
    const int32_t v = static_cast<int32_t>(db);
    return v < audio::kSoundVolumeMin ? audio::kSoundVolumeMin : (v > 0 ? 0 : v);
}

uint32_t DsVolumeFromDecibels(int32_t centibels) {
    const double v = std::pow(65535.0, 1.0 + centibels / 10000.0);
    if (v <= 0)
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint32_t>(v);
}

void DsDevFillTable(AudioDeviceTable* t) {
    t->open = DsDevOpen;
    t->close = DsDevClose;
    t->free_bytes = DsDevFreeBytes;
    t->write = DsDevWrite;
    t->pause = DsDevPause;
    t->reset = DsDevReset;
    t->resume = DsDevResume;
    // fits_block keeps what the table held.
    t->set_speed = DsDevSetSpeed;
    t->get_volume = DsDevGetVolume;
    t->set_volume = DsDevSetVolume;
    t->get_mute = nullptr;
    t->set_mute = DsDevSetMute;
    t->drain = DsDevDrain;
}
