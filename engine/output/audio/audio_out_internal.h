// The renderer record and its device table, shared by the renderer and its devices.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/base/sdk_os.h"
#include "engine/output/audio/audio_effect.h"
#include "engine/output/audio/audio_out.h"
#include "engine/output/audio/rate_converter.h"

inline constexpr uint32_t kAudioRingEntries = 100;

// The device operations, in slot order, each taking the renderer first. Drain follows
// the thirteen: it makes the device play out everything it holds.
struct AudioDeviceTable {
    SdkStatus (*open)(AudioOut* out);
    void (*close)(AudioOut* out);
    uint32_t (*free_bytes)(AudioOut* out);
    int (*write)(AudioOut* out, const int16_t* data_or_plane0, const int16_t* plane1, uint32_t samples);
    int (*pause)(AudioOut* out);
    int (*reset)(AudioOut* out);
    int (*resume)(AudioOut* out);
    int (*fits_block)(AudioOut* out, uint32_t samples);
    int (*set_speed)(AudioOut* out, uint32_t percent);
    uint32_t (*get_volume)(AudioOut* out);
    int (*set_volume)(AudioOut* out, uint32_t volume);
    int (*get_mute)(AudioOut* out);
    int (*set_mute)(AudioOut* out, int on);
    void (*drain)(AudioOut* out);
};

struct AudioChunk {
    uint32_t frames;  // not yet reported played
    uint32_t time;    // ms of the chunk's first sample
    uint32_t total;   // frames written
    uint32_t stamped; // the time has been set
};

struct AudioOut {
    uint32_t device_type;
    void* device;             // the device's record (its Open makes it, its Close frees it)
    SdkLock lock;             // writing, pausing, resuming, flushing, rate, format, device

    // Fixed after create.
    uint32_t input_rate;
    uint32_t input_channels;
    uint32_t samples_per_frame;
    uint32_t pcm_block;       // samples per channel of one decoded block
    uint32_t no_video;

    // Under the lock.
    std::atomic<uint32_t> output_rate;
    std::atomic<uint32_t> output_channels;
    std::atomic<uint32_t> speed;  // percent
    std::atomic<uint32_t> software_speed;  // percent the rate converter applies (100: none)
    uint32_t buffer_bytes;

    // The chunk ring, under ring_mutex (writer and device thread).
    std::mutex ring_mutex;
    AudioChunk ring[kAudioRingEntries];
    uint32_t ring_count;
    uint32_t write_index;
    uint32_t read_index;

    MediaClock* clock;
    std::atomic<MediaClock*> resync_clock;
    SdkEvent room_event;
    std::atomic<uint32_t> writer_waiting;
    std::atomic<uint32_t> abort;
    std::atomic<uint32_t> control_pending;  // control calls waiting for the lock
    std::atomic<uint32_t> paused;           // the device is paused (AudioOutPause)
    std::atomic<uint32_t> playing;          // has played since it was opened, flushed, paused or reset
    std::atomic<uint32_t> mute;
    std::atomic<uint32_t> volume;            // in the device's unit
    RateConverter* converter;
    AudioEffect* effect;
    AudioDeviceTable table;
};

// The device tables (audio_out_wave.cpp, audio_out_dsound.cpp).
void WaveDevFillTable(AudioDeviceTable* table);
void DsDevFillTable(AudioDeviceTable* table);

// Writes samples frames into a device buffer that wraps: the first n1 bytes at p1, the
// rest at p2 (null when it does not wrap). Two planes (plane1 not null, two output
// channels) are interleaved; otherwise data is already in the output's layout.
void AudioOutCopyFrames(void* p1, uint32_t n1, void* p2, uint32_t n2, const int16_t* data, const int16_t* plane1,
                        uint32_t frame_bytes);

// The DirectSound volume mapping between the linear level 0..65535 and hundredths of a
// decibel (-10000 .. 0).
int32_t DsVolumeToDecibels(uint32_t linear);
uint32_t DsVolumeFromDecibels(int32_t centibels);
