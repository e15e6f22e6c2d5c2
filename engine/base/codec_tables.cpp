// The codec tables keyed by CodecId (codec_tables.h).
#include "engine/base/codec_tables.h"

#include "engine/base/media_types.h"
#include "engine/base/wide_text.h"

namespace {

struct FrameLength {
    uint32_t first, last;  // codec id range, inclusive
    uint32_t samples;
};

constexpr FrameLength kFrameLengths[] = {
    {1, 1, 160},         {6, 7, 160},         {100, 100, 160},     {310, 310, 160},
    {336, 337, 160},     {2, 2, 1024},        {255, 255, 1024},    {17, 17, 8192},
    {80, 80, 1152},      {85, 85, 1152},      {146, 146, 1536},    {8192, 8192, 1536},
    {253, 254, 2048},    {353, 355, 4096},    {41220, 41220, 320}, {26447, 26449, 1024},
    {26479, 26481, 1024},
    {FourccFromText("14_4"), FourccFromText("14_4"), 1024},
    {FourccFromText("28_8"), FourccFromText("28_8"), 1024},
    {FourccFromText("cook"), FourccFromText("cook"), 1024},
    {FourccFromText("raac"), FourccFromText("raac"), 1024},
    {FourccFromText("ralf"), FourccFromText("ralf"), 1024},
    {FourccFromText("racp"), FourccFromText("racp"), 2048},
    {FourccFromText("dnet"), FourccFromText("dnet"), 1536},
};

constexpr uint32_t kAacSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                          16000, 12000, 11025, 8000,  0,     0,     0,     0};

}  // namespace

uint32_t AudioSamplesPerFrame(uint32_t codec_id) {
    for (const FrameLength& f : kFrameLengths)
        if (codec_id >= f.first && codec_id <= f.last)
            return f.samples;
    return 0;
}

uint32_t AudioCodecFromExt(const char16_t* path) {
    const char16_t* dot = path ? WStrRChr(path, u'.') : nullptr;
    if (!dot)
        return 0;
    if (WStrICmp(dot + 1, u"evrc") == 0)
        return kCodecEvrc;
    if (WStrICmp(dot + 1, u"qcelp") == 0)
        return kCodecQcelp;
    return 0;
}

uint32_t AudioBufferBytes(uint32_t, uint32_t bit_rate, uint32_t, uint32_t ms) {
    return static_cast<uint32_t>(static_cast<double>(bit_rate / 1000) * ms / 8.0);
}

uint32_t AacSampleRate(uint32_t index) {
    return kAacSampleRates[index & 15];
}
