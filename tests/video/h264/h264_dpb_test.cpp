// Decoded picture buffer bounds: the marking operations and the reference list
// reordering of a hostile stream cannot grow any buffer past its fixed size.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/base/mem.h"
#include "engine/video/h264/h264_context.h"
#include "engine/video/h264/h264_dpb.h"
#include "tests/support/test_data.h"
#include "tests/video/h264/h264_test_util.h"

namespace {

std::string Ue(uint32_t v) {
    uint32_t code = v + 1;
    int bits = 0;
    while ((code >> bits) > 1) {
        ++bits;
    }
    std::string s(bits, '0');
    for (int i = bits; i >= 0; --i) {
        s += ((code >> i) & 1) ? '1' : '0';
    }
    return s;
}

// The marking syntax of an IDR-less slice: adaptive_ref_pic_marking_mode_flag set, then
// the given ue(v) codes. Built by appending: GCC 12 at -O3 misreads chains of
// `"literal" + std::string` as overlapping copies.
std::string Marking(std::initializer_list<uint32_t> codes) {
    std::string bits = "1";
    for (uint32_t code : codes)
        bits += Ue(code);
    return bits;
}

std::vector<uint8_t> Pack(const std::string& s) {
    std::vector<uint8_t> out((s.size() + 7) / 8 + 8, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '1') {
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    out[s.size() / 8] |= static_cast<uint8_t>(0x80 >> (s.size() % 8));   // stop bit
    return out;
}

// A decoder that has decoded the first pictures of a stream with several references.
class DpbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        units_ = h264test::SplitAccessUnits(h264test::ReadFile(rrtest::DataPath("h264/x264/slices_refs.264")));
        cfg_.maxWidth = 176;
        cfg_.maxHeight = 144;
        cfg_.refFrameCount = 4;
        frames_.resize(5);
        for (auto& f : frames_) {
            f.y = static_cast<uint8_t*>(MemAlloc(176 * 144 + 16));
            f.u = static_cast<uint8_t*>(MemAlloc(176 * 144 / 4 + 16));
            f.v = static_cast<uint8_t*>(MemAlloc(176 * 144 / 4 + 16));
        }
        cfg_.frameBuffers = frames_.data();
        ASSERT_EQ(AvcCheckParams(&cfg_, blocks_), kAvcMemBlockCount);
        for (auto& b : blocks_) {
            b.pointer = MemAlloc(b.size);
        }
        inst_.errorMode = 2;
        inst_.patchPosition = -1;
        inst_.input = &input_;
        ASSERT_EQ(AvcDecInit(&inst_, blocks_, &cfg_), 0);
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> buf = units_[i];
            buf.resize(buf.size() + 3);
            input_.length = static_cast<uint32_t>(units_[i].size());
            input_.data = buf.data();
            ASSERT_EQ(AvcDecFrame(&inst_), 0);
        }
        dec_ = inst_.handle;
    }
    void TearDown() override {
        for (auto& b : blocks_) {
            MemFree(b.pointer);
        }
        for (auto& f : frames_) {
            MemFree(f.y);
            MemFree(f.u);
            MemFree(f.v);
        }
    }
    void SetBits(const std::string& s) {
        data_ = Pack(s);
        H264BitsInit(&dec_->bits, data_.data(), data_.size());
    }

    std::vector<std::vector<uint8_t>> units_;
    AvcDecConfig cfg_{};
    std::vector<AvcFrameBuffer> frames_;
    AvcMemBlock blocks_[kAvcMemBlockCount] = {};
    AvcDecInstance inst_{};
    AvcDecInput input_{};
    H264Decoder* dec_ = nullptr;
    std::vector<uint8_t> data_;
};

TEST_F(DpbFixture, BufferHoldsAtMostNumRefFrames) {
    const H264Dpb& dpb = dec_->dpb;
    EXPECT_EQ(dec_->sps.numRefFrames, 4);
    EXPECT_EQ(dpb.shortCount + dpb.longCount, 4);
    EXPECT_EQ(dpb.freeCount, 0);    // 5 frames: 4 references and the current one
}

TEST_F(DpbFixture, MarkingOperationsAreBounded) {
    dec_->nalType = 1;
    dec_->dpb.mmcoCount = -1;
    // num_ref_frames + 2 = 6 operations are accepted...
    std::string ok = "1";
    for (int i = 0; i < 6; ++i) {
        ok += Ue(1) + Ue(0);    // operation 1, difference_of_pic_nums_minus1 0
    }
    SetBits(ok + Ue(0));
    EXPECT_EQ(H264RefPicMarking(dec_), 0);
    EXPECT_EQ(dec_->dpb.mmcoCount, 6);
    EXPECT_EQ(dec_->dpb.mmcoWords, 12);
    // ...a flood of operations is refused without writing past the command buffer.
    dec_->dpb.mmcoCount = -1;
    std::string flood = "1";
    for (int i = 0; i < 200; ++i) {
        flood += Ue(1) + Ue(0);
    }
    SetBits(flood + Ue(0));
    EXPECT_EQ(H264RefPicMarking(dec_), kAvcBitError);
    EXPECT_EQ(dec_->dpb.mmcoCount, -1);
    // A second slice of the same picture with a different operation count is refused.
    SetBits(Marking({1, 0, 0}));
    EXPECT_EQ(H264RefPicMarking(dec_), 0);
    SetBits(Marking({1, 0, 1, 0, 0}));
    EXPECT_EQ(H264RefPicMarking(dec_), kAvcBitError);
    // Long-term indices above the allowed maximum (none allowed yet) are refused.
    dec_->dpb.mmcoCount = -1;
    SetBits(Marking({6, 0, 0}));
    EXPECT_EQ(H264RefPicMarking(dec_), kAvcBitError);
    dec_->dpb.mmcoCount = -1;
    SetBits(Marking({4, 2, 6, 1, 0}));
    EXPECT_EQ(H264RefPicMarking(dec_), 0);
}

TEST_F(DpbFixture, ReorderingIsBounded) {
    dec_->frameNum = 5;
    dec_->numRefIdxL0Minus1 = 1;
    // Name the newest picture (picNum 4) first: it stays first, the list keeps 2 entries.
    SetBits(Marking({0, 0, 3}));
    ASSERT_EQ(H264RefListReorder(dec_), 0);
    EXPECT_EQ(dec_->dpb.refListCount, 2);
    // Move the oldest short-term picture (picNum 1) to index 0.
    SetBits(Marking({0, 3, 3}));
    ASSERT_EQ(H264RefListReorder(dec_), 0);
    EXPECT_EQ(dec_->dpb.frames[dec_->dpb.refList[0]].frameNum, 1);
    // More commands than active entries: refused.
    std::string many = "1";
    for (int i = 0; i < 40; ++i) {
        many += Ue(0) + Ue(0);
    }
    SetBits(many + Ue(3));
    EXPECT_EQ(H264RefListReorder(dec_), kAvcBitError);
    // A picture that is not in the buffer: refused.
    SetBits(Marking({0, 9, 3}));
    EXPECT_EQ(H264RefListReorder(dec_), kAvcBitError);
    // All 16 entries active with only four references: entries past them name nothing,
    // and a macroblock that uses one fails (see ReadRefIdx); the list itself is bounded.
    dec_->numRefIdxL0Minus1 = 15;
    SetBits("0");
    ASSERT_EQ(H264RefListReorder(dec_), 0);
    EXPECT_EQ(dec_->dpb.refListCount, 16);
    EXPECT_GE(dec_->dpb.refList[3], 0);
    EXPECT_LT(dec_->dpb.refList[4], 0);
}

}  // namespace
