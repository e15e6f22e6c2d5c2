// The virtual sink backend: plays by the tick, captures and taps what it plays.
//
// Threads: each stream has a pump thread that calls the pull function. The stream's
// fields below `mutex` are guarded by it; the global capture, tap and fault settings
// have their own lock. The pull function is called without any sink lock held except
// the stream's pump lock, which only the pump thread and VirtualAudioSync take.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/audio/audio_virtual.h"
#include "platform/audio/wav_capture.h"
#include "platform/os/os_debug.h"
#include "platform/os/os_time.h"

namespace audio {

struct BackendStream {
    StreamFormat format;  // fixed after open except the rate (pump lock)
    PullFn pull;
    void* user;
    std::thread thread;

    std::mutex mutex;  // guards everything below
    std::condition_variable wake;
    std::condition_variable pumped;
    bool stop;
    uint64_t passes;       // pump passes done
    uint32_t base_tick;    // tick at which base_frames were due
    uint64_t base_frames;
    uint64_t frames_pulled;
    uint64_t frames_missed;  // played as silence: the pump came too late to pull them
    std::vector<uint8_t> scratch;
};

namespace {

constexpr uint32_t kPumpPeriodMs = 2;
// The scratch buffer holds this much sound; longer stretches are played in chunks.
constexpr uint32_t kChunkMs = 100;
// The sound the device holds of its own: a pass this late still plays everything due
// from the stream. Sound due earlier than that had to be pulled before the pass began.
constexpr uint32_t kDeviceBufferMs = 100;

struct Globals {
    std::mutex mutex;
    std::string capture_path;
    WavWriter capture{nullptr, 0, true, 0};
    bool captured = false;   // the capture file set last has been given sound
    uint64_t captured_frames = 0;
    std::vector<CaptureGap> gaps;  // in the capture file set last
    uint64_t gap_frames = 0;       // every stream's, since the start
    TapFn tap = nullptr;
    void* tap_user = nullptr;
    std::vector<BackendStream*> streams;
};

Globals& G() {
    static Globals g;
    return g;
}

std::atomic<bool> g_fail_open{false};
std::atomic<bool> g_stall{false};

void Deliver(BackendStream* s, const uint8_t* data, uint32_t frames, uint32_t rate, bool gap) {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    const uint32_t bytes = frames * s->format.channels * 2;
    if (gap) {
        g.gap_frames += frames;
        if (g.capture.file || !g.capture_path.empty()) {
            if (!g.gaps.empty() && g.gaps.back().frame + g.gaps.back().frames == g.captured_frames)
                g.gaps.back().frames += frames;
            else
                g.gaps.push_back({g.captured_frames, frames});
        }
    }
    if (!g.capture_path.empty()) {
        if (!g.capture.file && !WavBegin(&g.capture, g.capture_path.c_str(), rate, s->format.channels)) {
            os::DebugLog("audio: cannot create capture file %s\n", g.capture_path.c_str());
            g.capture_path.clear();
        }
        if (g.capture.file) {
            WavAppend(&g.capture, data, bytes);
            g.captured_frames += frames;
            g.captured = true;
        }
    }
    if (g.tap)
        g.tap(g.tap_user, reinterpret_cast<const int16_t*>(data), frames, s->format.channels, rate);
}

// One pump pass, under the stream's lock: plays everything due by the tick, in chunks
// of the scratch buffer. An ideal device keeps playing whether or not its pump thread
// was scheduled, so a late pass catches up completely.
void PumpLocked(BackendStream* s) {
    const uint32_t now = os::TickMs();
    const uint32_t rate = s->format.rate;
    if (g_stall.load()) {
        s->base_tick = now;
        s->base_frames = s->frames_pulled + s->frames_missed;
        return;
    }
    // Whole seconds move into the base, so the product below stays small and exact.
    if (const uint32_t seconds = (now - s->base_tick) / 1000) {
        s->base_tick += seconds * 1000;
        s->base_frames += static_cast<uint64_t>(seconds) * rate;
    }
    const uint64_t due = s->base_frames + static_cast<uint64_t>(now - s->base_tick) * rate / 1000;
    const uint32_t frame_bytes = s->format.channels * 2;
    const uint64_t chunk = s->scratch.size() / frame_bytes;
    // What was due more than the device's own buffer ago it played as silence (it ran
    // dry while nobody fed it); pulling that now would play the stream's buffer in a
    // burst that its owner's threads, as late as this one, could not keep up with.
    const uint64_t held = static_cast<uint64_t>(rate) * kDeviceBufferMs / 1000;
    while (s->frames_pulled + s->frames_missed + held < due) {
        const uint32_t frames =
            static_cast<uint32_t>(std::min<uint64_t>(due - held - s->frames_pulled - s->frames_missed, chunk));
        std::fill(s->scratch.begin(), s->scratch.begin() + frames * frame_bytes, uint8_t{0});
        s->frames_missed += frames;
        Deliver(s, s->scratch.data(), frames, rate, true);
    }
    while (s->frames_pulled + s->frames_missed < due) {
        const uint32_t frames =
            static_cast<uint32_t>(std::min<uint64_t>(due - s->frames_pulled - s->frames_missed, chunk));
        s->pull(s->user, s->scratch.data(), frames * frame_bytes);
        s->frames_pulled += frames;
        Deliver(s, s->scratch.data(), frames, rate, false);
    }
}

void PumpThread(BackendStream* s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        PumpLocked(s);
        s->passes++;
        s->pumped.notify_all();
        s->wake.wait_for(lock, std::chrono::milliseconds(kPumpPeriodMs));
    }
}

BackendStream* VirtualOpen(const StreamFormat& format, PullFn pull, void* user, bool) {
    if (g_fail_open.load())
        return nullptr;
    auto* s = new (std::nothrow) BackendStream{};
    if (!s)
        return nullptr;
    s->format = format;
    s->pull = pull;
    s->user = user;
    s->base_tick = os::TickMs();
    // The pump plays in chunks of this buffer and does not allocate while playing.
    s->scratch.resize(static_cast<size_t>(format.rate) * kChunkMs / 1000 * format.channels * 2 + 64);
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        G().streams.push_back(s);
    }
    s->thread = std::thread(PumpThread, s);
    return s;
}

void VirtualClose(BackendStream* s) {
    if (!s)
        return;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->stop = true;
        s->wake.notify_all();
        s->pumped.notify_all();
    }
    s->thread.join();
    {
        Globals& g = G();
        std::lock_guard<std::mutex> lock(g.mutex);
        g.streams.erase(std::remove(g.streams.begin(), g.streams.end(), s), g.streams.end());
        if (g.capture.file)
            WavPatchSizes(&g.capture);
    }
    delete s;
}

bool VirtualSetRate(BackendStream* s, uint32_t rate) {
    std::lock_guard<std::mutex> lock(s->mutex);
    const uint32_t now = os::TickMs();
    s->format.rate = rate;
    s->base_tick = now;
    s->base_frames = s->frames_pulled + s->frames_missed;
    const size_t need = static_cast<size_t>(rate) * kChunkMs / 1000 * s->format.channels * 2 + 64;
    if (s->scratch.size() < need)
        s->scratch.resize(need);
    return true;
}

uint32_t VirtualDeviceCount() {
    return 1;
}

}  // namespace

const BackendOps kVirtualBackend = {"virtual", VirtualOpen, VirtualClose, VirtualSetRate, VirtualDeviceCount};

bool SetCaptureFile(const char* path, int* error) {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    const bool ok = WavEnd(&g.capture);
    if (error)
        *error = ok ? 0 : g.capture.error;
    g.capture.error = 0;
    g.capture_path = path ? path : "";
    if (path) {
        g.captured = false;
        g.captured_frames = 0;
        g.gaps.clear();
    }
    return ok;
}

bool CaptureHadSound() {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.captured;
}

std::vector<CaptureGap> CaptureGaps() {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.gaps;
}

uint64_t VirtualGapFrames() {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.gap_frames;
}

void SetVirtualFaults(const VirtualFaults& faults) {
    g_fail_open.store(faults.fail_open);
    g_stall.store(faults.stall);
}

void SetVirtualTap(TapFn tap, void* user) {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.tap = tap;
    g.tap_user = user;
}

void VirtualAudioSync() {
    // A stream stays registered until its close has joined its pump, and the close
    // cannot finish while we hold its pump lock; holding the list lock meanwhile would
    // deadlock against Deliver, so take a snapshot and rely on the caller not closing
    // streams concurrently.
    std::vector<BackendStream*> streams;
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        streams = G().streams;
    }
    for (BackendStream* s : streams) {
        std::unique_lock<std::mutex> lock(s->mutex);
        const uint64_t target = s->passes + 1;
        s->wake.notify_all();
        s->pumped.wait(lock, [&] { return s->stop || s->passes >= target; });
    }
}

}  // namespace audio
