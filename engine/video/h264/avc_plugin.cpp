// H.264 video decoder plug-in over the decoder core.
#include "engine/video/h264/avc_plugin.h"

#include "engine/base/mem.h"
#include "engine/video/h264/h264_decoder.h"

namespace {

constexpr uint32_t kMaxFrames = 17;

struct AvcPluginContext {
    uint32_t blockCount;
    AvcDecConfig config;
    AvcMemBlock* blocks;
    AvcDecInstance instance;
    AvcDecInput input;      // both Init and every Decode point at it
    AvcFrameBuffer frames[kMaxFrames];
};

void FreeContext(AvcPluginContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    if (ctx->blocks != nullptr) {
        if (ctx->instance.handle != nullptr) {
            AvcDecGetMemBlocks(&ctx->instance, ctx->blocks);
        }
        for (uint32_t i = 0; i < ctx->blockCount; ++i) {
            MemFree(ctx->blocks[i].pointer);
        }
        MemFree(ctx->blocks);
    }
    for (auto& f : ctx->frames) {
        MemFree(f.y);
        MemFree(f.u);
        MemFree(f.v);
    }
    MemFree(ctx);
}

}  // namespace

SdkStatus AvcPluginInit(VideoDec* dec, SampleRequest* first, VideoTrackInfo* track) {
    dec->output_transform = 1;
    auto* ctx = static_cast<AvcPluginContext*>(MemAlloc(sizeof(AvcPluginContext)));
    if (ctx == nullptr) {
        return kSdkErrNoMemory;
    }
    dec->context = ctx;
    const bool useConfig = track->config_length != 0;
    if (useConfig) {
        ctx->input.length = track->config_length;
        ctx->input.data = track->config;
    } else {
        ctx->input.length = first != nullptr ? first->length : 0;
        ctx->input.data = first != nullptr ? first->buffer : nullptr;
    }
    // Profile 66 gives 0 (constraint byte 0xE0, constrained Baseline) or 1 (any other):
    // both are Baseline streams the core decodes. 2 is another profile, refused.
    AvcStreamInfo info{};
    const int parsed = AvcParseConfig(&ctx->input, &info);
    if (parsed != 0 && parsed != 1) {
        return kSdkErrVideoDecoderInit;
    }
    // The pictures are as large as the SPS codes them, in whole macroblocks, whatever
    // size the container states (AVI, ASF and the like give the shown size): every
    // buffer and limit is sized from it. The SPS parse has already refused sizes and
    // reference counts beyond the core's maximum, so a refusal here is the stream's.
    const AvcPictureSize& size = info.size;
    const uint32_t width = static_cast<uint32_t>(size.codedWidth);
    const uint32_t height = static_cast<uint32_t>(size.codedHeight);
    ctx->config.parameterSets = &ctx->input;
    ctx->config.frameBuffers = ctx->frames;
    ctx->config.maxWidth = width;
    ctx->config.maxHeight = height;
    ctx->config.refFrameCount =
        (info.numRefFrames >= 1 && info.numRefFrames <= 16) ? static_cast<uint32_t>(info.numRefFrames) : 16;
    // Every parameter-set id the standard allows: a stream that numbers its SPS or PPS
    // above 0 is as valid as one that does not.
    ctx->config.highestSpsSlot = 31;
    ctx->config.highestPpsSlot = 255;
    AvcMemBlock sizes[kAvcMemBlockCount] = {};
    if (AvcCheckParams(&ctx->config, sizes) != kAvcMemBlockCount) {
        return kSdkErrVideoDecoderInit;
    }
    const size_t lumaBytes = static_cast<size_t>(width) * height + 16;
    const size_t chromaBytes = static_cast<size_t>(width) * height / 4 + 16;
    for (uint32_t i = 0; i <= ctx->config.refFrameCount; ++i) {
        ctx->frames[i].y = static_cast<uint8_t*>(MemAlloc(lumaBytes));
        ctx->frames[i].u = static_cast<uint8_t*>(MemAlloc(chromaBytes));
        ctx->frames[i].v = static_cast<uint8_t*>(MemAlloc(chromaBytes));
        if (!ctx->frames[i].y || !ctx->frames[i].u || !ctx->frames[i].v) {
            return kSdkErrNoMemory;
        }
    }
    ctx->blockCount = kAvcMemBlockCount;
    ctx->blocks = static_cast<AvcMemBlock*>(MemAlloc(sizeof(AvcMemBlock) * kAvcMemBlockCount));
    if (ctx->blocks == nullptr) {
        return kSdkErrNoMemory;
    }
    for (uint32_t i = 0; i < ctx->blockCount; ++i) {
        ctx->blocks[i].size = sizes[i].size;
        ctx->blocks[i].pointer = MemAlloc(ctx->blocks[i].size);
        if (ctx->blocks[i].pointer == nullptr) {
            return kSdkErrNoMemory;
        }
    }
    ctx->instance.errorMode = 2;
    ctx->instance.patchPosition = -1;
    ctx->instance.input = &ctx->input;
    const int init = AvcDecInit(&ctx->instance, ctx->blocks, &ctx->config);
    // A malformed record (negative) cannot follow a successful AvcParseConfig of the same
    // bytes; it is refused all the same rather than reported as success.
    if (init < 0 || init >= 2) {
        return kSdkErrVideoDecoderInit;
    }
    dec->width = width;
    dec->height = height;
    // The SPS's frame-cropping window is what is shown (the wrapper cuts it out).
    dec->crop_x = static_cast<uint32_t>(size.cropLeft);
    dec->crop_y = static_cast<uint32_t>(size.cropTop);
    dec->crop_width = static_cast<uint32_t>(size.cropRight - size.cropLeft);
    dec->crop_height = static_cast<uint32_t>(size.cropBottom - size.cropTop);
    return kSdkOk;
}

void AvcPluginClose(VideoDec* dec) {
    FreeContext(static_cast<AvcPluginContext*>(dec->context));
    dec->context = nullptr;
}

int AvcPluginProbe(VideoDec*, SampleRequest* sample) {
    if (sample == nullptr || sample->buffer == nullptr) {
        return kVideoProbeUnknown;
    }
    uint32_t window = 0xFFFFFFFFu;
    const uint8_t* p = sample->buffer;
    for (uint32_t i = 0; i + 1 < sample->length; ++i) {
        window = (window << 8) | p[i];
        if ((window & 0x00FFFFFFu) == 0x000001u) {
            const int type = p[i + 1] & 31;
            if (type == 5) {
                return kVideoProbeKey;
            }
            if (type == 1) {
                return kVideoProbeNonKey;
            }
        }
    }
    return kVideoProbeUnknown;
}

SdkStatus AvcPluginDecode(VideoDec* dec, SampleRequest* sample, VideoPicture* picture) {
    auto* ctx = static_cast<AvcPluginContext*>(dec->context);
    ctx->input.length = sample->length;
    ctx->input.data = sample->buffer;
    const int result = AvcDecFrame(&ctx->instance);
    if (result == 0) {
        picture->y = ctx->instance.outY;
        picture->u = ctx->instance.outU;
        picture->v = ctx->instance.outV;
        picture->stride = dec->width;
    }
    picture->time = sample->time;
    sample->buffer += sample->length;
    sample->length = 0;
    return result & kAvcBitSizeChange ? kSdkErrPictureSizeChanged : kSdkOk;
}

void AvcPluginInstall(VideoDecPlugin* plugin) {
    plugin->init = AvcPluginInit;
    plugin->close = AvcPluginClose;
    plugin->probe = AvcPluginProbe;
    plugin->decode = AvcPluginDecode;
    plugin->reset = nullptr;
    plugin->chroma_type = nullptr;
}
