// The decoder interface: limits and memory sizes, configuration forms (Annex B and
// avcC-style records with length-prefixed samples), results of special access units,
// and in-place editing of the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/h264/h264_decoder.h"
#include "tests/support/md5.h"
#include "tests/support/test_data.h"
#include "tests/video/h264/h264_test_util.h"

namespace {

using h264test::ReadFile;
using h264test::SplitAccessUnits;

// NAL units (without start codes) of an Annex B buffer.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0) {
            --end;
        }
        nals.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    }
    return nals;
}

// A decoder with its memory, for a stream of the given size.
class Decoder {
public:
    Decoder(AvcDecInput* config, uint32_t width, uint32_t height, uint32_t refs = 4) {
        cfg_.parameterSets = config;
        cfg_.maxWidth = width;
        cfg_.maxHeight = height;
        cfg_.refFrameCount = refs;
        cfg_.highestSpsSlot = 0;
        cfg_.highestPpsSlot = 0;
        frames_.resize(refs + 1);
        for (auto& f : frames_) {
            f.y = static_cast<uint8_t*>(MemAlloc(width * height + 16));
            f.u = static_cast<uint8_t*>(MemAlloc(width * height / 4 + 16));
            f.v = static_cast<uint8_t*>(MemAlloc(width * height / 4 + 16));
        }
        cfg_.frameBuffers = frames_.data();
        EXPECT_EQ(AvcCheckParams(&cfg_, blocks_), kAvcMemBlockCount);
        for (auto& b : blocks_) {
            b.pointer = MemAlloc(b.size);
        }
        inst_.errorMode = 2;
        inst_.patchPosition = -1;
        inst_.input = &input_;
        initResult = AvcDecInit(&inst_, blocks_, &cfg_);
    }
    ~Decoder() {
        AvcMemBlock back[kAvcMemBlockCount] = {};
        if (inst_.handle) {
            EXPECT_EQ(AvcDecGetMemBlocks(&inst_, back), kAvcMemBlockCount);
            for (int i = 0; i < kAvcMemBlockCount; ++i) {
                EXPECT_EQ(back[i].pointer, blocks_[i].pointer);
            }
        }
        for (auto& b : blocks_) {
            MemFree(b.pointer);
        }
        for (auto& f : frames_) {
            MemFree(f.y);
            MemFree(f.u);
            MemFree(f.v);
        }
    }
    // Decodes one sample (copied with three slack bytes); checks that it comes back intact.
    int Decode(const std::vector<uint8_t>& sample) {
        std::vector<uint8_t> buffer(sample);
        buffer.insert(buffer.end(), {0x11, 0x22, 0x33});
        input_.length = static_cast<uint32_t>(sample.size());
        input_.data = buffer.data();
        int r = AvcDecFrame(&inst_);
        EXPECT_EQ(0, std::memcmp(buffer.data(), sample.data(), sample.size()));
        EXPECT_EQ(buffer[sample.size()], 0x11);
        EXPECT_EQ(buffer[sample.size() + 2], 0x33);
        return r;
    }
    AvcDecInstance& instance() { return inst_; }
    int initResult = -1;

private:
    AvcDecConfig cfg_{};
    std::vector<AvcFrameBuffer> frames_;
    AvcMemBlock blocks_[kAvcMemBlockCount] = {};
    AvcDecInstance inst_{};
    AvcDecInput input_{};
};

TEST(H264Interface, CheckParamsLimits) {
    AvcDecConfig c{};
    AvcMemBlock blocks[kAvcMemBlockCount] = {};
    c.maxWidth = 176;
    c.maxHeight = 144;
    c.refFrameCount = 1;
    EXPECT_EQ(AvcCheckParams(&c, blocks), kAvcMemBlockCount);
    for (auto& b : blocks) {
        EXPECT_GT(b.size, 0u);
    }
    // Larger pictures need larger blocks 1 to 3; more parameter-set slots a larger block 2.
    AvcMemBlock big[kAvcMemBlockCount] = {};
    c.maxWidth = 1280;
    c.maxHeight = 720;
    c.highestPpsSlot = 255;
    ASSERT_EQ(AvcCheckParams(&c, big), kAvcMemBlockCount);
    EXPECT_GT(big[2].size, blocks[2].size);
    EXPECT_GT(big[3].size, blocks[3].size);

    struct Case {
        uint32_t w, h, refs, sps, pps;
    };
    const Case bad[] = {{0, 144, 1, 0, 0},  {176, 0, 1, 0, 0},  {170, 144, 1, 0, 0}, {176, 150, 1, 0, 0},
                        {176, 144, 0, 0, 0}, {176, 144, 17, 0, 0}, {176, 144, 1, 32, 0}, {176, 144, 1, 0, 256}};
    for (const Case& k : bad) {
        AvcDecConfig b{};
        b.maxWidth = k.w;
        b.maxHeight = k.h;
        b.refFrameCount = k.refs;
        b.highestSpsSlot = k.sps;
        b.highestPpsSlot = k.pps;
        AvcMemBlock out[kAvcMemBlockCount] = {};
        EXPECT_EQ(AvcCheckParams(&b, out), 0) << k.w << "x" << k.h;
        EXPECT_EQ(out[0].size, 0u);
    }
}

TEST(H264Interface, ParseConfigReportsStream) {
    auto units = SplitAccessUnits(ReadFile(rrtest::DataPath("h264/x264/crop_120x90.264")));
    AvcDecInput in{static_cast<uint32_t>(units[0].size()), units[0].data()};
    std::vector<uint8_t> before = units[0];
    AvcStreamInfo info{};
    EXPECT_EQ(AvcParseConfig(&in, &info), 1);    // x264 Baseline: constraint byte 0xC0
    EXPECT_EQ(units[0], before);
    EXPECT_EQ(info.size.codedWidth, 128);
    EXPECT_EQ(info.size.codedHeight, 96);
    EXPECT_EQ(info.size.cropRight, 120);
    EXPECT_EQ(info.size.cropBottom, 90);
    EXPECT_EQ(info.profileIdc, 66);
    EXPECT_EQ(info.numRefFrames, 3);
    EXPECT_EQ(info.hasSliceGroups, 0);
    // Only a PPS, or nothing usable: failure.
    std::vector<uint8_t> garbage = {0, 0, 1, 0x68, 0xce, 0x38, 0x80};
    AvcDecInput g{static_cast<uint32_t>(garbage.size()), garbage.data()};
    EXPECT_EQ(AvcParseConfig(&g, &info), -1);
}

TEST(H264Interface, AvcRecordWithLengthPrefixedSamples) {
    // The same stream as Annex B and as avcC record + 4-byte length prefixes decodes alike.
    const std::string path = rrtest::DataPath("h264/x264/slices_refs.264");
    auto units = SplitAccessUnits(ReadFile(path));
    h264test::DecodeSummary annexB = h264test::DecodeFile(path);

    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    std::vector<std::vector<uint8_t>> samples;
    for (const auto& u : units) {
        std::vector<uint8_t> sample;
        for (const auto& nal : NalUnits(u)) {
            int type = nal[0] & 31;
            if (type == 7) {
                sps = nal;
            } else if (type == 8) {
                pps = nal;
            }
            uint32_t n = static_cast<uint32_t>(nal.size());
            sample.insert(sample.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
            sample.insert(sample.end(), nal.begin(), nal.end());
        }
        samples.push_back(sample);
    }
    std::vector<uint8_t> record = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(sps.size() >> 8),
                                   uint8_t(sps.size())};
    record.insert(record.end(), sps.begin(), sps.end());
    record.insert(record.end(), {1, uint8_t(pps.size() >> 8), uint8_t(pps.size())});
    record.insert(record.end(), pps.begin(), pps.end());
    AvcDecInput config{static_cast<uint32_t>(record.size()), record.data()};
    AvcStreamInfo info{};
    EXPECT_EQ(AvcParseConfig(&config, &info), 1);
    Decoder dec(&config, 176, 144, 4);
    EXPECT_EQ(dec.initResult, 1);   // SPS result 1: profile 66 without constraint byte 0xE0
    rrtest::Md5 md5;
    for (const auto& s : samples) {
        ASSERT_EQ(dec.Decode(s), 0);
        const AvcDecInstance& inst = dec.instance();
        md5.Update(inst.outY, 176 * 144);
        md5.Update(inst.outU, 176 * 144 / 4);
        md5.Update(inst.outV, 176 * 144 / 4);
    }
    EXPECT_EQ(md5.Finish(), annexB.md5);

    // A record whose SPS run holds a PPS is malformed.
    std::vector<uint8_t> wrong = record;
    wrong[8] = pps[0];
    AvcDecInput bad{static_cast<uint32_t>(wrong.size()), wrong.data()};
    Decoder failing(&bad, 176, 144, 4);
    EXPECT_EQ(failing.initResult, -1);
}

TEST(H264Interface, SpecialAccessUnits) {
    auto units = SplitAccessUnits(ReadFile(rrtest::DataPath("h264/conformance/SVA_Base_B.264")));
    ASSERT_GT(units.size(), 3u);
    // Split the first unit into parameter sets and the IDR slice.
    auto nals = NalUnits(units[0]);
    std::vector<uint8_t> params;
    std::vector<uint8_t> idr;
    for (const auto& nal : nals) {
        auto& dst = ((nal[0] & 31) == 5) ? idr : params;
        dst.insert(dst.end(), {0, 0, 0, 1});
        dst.insert(dst.end(), nal.begin(), nal.end());
    }
    AvcDecInput none{0, nullptr};
    Decoder dec(&none, 176, 144, 16);
    EXPECT_EQ(dec.initResult, 0);
    EXPECT_EQ(dec.Decode(idr), kAvcBitNoPicture | kAvcBitNoPps);   // slice before any SPS
    EXPECT_EQ(dec.Decode(params), kAvcBitNoPicture);                // no slice: no picture
    uint8_t* current = dec.instance().outY;
    EXPECT_EQ(dec.Decode(params), kAvcBitNoPicture);
    EXPECT_EQ(dec.instance().outY, current);                        // current buffer unchanged
    EXPECT_EQ(dec.Decode({0, 0, 1, 9}), kAvcResultShortInput);
    // Two pictures in one sample: the first is decoded, the rest is not looked at.
    std::vector<uint8_t> two = idr;
    two.insert(two.end(), units[1].begin(), units[1].end());
    EXPECT_EQ(dec.Decode(two), 0);
    EXPECT_EQ(dec.instance().outY, current);
    EXPECT_EQ(dec.Decode(units[1]), 0);
    EXPECT_NE(dec.instance().outY, current);
}

TEST(H264Interface, MissingLastSliceIsConcealed) {
    // slices_refs has four slices per picture; drop the last slice of a P picture.
    auto units = SplitAccessUnits(ReadFile(rrtest::DataPath("h264/x264/slices_refs.264")));
    AvcDecInput none{0, nullptr};
    Decoder dec(&none, 176, 144, 4);
    ASSERT_EQ(dec.Decode(units[0]), 0);
    ASSERT_EQ(dec.Decode(units[1]), 0);
    auto nals = NalUnits(units[2]);
    std::vector<uint8_t> cut;
    for (size_t i = 0; i + 1 < nals.size(); ++i) {
        cut.insert(cut.end(), {0, 0, 1});
        cut.insert(cut.end(), nals[i].begin(), nals[i].end());
    }
    EXPECT_EQ(dec.Decode(cut), kAvcBitUnclean);
    // The following pictures predict from concealed samples: not clean until refreshed.
    EXPECT_NE(dec.Decode(units[3]), 0);
}

TEST(H264Interface, EmulationPreventionRestored) {
    // A unit with 00 00 03 sequences, including one before a byte above 3 (which clause
    // 7.4.1 forbids) and one at the very end: the buffer must come back unchanged.
    auto units = SplitAccessUnits(ReadFile(rrtest::DataPath("h264/conformance/SVA_Base_B.264")));
    AvcDecInput none{0, nullptr};
    Decoder dec(&none, 176, 144, 16);
    ASSERT_EQ(dec.Decode(units[0]), 0);
    std::vector<uint8_t> odd = {0, 0, 0, 1, 0x06, 0x05, 0, 0, 3, 0, 0, 3, 1, 0, 0, 3, 0x44, 0x80, 0, 0, 3};
    dec.Decode(odd);
    std::vector<uint8_t> withSlice = units[1];
    withSlice.insert(withSlice.end(), odd.begin(), odd.end());
    dec.Decode(withSlice);
}

}  // namespace
