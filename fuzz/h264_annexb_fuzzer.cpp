// Fuzzes the H.264 plug-in through the video decoder wrapper on an Annex B byte stream,
// as for an elementary-stream file: the stream is cut into access units, the decoder is
// made from the first one (no container configuration) at the picture size of the
// stream's first parameter sets, and every access unit is one packet. The profile
// search that names a refused stream reads the same bytes.
#include <cstdint>
#include <vector>

#include "engine/video/h264/h264_annexb.h"
#include "engine/video/h264/h264_decoder.h"
#include "engine/video/h264/h264_profile.h"
#include "fuzz/fuzz_decoders.h"
#include "fuzz/fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The profile named to the user when the decoder refuses the stream, from its bytes.
    char refusal[96];
    H264ProfileRefusal(H264FindProfile(data, size), refusal, sizeof refusal);
    size_t pos = 0, begin = 0, end = 0;
    if (!H264NextAccessUnit(data, size, &pos, &begin, &end))
        return 0;
    // Without a container the picture size comes from the first access unit's SPS (the
    // parse edits its input, so it gets a padded copy).
    std::vector<uint8_t> first(data + begin, data + end);
    first.resize(first.size() + fuzz::kPacketPadding, 0);
    AvcDecInput input{static_cast<uint32_t>(end - begin), first.data()};
    AvcStreamInfo stream{};
    VideoTrackInfo track{};
    track.fourcc = FourccFromText("H264");
    track.frame_rate = 25000;
    if (AvcParseConfig(&input, &stream) >= 0) {
        track.width = static_cast<uint32_t>(stream.size.codedWidth);
        track.height = static_cast<uint32_t>(stream.size.codedHeight);
    }
    fuzz::VideoFeeder feeder(track);
    pos = 0;
    for (uint32_t n = 0; H264NextAccessUnit(data, size, &pos, &begin, &end); n++) {
        if (!feeder.Feed(data + begin, end - begin, n * 40, 0))
            break;
    }
    return 0;
}
