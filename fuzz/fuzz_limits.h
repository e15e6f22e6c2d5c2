// The bounds every fuzz target keeps to, so that no input makes one execution take
// long or hold much memory: the targets stop reading, decoding or seeking when they
// reach them. libFuzzer's -timeout and -rss_limit_mb catch whatever slips through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Samples read from one track kind between two seeks.
inline constexpr uint32_t kMaxSamplesPerRead = 400;
// Bytes a sample buffer may grow to when the reader asks for more room.
inline constexpr uint32_t kMaxSampleBytes = 4u << 20;
// Access units or samples handed to a video decoder in one execution.
inline constexpr uint32_t kMaxVideoPackets = 120;
// Pictures a video decoder may deliver in one execution.
inline constexpr uint32_t kMaxPictures = 40;
// Largest picture (luma samples) a video decoder is created for: 720 x 576.
inline constexpr uint64_t kMaxPictureArea = 720u * 576u;
// Audio packets handed to an audio decoder, and decode calls made, in one execution.
inline constexpr uint32_t kMaxAudioPackets = 400;
inline constexpr uint32_t kMaxAudioCalls = 2000;
// Bytes the decoders may write past a packet's end (the H.264 core writes three).
inline constexpr size_t kPacketPadding = 16;

}  // namespace fuzz
