// A test audio plug-in: its packets are raw interleaved 16-bit PCM, one frame of
// kToneFrame samples per channel each, and Decode copies whole frames into the block's
// planes. Codec id kToneCodec; the track's sample rate and channels are the output's.
// Codec id kToneDelayCodec gives each frame out one frame later, as a decoder with a
// one-frame delay does, and the last one only when drained.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/audio_dec.h"

namespace audiotest {

inline constexpr uint32_t kToneCodec = 0x454E4F54;  // "TONE"
inline constexpr uint32_t kToneDelayCodec = 0x444E4F54;  // "TOND"
inline constexpr uint32_t kToneFrame = 1024;

// Installs the tone plug-in as the extra selector (for the whole process).
void InstallTonePlugin();

// The sample value of frame n, channel c: a counter that runs through 0..29999 so that
// the position of every played sample can be read back from the sound itself.
inline int16_t CounterSample(uint64_t n, uint32_t c) {
    return static_cast<int16_t>(static_cast<int32_t>(n % 30000) - 15000 + static_cast<int32_t>(c));
}
// Frame index (mod 30000) of a counter sample of channel 0.
inline uint32_t CounterIndex(int16_t v) {
    return static_cast<uint32_t>(v + 15000);
}

// A sine of `hz` at amplitude 12000, both channels alike.
int16_t ToneSample(uint64_t n, uint32_t rate, double hz);

// One packet: frames [first, first + kToneFrame) of the generator, interleaved.
std::vector<uint8_t> MakePacket(uint64_t first, uint32_t channels, int16_t (*gen)(uint64_t n, uint32_t c, void* arg),
                                void* arg);

// A track record for the plug-in.
AudioTrackInfo ToneTrack(uint32_t rate, uint32_t channels);

}  // namespace audiotest
