// The waveOut-style output: a queue of blocks played by the stream's pull.
#include "platform/audio/wave_out.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/audio/audio_stream.h"
#include "platform/audio/output_mixer.h"

namespace audio {

// An output and its queue, linked through the callers' own headers, so a block must stay valid
// until it is handed back. Where both locks are needed, callback_mutex is taken before mutex.
struct WaveOut {
    Stream* stream;
    WaveOutProc proc;
    void* instance;
    uint32_t channels;

    // Held while handing back blocks, so that they go back in order.
    std::mutex callback_mutex;
    std::mutex rate_mutex;
    std::mutex mutex;  // guards everything below
    WaveHeader* head;  // queue of blocks to play
    WaveHeader* tail;
    bool paused;
    uint32_t volume;
};

namespace {

// Called with callback_mutex held and mutex free. The proc may therefore call WaveOutWrite, but
// not WaveOutReset or WaveOutClose, which would lock callback_mutex again.
void HandBack(WaveOut* w, WaveHeader* done) {
    while (done) {
        // Read before the proc runs, because the proc may queue the same block again and so change
        // its link.
        WaveHeader* next = done->next;
        done->next = nullptr;
        if (w->proc)
            w->proc(w, kWomDone, w->instance, done);
        done = next;
    }
}

// Marks h finished and appends it to the list ending at *tail.
void Finish(WaveHeader* h, WaveHeader*** tail) {
    h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
    h->next = nullptr;
    **tail = h;
    *tail = &h->next;
}

void ApplyVolume(uint8_t* dst, uint32_t bytes, uint32_t channels, uint32_t volume) {
    if (volume == 0xFFFFFFFFu)
        return;
    const int32_t left = static_cast<int32_t>(volume & 0xFFFF);
    const int32_t right = static_cast<int32_t>(volume >> 16);
    auto* s = reinterpret_cast<int16_t*>(dst);
    const uint32_t n = bytes / 2;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t level = (channels == 2 && (i & 1)) ? right : left;
        // Adding the top bit turns 0xFFFF into 65536, an exact factor of 1. Level 0x8000 becomes
        // 32769, so a sample of 1000 gives 500.
        s[i] = static_cast<int16_t>((s[i] * (level + (level >> 15))) >> 16);
    }
}

// Fills dst from the queue and pads with silence when it is paused or runs dry. With 1000 bytes
// wanted and blocks of 400 and 800 queued, it finishes the first and takes 600 of the second,
// whose offset keeps the place for the next pull.
void Pull(void* user, uint8_t* dst, uint32_t want) {
    auto* w = static_cast<WaveOut*>(user);
    std::lock_guard<std::mutex> order(w->callback_mutex);
    WaveHeader* done = nullptr;
    WaveHeader** done_tail = &done;
    uint32_t filled = 0;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        while (!w->paused && w->head && filled < want) {
            WaveHeader* h = w->head;
            const uint32_t n = std::min(want - filled, h->length - h->offset);
            std::memcpy(dst + filled, h->data + h->offset, n);
            filled += n;
            h->offset += n;
            if (h->offset == h->length) {
                w->head = h->next;
                // Without this, the next WaveOutWrite would link its block behind one already
                // handed back, and it would not be played.
                if (!w->head)
                    w->tail = nullptr;
                Finish(h, &done_tail);
            }
        }
        ApplyVolume(dst, filled, w->channels, w->volume);
    }
    std::memset(dst + filled, 0, want - filled);
    // By now dst is complete, so a block queued from the proc is heard from the next pull at the
    // earliest. A caller that wants no gap keeps more than one block queued.
    HandBack(w, done);
}

}  // namespace

int WaveOutOpen(WaveOut** out, uint32_t rate, uint32_t channels, WaveOutProc proc, void* instance) {
    if (!out || rate == 0 || channels < 1 || channels > 2)
        return kWaveErrInvalid;
    auto* w = new (std::nothrow) WaveOut{};
    if (!w)
        return kWaveErrNoDevice;
    // Everything Pull reads is set before the stream is opened, since the stream is given w and
    // may pull from then on.
    w->proc = proc;
    w->instance = instance;
    w->channels = channels;
    w->volume = 0xFFFFFFFFu;
    w->stream = OpenStream({rate, channels}, Pull, w);
    if (!w->stream) {
        delete w;
        return kWaveErrNoDevice;
    }
    *out = w;
    return kWaveOk;
}

int WaveOutClose(WaveOut* w) {
    if (!w)
        return kWaveErrInvalid;
    // Gives every queued block back through the proc while the output still exists. Neither this
    // nor closing the stream happens under a lock held here, because a running pull needs both
    // locks to finish.
    WaveOutReset(w);
    CloseStream(w->stream);
    delete w;
    return kWaveOk;
}

int WaveOutPrepareHeader(WaveOut* w, WaveHeader* h) {
    if (!w || !h || !h->data)
        return kWaveErrInvalid;
    // Replaces all the flags, including the in-queue mark, so it must not be called on a block
    // that is still queued.
    h->flags = kWaveHdrPrepared;
    return kWaveOk;
}

int WaveOutUnprepareHeader(WaveOut* w, WaveHeader* h) {
    if (!w || !h)
        return kWaveErrInvalid;
    std::lock_guard<std::mutex> lock(w->mutex);
    // The queue still links to this block, so the caller may not free it yet.
    if (h->flags & kWaveHdrInQueue)
        return kWaveErrStillPlaying;
    h->flags &= ~kWaveHdrPrepared;
    return kWaveOk;
}

int WaveOutWrite(WaveOut* w, WaveHeader* h) {
    if (!w || !h)
        return kWaveErrInvalid;
    if (!(h->flags & kWaveHdrPrepared))
        return kWaveErrUnprepared;
    std::lock_guard<std::mutex> lock(w->mutex);
    if (h->flags & kWaveHdrInQueue)
        return kWaveErrStillPlaying;
    h->flags = (h->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
    h->next = nullptr;
    // Starts from the beginning again, so a finished block can be written again without being
    // prepared anew.
    h->offset = 0;
    // Cuts a partial frame, which would shift the channels of all that follows: in stereo 1003
    // bytes become 1000. The header keeps the shorter length.
    h->length -= h->length % (w->channels * 2);
    if (w->tail)
        w->tail->next = h;
    else
        w->head = h;
    w->tail = h;
    return kWaveOk;
}

int WaveOutPause(WaveOut* w) {
    if (!w)
        return kWaveErrInvalid;
    std::lock_guard<std::mutex> lock(w->mutex);
    // The queue and the offset in its first block stay as they are; pulls give silence until
    // WaveOutRestart, which goes on from the same sample.
    w->paused = true;
    return kWaveOk;
}

int WaveOutRestart(WaveOut* w) {
    if (!w)
        return kWaveErrInvalid;
    std::lock_guard<std::mutex> lock(w->mutex);
    w->paused = false;
    return kWaveOk;
}

int WaveOutReset(WaveOut* w) {
    if (!w)
        return kWaveErrInvalid;
    // Waits until a running pull has handed back its blocks, so that those left in the queue go
    // back after them. When this returns, the proc has been called for each one.
    std::lock_guard<std::mutex> order(w->callback_mutex);
    WaveHeader* done = nullptr;
    WaveHeader** done_tail = &done;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        while (WaveHeader* h = w->head) {
            w->head = h->next;
            Finish(h, &done_tail);
        }
        w->tail = nullptr;
    }
    HandBack(w, done);
    return kWaveOk;
}

int WaveOutSetVolume(WaveOut* w, uint32_t volume) {
    if (!w)
        return kWaveErrInvalid;
    std::lock_guard<std::mutex> lock(w->mutex);
    // Heard from the next pull on, also for blocks already queued, because the level is applied as
    // they are copied out.
    w->volume = volume;
    return kWaveOk;
}

int WaveOutGetVolume(WaveOut* w, uint32_t* volume) {
    if (!w || !volume)
        return kWaveErrInvalid;
    std::lock_guard<std::mutex> lock(w->mutex);
    *volume = w->volume;
    return kWaveOk;
}

int WaveOutSetRate(WaveOut* w, uint32_t rate) {
    if (!w || rate < 100 || rate > 200000)
        return kWaveErrInvalid;
    // The stream's thread takes the output's locks inside its pull: change the stream
    // without holding them.
    std::lock_guard<std::mutex> lock(w->rate_mutex);
    // Blocks keep their samples, so a new rate changes the speed and pitch of what is already
    // queued too.
    return SetStreamRate(w->stream, rate) ? kWaveOk : kWaveErrNoDevice;
}

uint32_t WaveOutGetNumDevs() {
    return OutputDeviceCount();
}

// Acts on the switch of the whole process: it silences sound buffers as well as every wave output,
// and open mixer handles are notified.
void MixerSetWaveMute(bool on) {
    OutputMixerSetMute(on);
}

bool MixerGetWaveMute() {
    return OutputMixerMuted();
}

}  // namespace audio
