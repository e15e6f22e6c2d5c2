// H.263 in the 3GP files of the corpus (fixture.3gp, fixture2.3gp) and MPEG-4 Part 2 in
// MP4 and AVI, read through the reader host and decoded through the engine's video
// decoder as the player does (with the drain at the end): one picture per sample, at
// the times ffprobe lists for the samples (FILE.packets.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/player/reader_host.h"
#include "engine/video/video_dec.h"
#include "platform/os/os_file.h"
#include "tests/support/packet_list.h"
#include "tests/support/test_data.h"

namespace {

struct Decoded {
    SdkStatus created = kSdkErrUnsupportedVideoCodec;
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> times;
    std::vector<std::vector<uint8_t>> luma;     // the pictures' luma, cropped
    uint32_t samples = 0;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void KeepLuma(Decoded* d, const VideoDec* dec, const VideoPicture& p) {
    std::vector<uint8_t> y;
    for (uint32_t row = 0; row < dec->crop_height; ++row)
        y.insert(y.end(), p.y + static_cast<size_t>(row) * p.stride, p.y + static_cast<size_t>(row) * p.stride + dec->crop_width);
    d->luma.push_back(std::move(y));
}

Decoded DecodeFile(const std::string& path) {
    Decoded d;
    const std::u16string wide = os::Utf8ToUtf16(path);
    ReaderOpenParams params{};
    params.path = wide.c_str();
    Reader* reader = nullptr;
    if (SdkFailed(ReaderOpen(&reader, &params)))
        return d;
    MediaInfo info{};
    if (SdkFailed(ReaderGetInfo(reader, &info)) || info.video_count == 0) {
        ReaderClose(reader);
        return d;
    }
    VideoTrackInfo track = info.video[0];
    d.fourcc = track.fourcc;
    VideoDec* dec = nullptr;
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        SampleRequest s{};
        s.buffer = buffer.data();
        s.capacity = static_cast<uint32_t>(buffer.size() - 16);
        s.kind = kTrackVideo;
        if (SdkFailed(ReaderRead(reader, &s)))
            break;
        d.samples++;
        if (!dec) {
            d.created = VideoDecCreate(&dec, &s, &track, 1);
            d.width = track.width;
            d.height = track.height;
            if (SdkFailed(d.created))
                break;
        }
        if (VideoDecProbe(dec, &s) == kSdkErrNoPicture)
            continue;
        for (int guard = 0; guard < 8; ++guard) {
            VideoPicture p{};
            const SdkStatus st = VideoDecDecode(dec, &s, &p);
            if (p.y) {
                d.times.push_back(p.time);
                KeepLuma(&d, dec, p);
            }
            if (st != kSdkErrOutputFullInputLeft)
                break;
        }
    }
    if (dec) {
        VideoPicture last{};
        VideoDecDrain(dec, &last);
        if (last.y) {
            d.times.push_back(last.time);
            KeepLuma(&d, dec, last);
        }
        VideoDecDestroy(dec);
    }
    ReaderClose(reader);
    return d;
}

const rrtest::ListedStream* VideoStream(const std::vector<rrtest::ListedStream>& streams) {
    for (const auto& s : streams)
        if (s.kind == kTrackVideo)
            return &s;
    return nullptr;
}

TEST(Mp4vCorpus, H263In3gpGivesFfmpegsPicturesAtTheirTimes) {
    struct Case {
        const char* file;
        uint32_t width, height;
    };
    for (const Case& c : {Case{"mp4/fixture.3gp", 352, 288}, Case{"mp4/fixture2.3gp", 176, 144}}) {
        const Decoded d = DecodeFile(rrtest::DataPath(c.file));
        ASSERT_EQ(d.created, kSdkOk) << c.file;
        EXPECT_EQ(d.fourcc, FourccFromText("H263")) << c.file;
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        const auto streams = rrtest::LoadPacketList(rrtest::DataPath(std::string(c.file) + ".packets.txt"));
        const rrtest::ListedStream* video = VideoStream(streams);
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(d.times.size(), video->packets.size()) << c.file;
        for (size_t i = 0; i < d.times.size(); ++i)
            EXPECT_NEAR(d.times[i], rrtest::ListedMs(video->packets[i].dts, *video), 1) << c.file << " picture " << i;
    }
}

TEST(Mp4vCorpus, Mpeg4InMp4AndAviAndH263In3gpGiveEveryPictureInOrder) {
    for (const char* file : {"mp4v/default.mp4", "mp4v/xvid.avi", "mp4v/subqcif.3gp"}) {
        const Decoded d = DecodeFile(rrtest::DataPath(file));
        ASSERT_EQ(d.created, kSdkOk) << file;
        EXPECT_EQ(d.times.size(), d.samples) << file;
        for (size_t i = 1; i < d.times.size(); ++i)
            EXPECT_GT(d.times[i], d.times[i - 1]) << file << " picture " << i;
    }
    EXPECT_EQ(DecodeFile(rrtest::DataPath("mp4v/xvid.avi")).fourcc, FourccFromText("XVID"));
    EXPECT_EQ(DecodeFile(rrtest::DataPath("mp4v/default.mp4")).fourcc, FourccFromText("MP4V"));
}

// XviD with B-VOPs in AVI: a packed bitstream (a reference VOP and the B-VOP shown
// before it in one sample, then a not-coded placeholder VOP that gives no picture). The
// pictures are FFmpeg's, in display order, at increasing times; also with quarter-sample
// motion.
TEST(Mp4vCorpus, PackedXvidWithBFramesGivesFfmpegsPicturesInOrder) {
    struct Case {
        const char* name;
        size_t width;
        size_t height;
    };
    for (const Case& c : {Case{"xvid_b", 80, 48}, Case{"xvid_qpel_b", 96, 64}}) {
        const std::string base = std::string("mp4v/") + c.name;
        const Decoded d = DecodeFile(rrtest::DataPath(base + ".avi"));
        ASSERT_EQ(d.created, kSdkOk) << c.name;
        const std::vector<uint8_t> ref = ReadAll(rrtest::DataPath(base + ".ref.y"));
        const size_t frame = c.width * c.height;
        ASSERT_EQ(ref.size() % frame, 0u) << c.name;
        ASSERT_EQ(d.luma.size(), ref.size() / frame) << c.name;
        // The stream really is packed: the encoder's user data says so.
        const std::vector<uint8_t> file = ReadAll(rrtest::DataPath(base + ".avi"));
        const std::string text(file.begin(), file.end());
        EXPECT_NE(text.find("DivX503b1393p"), std::string::npos) << c.name;
        for (size_t i = 0; i < d.luma.size(); ++i) {
            ASSERT_EQ(d.luma[i].size(), frame) << c.name;
            double sse = 0;
            for (size_t k = 0; k < frame; ++k) {
                const double diff = static_cast<double>(d.luma[i][k]) - ref[i * frame + k];
                sse += diff * diff;
            }
            const double psnr =
                sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(frame) / sse);
            EXPECT_GE(psnr, 55.0) << c.name << " picture " << i;
            if (i > 0) {
                EXPECT_GT(d.times[i], d.times[i - 1]) << c.name << " picture " << i;
            }
        }
    }
}

}  // namespace
