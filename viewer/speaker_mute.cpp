/*
 * Sets and reads the output volume as a percentage, and drives the mute switch through a mixer
 * handle. MuteInit comes first, then MuteFindControl, whose id MuteGet, MuteSet and IsMuteNotice
 * rely on. A null handle means no mixer is open, and the operations that need one then return 0.
 */
#include "viewer/speaker_mute.h"

#include "platform/audio/output_mixer.h"
#include "platform/ui/ui_message.h"

namespace {

// Runs on the thread that changed the mute: only posts.
void PostMuteNotice(void* window, audio::Mixer* mixer, uint32_t control_id) {
    ui::PostMessage(static_cast<ui::Window*>(window), MM_MIXM_CONTROL_CHANGE, reinterpret_cast<ui::WParam>(mixer),
                    static_cast<ui::LParam>(control_id));
}

}  // namespace

void SetWaveOutVolume(int32_t percent) {
    const uint32_t p = percent < 0 ? 0u : percent > 100 ? 100u : static_cast<uint32_t>(percent);
    // Multiplying first keeps precision and fits 32 bits: 50 gives 32767, which GetWaveOutVolume
    // turns back into 50.
    const uint32_t level = p * 65535u / 100u;
    audio::WaveOutSetDeviceVolume(0, level << 16 | level);
}

int32_t GetWaveOutVolume() {
    uint32_t volume = 0;
    if (audio::WaveOutGetDeviceVolume(0, &volume) != audio::kMixerOk)
        return 0;
    // Full level 65535 / 655 truncates to 100, so the result never exceeds 100.
    return static_cast<int32_t>((volume & 0xFFFF) / 655);
}

int CRkSpeakerMute::MuteInit(ui::Window* notify) {
    mixer_count_ = audio::MixerGetNumDevs();
    mixer_ = nullptr;
    control_id_ = 0;
    if (mixer_count_ == 0)
        return 1;
    return audio::MixerOpen(&mixer_, 0, PostMuteNotice, notify) == audio::kMixerOk ? 1 : 0;
}

int CRkSpeakerMute::MuteFindControl() {
    if (!mixer_)
        return 0;
    uint32_t id = 0;
    if (audio::MixerGetMuteControl(mixer_, &id) != audio::kMixerOk)
        return 0;
    // Stored only on success, so a failed search leaves the earlier id in place.
    control_id_ = id;
    return 1;
}

int CRkSpeakerMute::MuteGet(uint32_t* muted) {
    if (!mixer_ || !muted)
        return 0;
    return audio::MixerGetMute(mixer_, control_id_, muted) == audio::kMixerOk ? 1 : 0;
}

int CRkSpeakerMute::MuteSet(uint32_t muted) {
    if (!mixer_)
        return 0;
    return audio::MixerSetMute(mixer_, control_id_, muted != 0 ? 1 : 0) == audio::kMixerOk ? 1 : 0;
}

int CRkSpeakerMute::MuteClose() {
    if (!mixer_)
        return 1;
    const int result = audio::MixerClose(mixer_) == audio::kMixerOk ? 1 : 0;
    // Cleared even when closing fails, so the destructor's call after an explicit close does
    // nothing.
    mixer_ = nullptr;
    return result;
}

bool CRkSpeakerMute::IsMuteNotice(ui::WParam mixer, ui::LParam control_id) const {
    // The null test rejects notices still queued when the mixer was closed.
    return mixer_ && mixer == reinterpret_cast<ui::WParam>(mixer_) &&
           control_id == static_cast<ui::LParam>(control_id_);
}
