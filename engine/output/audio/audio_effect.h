// Effect settings of the audio renderer: stored switches that the configuration record
// sets. They shape nothing: AudioEffectProcess passes the sound unchanged.
#pragma once

#include <atomic>

#include "engine/base/media_types.h"
#include "engine/base/sdk_os.h"
#include "engine/base/sdk_status.h"

struct AudioEffect {
    // [0] unused, [1..3] cleared by Clear, [4..8] switches 1 to 5. Written under the
    // lock; read without it by the renderer's quick check.
    std::atomic<uint32_t> settings[9];
    uint32_t channels;     // of the track
    SdkLock lock;
};

AudioEffect* AudioEffectCreate(const AudioTrackInfo* track);
void AudioEffectDestroy(AudioEffect* effect);
int AudioEffectProcess(AudioEffect* effect, PcmBlock* block);
int AudioEffectSetVolume(AudioEffect* effect, uint32_t volume);
// Clears the three words of the settings block.
int AudioEffectClear(AudioEffect* effect);
int AudioEffectApply(AudioEffect* effect);
// Switch 1 to 5 := value != 0.
int AudioEffectSetSwitch(AudioEffect* effect, uint32_t index, uint32_t value);
