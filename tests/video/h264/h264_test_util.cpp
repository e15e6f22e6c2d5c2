#include "tests/video/h264/h264_test_util.h"

#include "engine/video/h264/h264_annexb.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/base/mem.h"
#include "tests/support/md5.h"

namespace h264test {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> units;
    size_t pos = 0, begin = 0, end = 0;
    while (H264NextAccessUnit(s.data(), s.size(), &pos, &begin, &end))
        units.emplace_back(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(end));
    return units;
}

namespace {

void HashPicture(rrtest::Md5* md5, const AvcDecInstance& inst, int width, bool crop) {
    const AvcPictureSize& size = *inst.pictureSize;
    int x0 = crop ? size.cropLeft : 0;
    int y0 = crop ? size.cropTop : 0;
    int x1 = crop ? size.cropRight : size.codedWidth;
    int y1 = crop ? size.cropBottom : size.codedHeight;
    for (int y = y0; y < y1; ++y) {
        md5->Update(inst.outY + y * width + x0, static_cast<size_t>(x1 - x0));
    }
    const uint8_t* planes[2] = {inst.outU, inst.outV};
    for (const uint8_t* plane : planes) {
        for (int y = y0 / 2; y < y1 / 2; ++y) {
            md5->Update(plane + y * (width / 2) + x0 / 2, static_cast<size_t>((x1 - x0) / 2));
        }
    }
}

}  // namespace

DecodeSummary DecodeAccessUnits(const std::vector<std::vector<uint8_t>>& units, const DecodeOptions& options) {
    DecodeSummary summary;
    if (units.empty()) {
        return summary;
    }
    // Configuration: the parameter sets at the start of the first access unit.
    std::vector<uint8_t> first = units[0];
    AvcDecInput configInput{static_cast<uint32_t>(first.size()), first.data()};
    AvcStreamInfo info{};
    uint32_t maxWidth = options.maxWidth;
    uint32_t maxHeight = options.maxHeight;
    if (maxWidth == 0 || maxHeight == 0) {
        if (AvcParseConfig(&configInput, &info) < 0) {
            return summary;
        }
        maxWidth = static_cast<uint32_t>(info.size.codedWidth);
        maxHeight = static_cast<uint32_t>(info.size.codedHeight);
    }
    AvcDecConfig config{};
    config.parameterSets = &configInput;
    config.maxWidth = maxWidth;
    config.maxHeight = maxHeight;
    config.refFrameCount = options.refFrames;
    config.highestSpsSlot = options.highestSpsSlot;
    config.highestPpsSlot = options.highestPpsSlot;
    std::vector<AvcFrameBuffer> frames(options.refFrames + 1);
    const size_t lumaBytes = static_cast<size_t>(maxWidth) * maxHeight + 16;
    const size_t chromaBytes = static_cast<size_t>(maxWidth) * maxHeight / 4 + 16;
    for (auto& f : frames) {
        f.y = static_cast<uint8_t*>(MemAlloc(lumaBytes));
        f.u = static_cast<uint8_t*>(MemAlloc(chromaBytes));
        f.v = static_cast<uint8_t*>(MemAlloc(chromaBytes));
    }
    config.frameBuffers = frames.data();
    AvcMemBlock blocks[kAvcMemBlockCount] = {};
    AvcDecInstance inst{};
    if (AvcCheckParams(&config, blocks) == kAvcMemBlockCount) {
        for (auto& b : blocks) {
            b.pointer = MemAlloc(b.size);
        }
        inst.errorMode = options.errorMode;
        inst.patchPosition = -1;
        int init = AvcDecInit(&inst, blocks, &config);
        summary.initOk = init >= 0;
        if (summary.initOk) {
            rrtest::Md5 md5;
            std::vector<uint8_t> buffer;
            AvcDecInput input{};
            inst.input = &input;
            for (const auto& unit : units) {
                buffer.assign(unit.begin(), unit.end());
                buffer.insert(buffer.end(), {0xA5, 0x5A, 0xC3});
                input.length = static_cast<uint32_t>(unit.size());
                input.data = buffer.data();
                int result = AvcDecFrame(&inst);
                summary.results.push_back(result);
                if (std::memcmp(buffer.data(), unit.data(), unit.size()) != 0 || buffer[unit.size()] != 0xA5 ||
                    buffer[unit.size() + 1] != 0x5A || buffer[unit.size() + 2] != 0xC3) {
                    summary.buffersIntact = false;
                }
                if (result == 0) {
                    HashPicture(&md5, inst, inst.pictureSize->codedWidth, options.crop);
                    ++summary.shown;
                }
            }
            summary.md5 = md5.Finish();
        }
        AvcMemBlock back[kAvcMemBlockCount] = {};
        if (inst.handle) {
            AvcDecGetMemBlocks(&inst, back);
        } else {
            std::memcpy(back, blocks, sizeof(back));
        }
        for (auto& b : back) {
            MemFree(b.pointer);
        }
    }
    for (auto& f : frames) {
        MemFree(f.y);
        MemFree(f.u);
        MemFree(f.v);
    }
    return summary;
}

DecodeSummary DecodeFile(const std::string& path, const DecodeOptions& options) {
    return DecodeAccessUnits(SplitAccessUnits(ReadFile(path)), options);
}

std::string LookupMd5(const std::string& listPath, const std::string& name) {
    std::ifstream in(listPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string md5;
        std::string file;
        if (fields >> md5 >> file && file == name) {
            return md5;
        }
    }
    return "";
}

std::vector<uint8_t> Sps(int mbWidth, int mbHeight, uint32_t refFrames) {
    BitWriter w;
    w.Bits(66, 8);
    w.Bits(0xC0, 8);
    w.Bits(30, 8);
    w.Ue(0);    // seq_parameter_set_id
    w.Ue(0);    // log2_max_frame_num_minus4
    w.Ue(2);    // pic_order_cnt_type
    w.Ue(refFrames);
    w.Bits(0, 1);
    w.Ue(static_cast<uint32_t>(mbWidth - 1));
    w.Ue(static_cast<uint32_t>(mbHeight - 1));
    w.Bits(1, 1);   // frame_mbs_only_flag
    w.Bits(1, 1);   // direct_8x8_inference_flag
    w.Bits(0, 1);   // frame_cropping_flag
    w.Bits(0, 1);   // vui_parameters_present_flag
    w.Trailing();
    return w.Nal(0x67);
}

std::vector<uint8_t> Pps() {
    BitWriter w;
    w.Ue(0);
    w.Ue(0);
    w.Bits(0, 1);   // CAVLC
    w.Bits(0, 1);
    w.Ue(0);        // one slice group
    w.Ue(0);
    w.Ue(0);
    w.Bits(0, 1);
    w.Bits(0, 2);
    w.Se(0);        // pic_init_qp 26
    w.Se(0);
    w.Se(0);
    w.Bits(1, 1);   // deblocking_filter_control_present_flag
    w.Bits(0, 1);
    w.Bits(0, 1);
    w.Trailing();
    return w.Nal(0x68);
}

}  // namespace h264test
