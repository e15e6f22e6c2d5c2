// The process's output mixer: the master volume and mute switch applied to every
// stream, and the mixer handles notified when the switch changes.
#include "platform/audio/output_mixer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace audio {

// One open handle: the callback and the argument it is called with. The switch and the volume are
// process-wide, so nothing else is kept per handle.
struct Mixer {
    MixerNotice notice;
    void* user;
};

namespace {

// The speaker line's MUTE control: the one control this mixer has.
constexpr uint32_t kMuteControlId = 1;

// Both channels at full level, the value OutputMixerApply treats as nothing to do.
std::atomic<uint32_t> g_volume{0xFFFFFFFFu};
std::atomic<bool> g_muted{false};

// The open mixer handles; held while a notice runs, so that a closed handle is never
// notified.
struct Handles {
    std::mutex mutex;
    std::vector<Mixer*> open;
};

Handles& TheHandles() {
    static Handles handles;
    return handles;
}

// Looks the pointer up by address without reading through it, so a null, closed or made-up handle
// is simply not found and the callers answer kMixerErrInvalid.
bool IsOpen(Mixer* mixer) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mutex);
    return std::find(h.open.begin(), h.open.end(), mixer) != h.open.end();
}

void SetMuted(bool muted) {
    // The exchange makes one thread the owner of each change: setting the value it already has
    // returns here, and of two threads that mute at once just one sends the notices.
    if (g_muted.exchange(muted) == muted)
        return;
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (Mixer* m : h.open) {
        if (m->notice)
            m->notice(m->user, m, kMuteControlId);
    }
}

}  // namespace

int WaveOutSetDeviceVolume(uint32_t device, uint32_t volume) {
    if (device != 0)
        return kMixerErrBadDevice;
    g_volume.store(volume);
    return kMixerOk;
}

int WaveOutGetDeviceVolume(uint32_t device, uint32_t* volume) {
    if (device != 0)
        return kMixerErrBadDevice;
    if (!volume)
        return kMixerErrInvalid;
    *volume = g_volume.load();
    return kMixerOk;
}

uint32_t MixerGetNumDevs() { return 1; }

int MixerOpen(Mixer** mixer, uint32_t device, MixerNotice notice, void* user) {
    if (!mixer)
        return kMixerErrInvalid;
    if (device != 0)
        return kMixerErrBadDevice;
    auto* m = new (std::nothrow) Mixer{notice, user};
    if (!m)
        return kMixerErrInvalid;
    Handles& h = TheHandles();
    // The caller's pointer is written under the lock that SetMuted holds for its notices, so the
    // first notice cannot come before *mixer is set.
    std::lock_guard<std::mutex> lock(h.mutex);
    h.open.push_back(m);
    *mixer = m;
    return kMixerOk;
}

int MixerClose(Mixer* mixer) {
    Handles& h = TheHandles();
    {
        // Waits for notices that are running. Once the handle is off the list no later change can
        // reach it, which is why the delete can follow outside the lock.
        std::lock_guard<std::mutex> lock(h.mutex);
        auto it = std::find(h.open.begin(), h.open.end(), mixer);
        if (it == h.open.end())
            return kMixerErrInvalid;
        h.open.erase(it);
    }
    delete mixer;
    return kMixerOk;
}

int MixerGetMuteControl(Mixer* mixer, uint32_t* control_id) {
    if (!control_id || !IsOpen(mixer))
        return kMixerErrInvalid;
    *control_id = kMuteControlId;
    return kMixerOk;
}

int MixerGetMute(Mixer* mixer, uint32_t control_id, uint32_t* muted) {
    if (!muted || control_id != kMuteControlId || !IsOpen(mixer))
        return kMixerErrInvalid;
    *muted = g_muted.load() ? 1 : 0;
    return kMixerOk;
}

int MixerSetMute(Mixer* mixer, uint32_t control_id, uint32_t muted) {
    if (control_id != kMuteControlId || !IsOpen(mixer))
        return kMixerErrInvalid;
    SetMuted(muted != 0);
    return kMixerOk;
}

void OutputMixerSetMute(bool muted) { SetMuted(muted); }

bool OutputMixerMuted() { return g_muted.load(); }

void OutputMixerApply(uint8_t* samples, uint32_t bytes, uint32_t channels) {
    if (g_muted.load(std::memory_order_relaxed)) {
        std::memset(samples, 0, bytes);
        return;
    }
    // Read once, so that both channels of this stretch use levels from the same volume word.
    const uint32_t volume = g_volume.load(std::memory_order_relaxed);
    if (volume == 0xFFFFFFFFu)
        return;
    // Level 0xFFFF scales by exactly 1 (level + its top bit, then >> 16).
    const int32_t left = static_cast<int32_t>(volume & 0xFFFF);
    const int32_t right = channels == 2 ? static_cast<int32_t>(volume >> 16) : left;
    // Level 0x4000 has no top bit, so the gain is 16384 and a sample of 1000 becomes 250. The
    // largest gain is 65536, and -32768 times that still fits 32 bits.
    const int32_t gains[2] = {left + (left >> 15), right + (right >> 15)};
    const uint32_t count = bytes / 2;
    for (uint32_t i = 0; i < count; i++) {
        int16_t s;
        // Copied through memcpy because a byte pointer need not be aligned for 16-bit access.
        std::memcpy(&s, samples + 2 * i, 2);
        // Even samples are left and odd ones right, so a stereo stretch must start on a frame
        // boundary.
        s = static_cast<int16_t>((s * gains[channels == 2 ? (i & 1) : 0]) >> 16);
        std::memcpy(samples + 2 * i, &s, 2);
    }
}

}  // namespace audio
