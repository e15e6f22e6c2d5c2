// The audio renderer: effect settings, rate conversion, the room wait, the chunk ring and
// the clock re-basing.
#include "engine/output/audio/audio_out_internal.h"

#include <cstring>

#include "engine/base/media_clock.h"
#include "engine/base/mem.h"
#include "engine/output/output_config.h"

namespace {

constexpr uint32_t kRoomWaitMs = 1000;
// The room wait runs in slices: a process that was not scheduled for a while finds the
// slice it was in run out, but the device reports again within the next one.
constexpr uint32_t kRoomWaitSliceMs = 100;

// A control call (pause, resume, flush, rate, format, device, volume) takes the lock the
// writer may be holding across its room wait: announce it and wake the writer first.
class ControlLock {
public:
    explicit ControlLock(AudioOut* out) : out_(out) {
        out_->control_pending.fetch_add(1);
        AudioOutWake(out_);
        LockEnter(out_->lock);
        out_->control_pending.fetch_sub(1);
    }
    ~ControlLock() { LockLeave(out_->lock); }
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

private:
    AudioOut* out_;
};

void EmptyRing(AudioOut* out) {
    std::lock_guard<std::mutex> lock(out->ring_mutex);
    std::memset(out->ring, 0, sizeof out->ring);
    out->ring_count = 0;
    out->write_index = 0;
    out->read_index = 0;
}

bool RingFull(AudioOut* out) {
    std::lock_guard<std::mutex> lock(out->ring_mutex);
    return out->ring_count >= kAudioRingEntries;
}

void RecordChunk(AudioOut* out, uint32_t frames, uint32_t time) {
    std::lock_guard<std::mutex> lock(out->ring_mutex);
    AudioChunk& c = out->ring[out->write_index];
    c.frames = frames;
    c.total = frames;
    if (!c.stamped) {
        c.time = time;
        c.stamped = 1;
    }
    out->write_index = (out->write_index + 1) % kAudioRingEntries;
    out->ring_count++;
}

// The media time of the sound playing now, under the ring lock: the stamp of the chunk
// `at` plus the `played` frames of it already played. Media time per frame shrinks with
// a software speed.
uint32_t PlayingTimeLocked(const AudioOut* out, const AudioChunk& at, uint32_t played) {
    const uint64_t into = static_cast<uint64_t>(played) * 1000 * out->software_speed.load();
    return at.time + static_cast<uint32_t>(into / (100ull * out->output_rate.load()));
}

// The device has reported nothing played for a slice of the room wait while it holds
// sound to play: its sound stands still, and so does the clock that follows it (a busy
// machine or a sound server's underrun stalls the output for a while). When the device
// plays again, the clock waits for its sound. Only a device that has been playing
// stalls: one that has not started yet (the clock waits for its first sound anyway), is
// paused, or was reset as stalled and has not played since (gone for good: the pictures
// play on without it) does not hold the clock.
void ReportStandstill(AudioOut* out) {
    if (out->paused.load() || !out->playing.load())
        return;
    uint32_t time = 0;
    {
        std::lock_guard<std::mutex> lock(out->ring_mutex);
        if (out->ring_count == 0)
            return;
        const AudioChunk& at = out->ring[out->read_index];
        time = PlayingTimeLocked(out, at, at.total - at.frames);
    }
    ClockSyncAudio(out->resync_clock.load(), time);
}

// Whole decoded blocks, at least two and at least half a second.
uint32_t BufferBytes(const AudioOut* out) {
    const uint32_t block = out->pcm_block ? out->pcm_block : 1024;
    uint32_t frames = 2 * block;
    while (frames < out->output_rate.load() * 500 / 1000)
        frames += block;
    return out->output_channels.load() * frames * 2;
}

void SilenceBlock(AudioOut* out, PcmBlock* block) {
    const uint32_t channels = out->input_channels;
    if (block->interleaved) {
        std::memset(block->interleaved, 0, sizeof(int16_t) * block->filled * channels);
        return;
    }
    for (uint32_t c = 0; c < channels && c < 2; c++) {
        if (block->plane[c])
            std::memset(block->plane[c], 0, sizeof(int16_t) * block->filled);
    }
}

// Under the lock.
SdkStatus SelectDeviceLocked(AudioOut* out, uint32_t type) {
    if (out->device && out->table.close)
        out->table.close(out);
    out->device = nullptr;
    out->buffer_bytes = BufferBytes(out);
    out->resync_clock.store(out->clock);
    if (type == kAudioDeviceWaveOut)
        WaveDevFillTable(&out->table);
    else if (type == kAudioDeviceDirectSound)
        DsDevFillTable(&out->table);
    out->device_type = type;
    out->playing.store(0);
    EmptyRing(out);
    SdkStatus status = kSdkOk;
    if (out->table.open) {
        status = out->table.open(out);
        if (SdkFailed(status))
            out->device = nullptr;
    }
    AudioOutWake(out);
    return status;
}

}  // namespace

void AudioOutCopyFrames(void* p1, uint32_t n1, void* p2, uint32_t n2, const int16_t* data, const int16_t* plane1,
                        uint32_t frame_bytes) {
    if (!(plane1 && frame_bytes == 4)) {
        std::memcpy(p1, data, n1);
        if (p2)
            std::memcpy(p2, reinterpret_cast<const uint8_t*>(data) + n1, n2);
        return;
    }
    auto interleave = [data, plane1](void* dst, uint32_t first, uint32_t frames) {
        auto* out = static_cast<int16_t*>(dst);
        for (uint32_t i = 0; i < frames; i++) {
            out[2 * i] = data[first + i];
            out[2 * i + 1] = plane1[first + i];
        }
    };
    interleave(p1, 0, n1 / 4);
    if (p2)
        interleave(p2, n1 / 4, n2 / 4);
}

SdkStatus AudioOutCreate(AudioOut** result, const AudioTrackInfo* track, MediaClock* clock, int no_video) {
    *result = nullptr;
    AudioOut* out = MemNew<AudioOut>("AudioOutCreate", __LINE__);
    if (!out)
        return kSdkErrNoMemory;
    out->input_rate = track->sample_rate;
    out->input_channels = track->channels;
    out->output_rate.store(track->sample_rate);
    out->output_channels.store(track->channels);
    out->samples_per_frame = track->samples_per_frame;
    out->pcm_block = track->pcm_block_size;
    out->no_video = no_video ? 1 : 0;
    out->speed.store(100);
    out->software_speed.store(100);
    out->clock = clock;
    out->room_event = EventCreate();
    out->lock = LockCreate();
    if (!out->room_event || !out->lock) {
        AudioOutDestroy(out);
        return kSdkErrNoMemory;
    }
    out->effect = AudioEffectCreate(track);
    if (!out->effect) {
        AudioOutDestroy(out);
        return kSdkErrNoMemory;
    }
    *result = out;
    return kSdkOk;
}

void AudioOutDestroy(AudioOut* out) {
    if (!out)
        return;
    if (out->lock) {
        out->abort.store(1);
        ControlLock lock(out);
        if (out->device && out->table.close)
            out->table.close(out);
        out->device = nullptr;
    }
    RateConverterDestroy(out->converter);
    AudioEffectDestroy(out->effect);
    HandleClose(out->room_event);
    LockDelete(out->lock);
    MemDelete(out);
}

SdkStatus AudioOutSelectDevice(AudioOut* out, uint32_t type) {
    if (!out)
        return kSdkErrBadArgument;
    ControlLock lock(out);
    return SelectDeviceLocked(out, type);
}

int AudioOutWrite(AudioOut* out, PcmBlock* block) {
    if (!out || !block || block->filled == 0)
        return 0;
    if (out->mute.load() && !out->table.set_mute)
        SilenceBlock(out, block);
    LockEnter(out->lock);
    if (!block->interleaved) {
        AudioEffectProcess(out->effect, block);
        if (out->converter)
            RateConverterConvert(out->converter, block, nullptr);
    }
    // A converted block cannot be offered again (its input is used up): it waits.
    const bool may_yield = !out->converter;
    if (!out->device || block->filled == 0) {
        block->filled = 0;
        LockLeave(out->lock);
        return 1;
    }
    const uint32_t channels = out->output_channels.load();
    const uint32_t needed = block->filled * channels * 2;
    for (;;) {
        if (out->table.free_bytes(out) >= needed && !RingFull(out))
            break;
        // Announce the wait before looking for control calls: a control call announces
        // itself before looking for a waiting writer, so one of the two sees the other.
        out->writer_waiting.store(1);
        if (out->abort.exchange(0)) {
            out->writer_waiting.store(0);
            block->filled = 0;
            LockLeave(out->lock);
            return 1;
        }
        if (may_yield && out->control_pending.load()) {
            out->writer_waiting.store(0);
            LockLeave(out->lock);
            return 0;
        }
        int woke = 0;
        for (uint32_t waited = 0; !woke && waited < kRoomWaitMs; waited += kRoomWaitSliceMs) {
            woke = EventWait(out->room_event, kRoomWaitSliceMs);
            if (!woke)
                ReportStandstill(out);
        }
        out->writer_waiting.store(0);
        if (!woke) {
            // The device reported nothing through a second of waits: take it as stalled.
            out->playing.store(0);
            out->abort.store(1);
            EmptyRing(out);
            if (out->table.reset)
                out->table.reset(out);
            DebugPrint("AudioOut: device stalled, reset\n");
        }
        if (out->abort.exchange(0)) {
            block->filled = 0;
            LockLeave(out->lock);
            return 1;
        }
    }
    const int16_t* plane1 = block->interleaved || channels < 2 ? nullptr : block->plane[1];
    out->table.write(out, block->interleaved ? block->interleaved : block->plane[0], plane1, block->filled);
    RecordChunk(out, block->filled, block->time);
    block->filled = 0;
    LockLeave(out->lock);
    return 1;
}

int AudioOutPause(AudioOut* out) {
    if (!out)
        return 0;
    out->paused.store(1);
    out->playing.store(0);
    ControlLock lock(out);
    return out->device && out->table.pause ? out->table.pause(out) : 1;
}

int AudioOutResume(AudioOut* out) {
    if (!out)
        return 0;
    ControlLock lock(out);
    out->paused.store(0);
    return out->device && out->table.resume ? out->table.resume(out) : 1;
}

int AudioOutFlush(AudioOut* out) {
    if (!out)
        return 0;
    out->abort.store(1);
    ControlLock lock(out);
    // A waiting writer has taken the abort on its way out; with none waiting it must not
    // stay set, or it would drop the first block written after the flush.
    out->abort.store(0);
    out->playing.store(0);
    EmptyRing(out);
    if (out->converter)
        out->converter->accumulated = 0;
    return out->device && out->table.reset ? out->table.reset(out) : 1;
}

bool AudioOutIsDrained(AudioOut* out) {
    if (!out)
        return true;
    {
        std::lock_guard<std::mutex> lock(out->ring_mutex);
        if (out->ring_count == 0)
            return true;
    }
    ControlLock lock(out);
    if (out->device && out->table.drain)
        out->table.drain(out);
    return false;
}

int AudioOutSetRate(AudioOut* out, uint32_t percent) {
    if (!out || percent == 0)
        return 0;
    if (percent == out->speed.load())
        return 1;
    ControlLock lock(out);
    int ok;
    if (out->table.set_speed) {
        ok = out->device ? out->table.set_speed(out, percent) : 0;
    } else {
        if (!out->converter)
            out->converter = RateConverterCreate(out->input_rate, out->input_channels, out->samples_per_frame,
                                                 out->pcm_block);
        ok = out->converter && RateConverterSetSpeed(out->converter, percent);
        if (ok)
            out->software_speed.store(percent);
    }
    if (ok)
        out->speed.store(percent);
    return ok ? 1 : 0;
}

int AudioOutSetFormat(AudioOut* out, uint32_t rate, uint32_t channels) {
    if (!out || rate == 0 || channels == 0)
        return 0;
    if (rate == out->output_rate.load() && channels == out->output_channels.load())
        return 0;
    ControlLock lock(out);
    if (!out->converter)
        out->converter =
            RateConverterCreate(out->input_rate, out->input_channels, out->samples_per_frame, out->pcm_block);
    if (!out->converter || !RateConverterSetOutput(out->converter, rate, channels, 1))
        return 0;
    out->output_rate.store(rate);
    out->output_channels.store(channels);
    return 1;
}

int AudioOutConfig(AudioOut* out, const PlayerAudioConfig* config) {
    if (!out || !config)
        return 0;
    const uint32_t f = config->flags;
    int result = 1;
    if (f & kAudioCfgFormat) {
        const int changed = AudioOutSetFormat(out, config->sample_rate, config->channels);
        if (changed && out->device && !(f & kAudioCfgDevice)) {
            if (SdkFailed(AudioOutSelectDevice(out, out->device_type)))
                result = 0;
        }
    }
    if (f & kAudioCfgDevice) {
        if (SdkFailed(AudioOutSelectDevice(out, config->device)))
            result = 0;
    }
    if (f & kAudioCfgVolume) {
        ControlLock lock(out);
        if (out->table.set_volume)
            result &= out->device && out->table.set_volume(out, config->volume) ? 1 : 0;
        else
            AudioEffectSetVolume(out->effect, config->volume);
    }
    if (f & kAudioCfgMute) {
        ControlLock lock(out);
        if (out->table.set_mute)
            result &= out->device && out->table.set_mute(out, config->mute ? 1 : 0) ? 1 : 0;
        out->mute.store(config->mute);
    }
    if (f & kAudioCfgEffectBlock)
        AudioEffectClear(out->effect);
    if (f & kAudioCfgEffectApply)
        AudioEffectApply(out->effect);
    for (uint32_t i = 0; i < 5; i++) {
        if (f & (kAudioCfgEffect1 << i))
            AudioEffectSetSwitch(out->effect, i + 1, config->effect_switch[i]);
    }
    if (f & kAudioCfgEffectApply2)
        AudioEffectApply(out->effect);
    return result;
}

void AudioOutPlayed(AudioOut* out, uint32_t bytes) {
    uint32_t sync_time = 0;
    bool crossed = false;
    {
        std::lock_guard<std::mutex> lock(out->ring_mutex);
        if (out->ring_count == 0)
            return;
        const uint32_t frame_bytes = out->output_channels.load() * 2;
        uint32_t frames = bytes ? bytes / frame_bytes : out->ring[out->read_index].frames;
        if (frames > 0)
            out->playing.store(1);
        AudioChunk last{};
        while (frames > 0 && out->ring_count > 0) {
            AudioChunk& head = out->ring[out->read_index];
            if (head.frames > frames) {
                head.frames -= frames;
                break;
            }
            frames -= head.frames;
            last = head;
            head = AudioChunk{};
            out->read_index = (out->read_index + 1) % kAudioRingEntries;
            out->ring_count--;
            crossed = true;
        }
        if (crossed) {
            // The time of the sound playing now: the stamp of the chunk playing plus what
            // of it has already played, or, once everything written has played, the end
            // of the last chunk. A stream short enough to fit one chunk reports its end
            // only so, and a clock that waits for the audio starts there.
            const AudioChunk& at = out->ring_count > 0 ? out->ring[out->read_index] : last;
            sync_time = PlayingTimeLocked(out, at, out->ring_count > 0 ? at.total - at.frames : at.total);
        }
    }
    if (crossed) {
        ClockSyncAudio(out->resync_clock.load(), sync_time);
    }
}

void AudioOutWake(AudioOut* out) {
    if (out->writer_waiting.load())
        EventSet(out->room_event);
}
