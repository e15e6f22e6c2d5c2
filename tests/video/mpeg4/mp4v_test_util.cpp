#include "tests/video/mpeg4/mp4v_test_util.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/video/mpeg4/mp4v_decoder.h"
#include "tests/support/test_data.h"

namespace mp4vtest {

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

std::vector<std::string>* g_messages = nullptr;

void Collect(const char* text) {
    if (g_messages)
        g_messages->push_back(text);
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::vector<uint8_t>> SplitVops(const std::vector<uint8_t>& s) {
    // A sample starts at a VOP start code, or at the first of the headers (visual object
    // sequence, VOL, GOV, user data) that come right before one, as containers store them.
    std::vector<size_t> cuts;
    bool seenVop = false;
    size_t headerStart = 0;
    bool inHeaders = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        const uint8_t code = s[i + 3];
        if (code == 0xB6) {
            if (seenVop)
                cuts.push_back(inHeaders ? headerStart : i);
            seenVop = true;
            inHeaders = false;
        } else if (seenVop && !inHeaders) {
            inHeaders = true;
            headerStart = i;
        }
    }
    std::vector<std::vector<uint8_t>> out;
    size_t begin = 0;
    for (size_t c : cuts) {
        out.emplace_back(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(c));
        begin = c;
    }
    if (begin < s.size())
        out.emplace_back(s.begin() + static_cast<long>(begin), s.end());
    return out;
}

std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80)
            starts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        out.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    }
    return out;
}

DecodeResult Decode(const std::vector<std::vector<uint8_t>>& samples, const DecodeOptions& options) {
    DecodeResult result;
    g_messages = &result.messages;
    const uint32_t aw = options.maxWidth;
    const uint32_t ah = options.maxHeight;
    const size_t luma = static_cast<size_t>(aw) * ah;
    std::vector<std::vector<uint8_t>> planes;
    Mp4vFrameBuffer frames[4]{};
    const uint32_t frameCount = options.postFilter ? 4 : 3;
    for (uint32_t i = 0; i < frameCount; ++i) {
        Mp4vFrameBuffer& f = frames[i];
        for (int p = 0; p < 3; ++p) {
            planes.emplace_back((p == 0 ? luma : luma / 4) + 2 * kGuard + 16, kGuardByte);
        }
        f.y = planes[planes.size() - 3].data() + kGuard;
        f.u = planes[planes.size() - 2].data() + kGuard;
        f.v = planes[planes.size() - 1].data() + kGuard;
    }
    Mp4vStreamDesc desc{};
    if (!samples.empty()) {
        desc.pConfigData = samples[0].data();
        desc.uConfigLength = static_cast<uint32_t>(samples[0].size());
    }
    desc.iIsShortHdrMode = options.shortHeader;
    desc.iLowDelay = options.lowDelay;
    desc.iPostFilter = options.postFilter;
    Mp4vDecConfig config{&desc, frames, frameCount, aw, ah, Collect};
    Mp4vMemBlock blocks[4]{};
    Mp4vDecGetMemSizes(&config, blocks);
    std::vector<std::vector<uint8_t>> memory;
    for (auto& b : blocks) {
        memory.emplace_back(b.size + 1, 0xCC);
        b.pointer = memory.back().data();
    }
    Mp4vInitInfo info{};
    Mp4vDecoderContext* dec = Mp4vDecInit(blocks, &config, &info);
    if (!dec) {
        g_messages = nullptr;
        return result;
    }
    result.initOk = true;
    Mp4vDecForceGeneralPath(dec, options.forceGeneral ? 1 : 0);
    auto take = [&](const Mp4vFrameOut& out, const Mp4vFrameInfo& fi) {
        if (!out.y)
            return;
        Picture p;
        result.width = out.width;
        result.height = out.height;
        const uint32_t w = out.width, h = out.height, s = out.stride;
        for (uint32_t y = 0; y < h; ++y)
            p.y.insert(p.y.end(), out.y + y * s, out.y + y * s + w);
        for (uint32_t y = 0; y < h / 2; ++y) {
            p.u.insert(p.u.end(), out.u + y * (s / 2), out.u + y * (s / 2) + w / 2);
            p.v.insert(p.v.end(), out.v + y * (s / 2), out.v + y * (s / 2) + w / 2);
        }
        p.codingType = fi.codingType;
        p.timeStep = fi.timeStep;
        p.intact = out.uIntactPercent;
        result.pictures.push_back(std::move(p));
    };
    for (size_t n = 0; n < samples.size(); ++n) {
        const auto& sample = samples[n];
        if (n == options.forgetBefore)
            Mp4vDecForgetReferences(dec);
        const uint8_t* data = sample.data();
        uint32_t left = static_cast<uint32_t>(sample.size());
        for (int guard = 0; guard < 64 && left > 0; ++guard) {
            Mp4vFrameInfo fi{};
            Mp4vFrameOut out{};
            out.info = &fi;
            Mp4vFrameIn in{data, left, 1, 0};
            const uint32_t used = Mp4vDecFrame(dec, &in, &out);
            take(out, fi);
            if (used == 0 || used >= left || left - used <= 4)
                break;
            data += used;
            left -= used;
        }
    }
    if (options.flush) {
        Mp4vFrameInfo fi{};
        Mp4vFrameOut out{};
        out.info = &fi;
        Mp4vFrameIn in{nullptr, 0, 1, 0};
        Mp4vDecFrame(dec, &in, &out);
        take(out, fi);
    }
    for (const auto& p : planes) {
        for (size_t i = 0; i < kGuard; ++i)
            if (p[i] != kGuardByte || p[p.size() - 1 - i] != kGuardByte)
                result.guardsIntact = false;
    }
    for (size_t i = 0; i < 4; ++i)
        if (memory[i].back() != 0xCC)
            result.guardsIntact = false;
    g_messages = nullptr;
    return result;
}

std::vector<double> LumaPsnr(const DecodeResult& result, const std::string& refPath) {
    const std::vector<uint8_t> ref = ReadFile(refPath);
    const size_t frame = static_cast<size_t>(result.width) * result.height;
    std::vector<double> out;
    if (frame == 0 || ref.size() != frame * result.pictures.size())
        return out;
    for (size_t i = 0; i < result.pictures.size(); ++i) {
        out.push_back(PlanePsnr(result.pictures[i].y.data(), ref.data() + i * frame, frame));
    }
    return out;
}

double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sse = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sse += d * d;
    }
    return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

void ExpectFrameNear(const Picture& p, const uint8_t* frame, int width, int height, double minDb,
                     const std::string& what) {
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    EXPECT_GE(PlanePsnr(p.y.data(), frame, luma), minDb) << what << " Y";
    EXPECT_GE(PlanePsnr(p.u.data(), frame + luma, luma / 4), minDb) << what << " U";
    EXPECT_GE(PlanePsnr(p.v.data(), frame + luma * 5 / 4, luma / 4), minDb) << what << " V";
}

bool CommittedStream(const std::vector<uint8_t>& bytes, const std::string& file, const char* writeTo,
                     std::vector<uint8_t>* ref) {
    if (writeTo) {
        std::ofstream(std::string(writeTo) + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return false;
    }
    const std::string base = rrtest::DataPath("mp4v/" + file);
    EXPECT_EQ(ReadFile(base), bytes) << file << " changed: run make_rvlc_refs.sh";
    *ref = ReadFile(base.substr(0, base.size() - 4) + ".ref.yuv");
    return true;
}

int MaxLumaDiff(const DecodeResult& result, const std::string& refPath) {
    const std::vector<uint8_t> ref = ReadFile(refPath);
    const size_t frame = static_cast<size_t>(result.width) * result.height;
    if (frame == 0 || ref.size() != frame * result.pictures.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < result.pictures.size(); ++i)
        for (size_t k = 0; k < frame; ++k)
            worst = std::max(worst, std::abs(static_cast<int>(result.pictures[i].y[k]) - ref[i * frame + k]));
    return worst;
}

bool SamePictures(const DecodeResult& a, const DecodeResult& b) {
    if (a.pictures.size() != b.pictures.size())
        return false;
    for (size_t i = 0; i < a.pictures.size(); ++i)
        if (a.pictures[i].y != b.pictures[i].y || a.pictures[i].u != b.pictures[i].u ||
            a.pictures[i].v != b.pictures[i].v)
            return false;
    return true;
}

}  // namespace mp4vtest
