// Residual of a macroblock: CAVLC blocks with nC from the neighbours' coefficient
// counts, scaling folded into coefficient placement, DC transforms, and reconstruction
// into the picture (ITU-T H.264 clauses 7.3.5.3, 8.5 and 9.2.1).
#include <cstring>

#include "engine/video/h264/h264_cavlc_reader.h"
#include "engine/video/h264/h264_cavlc_tables.h"
#include "engine/video/h264/h264_mb.h"
#include "engine/video/h264/h264_transform.h"

namespace {

// Coefficient count of a neighbour block: P_Skip has none, I_PCM counts 16.
inline int NeighbourCount(const H264MbInfo* mb, int index) {
    return mb->totalCoeff[index];
}

// Luma coefficient counts for nC (clause 9.2.1.1) of the macroblock and its left and
// top neighbours: index (y + 1) x 5 + (x + 1) for 4x4 block (x, y), x and y from -1 to
// 3; 64 marks an unavailable neighbour, so nC needs no branches (see CachedNc).
constexpr int kNcStride = 5;
constexpr uint8_t kNcUnavailable = 64;

inline int NcIndex(int block) {
    return ((block >> 2) + 1) * kNcStride + (block & 3) + 1;
}

void LoadNcCache(const H264MbWork* w, uint8_t* nc) {
    for (int i = 0; i < 4; ++i) {
        nc[1 + i] = w->mbB ? w->mbB->totalCoeff[12 + i] : kNcUnavailable;
        nc[(i + 1) * kNcStride] = w->mbA ? w->mbA->totalCoeff[i * 4 + 3] : kNcUnavailable;
    }
}

// nC from the left (nA) and top (nB) counts: their rounded mean when both exist, the
// one that exists, or 0. Counts are at most 16, so a sum of 64 or more means one (or
// both) is unavailable, and its low five bits are the other count (or 0).
inline int CachedNc(const uint8_t* nc, int block) {
    const int i = NcIndex(block);
    const int sum = nc[i - 1] + nc[i - kNcStride];
    return sum < kNcUnavailable ? (sum + 1) >> 1 : (sum & 31);
}

// nC of a chroma AC block: base 16 (Cb) or 20 (Cr), b = 0-3 in raster order.
int ChromaNc(const H264MbWork* w, int base, int b) {
    int x = b & 1;
    int y = b >> 1;
    int nA = -1;
    int nB = -1;
    if (x > 0) {
        nA = w->info->totalCoeff[base + b - 1];
    } else if (w->mbA) {
        nA = NeighbourCount(w->mbA, base + b + 1);
    }
    if (y > 0) {
        nB = w->info->totalCoeff[base + b - 2];
    } else if (w->mbB) {
        nB = NeighbourCount(w->mbB, base + b + 2);
    }
    if (nA >= 0 && nB >= 0) {
        return (nA + nB + 1) >> 1;
    }
    return nA >= 0 ? nA : (nB >= 0 ? nB : 0);
}

}  // namespace

void H264ClearResidual(H264MbWork* w) {
    std::memset(w->info->totalCoeff, 0, sizeof(w->info->totalCoeff));
    std::memset(w->blockState, 0, sizeof(w->blockState));
    w->info->codedMask = 0;
}

namespace {

// The blocks of one macroblock, read through one window over the stream. Returns -1 on a
// bad block; the caller then checks for an overrun as well.
int ReadBlocks(H264Decoder* dec, H264MbWork* w, bool intra16x16, BlockBits* bits) {
    H264MbInfo* info = w->info;
    int16_t* const coeffs = dec->coeffs;
    uint8_t* const blockState = w->blockState;
    H264CoeffList list;
    uint8_t nc[kNcStride * 5];
    LoadNcCache(w, nc);

    if (intra16x16) {
        ListSink sink{&list};
        int count = ReadBlock(bits, CachedNc(nc, 0), 0, list.level, sink);
        if (count < 0) {
            return -1;
        }
        int32_t levels[16] = {};
        for (int i = 0; i < count; ++i) {
            levels[kH264ZigZag4x4[list.scanIndex[i]]] = list.level[i];
        }
        int32_t dc[16];
        H264LumaDcTransform(levels, dec->lumaDcScale, dc);
        for (int b = 0; b < 16; ++b) {
            coeffs[b * 16] = static_cast<int16_t>(dc[b]);
            blockState[b] = dc[b] != 0 ? kH264BlockDc : kH264BlockNone;
        }
    }

    const int cbpLuma = w->cbp & 15;
    const int start = intra16x16 ? 1 : 0;
    const int32_t* const lumaScale = dec->lumaScale;
    uint16_t codedMask = 0;
    int32_t level[16];
    for (int k = 0; k < 16; ++k) {
        const int block = kH264DecodeToRaster[k];
        if (!(cbpLuma & (1 << (k >> 2)))) {
            info->totalCoeff[block] = 0;
            nc[NcIndex(block)] = 0;
            continue;
        }
        ScaledSink sink{level, coeffs + block * 16, lumaScale, 0};
        const int count = ReadBlock(bits, CachedNc(nc, block), start, level, sink);
        if (count < 0) {
            return -1;
        }
        info->totalCoeff[block] = static_cast<uint8_t>(count);
        nc[NcIndex(block)] = static_cast<uint8_t>(count);
        if (count > 0) {
            codedMask |= static_cast<uint16_t>(1u << block);
            const uint8_t state = sink.rasterOr == 0 ? kH264BlockDc : kH264BlockFull;
            if (state > blockState[block]) {
                blockState[block] = state;
            }
        }
    }
    info->codedMask = codedMask;

    const int cbpChroma = w->cbp >> 4;
    if (cbpChroma == 0) {
        std::memset(info->totalCoeff + 16, 0, 8);
        return 0;
    }
    for (int c = 0; c < 2; ++c) {
        const int count = ReadChromaDc(bits, &list);
        if (count < 0) {
            return -1;
        }
        int32_t levels[4] = {};
        for (int i = 0; i < count; ++i) {
            levels[list.scanIndex[i]] = list.level[i];
        }
        int32_t dc[4];
        H264ChromaDcTransform(levels, dec->chromaDcScale, dc);
        for (int b = 0; b < 4; ++b) {
            const int block = 16 + 4 * c + b;
            coeffs[block * 16] = static_cast<int16_t>(dc[b]);
            blockState[block] = dc[b] != 0 ? kH264BlockDc : kH264BlockNone;
        }
    }
    if (cbpChroma & 2) {
        const int32_t* const chromaScale = dec->chromaScale;
        for (int c = 0; c < 2; ++c) {
            const int base = 16 + 4 * c;
            for (int b = 0; b < 4; ++b) {
                ScaledSink sink{level, coeffs + (base + b) * 16, chromaScale, 0};
                const int count = ReadBlock(bits, ChromaNc(w, base, b), 1, level, sink);
                if (count < 0) {
                    return -1;
                }
                info->totalCoeff[base + b] = static_cast<uint8_t>(count);
                if (count > 0) {
                    blockState[base + b] = sink.rasterOr == 0 ? kH264BlockDc : kH264BlockFull;
                }
            }
        }
    } else {
        std::memset(info->totalCoeff + 16, 0, 8);
    }
    return 0;
}

}  // namespace

int H264ReadResidual(H264Decoder* dec, H264MbWork* w, bool intra16x16) {
    std::memset(w->blockState, 0, sizeof(w->blockState));
    BlockBits bits = BlockBegin(&dec->bits);
    const int result = ReadBlocks(dec, w, intra16x16, &bits);
    BlockEnd(&bits);
    return result < 0 || H264BitsOverrun(&dec->bits) ? -1 : 0;
}

namespace {

void ReconstructBlock(const H264KernelTable* k, int16_t* c, uint8_t state, uint8_t* dst, int stride) {
    if (state == kH264BlockFull) {
        k->idctAdd(dst, stride, c);
        std::memset(c, 0, 16 * sizeof(int16_t));
    } else if (state == kH264BlockDc) {
        k->idctDcAdd(dst, stride, c[0]);
        c[0] = 0;
    } else {
        c[0] = 0;   // a zero DC may have been written by a DC transform
    }
}

}  // namespace

void H264ReconstructLumaBlock(H264Decoder* dec, H264MbWork* w, int block) {
    const int stride = dec->width;
    uint8_t* dst = dec->planeY + (w->mbY * 16 + (block >> 2) * 4) * stride + w->mbX * 16 + (block & 3) * 4;
    ReconstructBlock(dec->kernels, dec->coeffs + block * 16, w->blockState[block], dst, stride);
}

// The loops keep what every block needs in locals: after each indirect kernel call the
// compiler would otherwise reload it all from the decoder.
void H264ReconstructLuma(H264Decoder* dec, H264MbWork* w) {
    const H264KernelTable* kernels = dec->kernels;
    const int stride = dec->width;
    uint8_t* const origin = dec->planeY + w->mbY * 16 * stride + w->mbX * 16;
    int16_t* const coeffs = dec->coeffs;
    const uint8_t* const state = w->blockState;
    for (int b = 0; b < 16; ++b) {
        uint8_t* dst = origin + (b >> 2) * 4 * stride + (b & 3) * 4;
        ReconstructBlock(kernels, coeffs + b * 16, state[b], dst, stride);
    }
}

void H264ReconstructChroma(H264Decoder* dec, H264MbWork* w) {
    const H264KernelTable* kernels = dec->kernels;
    const int stride = dec->width >> 1;
    int16_t* const coeffs = dec->coeffs;
    const uint8_t* const state = w->blockState;
    for (int c = 0; c < 2; ++c) {
        uint8_t* plane = c == 0 ? dec->planeU : dec->planeV;
        uint8_t* origin = plane + w->mbY * 8 * stride + w->mbX * 8;
        for (int b = 0; b < 4; ++b) {
            int block = 16 + 4 * c + b;
            uint8_t* dst = origin + (b >> 1) * 4 * stride + (b & 1) * 4;
            ReconstructBlock(kernels, coeffs + block * 16, state[block], dst, stride);
        }
    }
}
