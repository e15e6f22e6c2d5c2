// Test doubles for the video path: a test codec ("TVID") with its decoder plug-in, and
// a fake source that delivers TVID (or raw I420) video samples at a fixed frame rate.
//
// A TVID packet holds one or more 8-byte records: the frame index (32-bit little-endian),
// a kind byte (1 key frame, 2 other frame) and three zero bytes. The plug-in decodes one
// record per call into a smooth test picture whose first luma byte is 16 + index % 64
// (see TestPictureLuma), so the virtual display's tags tell which frame was shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/player/player_context.h"
#include "engine/video/video_dec_types.h"

namespace vtest {

inline constexpr uint32_t kTvid = FourccFromText("TVID");

uint8_t TestPictureLuma(uint32_t index, uint32_t x, uint32_t y);
uint8_t TestPictureU(uint32_t index, uint32_t x, uint32_t y);
uint8_t TestPictureV(uint32_t index, uint32_t x, uint32_t y);
// The frame index a tag (first luma byte) stands for, modulo 64.
inline uint32_t TagIndex(uint8_t tag) {
    return static_cast<uint32_t>(tag - 16);
}

// Installs the TVID plug-in for VideoDecSelect (and removes it when destroyed).
class TvidPluginScope {
public:
    TvidPluginScope();
    ~TvidPluginScope();
    static std::atomic<int> decodes;
};

void AppendTvidRecord(std::vector<uint8_t>* packet, uint32_t index, bool key);

// The access units of an H.264 Annex B stream (a unit starts at a parameter set, SEI or
// delimiter after a slice, or at a slice whose first_mb_in_slice is 0).
std::vector<std::vector<uint8_t>> ReadAccessUnits(const std::string& path);

struct FakeVideoSource {
    uint32_t fourcc = kTvid;
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t frame_ms = 40;
    uint32_t frame_count = 25;
    uint32_t key_interval = 5;
    uint32_t video_tracks = 1;
    uint32_t max_sample_size = 64;
    // When not empty: the samples of the track (every one a key frame when key_interval
    // is 1), instead of generated ones.
    std::vector<std::vector<uint8_t>> units;
    // Observations.
    std::atomic<uint32_t> next_frame[2]{};
    std::atomic<uint32_t> seeks{0};
};

// Engine parts with the real prefill, video set-up and tasks over a fake reader of the
// source. One source at a time.
const PlayerParts* FakeVideoParts(FakeVideoSource* source);

}  // namespace vtest
