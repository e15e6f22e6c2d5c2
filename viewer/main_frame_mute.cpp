// The main window's speaker mute: the speaker switches (438, and 406 in full screen) set
// the process's output mute, and a mute changed anywhere in the process comes back as a
// mixer notice that turns both switches. Switch state 1 means the sound is on.
#include "viewer/main_frame.h"

void CRkMainFrame::CreateSpeakerMute() {
    uint32_t muted = 1;
    const bool read = speaker_mute_.MuteInit(this) && speaker_mute_.MuteFindControl() &&
                      speaker_mute_.MuteGet(&muted);
    speaker_switch_.state_ = read && muted == 0 ? 1 : 0;
}

void CRkMainFrame::OnMuteSwitch() {
    // The switch has flipped already.
    speaker_mute_.MuteSet(speaker_switch_.GetState() != 1 ? 1 : 0);
    if (full_speaker_switch_) {
        full_speaker_switch_->state_ = speaker_switch_.GetState();
        full_speaker_switch_->Invalidate(false);
    }
}

void CRkMainFrame::OnMuteSwitchFull() {
    if (!full_speaker_switch_)
        return;
    speaker_mute_.MuteSet(full_speaker_switch_->GetState() != 1 ? 1 : 0);
    speaker_switch_.state_ = full_speaker_switch_->GetState();
    speaker_switch_.Invalidate(false);
}

void CRkMainFrame::OnMixerControlChange(ui::WParam mixer, ui::LParam control_id) {
    if (!speaker_mute_.IsMuteNotice(mixer, control_id))
        return;
    uint32_t muted = 0;
    const int sound_on = speaker_mute_.MuteGet(&muted) && muted != 0 ? 0 : 1;
    speaker_switch_.state_ = sound_on;
    speaker_switch_.Invalidate(false);
    if (full_speaker_switch_) {
        full_speaker_switch_->state_ = sound_on;
        full_speaker_switch_->Invalidate(false);
    }
}

bool CRkMainFrame::OnMuteCommand(int id) {
    if (id == kIdSpeakerSwitch) {
        OnMuteSwitch();
        return true;
    }
    if (id == kIdFullSpeakerSwitch) {
        OnMuteSwitchFull();
        return true;
    }
    return false;
}

bool CRkMainFrame::OnMuteMessage(uint32_t msg, ui::WParam wp, ui::LParam lp, ui::LResult* result) {
    if (msg != MM_MIXM_CONTROL_CHANGE)
        return false;
    OnMixerControlChange(wp, lp);
    *result = 0;
    return true;
}
