// End to end: the video samples of a camera recording, as the MP4 reader delivers them
// (start-code form, configuration rewritten), decode through the H.264 plug-in to the
// same pictures as FFmpeg's decoder (FNV-1a 64 over every I420 picture, recorded with
// `ffmpeg -i rec_basic.mp4 -map 0:0 -f rawvideo -pix_fmt yuv420p`).
#include <gtest/gtest.h>

#include "engine/video/h264/avc_plugin.h"
#include "tests/support/mp4_test_util.h"
#include "tests/support/test_data.h"

namespace {

constexpr uint64_t kReferenceHash = 0x4a0c8f09aa41dbd1ull;

uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

TEST(Mp4Decode, RecordingDecodesLikeTheReference) {
    mp4test::Source src(rrtest::DataPath("mp4/rec_basic.mp4"));
    ASSERT_EQ(src.info_status, 0);
    VideoTrackInfo track = src.info.video[0];
    auto samples = mp4test::ReadAll(src.reader, kTrackVideo);
    ASSERT_EQ(samples.size(), 75u);

    VideoDec dec{};
    dec.source_fourcc = track.fourcc;
    dec.output_fourcc = FourccFromText("I420");
    dec.width = track.width;
    dec.height = track.height;
    dec.restart = 1;
    AvcPluginInstall(&dec.plugin);
    std::vector<uint8_t> buffer;
    auto request = [&](const mp4test::Sample& s) {
        buffer = s.bytes;
        buffer.resize(s.bytes.size() + 3);  // the decoder may write 3 bytes past the data
        SampleRequest r{};
        r.buffer = buffer.data();
        r.length = s.size;
        r.time = s.time;
        r.key = s.key;
        return r;
    };
    SampleRequest first = request(samples[0]);
    ASSERT_EQ(dec.plugin.init(&dec, &first, &track), kSdkOk);
    uint64_t hash = 0xcbf29ce484222325ull;
    size_t pictures = 0;
    for (const auto& s : samples) {
        SampleRequest r = request(s);
        VideoPicture pic{};
        ASSERT_EQ(dec.plugin.decode(&dec, &r, &pic), kSdkOk);
        if (!pic.y)
            continue;
        pictures++;
        for (uint32_t y = 0; y < 144; y++)
            hash = Fnv(hash, pic.y + y * pic.stride, 176);
        for (uint8_t* plane : {pic.u, pic.v})
            for (uint32_t y = 0; y < 72; y++)
                hash = Fnv(hash, plane + y * (pic.stride / 2), 88);
    }
    dec.plugin.close(&dec);
    EXPECT_EQ(pictures, 75u);
    EXPECT_EQ(hash, kReferenceHash);
}

}  // namespace
