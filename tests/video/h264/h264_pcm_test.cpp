// Streams written bit by bit: I_PCM macroblocks (samples taken as they are, QP 0 for
// the deblocking filter) and an SPS larger than the decoder's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/h264/h264_decoder.h"
#include "tests/video/h264/h264_test_util.h"

namespace {

using h264test::BitWriter;
using h264test::Pps;
using h264test::Sps;

// An IDR picture of I_PCM macroblocks whose samples come from `sample(mb, plane, i)`.
template <typename Sample>
std::vector<uint8_t> PcmPicture(int mbCount, Sample sample) {
    BitWriter w;
    w.Ue(0);        // first_mb_in_slice
    w.Ue(7);        // I slice
    w.Ue(0);        // pic_parameter_set_id
    w.Bits(0, 4);   // frame_num
    w.Ue(0);        // idr_pic_id
    w.Bits(0, 1);   // no_output_of_prior_pics_flag
    w.Bits(0, 1);   // long_term_reference_flag
    w.Se(0);        // slice_qp_delta
    w.Ue(0);        // disable_deblocking_filter_idc
    w.Se(0);
    w.Se(0);
    for (int mb = 0; mb < mbCount; ++mb) {
        w.Ue(25);   // I_PCM
        w.AlignZero();
        for (int i = 0; i < 256; ++i) {
            w.Bits(sample(mb, 0, i), 8);
        }
        for (int c = 1; c <= 2; ++c) {
            for (int i = 0; i < 64; ++i) {
                w.Bits(sample(mb, c, i), 8);
            }
        }
    }
    w.Trailing();
    return w.Nal(0x65);
}

struct Core {
    AvcDecConfig cfg{};
    AvcFrameBuffer frames[2] = {};
    AvcMemBlock blocks[kAvcMemBlockCount] = {};
    AvcDecInstance inst{};
    AvcDecInput input{};
    Core(uint32_t w, uint32_t h) {
        cfg.maxWidth = w;
        cfg.maxHeight = h;
        cfg.refFrameCount = 1;
        for (auto& f : frames) {
            f.y = static_cast<uint8_t*>(MemAlloc(w * h + 16));
            f.u = static_cast<uint8_t*>(MemAlloc(w * h / 4 + 16));
            f.v = static_cast<uint8_t*>(MemAlloc(w * h / 4 + 16));
        }
        cfg.frameBuffers = frames;
        AvcCheckParams(&cfg, blocks);
        for (auto& b : blocks) {
            b.pointer = MemAlloc(b.size);
        }
        inst.errorMode = 2;
        inst.patchPosition = -1;
        inst.input = &input;
        AvcDecInit(&inst, blocks, &cfg);
    }
    ~Core() {
        for (auto& b : blocks) {
            MemFree(b.pointer);
        }
        for (auto& f : frames) {
            MemFree(f.y);
            MemFree(f.u);
            MemFree(f.v);
        }
    }
    int Decode(std::vector<uint8_t> sample) {
        const std::vector<uint8_t> original = sample;
        sample.resize(sample.size() + 3);
        input.length = static_cast<uint32_t>(original.size());
        input.data = sample.data();
        int r = AvcDecFrame(&inst);
        EXPECT_EQ(0, std::memcmp(sample.data(), original.data(), original.size()));
        return r;
    }
};

TEST(H264Pcm, SamplesComeOutUnchanged) {
    // Two I_PCM macroblocks side by side; zero-heavy samples force emulation prevention.
    auto sample = [](int mb, int plane, int i) -> uint32_t {
        if (plane == 0) {
            return (i % 3 == 0) ? 0u : static_cast<uint32_t>((mb * 97 + i * 13) & 255);
        }
        return static_cast<uint32_t>((plane * 50 + mb * 7 + i) & 3);
    };
    std::vector<uint8_t> stream = Sps(2, 1);
    auto pps = Pps();
    auto pic = PcmPicture(2, sample);
    stream.insert(stream.end(), pps.begin(), pps.end());
    stream.insert(stream.end(), pic.begin(), pic.end());
    Core core(32, 16);
    ASSERT_EQ(core.Decode(stream), 0);
    for (int mb = 0; mb < 2; ++mb) {
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(core.inst.outY[(i / 16) * 32 + mb * 16 + i % 16], sample(mb, 0, i)) << mb << " " << i;
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(core.inst.outU[(i / 8) * 16 + mb * 8 + i % 8], sample(mb, 1, i));
            ASSERT_EQ(core.inst.outV[(i / 8) * 16 + mb * 8 + i % 8], sample(mb, 2, i));
        }
    }
}

TEST(H264Pcm, SpsAboveLimitsIsNotActivated) {
    // The decoder takes 32x16 pictures; a 48x16 SPS is stored but sets no geometry, so its
    // slices have no picture to go to until a fitting SPS arrives.
    auto flat = [](int, int, int) -> uint32_t { return 90; };
    auto pps = Pps();
    std::vector<uint8_t> big = Sps(3, 1);
    big.insert(big.end(), pps.begin(), pps.end());
    auto bigPic = PcmPicture(3, flat);
    big.insert(big.end(), bigPic.begin(), bigPic.end());
    Core core(32, 16);
    EXPECT_EQ(core.Decode(big), kAvcBitNoPicture | kAvcBitNoPps);
    std::vector<uint8_t> fits = Sps(2, 1);
    fits.insert(fits.end(), pps.begin(), pps.end());
    auto pic = PcmPicture(2, flat);
    fits.insert(fits.end(), pic.begin(), pic.end());
    EXPECT_EQ(core.Decode(fits), 0);
    EXPECT_EQ(core.inst.outY[31], 90);
}

}  // namespace
