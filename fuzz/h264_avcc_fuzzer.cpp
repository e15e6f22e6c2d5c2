// Fuzzes the H.264 plug-in through the video decoder wrapper as a container delivers a
// track: the input's first packet (see fuzz_packets.h) is the track's configuration, an
// avcC record, and every further packet one sample of length-prefixed NAL units. The
// picture size is the record's, as a container would state it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/video/h264/h264_decoder.h"
#include "engine/video/h264/h264_profile.h"
#include "fuzz/fuzz_decoders.h"
#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto packets = fuzz::SplitPackets(data, size, fuzz::kMaxVideoPackets + 1);
    VideoTrackInfo track{};
    track.fourcc = FourccFromText("AVC1");
    track.frame_rate = 30000;
    track.config_length = static_cast<uint32_t>(std::min<size_t>(packets[0].size(), kCodecConfigBytes));
    if (track.config_length)
        std::memcpy(track.config, packets[0].data(), track.config_length);
    // The profile named to the user when the decoder refuses the track: from the
    // configuration record, else from the samples.
    char refusal[96];
    uint32_t profile = H264FindProfile(track.config, track.config_length);
    for (size_t i = 1; !profile && i < packets.size(); i++)
        profile = H264FindProfile(packets[i].data(), packets[i].size());
    H264ProfileRefusal(profile, refusal, sizeof refusal);
    // The parse edits its input: it gets a padded copy.
    std::vector<uint8_t> config(track.config, track.config + track.config_length);
    config.resize(config.size() + fuzz::kPacketPadding, 0);
    AvcDecInput input{track.config_length, config.data()};
    AvcStreamInfo stream{};
    if (AvcParseConfig(&input, &stream) < 0)
        return 0;
    track.width = static_cast<uint32_t>(stream.size.codedWidth);
    track.height = static_cast<uint32_t>(stream.size.codedHeight);
    fuzz::VideoFeeder feeder(track);
    for (size_t n = 1; n < packets.size(); n++) {
        if (!feeder.Feed(packets[n].data(), packets[n].size(), static_cast<uint32_t>(n) * 33, 0))
            break;
    }
    return 0;
}
