// MPEG-4 Part 2 headers (ISO/IEC 14496-2 clause 6.2): the start-code walks over the
// configuration bytes and over each sample, user data that identifies old XviD and DivX
// encoders, the Video Object Layer with its refusals of tools this decoder does not
// have, the quantiser matrices, the VOP header and the video packet header.
#include <cstring>

#include "engine/base/bit_length.h"
#include "engine/video/mpeg4/mp4v_context.h"
#include "engine/video/mpeg4/mp4v_tables.h"

namespace {

// Moves to the next start code (00 00 01 xx, byte aligned) and returns xx, or -1 when the
// data runs out first. The reader then stands after the start code.
int NextStartCode(Mp4vBits* b) {
    Mp4vBitsAlign(b);
    uint32_t window = 0xffffffffu;
    while (Mp4vBitsLeft(b) >= 8) {
        window = (window << 8) | Mp4vBitsGet(b, 8);
        if ((window & 0xffffff00u) == 0x00000100u)
            return static_cast<int>(window & 0xff);
    }
    return -1;
}

int ReadQuantMatrix(Mp4vBits* b, uint8_t matrix[64]) {
    int last = 0;
    int i = 0;
    for (; i < 64; ++i) {
        const int v = static_cast<int>(Mp4vBitsGet(b, 8));
        if (v == 0)
            break;
        last = v;
        matrix[kMp4vZigzag[i]] = static_cast<uint8_t>(v);
    }
    if (i == 0)
        return -1;
    for (; i < 64; ++i)
        matrix[kMp4vZigzag[i]] = static_cast<uint8_t>(last);
    return 0;
}

void ParseComplexityHeader(Mp4vBits* b, Mp4vHeaderRecord* hdr) {
    uint32_t word = 1u << 24;
    const uint32_t method = Mp4vBitsGet(b, 2);
    word |= method << 22;
    if (method <= 1) {
        if (!Mp4vBitsGet1(b))
            word |= Mp4vBitsGet(b, 6) << 16;
        if (!Mp4vBitsGet1(b))
            word |= Mp4vBitsGet(b, 4) << 12;
        Mp4vBitsSkip(b, 1);
        if (!Mp4vBitsGet1(b))
            word |= Mp4vBitsGet(b, 4) << 8;
        if (!Mp4vBitsGet1(b))
            word |= Mp4vBitsGet(b, 6) << 2;
        Mp4vBitsSkip(b, 1);
        if (method == 1 && !Mp4vBitsGet1(b))
            word |= Mp4vBitsGet(b, 2);
    }
    hdr->complexity = word;
}

// The dcecs fields of a VOP header whose flags the VOL set (clause 6.2.5).
void SkipComplexityEstimation(Mp4vBits* b, const Mp4vHeaderRecord* hdr) {
    const uint32_t w = hdr->complexity;
    auto bit = [w](int n) { return (w >> n) & 1u; };
    const int type = hdr->vopType;
    if (type == 3)
        return;
    // Shape flags (bits 21..16), then intra_blocks (15) / not_coded_blocks (12), dct_coefs
    // (11), dct_lines (10), vlc_symbols (9), vlc_bits (8, 4 bits wide).
    int bitsToSkip = 0;
    for (int n = 21; n >= 16; --n)
        bitsToSkip += bit(n) ? 8 : 0;
    bitsToSkip += bit(15) ? 8 : 0;
    bitsToSkip += bit(12) ? 8 : 0;
    bitsToSkip += bit(11) ? 8 : 0;
    bitsToSkip += bit(10) ? 8 : 0;
    bitsToSkip += bit(9) ? 8 : 0;
    bitsToSkip += bit(8) ? 4 : 0;
    if (type != 0) {
        bitsToSkip += bit(14) ? 8 : 0;   // inter_blocks
        bitsToSkip += bit(13) ? 8 : 0;   // inter4v_blocks
        for (int n = 7; n >= 2; --n) {   // apm, npm, interpolate_mc_q, forw_back_mc_q, halfpel2, halfpel4
            if (n == 5 && type != 2)
                continue;                // interpolate_mc_q only in B-VOPs
            bitsToSkip += bit(n) ? 8 : 0;
        }
        bitsToSkip += bit(0) ? 8 : 0;    // quarterpel
    }
    bitsToSkip += bit(1) ? 8 : 0;        // sadct
    while (bitsToSkip > 0) {
        const int n = bitsToSkip > 24 ? 24 : bitsToSkip;
        Mp4vBitsSkip(b, n);
        bitsToSkip -= n;
    }
}

}  // namespace

int Mp4vStrStartsWith(const char* text, const char* prefix) {
    while (*prefix) {
        if (*text++ != *prefix++)
            return 0;
    }
    return 1;
}

// Reads decimal digits; stops before a value that would overflow (the rest is ignored).
int Mp4vParseDecimal(const char* text, int* value) {
    int v = 0;
    int n = 0;
    while (text[n] >= '0' && text[n] <= '9') {
        const int digit = text[n] - '0';
        if (v > (0x7fffffff - digit) / 10)
            break;
        v = v * 10 + digit;
        n++;
    }
    *value = v;
    return n;
}

int Mp4vFindVolStart(const uint8_t* data, uint32_t length) {
    if (!data)
        return -1;
    for (uint32_t i = 0; i + 3 < length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xf0) == 0x20)
            return 0;
    return -1;
}

void Mp4vParseUserData(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    char text[31];
    int n = 0;
    while (n < 30 && Mp4vBitsLeft(b) >= 8) {
        if (Mp4vBitsLeft(b) >= 24 && Mp4vBitsShow(b, 24) == 1)
            break;
        text[n++] = static_cast<char>(Mp4vBitsGet(b, 8));
    }
    text[n] = 0;
    int xvidBuild = 0;
    int divxVersion = 0;
    int divxBuild = 0;
    int packed = 0;
    if (Mp4vStrStartsWith(text, "XviD")) {
        Mp4vParseDecimal(text + 4, &xvidBuild);
    } else if (Mp4vStrStartsWith(text, "DivX")) {
        const char* p = text + 4;
        const int digits = Mp4vParseDecimal(p, &divxVersion);
        if (digits > 0) {
            p += digits;
            const char* buildText = nullptr;
            if (Mp4vStrStartsWith(p, "Build"))
                buildText = p + 5;
            else if (Mp4vStrStartsWith(p, "b"))
                buildText = p + 1;
            if (buildText) {
                const int bd = Mp4vParseDecimal(buildText, &divxBuild);
                if (bd > 0 && buildText[bd] == 'p')
                    packed = 1;
            }
        }
    }
    if (xvidBuild >= 1 && xvidBuild <= 12)
        hdr->oldEncoder = 1;
    if (divxBuild >= 1 && divxBuild <= 499)
        hdr->oldEncoder = 1;
    if (packed)
        hdr->packed = 1;
    if (divxVersion >= 400 && divxVersion <= 502)
        hdr->workarounds |= 32;
    if (divxVersion == 500 && divxBuild >= 370 && divxBuild <= 413)
        hdr->workarounds |= 64;
}

int Mp4vParseVol(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    Mp4vBitsSkip(b, 9);
    hdr->verid = 1;
    if (Mp4vBitsGet1(b)) {
        hdr->verid = static_cast<int>(Mp4vBitsGet(b, 4));
        Mp4vBitsSkip(b, 3);
    }
    if (Mp4vBitsGet(b, 4) == 15)
        Mp4vBitsSkip(b, 16);
    if (Mp4vBitsGet1(b)) {
        Mp4vBitsSkip(b, 3);
        if (Mp4vBitsGet1(b)) {
            Mp4vBitsSkip(b, 24);
            Mp4vBitsSkip(b, 24);
            Mp4vBitsSkip(b, 24);
            Mp4vBitsSkip(b, 7);
        }
    }
    if (Mp4vBitsGet(b, 2) != 0) {
        Mp4vMessage(ctx, "NOT SUPPORTED : Arbitrary Shape\n");
        return -1;
    }
    Mp4vBitsSkip(b, 1);
    const int resolution = static_cast<int>(Mp4vBitsGet(b, 16));
    if (resolution == 0) {
        Mp4vMessage(ctx, "ERROR : vop_time_increment_resolution is 0\n");
        return -1;
    }
    hdr->timeIncRes = resolution;
    hdr->timeIncBits = static_cast<int>(BitLength(resolution - 1));
    Mp4vBitsSkip(b, 1);
    if (Mp4vBitsGet1(b))
        Mp4vBitsSkip(b, hdr->timeIncBits);
    Mp4vBitsSkip(b, 1);
    hdr->width = static_cast<int>(Mp4vBitsGet(b, 13));
    Mp4vBitsSkip(b, 1);
    hdr->height = static_cast<int>(Mp4vBitsGet(b, 13));
    Mp4vBitsSkip(b, 1);
    hdr->interlaced = static_cast<int>(Mp4vBitsGet1(b));
    if (!Mp4vBitsGet1(b)) {
        Mp4vMessage(ctx, "NOT SUPPORTED : OBMC\n");
        return -1;
    }
    hdr->spriteEnable = static_cast<int>(Mp4vBitsGet(b, hdr->verid == 1 ? 1 : 2));
    if (hdr->spriteEnable != 0 && hdr->spriteEnable != 2) {
        Mp4vMessage(ctx, "NOT SUPPORTED : sprite_enable\n");
        return -1;
    }
    if (hdr->spriteEnable == 2) {
        hdr->spritePoints = static_cast<int>(Mp4vBitsGet(b, 6));
        if (hdr->spritePoints > 3) {
            Mp4vMessage(ctx, "ERROR : GMC points > 3");
            return -1;
        }
        hdr->spriteAccuracy = static_cast<int>(Mp4vBitsGet(b, 2));
        hdr->spriteBrightness = static_cast<int>(Mp4vBitsGet1(b));
    }
    if (Mp4vBitsGet1(b)) {
        Mp4vMessage(ctx, "NOT SUPPORTED : Not 8bit\n");
        return -1;
    }
    hdr->quantType = static_cast<int>(Mp4vBitsGet1(b));
    if (hdr->quantType) {
        if (Mp4vBitsGet1(b)) {
            if (ReadQuantMatrix(b, hdr->intraMatrix) < 0 || hdr->intraMatrix[0] != 8) {
                Mp4vMessage(ctx, "ERROR : intra quant matrix\n");
                return -1;
            }
        } else {
            std::memcpy(hdr->intraMatrix, kMp4vDefaultIntraMatrix, 64);
        }
        if (Mp4vBitsGet1(b)) {
            if (ReadQuantMatrix(b, hdr->interMatrix) < 0) {
                Mp4vMessage(ctx, "ERROR : inter quant matrix\n");
                return -1;
            }
        } else {
            std::memcpy(hdr->interMatrix, kMp4vDefaultInterMatrix, 64);
        }
    }
    hdr->quarterSample = hdr->verid != 1 ? static_cast<int>(Mp4vBitsGet1(b)) : 0;
    hdr->complexity = 0;
    if (!Mp4vBitsGet1(b))
        ParseComplexityHeader(b, hdr);
    Mp4vBitsSkip(b, 1);   // resync_marker_disable: markers are looked for anyway
    hdr->dataPartitioned = static_cast<int>(Mp4vBitsGet1(b));
    hdr->reversibleVlc = 0;
    if (hdr->dataPartitioned) {
        if (hdr->interlaced) {
            Mp4vMessage(ctx, "Error : DP+Interlaced is forbidden\n");
            return -1;
        }
        hdr->reversibleVlc = static_cast<int>(Mp4vBitsGet1(b));
    }
    if (hdr->verid != 1) {
        if (Mp4vBitsGet1(b)) {
            Mp4vMessage(ctx, "NOT SUPPORTED : NewPred\n");
            return -1;
        }
        if (Mp4vBitsGet1(b)) {
            Mp4vMessage(ctx, "NOT SUPPORTED : reduced resolution vop\n");
            return -1;
        }
    }
    if (Mp4vBitsGet1(b)) {
        Mp4vMessage(ctx, "NOT SUPPORTED : scalability\n");
        return -1;
    }
    return 0;
}

int Mp4vParseVop(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    const int type = static_cast<int>(Mp4vBitsGet(b, 2));
    int modulo = 0;
    while (Mp4vBitsGet1(b)) {
        if (++modulo > 60 || Mp4vBitsLeft(b) < 1)
            return -1;
    }
    Mp4vBitsSkip(b, 1);
    const int increment = static_cast<int>(Mp4vBitsGet(b, hdr->timeIncBits));
    Mp4vBitsSkip(b, 1);
    if (Mp4vBitsLeft(b) < 1)
        return -1;
    hdr->vopType = type;
    hdr->moduloTimeBase = modulo;
    hdr->timeIncrement = increment;
    if (!Mp4vBitsGet1(b)) {
        hdr->notCoded = 1;
        return 0;
    }
    hdr->notCoded = 0;
    // S-VOPs are decoded with GMC only (static sprites are refused with the VOL).
    const int gmcVop = type == 3 && hdr->spriteEnable == 2;
    if (type == 3 && !gmcVop)
        return -1;
    hdr->rounding = (type == 1 || gmcVop) ? static_cast<int>(Mp4vBitsGet1(b)) : 0;
    if ((hdr->complexity >> 24) & 1) {
        const uint32_t method = (hdr->complexity >> 22) & 3;
        if (method <= 1)
            SkipComplexityEstimation(b, hdr);
    }
    hdr->intraDcLimit = kMp4vIntraDcLimit[Mp4vBitsGet(b, 3)];
    if (hdr->interlaced) {
        hdr->topFieldFirst = static_cast<int>(Mp4vBitsGet1(b));
        hdr->alternateScan = static_cast<int>(Mp4vBitsGet1(b));
    } else {
        hdr->topFieldFirst = 0;
        hdr->alternateScan = 0;
    }
    if (gmcVop && Mp4vParseSpriteTrajectory(ctx) < 0)
        return -1;
    const int quant = static_cast<int>(Mp4vBitsGet(b, 5));
    if (quant == 0)
        return -1;
    hdr->quant = quant;
    if (type != 0) {
        hdr->fcodeForward = static_cast<int>(Mp4vBitsGet(b, 3));
        if (hdr->fcodeForward == 0)
            return -1;
    }
    if (type == 2) {
        hdr->fcodeBackward = static_cast<int>(Mp4vBitsGet(b, 3));
        if (hdr->fcodeBackward == 0)
            return -1;
        const int larger = hdr->fcodeForward > hdr->fcodeBackward ? hdr->fcodeForward : hdr->fcodeBackward;
        hdr->resyncLength = 16 + larger < 18 ? 18 : 16 + larger;
    } else {
        hdr->resyncLength = type == 0 ? 17 : 16 + hdr->fcodeForward;
    }
    return Mp4vBitsLeft(b) < 0 ? -1 : 0;
}

void Mp4vParseConfig(Mp4vDecoderContext* ctx) {
    for (;;) {
        const int code = NextStartCode(&ctx->bits);
        if (code < 0)
            return;
        if (code == 0xb2)
            Mp4vParseUserData(ctx);
        else if (code >= 0x20 && code <= 0x2f)
            Mp4vParseVol(ctx);
    }
}

int Mp4vParseHeaders(Mp4vDecoderContext* ctx) {
    for (;;) {
        const int code = NextStartCode(&ctx->bits);
        if (code < 0)
            return 0;
        if (code == 0xb2) {
            Mp4vParseUserData(ctx);
        } else if (code >= 0x20 && code <= 0x2f) {
            Mp4vParseVol(ctx);
        } else if (code == 0xb6) {
            if (ctx->hdr->width != 0 && ctx->hdr->timeIncRes != 0 && Mp4vParseVop(ctx) == 0)
                return 1;
        }
    }
}

int Mp4vParseVideoPacket(Mp4vDecoderContext* ctx) {
    Mp4vBits* b = &ctx->bits;
    Mp4vHeaderRecord* hdr = ctx->hdr;
    Mp4vBitsAlign(b);
    const int markerLength = hdr->resyncLength;
    for (;;) {
        if (Mp4vBitsLeft(b) < 24) {
            Mp4vBitsSkipToEnd(b);
            return -1;
        }
        if (Mp4vBitsShow(b, 24) == 1) {
            Mp4vConcealMbs(ctx, ctx->mbCount);
            return 1;
        }
        if (Mp4vBitsLeft(b) >= markerLength && Mp4vBitsShow(b, markerLength) == 1)
            break;
        Mp4vBitsSkip(b, 8);
    }
    Mp4vBitsSkip(b, markerLength);
    const int mbBits = static_cast<int>(BitLength(ctx->mbCount - 1));
    const int number = static_cast<int>(Mp4vBitsGet(b, mbBits));
    if (number < ctx->mbNum || number >= ctx->mbCount)
        return -1;
    if (number > ctx->mbNum)
        Mp4vConcealMbs(ctx, number);
    const int quant = static_cast<int>(Mp4vBitsGet(b, 5));
    if (quant == 0)
        return -1;
    hdr->quant = quant;
    if (Mp4vBitsGet1(b)) {
        while (Mp4vBitsGet1(b)) {
            if (Mp4vBitsLeft(b) < 1)
                return -1;
        }
        Mp4vBitsSkip(b, 1);
        Mp4vBitsSkip(b, hdr->timeIncBits);
        Mp4vBitsSkip(b, 1);
        Mp4vBitsSkip(b, 2);   // vop_coding_type
        Mp4vBitsSkip(b, 3);   // intra_dc_vlc_thr
        if (hdr->vopType == 3 && hdr->spriteEnable == 2 && hdr->spritePoints > 0 &&
            Mp4vParseSpriteTrajectory(ctx) < 0)
            return -1;
        if (hdr->vopType != 0)
            Mp4vBitsSkip(b, 3);
        if (hdr->vopType == 2)
            Mp4vBitsSkip(b, 3);
    }
    return Mp4vBitsLeft(b) < 0 ? -1 : 0;
}
