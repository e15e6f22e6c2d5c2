// Decoder front end and frame machines: memory block sizes and carving, Mp4vDecInit and
// Mp4vDecFrame, the picture-size set-up, the picture pool with its two references and
// one picture of output delay, the per-VOP preparation, and the MPEG-4 and H.263 frame
// machines that alternate between headers, macroblock data and resynchronisation.
#include <cstring>

#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_postfilter.h"

namespace {

inline uintptr_t AlignUp(uintptr_t v, uintptr_t a) {
    return (v + a - 1) & ~(a - 1);
}

struct Sizes {
    uint32_t block[4];
};

bool ValidConfig(const Mp4vDecConfig* c) {
    return c && c->pStreamDesc && c->pFrameBuffers && c->uMaxDecodableWidth % 16 == 0 &&
           c->uMaxDecodableHeight % 16 == 0 && c->uMaxDecodableWidth <= kMp4vMaxDimension &&
           c->uMaxDecodableHeight <= kMp4vMaxDimension && c->uFrmBufferNum <= 64;
}

Sizes ComputeSizes(const Mp4vDecConfig* c) {
    const uint32_t mbw = (c->uMaxDecodableWidth + 15) / 16;
    const uint32_t mbh = (c->uMaxDecodableHeight + 15) / 16;
    const uint32_t mbs = (mbw ? mbw : 1) * (mbh ? mbh : 1);
    Sizes s{};
    s.block[0] = static_cast<uint32_t>(sizeof(Mp4vDecoderContext)) + 64;
    s.block[1] = 7 * 64 * 2 + 384 + 2 * 18 * 24 + mbs * 6 * 2 + mbs * 6 * 16 * 2 + 6 * 64;
    s.block[2] = mbs * (4 + 16) + mbs * static_cast<uint32_t>(sizeof(Mp4vMbRecord)) + 8 * 64 + mbs * (4 + 1) + 2 * 16;
    s.block[3] = static_cast<uint32_t>(sizeof(Mp4vHeaderRecord)) +
                 c->uFrmBufferNum * static_cast<uint32_t>(sizeof(Mp4vFrameRecord)) + 2 * 64;
    return s;
}

// Carves blocks 1 and 2 (sized for the largest picture) into the work buffers and arrays.
void Carve(Mp4vDecoderContext* ctx, uint32_t mbs) {
    uintptr_t p = AlignUp(reinterpret_cast<uintptr_t>(ctx->blocks[1].pointer), 16);
    ctx->coeffs = reinterpret_cast<int16_t*>(p);
    p = AlignUp(p + 7 * 64 * 2, 16);
    ctx->pred = reinterpret_cast<uint8_t*>(p);
    p = AlignUp(p + 384, 16);
    ctx->edge = reinterpret_cast<uint8_t*>(p);
    p = AlignUp(p + 2 * 18 * 24, 16);
    ctx->dcStore = reinterpret_cast<int16_t*>(p);
    p = AlignUp(p + mbs * 6 * 2, 16);
    ctx->acStore = reinterpret_cast<int16_t*>(p);

    p = AlignUp(reinterpret_cast<uintptr_t>(ctx->blocks[2].pointer), 16);
    ctx->mvs = reinterpret_cast<int16_t*>(p);
    p = AlignUp(p + mbs * 16, 16);
    ctx->records = reinterpret_cast<Mp4vMbRecord*>(p);
    p = AlignUp(p + mbs * sizeof(Mp4vMbRecord), 16);
    ctx->status = reinterpret_cast<uint8_t*>(p);
    p = AlignUp(p + mbs, 16);
    ctx->types = reinterpret_cast<int8_t*>(p);
    p = AlignUp(p + mbs, 16);
    ctx->qpPast = reinterpret_cast<uint8_t*>(p);
    p = AlignUp(p + mbs, 16);
    ctx->qpCur = reinterpret_cast<uint8_t*>(p);
    p = AlignUp(p + mbs, 16);
    ctx->fieldMvs = reinterpret_cast<int16_t*>(p);
    p = AlignUp(p + mbs * 4, 16);
    ctx->fieldRefs = reinterpret_cast<int8_t*>(p);
}

void ConcealRest(Mp4vDecoderContext* ctx) {
    Mp4vConcealMbs(ctx, ctx->mbCount);
}

void AllocFrame(Mp4vDecoderContext* ctx) {
    Mp4vFrameRecord* free = nullptr;
    for (int i = 0; i < ctx->frameCount; ++i) {
        ctx->poolCursor = (ctx->poolCursor + 1) % ctx->frameCount;
        Mp4vFrameRecord* f = &ctx->frames[ctx->poolCursor];
        if (f != ctx->past && f != ctx->latest) {
            free = f;
            break;
        }
    }
    if (!free)
        free = ctx->target;
    ctx->target = free;
    if (ctx->hdr->vopType != 2) {
        ctx->past = ctx->latest;
        ctx->latest = free;
    }
    ctx->output = (ctx->lowDelay || ctx->hdr->vopType == 2 || ctx->damaged) ? ctx->target : ctx->past;
}

void RepeatReference(Mp4vDecoderContext* ctx) {
    Mp4vFrameRecord* t = ctx->target;
    const Mp4vFrameRecord* p = ctx->past;
    t->intact = p->intact;
    std::memcpy(ctx->qpCur, ctx->qpPast, static_cast<size_t>(ctx->mbCount));
    if (t != p) {
        const size_t luma = static_cast<size_t>(ctx->stride) * ctx->height16;
        std::memcpy(t->y, p->y, luma);
        std::memcpy(t->u, p->u, luma / 4);
        std::memcpy(t->v, p->v, luma / 4);
    }
}

// Runs the macroblock decoder of the current VOP from the current macroblock.
void DecodeMbs(Mp4vDecoderContext* ctx) {
    const Mp4vHeaderRecord* hdr = ctx->hdr;
    Mp4vStartPacket(ctx);
    if (ctx->shortHeader) {
        if (hdr->vopType == 1)
            H263DecodePPictureMbs(ctx);
        else
            H263DecodeIPictureMbs(ctx);
        return;
    }
    if (hdr->vopType == 2) {
        Mp4vDecodeBVop(ctx);
        return;
    }
    if (hdr->dataPartitioned) {
        if (hdr->vopType == 0)
            Mp4vDecodeIVopDp(ctx);
        else
            Mp4vDecodePVopDp(ctx);
        return;
    }
    // A later VOL of the same size may switch interlace on without a new set-up.
    if (ctx->generalPath || ctx->forceGeneral || hdr->interlaced)
        Mp4vDecodeVopGeneral(ctx);
    else if (hdr->vopType == 0)
        Mp4vDecodeIVopSimple(ctx);
    else
        Mp4vDecodePVopSimple(ctx);
}

// Common end-of-data rule of both frame machines; 1 when a picture was completed.
int EndOfData(Mp4vDecoderContext* ctx) {
    if (!ctx->frameComplete)
        return 0;
    if (ctx->state == 2 || ctx->state == 3) {
        ConcealRest(ctx);
        ctx->state = 1;
        return 1;
    }
    return 0;
}

// After a header: size set-up when the size changed. 0 when the picture can be decoded.
int CheckSize(Mp4vDecoderContext* ctx) {
    const Mp4vHeaderRecord* hdr = ctx->hdr;
    if (hdr->width == ctx->setupWidth && hdr->height == ctx->setupHeight)
        return 0;
    if (Mp4vSetupFrame(ctx) < 0) {
        Mp4vMessage(ctx, "Error : VOL width/height is zero or larger than uMaxDecodableWidth/Height\n");
        return -1;
    }
    return 0;
}

}  // namespace

uint32_t UDiv(uint32_t a, uint32_t b) {
    if (b == 0)
        return 0xffffffffu;
    return a / b;
}

int32_t SDiv(int32_t a, int32_t b) {
    if (b == 0)
        return 0;
    if (a == INT32_MIN && b == -1)
        return INT32_MAX;
    return a / b;
}

uint32_t Mp4vDecGetMemBlockCount() {
    return kMp4vMemBlockCount;
}

uint32_t Mp4vDecGetMemSizes(const Mp4vDecConfig* config, Mp4vMemBlock* blocks) {
    if (!blocks)
        return kMp4vMemBlockCount;
    if (!ValidConfig(config)) {
        for (uint32_t i = 0; i < kMp4vMemBlockCount; ++i)
            blocks[i].size = 0;
        return kMp4vMemBlockCount;
    }
    const Sizes s = ComputeSizes(config);
    for (uint32_t i = 0; i < kMp4vMemBlockCount; ++i)
        blocks[i].size = s.block[i];
    return kMp4vMemBlockCount;
}

Mp4vDecoderContext* Mp4vDecInit(Mp4vMemBlock* blocks, const Mp4vDecConfig* config, Mp4vInitInfo* info) {
    if (!blocks || !config)
        return nullptr;
    auto message = [config](const char* text) {
        if (config->pfnMessage)
            config->pfnMessage(text);
    };
    if (config->uMaxDecodableWidth % 16 != 0 || config->uMaxDecodableHeight % 16 != 0) {
        message("Error : uMaxDecodableWidth/Height is not multiple of 16\n");
        return nullptr;
    }
    if (config->uFrmBufferNum < 3) {
        message("Error : uFrmBufferNum is smaller than 3\n");
        return nullptr;
    }
    const Mp4vStreamDesc* desc = config->pStreamDesc;
    if (!desc || !ValidConfig(config))
        return nullptr;
    if (desc->iIsShortHdrMode == -1 && (desc->uConfigLength == 0 || desc->pConfigData == nullptr)) {
        message("Error : iIsShortHdrMode is -1 but there is no config data\n");
        return nullptr;
    }
    const Sizes sizes = ComputeSizes(config);
    for (uint32_t i = 0; i < kMp4vMemBlockCount; ++i)
        if (!blocks[i].pointer || blocks[i].size < sizes.block[i])
            return nullptr;

    auto* ctx = reinterpret_cast<Mp4vDecoderContext*>(AlignUp(reinterpret_cast<uintptr_t>(blocks[0].pointer), 16));
    std::memset(static_cast<void*>(ctx), 0, sizeof(Mp4vDecoderContext));
    for (uint32_t i = 0; i < kMp4vMemBlockCount; ++i)
        ctx->blocks[i] = blocks[i];
    ctx->message = config->pfnMessage;
    ctx->k = Mp4vGetKernels();
    ctx->intraTexture = Mp4vDecodeIntraBlocks;
    ctx->interTexture = Mp4vDecodeInterBlocks;

    uintptr_t p = AlignUp(reinterpret_cast<uintptr_t>(blocks[3].pointer), 16);
    ctx->hdr = reinterpret_cast<Mp4vHeaderRecord*>(p);
    std::memset(static_cast<void*>(ctx->hdr), 0, sizeof(Mp4vHeaderRecord));
    p = AlignUp(p + sizeof(Mp4vHeaderRecord), 16);
    ctx->frames = reinterpret_cast<Mp4vFrameRecord*>(p);
    ctx->frameCount = static_cast<int>(config->uFrmBufferNum);
    for (int i = 0; i < ctx->frameCount; ++i) {
        const Mp4vFrameBuffer& fb = config->pFrameBuffers[i];
        Mp4vFrameRecord& f = ctx->frames[i];
        f.y = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(fb.y), 16));
        f.u = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(fb.u), 16));
        f.v = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(fb.v), 16));
        f.codingType = -1;
        f.intact = 0;
        f.seconds = 0;
        f.increment = 0;
    }
    // The post-filter writes the shown picture into a buffer of its own, kept out of the
    // pool so references stay unfiltered; with only three buffers it stays off.
    if (desc->iPostFilter && ctx->frameCount >= 4) {
        ctx->postFilter = 1;
        ctx->frameCount--;
        ctx->display = &ctx->frames[ctx->frameCount];
    }
    ctx->past = &ctx->frames[0];
    ctx->latest = &ctx->frames[1];
    ctx->target = &ctx->frames[1];
    ctx->output = &ctx->frames[1];
    ctx->maxWidth = config->uMaxDecodableWidth;
    ctx->maxHeight = config->uMaxDecodableHeight;
    ctx->shortHeader = desc->iIsShortHdrMode == 1 ? 1 : 0;
    ctx->lowDelay = desc->iLowDelay ? 1 : 0;
    Carve(ctx, static_cast<uint32_t>(((ctx->maxWidth + 15) / 16) * ((ctx->maxHeight + 15) / 16)));

    if (desc->pConfigData && desc->uConfigLength > 0) {
        if (Mp4vFindVolStart(desc->pConfigData, desc->uConfigLength) == 0) {
            ctx->shortHeader = 0;
            Mp4vBitsInit(&ctx->bits, desc->pConfigData, desc->uConfigLength);
            Mp4vParseConfig(ctx);
            if (Mp4vSetupFrame(ctx) < 0) {
                message("Error : VOL width/height is zero or larger than uMaxDecodableWidth/Height\n");
                return nullptr;
            }
            ctx->state = 1;
        } else {
            ctx->shortHeader = 1;
        }
    }
    if (ctx->shortHeader) {
        ctx->lowDelay = 1;
        if (info) {
            if (info->pIsShortHeader)
                *info->pIsShortHeader = 1;
            info->width = 0;
            info->height = 0;
        }
    } else if (info) {
        if (info->pIsShortHeader)
            *info->pIsShortHeader = 0;
        info->width = static_cast<uint32_t>(ctx->hdr->width);
        info->height = static_cast<uint32_t>(ctx->hdr->height);
    }
    return ctx;
}

uint32_t Mp4vDecGetMemBlocks(Mp4vDecoderContext* ctx, Mp4vMemBlock* blocks) {
    if (ctx && blocks)
        for (uint32_t i = 0; i < kMp4vMemBlockCount; ++i)
            blocks[i].pointer = ctx->blocks[i].pointer;
    return kMp4vMemBlockCount;
}

void Mp4vDecForgetReferences(Mp4vDecoderContext* ctx) {
    if (!ctx)
        return;
    for (int i = 0; i < ctx->frameCount; ++i)
        ctx->frames[i].codingType = -1;
}

void Mp4vDecForceGeneralPath(Mp4vDecoderContext* ctx, int on) {
    if (ctx)
        ctx->forceGeneral = on ? 1 : 0;
}

int Mp4vSetupFrame(Mp4vDecoderContext* ctx) {
    const Mp4vHeaderRecord* hdr = ctx->hdr;
    const int w = hdr->width;
    const int h = hdr->height;
    if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > ctx->maxWidth || static_cast<uint32_t>(h) > ctx->maxHeight)
        return -1;
    ctx->mbw = (w + 15) / 16;
    ctx->mbh = (h + 15) / 16;
    ctx->mbCount = ctx->mbw * ctx->mbh;
    ctx->stride = ctx->mbw * 16;
    ctx->height16 = ctx->mbh * 16;
    ctx->gobRows = Mp4vH263GobRows(h);
    ctx->setupWidth = w;
    ctx->setupHeight = h;
    std::memset(ctx->status, 255, static_cast<size_t>(ctx->mbCount));
    std::memset(ctx->types, kMp4vMbSkipped, static_cast<size_t>(ctx->mbCount));
    std::memset(ctx->fieldRefs, -1, static_cast<size_t>(ctx->mbCount));
    ctx->generalPath = hdr->interlaced || hdr->quarterSample || hdr->spriteEnable == 2;
    return 0;
}

void Mp4vStartPacket(Mp4vDecoderContext* ctx) {
    ctx->packetStart = ctx->mbNum;
}

void Mp4vSetupVop(Mp4vDecoderContext* ctx) {
    Mp4vHeaderRecord* hdr = ctx->hdr;
    AllocFrame(ctx);
    Mp4vFrameRecord* t = ctx->target;
    t->intact = 0;
    t->codingType = hdr->vopType;
    ctx->mbx = ctx->mby = ctx->mbNum = 0;
    if (ctx->prevVopType != 2) {
        uint8_t* swap = ctx->qpPast;
        ctx->qpPast = ctx->qpCur;
        ctx->qpCur = swap;
    }
    ctx->prevVopType = hdr->vopType;
    const int rvlc = hdr->reversibleVlc && hdr->vopType != 2;
    ctx->intraTexture = rvlc ? Mp4vDecodeIntraBlocksRvlc : Mp4vDecodeIntraBlocks;
    ctx->interTexture = rvlc ? Mp4vDecodeInterBlocksRvlc : Mp4vDecodeInterBlocks;
    if (ctx->shortHeader) {
        t->seconds = 0;
        t->increment = hdr->timeIncrement;
    } else {
        const int64_t seconds = static_cast<int64_t>(ctx->past->seconds) + hdr->moduloTimeBase;
        t->seconds = seconds > 0x3fffffff ? 0x3fffffff : static_cast<int>(seconds);
        t->increment = hdr->timeIncrement;
        if (hdr->vopType == 2)
            Mp4vSetupBTimes(ctx);
    }
}

int Mp4vDecodeFrame(Mp4vDecoderContext* ctx) {
    for (;;) {
        if (Mp4vBitsLeft(&ctx->bits) < 1)
            return EndOfData(ctx);
        switch (ctx->state) {
        case 0:
        case 1: {
            if (!Mp4vParseHeaders(ctx)) {
                Mp4vBitsSkipToEnd(&ctx->bits);
                return EndOfData(ctx);
            }
            if (CheckSize(ctx) < 0)
                break;
            if (ctx->hdr->notCoded && ctx->hdr->packed)
                break;
            // A B-VOP needs two decoded references; the first ones of a stream that
            // starts inside an open GOP have none in the past and are dropped.
            if (ctx->hdr->vopType == 2 && (ctx->past->codingType < 0 || ctx->latest->codingType < 0))
                break;
            Mp4vSetupVop(ctx);
            if (ctx->hdr->notCoded) {
                RepeatReference(ctx);
                ctx->state = 1;
                return 1;
            }
            ctx->state = 2;
            break;
        }
        case 2:
            DecodeMbs(ctx);
            if (ctx->mbNum >= ctx->mbCount) {
                ctx->state = 1;
                return 1;
            }
            ctx->state = 3;
            break;
        default: {
            const int r = Mp4vParseVideoPacket(ctx);
            if (r == 1) {
                ctx->state = 1;
                return 1;
            }
            if (r == 0)
                ctx->state = 2;
            break;
        }
        }
    }
}

int H263DecodeFrame(Mp4vDecoderContext* ctx) {
    while (Mp4vBitsLeft(&ctx->bits) > 0) {
        switch (ctx->state) {
        case 0:
        case 1:
            if (H263ParsePicture(ctx) < 0)
                break;
            if (CheckSize(ctx) < 0)
                break;
            Mp4vSetupVop(ctx);
            ctx->state = 2;
            break;
        case 2:
            DecodeMbs(ctx);
            if (ctx->mbNum >= ctx->mbCount) {
                ctx->state = 1;
                return 1;
            }
            ctx->state = 3;
            break;
        default: {
            const int r = H263ParseGob(ctx);
            if (r == 1) {
                ctx->state = 1;
                return 1;
            }
            if (r == 0)
                ctx->state = 2;
            break;
        }
        }
    }
    return EndOfData(ctx);
}

uint32_t Mp4vDecFrame(Mp4vDecoderContext* ctx, const Mp4vFrameIn* in, Mp4vFrameOut* out) {
    if (!ctx || !in || !out)
        return 0;
    ctx->frameComplete = in->iFrameComplete;
    ctx->damaged = in->iDamaged;
    const uint32_t length = in->data ? in->length : 0;
    Mp4vBitsInit(&ctx->bits, in->data, length);
    if (ctx->damaged && ctx->mbCount > 0)
        std::memset(ctx->status, 1, static_cast<size_t>(ctx->mbCount));

    int result = 0;
    if (length == 0) {
        if (!ctx->lowDelay) {
            ctx->output = ctx->latest;
            result = 1;
        }
    } else {
        result = ctx->shortHeader ? H263DecodeFrame(ctx) : Mp4vDecodeFrame(ctx);
    }

    // Old XviD/DivX encoders predicted from pictures padded from their last real column
    // and row; the picture just decoded becomes such a reference.
    if (length != 0 && result && !ctx->shortHeader && ctx->hdr->oldEncoder && ctx->target->codingType >= 0)
        Mp4vPadToMacroblocks(ctx, ctx->target);
    const Mp4vFrameRecord* o = ctx->output;
    if (result && o && o->codingType >= 0 && ctx->postFilter) {
        // The picture's own QPs: those of the current VOP when it is the one just decoded,
        // else (one picture of delay) those of the previous reference.
        const uint8_t* qp = o == ctx->target ? ctx->qpCur : ctx->qpPast;
        Mp4vPostFilterPicture(ctx, o, ctx->display, qp);
        ctx->display->codingType = o->codingType;
        ctx->display->intact = o->intact;
        ctx->display->seconds = o->seconds;
        ctx->display->increment = o->increment;
        o = ctx->display;
    }
    if (result && o && o->codingType >= 0) {
        int32_t step;
        if (ctx->shortHeader) {
            int d = o->increment - ctx->prevTr;
            if (d < 0)
                d += 256;
            ctx->prevTr = o->increment;
            step = d * 3003;
        } else {
            const int64_t res = ctx->hdr->timeIncRes;
            const int64_t ticks = (static_cast<int64_t>(o->seconds) - ctx->prevSeconds) * res - ctx->prevIncrement +
                                  o->increment;
            ctx->prevSeconds = o->seconds;
            ctx->prevIncrement = o->increment;
            const int64_t s = res > 0 ? ticks * 90000 / res : 0;
            step = static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
        }
        out->y = o->y;
        out->u = o->u;
        out->v = o->v;
        out->uIntactPercent =
            ctx->mbCount > 0 ? static_cast<uint32_t>(SDiv(o->intact * 100, ctx->mbCount)) : 0;
        out->statusMap = ctx->status;
        if (out->info) {
            out->info->codingType = o->codingType;
            out->info->timeStep = step;
        }
    } else {
        out->y = out->u = out->v = nullptr;
        out->uIntactPercent = 0;
        if (out->info)
            out->info->codingType = -1;
    }
    out->width = static_cast<uint32_t>(ctx->hdr->width > 0 ? ctx->setupWidth : 0);
    out->height = static_cast<uint32_t>(ctx->hdr->height > 0 ? ctx->setupHeight : 0);
    out->stride = static_cast<uint32_t>(ctx->stride);

    const int64_t left = Mp4vBitsLeft(&ctx->bits);
    if (left < 0)
        return length;
    const int64_t used = static_cast<int64_t>(length) - (left >> 3);
    return static_cast<uint32_t>(used < 0 ? 0 : used);
}
