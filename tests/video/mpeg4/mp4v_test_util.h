// Test helpers for the MPEG-4 Part 2 / H.263 decoder core: elementary-stream splitters
// that hand the core one picture at a time, a harness that decodes a stream with the
// plug-in's configuration (three picture buffers, one picture of delay, a flush at the
// end) and keeps the shown pictures, and luma PSNR against a reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp4vtest {

std::vector<uint8_t> ReadFile(const std::string& path);

// MPEG-4 Part 2: one sample per VOP (the headers before the first VOP go with it).
std::vector<std::vector<uint8_t>> SplitVops(const std::vector<uint8_t>& stream);
// H.263: one sample per picture (byte-aligned picture start codes).
std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& stream);

struct DecodeOptions {
    uint32_t maxWidth = 0;      // 0: from the first picture (VOL or H.263 header)
    uint32_t maxHeight = 0;
    int shortHeader = 0;        // 1 for H.263 streams
    int lowDelay = 0;
    bool forceGeneral = false;
    int postFilter = 0;         // with a fourth picture buffer for the filtered output
    bool flush = true;
    size_t forgetBefore = static_cast<size_t>(-1);   // Mp4vDecForgetReferences before this sample
};

struct Picture {
    std::vector<uint8_t> y;     // width x height
    std::vector<uint8_t> u;     // (width / 2) x (height / 2)
    std::vector<uint8_t> v;
    int codingType = -1;
    int timeStep = 0;
    uint32_t intact = 0;
};

struct DecodeResult {
    bool initOk = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Picture> pictures;
    std::vector<std::string> messages;
    bool guardsIntact = true;   // nothing written around the picture buffers
};

DecodeResult Decode(const std::vector<std::vector<uint8_t>>& samples, const DecodeOptions& options);

// Per-frame luma PSNR of the pictures against a file of width x height luma planes;
// 99 for identical frames. Empty when the frame counts differ.
std::vector<double> LumaPsnr(const DecodeResult& result, const std::string& refPath);
// PSNR of n samples of a against b (8-bit); 99 when they are identical.
double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t n);
// Expects every plane of `p` (width x height) within minDb PSNR of the YUV 4:2:0 frame at
// `frame`; `what` names the picture in a failure.
void ExpectFrameNear(const Picture& p, const uint8_t* frame, int width, int height, double minDb,
                     const std::string& what);
// A stream of a test writer committed as tests/data/mp4v/<file>: with `writeTo` set,
// writes `bytes` there as `file` and returns false; otherwise expects the committed copy
// to be `bytes`, puts FFmpeg's decode of it (<file without .m4v>.ref.yuv, YUV 4:2:0
// frames) in `ref` and returns true.
bool CommittedStream(const std::vector<uint8_t>& bytes, const std::string& file, const char* writeTo,
                     std::vector<uint8_t>* ref);
int MaxLumaDiff(const DecodeResult& result, const std::string& refPath);
bool SamePictures(const DecodeResult& a, const DecodeResult& b);

}  // namespace mp4vtest
