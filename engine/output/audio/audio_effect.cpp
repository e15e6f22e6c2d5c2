/*
 * Creates, changes and frees the renderer's effect settings; each holds its own lock, which the
 * calls between Create and Destroy enter without checking it.
 */
#include "engine/output/audio/audio_effect.h"

#include "engine/base/mem.h"

AudioEffect* AudioEffectCreate(const AudioTrackInfo* track) {
    AudioEffect* e = MemNew<AudioEffect>("AudioEffectCreate", __LINE__);
    if (!e)
        return nullptr;
    e->channels = track ? track->channels : 0;
    e->lock = LockCreate();
    // Without a lock the half-built object is freed, so a caller gets either a usable one or null.
    if (!e->lock) {
        MemDelete(e);
        return nullptr;
    }
    return e;
}

void AudioEffectDestroy(AudioEffect* e) {
    if (!e)
        return;
    LockDelete(e->lock);
    MemDelete(e);
}

int AudioEffectProcess(AudioEffect* e, PcmBlock*) {
    bool any = false;
    // While all words are 0 the block returns before the lock, so a setter can't hold it up.
    for (const auto& w : e->settings)
        any = any || w.load(std::memory_order_relaxed) != 0;
    if (!any)
        return 1;
    LockEnter(e->lock);
    LockLeave(e->lock);
    return 1;
}

int AudioEffectSetVolume(AudioEffect* e, uint32_t) {
    LockEnter(e->lock);
    LockLeave(e->lock);
    return 1;
}

int AudioEffectClear(AudioEffect* e) {
    LockEnter(e->lock);
    // Words 4 to 8 stay, so switches survive a clear.
    e->settings[1].store(0);
    e->settings[2].store(0);
    e->settings[3].store(0);
    LockLeave(e->lock);
    return 1;
}

int AudioEffectApply(AudioEffect* e) {
    LockEnter(e->lock);
    LockLeave(e->lock);
    return 1;
}

int AudioEffectSetSwitch(AudioEffect* e, uint32_t index, uint32_t value) {
    // Index 0 would hit word 3, which Clear zeroes; 6 would hit word 9, past the end.
    if (index < 1 || index > 5)
        return 0;
    LockEnter(e->lock);
    e->settings[3 + index].store(value != 0);
    LockLeave(e->lock);
    return 1;
}
