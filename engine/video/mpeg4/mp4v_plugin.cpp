// MPEG-4 Part 2 / H.263 plug-in over the decoder core.
#include "engine/video/mpeg4/mp4v_plugin.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/readers/parse/start_codes.h"
#include "engine/video/mpeg4/mp4v_decoder.h"

namespace {

constexpr uint32_t kFrames = 3;

struct Mp4vPluginContext {
    Mp4vDecoderContext* handle;
    Mp4vMemBlock blocks[kMp4vMemBlockCount];
    Mp4vStreamDesc desc;
    Mp4vDecConfig config;
    Mp4vFrameInfo info;
    uint8_t* frameBlock;
    Mp4vFrameBuffer frames[kFrames];
    int shortHeader;
    uint32_t width;         // picture size the outputs were made for
    uint32_t height;
};

bool IsH263(uint32_t fourcc) {
    return fourcc == FourccFromText("H263") || fourcc == FourccFromText("S263");
}

}  // namespace

SdkStatus Mp4vPluginInit(VideoDec* dec, SampleRequest* first, VideoTrackInfo* track) {
    dec->output_transform = 1;
    if (dec->source_fourcc == FourccFromText("DIV4"))
        return kSdkErrUnsupportedVideoCodec;
    auto* ctx = static_cast<Mp4vPluginContext*>(MemAlloc(sizeof(Mp4vPluginContext)));
    if (!ctx)
        return kSdkErrNoMemory;
    dec->context = ctx;
    // A size beyond the engine's largest side is refused before anything is allocated
    // for it; a VOL larger than the size the buffers are made for is refused by the core.
    if (track->width == 0 || track->height == 0 || track->width > kVideoMaxDimension ||
        track->height > kVideoMaxDimension)
        return kSdkErrVideoDecoderInit;
    const uint32_t aw = (track->width + 15) & ~15u;
    const uint32_t ah = (track->height + 15) & ~15u;
    const size_t lumaBytes = static_cast<size_t>(aw) * ah;
    ctx->frameBlock = static_cast<uint8_t*>(MemAlloc(lumaBytes * 9 / 2 + 16));
    if (!ctx->frameBlock)
        return kSdkErrNoMemory;
    uint8_t* p = ctx->frameBlock + ((16 - (reinterpret_cast<uintptr_t>(ctx->frameBlock) & 15)) & 15);
    for (Mp4vFrameBuffer& f : ctx->frames) {
        f.y = p;
        f.u = p + lumaBytes;
        f.v = f.u + lumaBytes / 4;
        p += lumaBytes * 3 / 2;
    }

    const bool useConfig = track->config_length >= 3 && track->config[0] == 0 && track->config[1] == 0 &&
                           track->config[2] == 1;
    if (useConfig) {
        ctx->desc.pConfigData = track->config;
        ctx->desc.uConfigLength = track->config_length;
    } else if (first) {
        ctx->desc.pConfigData = first->buffer;
        ctx->desc.uConfigLength = first->length;
    }
    ctx->desc.iIsShortHdrMode = IsH263(dec->source_fourcc) ? 1 : 0;
    ctx->config.pStreamDesc = &ctx->desc;
    ctx->config.pFrameBuffers = ctx->frames;
    ctx->config.uFrmBufferNum = kFrames;
    ctx->config.uMaxDecodableWidth = aw;
    ctx->config.uMaxDecodableHeight = ah;
    Mp4vDecGetMemSizes(&ctx->config, ctx->blocks);
    for (Mp4vMemBlock& b : ctx->blocks) {
        b.pointer = MemAlloc(b.size);
        if (!b.pointer)
            return kSdkErrNoMemory;
    }
    int32_t isShort = 0;
    Mp4vInitInfo info{&isShort, 0, 0};
    ctx->handle = Mp4vDecInit(ctx->blocks, &ctx->config, &info);
    if (!ctx->handle)
        return kSdkErrVideoDecoderInit;
    ctx->shortHeader = isShort;
    dec->drain_at_end = isShort ? 0 : 1;
    // A track without a VOL keeps the size the container gave.
    if (!IsH263(dec->source_fourcc) && info.width != 0 && info.height != 0) {
        dec->width = info.width;
        dec->height = info.height;
    }
    ctx->width = dec->width;
    ctx->height = dec->height;
    return kSdkOk;
}

void Mp4vPluginClose(VideoDec* dec) {
    auto* ctx = static_cast<Mp4vPluginContext*>(dec->context);
    if (!ctx)
        return;
    if (ctx->handle)
        Mp4vDecGetMemBlocks(ctx->handle, ctx->blocks);
    for (Mp4vMemBlock& b : ctx->blocks)
        MemFree(b.pointer);
    MemFree(ctx->frameBlock);
    MemFree(ctx);
    dec->context = nullptr;
}

int Mp4vPluginProbe(VideoDec* dec, SampleRequest* sample) {
    if (IsH263(dec->source_fourcc) || !sample || !sample->buffer)
        return kVideoProbeUnknown;
    const uint8_t* bytes = sample->buffer;
    size_t length = sample->length;
    if (!FindCode32(&bytes, &length, 0x000001b6))
        return kVideoProbeUnknown;
    switch (bytes[4] >> 6) {
    case 0: return kVideoProbeKey;
    case 1:
    case 2: return kVideoProbeNonKey;
    default: return kVideoProbeUnknown;
    }
}

SdkStatus Mp4vPluginDecode(VideoDec* dec, SampleRequest* sample, VideoPicture* picture) {
    auto* ctx = static_cast<Mp4vPluginContext*>(dec->context);
    // After creation or a seek the references held are not the pictures before this one.
    if (dec->restart && !ctx->shortHeader)
        Mp4vDecForgetReferences(ctx->handle);
    Mp4vFrameIn in{sample->buffer, sample->length, 1, 0};
    Mp4vFrameOut out{};
    out.info = &ctx->info;
    const uint32_t used = Mp4vDecFrame(ctx->handle, &in, &out);
    SdkStatus status = kSdkOk;
    // After creation or a reset the first MPEG-4 call returns the reference held from
    // before (or nothing): it is not shown. Short-header pictures have no delay.
    if (out.y && (ctx->shortHeader || !dec->restart)) {
        if (out.width != ctx->width || out.height != ctx->height) {
            status = kSdkErrPictureSizeChanged;
        } else {
            picture->y = out.y;
            picture->u = out.u;
            picture->v = out.v;
            picture->stride = out.stride;
            // Short-header pictures come out at once; MPEG-4 pictures one sample late.
            picture->time = ctx->shortHeader ? sample->time : dec->previous_time;
        }
    }
    if (used > 0 && used < sample->length && sample->length - used > 4 && status == kSdkOk) {
        sample->buffer += used;
        sample->length -= used;
    } else {
        sample->buffer += sample->length;
        sample->length = 0;
    }
    return status;
}

void Mp4vPluginInstall(VideoDecPlugin* plugin) {
    plugin->init = Mp4vPluginInit;
    plugin->close = Mp4vPluginClose;
    plugin->probe = Mp4vPluginProbe;
    plugin->decode = Mp4vPluginDecode;
}
