// The waveOut device (output type 2): sound is copied into a ring of 50 ms blocks and
// whole blocks are queued on a wave output; each finished block comes back through the
// callback, which clears it and reports the played bytes to the renderer. Mute acts on
// the mixer's wave-output line.
//
// Threads: the callback runs on the output's thread (or on the resetting thread inside
// Reset and Close), one call at a time in queue order. It changes the unplayed-byte count
// (atomic) and the finish index; the writer (under the renderer lock) changes the
// unplayed and pending counts, the offsets and the submit index. No lock is shared.
#include <atomic>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/output/audio/audio_out_internal.h"
#include "platform/audio/wave_out.h"

namespace {

constexpr uint32_t kBlockMs = 50;
constexpr uint32_t kCloseDrainMs = 1000;

struct WaveDevState {
    uint32_t channels;             // as declared to the output
    uint32_t rate;                 // Hz, as opened
    audio::WaveOut* output;
    audio::WaveHeader* headers;
    uint32_t header_count;
    uint32_t next_submit;          // header index the next block uses
    uint32_t next_finish;          // header index the next finished-block callback refers to
    uint8_t* ring;
    uint32_t block_frames;
    uint32_t block_bytes;
    uint32_t block_count;
    uint32_t ring_bytes;
    std::atomic<uint32_t> unplayed;  // written, not yet reported finished
    uint32_t pending;              // written, not yet submitted
    uint32_t write_offset;
    uint32_t submit_offset;
};

WaveDevState* Dev(AudioOut* out) {
    return static_cast<WaveDevState*>(out->device);
}

void WaveDevCallback(audio::WaveOut*, uint32_t message, void* instance, audio::WaveHeader*) {
    if (message != audio::kWomDone)
        return;
    auto* out = static_cast<AudioOut*>(instance);
    WaveDevState* d = Dev(out);
    if (!d)
        return;
    audio::WaveHeader& h = d->headers[d->next_finish];
    const uint32_t length = h.length;
    if (h.data)
        std::memset(h.data, 0, length);
    h.length = 0;
    d->next_finish = (d->next_finish + 1) % d->header_count;
    const uint32_t unplayed = d->unplayed.load();
    const uint32_t played = length < unplayed ? length : unplayed;
    d->unplayed.fetch_sub(played);
    if (played > 0)
        AudioOutPlayed(out, played);
    AudioOutWake(out);
}

int WaveDevSubmitBlock(WaveDevState* d, uint8_t* data, uint32_t length) {
    audio::WaveHeader& h = d->headers[d->next_submit];
    if (h.flags & audio::kWaveHdrPrepared) {
        audio::WaveOutUnprepareHeader(d->output, &h);
        h = audio::WaveHeader{};
    }
    h.data = data;
    h.length = length;
    if (audio::WaveOutPrepareHeader(d->output, &h) != audio::kWaveOk || audio::WaveOutWrite(d->output, &h) != audio::kWaveOk)
        return 0;
    d->next_submit = (d->next_submit + 1) % d->header_count;
    return 1;
}

// Submits length bytes from the submit offset, in two blocks when they wrap the ring.
int SubmitSpan(WaveDevState* d, uint32_t length) {
    while (length > 0) {
        const uint32_t n = length < d->ring_bytes - d->submit_offset ? length : d->ring_bytes - d->submit_offset;
        if (!WaveDevSubmitBlock(d, d->ring + d->submit_offset, n))
            return 0;
        d->submit_offset = (d->submit_offset + n) % d->ring_bytes;
        length -= n;
    }
    return 1;
}

void FreeState(WaveDevState* d) {
    MemFree(d->headers);
    MemFree(d->ring);
    MemDelete(d);
}

SdkStatus WaveDevOpen(AudioOut* out) {
    WaveDevState* d = MemNew<WaveDevState>("WaveDevOpen", __LINE__);
    if (!d)
        return kSdkErrNoMemory;
    const uint32_t channels = out->output_channels.load();
    d->channels = channels >= 3 && channels <= 6 ? 2 : channels;
    d->rate = out->output_rate.load();
    d->block_frames = d->rate * kBlockMs / 1000;
    d->block_bytes = channels * d->block_frames * 2;
    if (d->channels < 1 || d->channels > 2 || d->block_bytes == 0) {
        MemDelete(d);
        return kSdkErrAudioOutputInit;
    }
    d->block_count = (d->block_bytes / 2 + out->buffer_bytes) / d->block_bytes;
    if (d->block_count < 2)
        d->block_count = 2;
    d->ring_bytes = d->block_count * d->block_bytes;
    // A block that wraps the ring goes out as two headers: room for that.
    d->header_count = 2 * d->block_count + 2;
    d->ring = static_cast<uint8_t*>(MemAlloc(d->ring_bytes, "WaveDevOpen", __LINE__));
    d->headers = static_cast<audio::WaveHeader*>(
        MemAlloc(sizeof(audio::WaveHeader) * d->header_count, "WaveDevOpen", __LINE__));
    if (!d->ring || !d->headers) {
        FreeState(d);
        return kSdkErrNoMemory;
    }
    out->device = d;
    const uint32_t hz = static_cast<uint32_t>(static_cast<uint64_t>(d->rate) * out->speed.load() / 100);
    if (audio::WaveOutOpen(&d->output, hz, d->channels, WaveDevCallback, out) != audio::kWaveOk) {
        out->device = nullptr;
        FreeState(d);
        return kSdkErrAudioOutputInit;
    }
    return kSdkOk;
}

void WaveDevClose(AudioOut* out) {
    WaveDevState* d = Dev(out);
    if (!d)
        return;
    if (d->pending > 0) {
        SubmitSpan(d, d->pending);
        d->pending = 0;
    }
    // Let queued sound play out, for at most a second.
    for (uint32_t waited = 0; waited < kCloseDrainMs && d->unplayed.load() > 0; waited += 10)
        ThreadSleep(10);
    audio::WaveOutReset(d->output);
    for (uint32_t i = 0; i < d->header_count; i++) {
        if (d->headers[i].flags & audio::kWaveHdrPrepared)
            audio::WaveOutUnprepareHeader(d->output, &d->headers[i]);
    }
    audio::WaveOutClose(d->output);
    out->device = nullptr;
    FreeState(d);
}

uint32_t WaveDevFreeBytes(AudioOut* out) {
    WaveDevState* d = Dev(out);
    return d->ring_bytes - d->unplayed.load();
}

int WaveDevWrite(AudioOut* out, const int16_t* data, const int16_t* plane1, uint32_t samples) {
    WaveDevState* d = Dev(out);
    const uint32_t frame_bytes = out->output_channels.load() * 2;
    const uint32_t bytes = frame_bytes * samples;
    const uint32_t first = bytes < d->ring_bytes - d->write_offset ? bytes : d->ring_bytes - d->write_offset;
    AudioOutCopyFrames(d->ring + d->write_offset, first, first < bytes ? d->ring : nullptr, bytes - first, data,
                       plane1, frame_bytes);
    d->write_offset = (d->write_offset + bytes) % d->ring_bytes;
    d->unplayed.fetch_add(bytes);
    d->pending += bytes;
    while (d->pending > d->block_bytes) {
        if (!SubmitSpan(d, d->block_bytes))
            return 0;
        d->pending -= d->block_bytes;
    }
    return 1;
}

int WaveDevPause(AudioOut* out) {
    audio::WaveOutPause(Dev(out)->output);
    return 1;
}

int WaveDevRestart(AudioOut* out) {
    audio::WaveOutRestart(Dev(out)->output);
    return 1;
}

int WaveDevReset(AudioOut* out) {
    WaveDevState* d = Dev(out);
    audio::WaveOutReset(d->output);
    std::memset(d->ring, 0, d->ring_bytes);
    d->unplayed.store(0);
    d->pending = 0;
    d->write_offset = 0;
    d->submit_offset = 0;
    return 1;
}

void WaveDevDrain(AudioOut* out) {
    WaveDevState* d = Dev(out);
    if (d->pending > 0 && SubmitSpan(d, d->pending))
        d->pending = 0;
}

int WaveDevFitsBlock(AudioOut* out, uint32_t samples) {
    return samples <= Dev(out)->block_frames ? 1 : 0;
}

// The output plays on at the new rate with its queued blocks.
int WaveDevSetSpeed(AudioOut* out, uint32_t percent) {
    WaveDevState* d = Dev(out);
    const uint32_t hz = static_cast<uint32_t>(static_cast<uint64_t>(d->rate) * percent / 100);
    if (audio::WaveOutSetRate(d->output, hz) == audio::kWaveOk)
        return 1;
    const uint32_t old_hz = static_cast<uint32_t>(static_cast<uint64_t>(d->rate) * out->speed.load() / 100);
    audio::WaveOutSetRate(d->output, old_hz);
    return 0;
}

uint32_t WaveDevGetVolume(AudioOut* out) {
    uint32_t volume = 0;
    audio::WaveOutGetVolume(Dev(out)->output, &volume);
    return volume & 0xFFFF;
}

int WaveDevSetVolume(AudioOut* out, uint32_t volume) {
    const uint32_t v = volume & 0xFFFF;
    const uint32_t word = v << 16 | v;
    out->volume.store(word);
    return audio::WaveOutSetVolume(Dev(out)->output, word) == audio::kWaveOk ? 1 : 0;
}

int WaveDevGetMute(AudioOut*) {
    return audio::MixerGetWaveMute() ? 1 : 0;
}

int WaveDevSetMute(AudioOut*, int on) {
    audio::MixerSetWaveMute(on != 0);
    return 1;
}

}  // namespace

void WaveDevFillTable(AudioDeviceTable* t) {
    t->open = WaveDevOpen;
    t->close = WaveDevClose;
    t->free_bytes = WaveDevFreeBytes;
    t->write = WaveDevWrite;
    t->pause = WaveDevPause;
    t->reset = WaveDevReset;
    t->resume = WaveDevRestart;
    t->fits_block = WaveDevFitsBlock;
    t->set_speed = WaveDevSetSpeed;
    t->get_volume = WaveDevGetVolume;
    t->set_volume = WaveDevSetVolume;
    t->get_mute = WaveDevGetMute;
    t->set_mute = WaveDevSetMute;
    t->drain = WaveDevDrain;
}
