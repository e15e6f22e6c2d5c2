// The media engine's public interface.
//
// A host creates one engine (PlayerContext), configures its outputs, opens a file or
// URL, controls playback and polls the status; the engine reports back through three
// callbacks that all run on its status thread. Commands only request a state of the
// engine's state machine and wake the status thread: the effect arrives later. The
// engine holds no lock while it calls a callback, so a callback may call any PlayerEx
// function except PlayerExClose and PlayerExDestroy (they wait for the status thread).
//
// Times are milliseconds, speeds percent (100 normal), frame rates thousandths of a
// frame per second, bit rates bits per second, volumes 0 to 65,535.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"
#include "engine/output/output_config.h"

struct PlayerContext;

enum PlayerState : uint32_t {
    kStateIdle = 0,
    kStateOpen = 1,
    kStateOpening = 2,
    kStateBufferCheck = 3,
    kStateBuffering = 4,
    kStatePrepare = 5,
    kStatePlay = 6,
    kStatePlaying = 7,
    kStatePause = 8,
    kStatePaused = 9,
    kStateSeek = 10,
    kStateUnused = 11,
    kStateStopped = 12,
    kStateClosing = 13,
    kStateEndHeld = 14,
};

using PlayerCallback = void (*)(void* user);

struct PlayerCallbacks {
    PlayerCallback opened;   // once per open, after preparing, before playback starts
    PlayerCallback stopped;  // when playback ends or an open or prepare fails
    PlayerCallback tick;     // after every pass of the status loop, except while seeking
    void* unused;
    void* user;              // the only argument of every callback
};

struct PlayerOpenParams {
    const char16_t* path;             // path or URL, zero-terminated (required)
    uint8_t* memory;                  // memory block holding the source, or null; starts with
                                      // a 4-byte big-endian data length
    uint32_t memory_size;             // bytes
    uint32_t start_ms;
    uint32_t rewind_and_pause_at_end;
    uint32_t pause_at_end;
    uint32_t caller_word;             // handed to a network reader's URL opener
    uint32_t unused7;
    uint32_t unused8;
    uint32_t unused9;
    uint32_t picture_reset;           // reset the video decoder after every picture drawn
    uint32_t unused11;
};

struct PlayerStatus {
    uint32_t state;                   // PlayerState
    SdkStatus last_error;             // cleared by the read
    uint32_t buffering_percent;       // 100 = enough data ahead
    uint32_t download_percent;
    uint32_t position_ms;             // media clock, capped at the duration
    uint32_t progress[3];             // further words of a network reader
};

struct PlayerAudioEntry {
    uint32_t codec_id;
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t bit_rate;
    uint32_t config_length;           // at most 512
    uint8_t config[kCodecConfigBytes];
};

struct PlayerVideoEntry {
    uint32_t fourcc;
    uint32_t width;
    uint32_t height;
    uint32_t frame_rate;
    uint32_t bit_rate;
    uint32_t config_length;
    uint8_t config[kCodecConfigBytes];
};

struct PlayerTextEntry {
    uint32_t fourcc;
    uint32_t bit_rate;
    uint32_t exported_word;
};

struct PlayerMediaInfo {
    uint32_t container_type;
    uint32_t reserved;
    uint32_t duration;
    uint32_t audio_count;
    uint32_t video_count;
    uint32_t text_count;
    PlayerAudioEntry audio[kMaxAudioTracks];
    PlayerVideoEntry video[kMaxVideoTracks];
    PlayerTextEntry text[kMaxTextTracks];
};

PlayerContext* PlayerExCreate(const PlayerCallbacks* callbacks);
void PlayerExDestroy(PlayerContext* ctx);
int PlayerExOpen(PlayerContext* ctx, const PlayerOpenParams* params);
int PlayerExClose(PlayerContext* ctx);
int PlayerExPlay(PlayerContext* ctx);
int PlayerExPause(PlayerContext* ctx);
int PlayerExSeek(PlayerContext* ctx, uint32_t target_ms, uint32_t flag);
int PlayerExSetSpeed(PlayerContext* ctx, uint32_t percent);
int PlayerExSetAudioConfig(PlayerContext* ctx, const PlayerAudioConfig* config);
int PlayerExSetVideoConfig(PlayerContext* ctx, uint32_t display, const PlayerVideoConfig* config);
void PlayerExGetStatus(PlayerContext* ctx, PlayerStatus* status);
SdkStatus PlayerExGetMediaInfo(const PlayerOpenParams* params, PlayerMediaInfo* info, struct MediaTags* tags);
const char* PlayerExGetErrorString(SdkStatus code);
SdkStatus PlayerExGetTextSample(PlayerContext* ctx, uint8_t* buffer, uint32_t* length, uint32_t* time_ms);

// Flattens a reader's description into the public record; configurations longer than
// 512 bytes are cut (and the input's length lowered) to 512.
void PlayerFlattenMediaInfo(PlayerMediaInfo* out, MediaInfo* in);
