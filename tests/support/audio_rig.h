// A test rig for the audio path: the tone plug-in's packets go through the decoder
// wrapper, the PCM buffer and the renderer to a device on the virtual sink, driven by a
// thread that runs the audio task's render and decode steps. A tap on the sink records
// every played frame, so tests can check what was heard and when.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/audio/pcm_buffer.h"
#include "engine/base/media_clock.h"
#include "engine/output/audio/audio_out_internal.h"

namespace audiotest {

// What the sink played, frame by frame (channel 0 and channel 1).
class PlayedLog {
public:
    void Attach();
    void Detach();
    void Clear();
    std::vector<int16_t> Left();
    std::vector<int16_t> Right();
    // Frames played since Clear (silence included).
    uint64_t Frames();
    // Frames with sound (a non-zero channel) since Clear.
    uint64_t SoundFrames();
    uint32_t LastRate();

private:
    static void Tap(void* user, const int16_t* s, uint32_t frames, uint32_t channels, uint32_t rate);
    std::mutex mutex_;
    std::vector<int16_t> left_, right_;
    uint64_t sound_frames_ = 0;
    uint32_t rate_ = 0;
};

using SampleGen = int16_t (*)(uint64_t n, uint32_t c, void* arg);

struct RigOptions {
    uint32_t rate = 48000;
    uint32_t channels = 2;
    uint32_t device = 4;           // DirectSound; 2 waveOut
    SampleGen gen = nullptr;       // default: the counter
    void* gen_arg = nullptr;
    uint64_t total_frames = ~0ull; // length of the source
};

class AudioRig {
public:
    explicit AudioRig(const RigOptions& options);
    ~AudioRig();

    // Configures the device and starts the task; the clock follows the audio.
    bool Start();
    // Stops the task (the renderer stays).
    void StopTask();
    // Pauses and resumes as the status thread does (clock and renderer).
    void Pause();
    void Resume();
    // Moves the source to frame `frame`, as a seek does: the task holds, the renderer is
    // flushed, decoder and PCM buffer are reset, the clock is set.
    void SeekTo(uint64_t frame);
    int Configure(const PlayerAudioConfig& config);

    AudioOut* out() { return out_; }
    MediaClock* clock() { return clock_; }
    const AudioTrackInfo& track() const { return track_; }
    // Blocks written but dropped or consumed: the number of AudioOutWrite calls that
    // returned 1, and the longest one (ms).
    uint32_t writes() const { return writes_.load(); }
    uint32_t longest_write_ms() const { return longest_write_.load(); }
    bool source_done() const { return source_done_.load(); }
    // Frames handed to the renderer, and of those the ones the device has not yet
    // reported played (the renderer's chunk ring).
    uint64_t written_frames() const { return written_frames_.load(); }
    uint64_t unreported_frames();

private:
    static void TaskProc(AudioRig* rig);
    bool DecodeOne();
    void RenderOne();

    RigOptions options_;
    AudioTrackInfo track_{};
    AudioDec* dec_ = nullptr;
    PcmBuffer* pcm_ = nullptr;
    AudioOut* out_ = nullptr;
    MediaClock* clock_ = nullptr;
    std::thread task_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::atomic<bool> holding_{false};
    std::atomic<uint32_t> writes_{0};
    std::atomic<uint32_t> longest_write_{0};
    std::atomic<bool> source_done_{false};
    std::atomic<uint64_t> written_frames_{0};
    // Task thread only (or while the task holds).
    std::vector<uint8_t> packet_;
    SampleRequest request_{};
    uint64_t next_frame_ = 0;
};

}  // namespace audiotest
