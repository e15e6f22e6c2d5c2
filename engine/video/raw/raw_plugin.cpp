#include "engine/video/raw/raw_plugin.h"

#include <cstddef>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/pixel/yuv_convert.h"

namespace {

constexpr uint32_t kYv12 = FourccFromText("YV12");
constexpr uint32_t kYuy2 = FourccFromText("YUY2");
constexpr uint32_t kYvyu = FourccFromText("YVYU");
constexpr uint32_t kUyvy = FourccFromText("UYVY");
constexpr uint32_t kI420 = FourccFromText("I420");
constexpr uint32_t kMaxSide = 16384;

struct RawContext {
    uint8_t* work;            // width * height * 4 bytes
    uint32_t first_plane;     // bytes from Y to the second plane
    uint32_t second_plane;    // bytes from the second plane to the third
    uint32_t third_plane;     // bytes of the third plane
};

bool IsPacked(uint32_t fourcc) {
    return fourcc == kYuy2 || fourcc == kYvyu || fourcc == kUyvy;
}

void Consume(SampleRequest* sample) {
    sample->buffer += sample->length;
    sample->length = 0;
}

}  // namespace

SdkStatus RawPluginInit(VideoDec* dec, SampleRequest*, VideoTrackInfo*) {
    dec->output_transform = 1;
    const uint32_t w = dec->width, h = dec->height;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        return kSdkErrVideoDecoderInit;
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    auto* ctx = static_cast<RawContext*>(MemAlloc(sizeof(RawContext), "RawPlugin", __LINE__));
    if (!ctx)
        return kSdkErrNoMemory;
    dec->context = ctx;
    ctx->work = static_cast<uint8_t*>(MemAlloc(pixels * 4, "RawPlugin", __LINE__));
    if (!ctx->work)
        return kSdkErrNoMemory;
    dec->output_fourcc = dec->source_fourcc == 0 || dec->source_fourcc == kYv12 ? dec->source_fourcc : kI420;
    if (dec->output_fourcc != 0) {
        // 4:2:0 and 4:2:2 pictures come in whole chroma pairs.
        if ((w | h) & 1)
            return kSdkErrVideoDecoderInit;
        ctx->first_plane = static_cast<uint32_t>(pixels);
        ctx->second_plane = static_cast<uint32_t>(pixels / 4);
        ctx->third_plane = static_cast<uint32_t>(pixels / 4);
    } else {
        // Pictures without a FourCC: three planes of equal size from the bit depth.
        const uint64_t plane = dec->bits_per_pixel / 8 * pixels / 3;
        if (plane == 0 || plane * 3 > pixels * 4)
            return kSdkErrVideoDecoderInit;
        ctx->first_plane = ctx->second_plane = ctx->third_plane = static_cast<uint32_t>(plane);
    }
    return kSdkOk;
}

void RawPluginClose(VideoDec* dec) {
    auto* ctx = static_cast<RawContext*>(dec->context);
    if (ctx) {
        MemFree(ctx->work);
        MemFree(ctx);
    }
    dec->context = nullptr;
}

SdkStatus RawPluginDecode(VideoDec* dec, SampleRequest* sample, VideoPicture* picture) {
    auto* ctx = static_cast<RawContext*>(dec->context);
    const uint32_t w = dec->width, h = dec->height;
    const uint8_t* picture_bytes = nullptr;
    if (IsPacked(dec->source_fourcc)) {
        const uint64_t need = static_cast<uint64_t>((w + 1) / 2) * 4 * h;
        if (sample->length >= need) {
            if (dec->source_fourcc == kYuy2)
                Yuy2ToI420(ctx->work, w, h, sample->buffer);
            else if (dec->source_fourcc == kYvyu)
                YvyuToI420(ctx->work, w, h, sample->buffer);
            else
                UyvyToI420(ctx->work, w, h, sample->buffer);
            picture_bytes = ctx->work;
        }
    } else {
        const uint64_t need = static_cast<uint64_t>(ctx->first_plane) + ctx->second_plane + ctx->third_plane;
        if (sample->length >= need) {
            if (dec->copy_input) {
                std::memcpy(ctx->work, sample->buffer, need);
                picture_bytes = ctx->work;
            } else {
                picture_bytes = sample->buffer;
            }
        }
    }
    if (picture_bytes) {
        picture->y = const_cast<uint8_t*>(picture_bytes);
        picture->u = picture->y + ctx->first_plane;
        picture->v = picture->u + ctx->second_plane;
        picture->stride = w;
        picture->time = sample->time;
    }
    Consume(sample);
    return kSdkOk;
}

void RawPluginInstall(VideoDecPlugin* plugin) {
    plugin->init = RawPluginInit;
    plugin->close = RawPluginClose;
    plugin->probe = nullptr;
    plugin->decode = RawPluginDecode;
    plugin->reset = nullptr;
    plugin->chroma_type = nullptr;
}
