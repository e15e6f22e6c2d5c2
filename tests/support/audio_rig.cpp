#include "tests/support/audio_rig.h"

#include <chrono>

#include "engine/player/player.h"
#include "platform/audio/audio_virtual.h"
#include "platform/os/os_time.h"
#include "tests/support/tone_plugin.h"

namespace audiotest {

void PlayedLog::Attach() {
    audio::SetVirtualTap(Tap, this);
}

void PlayedLog::Detach() {
    audio::SetVirtualTap(nullptr, nullptr);
}

void PlayedLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.clear();
    right_.clear();
    sound_frames_ = 0;
}

std::vector<int16_t> PlayedLog::Left() {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_;
}

std::vector<int16_t> PlayedLog::Right() {
    std::lock_guard<std::mutex> lock(mutex_);
    return right_;
}

uint64_t PlayedLog::Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_.size();
}

uint64_t PlayedLog::SoundFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sound_frames_;
}

uint32_t PlayedLog::LastRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

void PlayedLog::Tap(void* user, const int16_t* s, uint32_t frames, uint32_t channels, uint32_t rate) {
    auto* log = static_cast<PlayedLog*>(user);
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->rate_ = rate;
    for (uint32_t i = 0; i < frames; i++) {
        const int16_t l = s[i * channels];
        const int16_t r = channels == 2 ? s[i * channels + 1] : l;
        log->left_.push_back(l);
        log->right_.push_back(r);
        log->sound_frames_ += (l != 0 || r != 0);
    }
}

namespace {

int16_t CounterGen(uint64_t n, uint32_t c, void*) {
    return CounterSample(n, c);
}

}  // namespace

AudioRig::AudioRig(const RigOptions& options) : options_(options) {
    InstallTonePlugin();
    if (!options_.gen)
        options_.gen = CounterGen;
    track_ = ToneTrack(options.rate, options.channels);
}

AudioRig::~AudioRig() {
    StopTask();
    AudioOutDestroy(out_);
    AudioDecDestroy(dec_);
    PcmBufferDestroy(pcm_);
    ClockDestroy(clock_);
}

bool AudioRig::Start() {
    packet_ = MakePacket(0, options_.channels, options_.gen, options_.gen_arg);
    SampleRequest first{packet_.data(), static_cast<uint32_t>(packet_.size()), 0, 0, 0, 0, 1, 1};
    if (SdkFailed(AudioDecCreate(&dec_, &first, &track_)))
        return false;
    clock_ = ClockCreate(0, 100);
    if (SdkFailed(AudioOutCreate(&out_, &track_, clock_, 1)))
        return false;
    PlayerAudioConfig cfg{};
    cfg.flags = kAudioCfgDevice | kAudioCfgVolume | kAudioCfgMute;
    cfg.device = options_.device;
    cfg.volume = 0xFFFFFFFF;
    cfg.mute = 0;
    if (!AudioOutConfig(out_, &cfg))
        return false;
    pcm_ = PcmBufferCreate(track_.sample_rate, track_.channels, track_.samples_per_frame, track_.pcm_block_size);
    if (!pcm_)
        return false;
    ClockStart(clock_, 0);
    AudioOutResume(out_);
    task_ = std::thread(TaskProc, this);
    return true;
}

void AudioRig::StopTask() {
    stop_.store(true);
    if (task_.joinable())
        task_.join();
}

void AudioRig::Pause() {
    ClockPause(clock_);
    AudioOutPause(out_);
}

void AudioRig::Resume() {
    ClockStart(clock_, 0);
    AudioOutResume(out_);
}

void AudioRig::SeekTo(uint64_t frame) {
    holding_.store(false);
    hold_.store(true);
    while (!holding_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ClockPause(clock_);
    AudioOutPause(out_);
    AudioOutFlush(out_);
    AudioDecReset(dec_);
    PcmBufferReset(pcm_);
    request_ = SampleRequest{};
    next_frame_ = frame;
    source_done_.store(false);
    const uint32_t ms = static_cast<uint32_t>(frame * 1000 / track_.sample_rate);
    ClockSetTime(clock_, ms);
    ClockStart(clock_, 0);
    AudioOutResume(out_);
    hold_.store(false);
}

uint64_t AudioRig::unreported_frames() {
    std::lock_guard<std::mutex> lock(out_->ring_mutex);
    uint64_t frames = 0;
    for (uint32_t i = 0, at = out_->read_index; i < out_->ring_count; i++, at = (at + 1) % kAudioRingEntries)
        frames += out_->ring[at].frames;
    return frames;
}

int AudioRig::Configure(const PlayerAudioConfig& config) {
    return AudioOutConfig(out_, &config);
}

bool AudioRig::DecodeOne() {
    if (request_.length == 0) {
        if (next_frame_ >= options_.total_frames) {
            if (!source_done_.exchange(true))
                PcmBufferSetEos(pcm_);
            return false;
        }
        packet_ = MakePacket(next_frame_, options_.channels, options_.gen, options_.gen_arg);
        request_ = SampleRequest{packet_.data(), static_cast<uint32_t>(packet_.size()), 0,
                                 static_cast<uint32_t>(next_frame_ * 1000 / track_.sample_rate), 0, 0, 1, 1};
        next_frame_ += kToneFrame;
    }
    PcmBlock w{};
    if (!PcmBufferGetWrite(pcm_, &w))
        return false;
    AudioDecDecode(dec_, &request_, &w);
    if (w.filled == 0)
        return false;
    PcmBufferCommit(pcm_, &w);
    return true;
}

void AudioRig::RenderOne() {
    PcmBlock b{};
    if (!PcmBufferGetRead(pcm_, &b))
        return;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t frames = b.filled;
    const int done = AudioOutWrite(out_, &b);
    const auto ms = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (ms > longest_write_.load())
        longest_write_.store(ms);
    if (done) {
        writes_++;
        written_frames_ += frames;
        PcmBufferRelease(pcm_, &b);
    }
}

void AudioRig::TaskProc(AudioRig* rig) {
    while (!rig->stop_.load()) {
        if (rig->hold_.load()) {
            rig->holding_.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        rig->holding_.store(false);
        rig->RenderOne();
        if (!rig->DecodeOne())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace audiotest
