// The records a host configures the engine's sound and picture outputs with, through
// PlayerExSetAudioConfig and PlayerExSetVideoConfig (player.h). They belong to the
// outputs, which apply them; the player only hands them on.
//
// Volumes are 0 to 65,535; positions and sizes are pixels of the host's window.
#pragma once

#include <cstdint>

enum PlayerAudioConfigFlags : uint32_t {
    kAudioCfgDevice = 0x1,
    kAudioCfgVolume = 0x2,
    kAudioCfgMute = 0x4,
    kAudioCfgFormat = 0x8,
    kAudioCfgEffectBlock = 0x10,
    kAudioCfgEffectApply = 0x20,
    kAudioCfgEffect1 = 0x40,
    kAudioCfgEffect2 = 0x80,
    kAudioCfgEffect3 = 0x100,
    kAudioCfgEffect4 = 0x200,
    kAudioCfgEffect5 = 0x400,
    kAudioCfgEffectApply2 = 0x800,
};

enum PlayerAudioDevice : uint32_t {
    kAudioDeviceWaveOut = 2,
    kAudioDeviceDirectSound = 4,
};

// A field is taken only when its flag is set in flags.
struct PlayerAudioConfig {
    uint32_t flags;
    uint32_t device;                  // PlayerAudioDevice
    uint32_t volume;                  // level 0 to 65,535 in the low 16 bits
    uint32_t mute;
    uint32_t sample_rate;             // output format
    uint32_t channels;
    uint8_t effect_settings[16];      // 14 bytes used
    uint32_t effect_switch[5];
    uint32_t reserved[2];
};

enum PlayerVideoConfigFlags : uint32_t {
    kVideoCfgDevice = 0x1,
    kVideoCfgWindow = 0x2,
    kVideoCfgAspect = 0x4,
    kVideoCfgOverlay = 0x8,
    kVideoCfgPictureReset = 0x10,
    kVideoCfgExtra1 = 0x10000,
    kVideoCfgExtra2 = 0x20000,
    kVideoCfgExtra3 = 0x40000,
};

enum PlayerVideoDevice : uint32_t {
    kVideoDeviceOem = 1,
    kVideoDeviceDirectDraw = 2,
    kVideoDeviceGdi = 4,
};

struct PlayerVideoConfig {
    uint32_t flags;
    uint32_t device;                  // PlayerVideoDevice
    void* window;                     // platform window handle
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    uint32_t aspect_mode;
    uint32_t aspect_x;
    uint32_t aspect_y;
    uint32_t rotation;
    uint32_t word11;
    uint32_t extra[3];                // stored, without effect
    uint32_t overlay_visible;
    uint32_t picture_reset;
};
