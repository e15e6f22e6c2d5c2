// Fuzzes the AAC plug-in through the audio decoder wrapper as a container delivers a
// track: the input's first packet (see fuzz_packets.h) is the track's configuration, an
// AudioSpecificConfig, and every further packet one raw access unit. The track's codec
// id is AAC-LC or, as the input's hash chooses, one of the HE-AAC ids a container may
// announce. Half-way the decoder is reset, as after a seek, and at the end it is drained.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_decoders.h"
#include "fuzz/fuzz_hash.h"
#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto packets = fuzz::SplitPackets(data, size, fuzz::kMaxAudioPackets + 1);
    AudioTrackInfo track{};
    const uint32_t codecs[] = {kCodecAac, kCodecAac, kCodecAacAlt1, kCodecAacAlt2};
    track.codec_id = codecs[fuzz::InputHash(data, size) % 4];
    track.bits_per_sample = 16;
    track.config_length = static_cast<uint32_t>(std::min<size_t>(packets[0].size(), kCodecConfigBytes));
    if (track.config_length)
        std::memcpy(track.config, packets[0].data(), track.config_length);
    fuzz::AudioFeeder feeder(track);
    const size_t half = packets.size() / 2;
    for (size_t n = 1; n < packets.size(); n++) {
        if (n == half)
            feeder.Reset();
        if (!feeder.Feed(packets[n].data(), packets[n].size(), static_cast<uint32_t>(n) * 21))
            break;
    }
    feeder.Drain();
    return 0;
}
