// Slice data and macroblock layer of I and P slices with CAVLC (ITU-T H.264 clauses
// 7.3.4, 7.3.5, 8.3.1.1 and 8.4.1): macroblock types, intra 4x4 modes, reference
// indices, motion vector prediction, and the per-macroblock pipeline of prediction,
// residual and reconstruction. The deblocking filter runs later over the whole picture.
#include <cstring>

#include "engine/video/h264/h264_cavlc_tables.h"
#include "engine/video/h264/h264_mb.h"

namespace {

inline int Median(int a, int b, int c) {
    int mx = a > b ? a : b;
    int mn = a < b ? a : b;
    return c > mx ? mx : (c < mn ? mn : c);
}

inline int CacheIndex(int x4, int y4) {
    return (y4 + 1) * kH264MvCacheStride + (x4 + 1);
}

// Motion vector prediction of a partition (clause 8.4.1.3). shape: 0 generic, 1 16x8,
// 2 8x16.
int32_t PredictMv(const H264MbWork* w, int x4, int y4, int w4, int ref, int shape) {
    int ia = CacheIndex(x4 - 1, y4);
    int ib = CacheIndex(x4, y4 - 1);
    int ic = CacheIndex(x4 + w4, y4 - 1);
    if (w->refCache[ic] == kH264RefUnavailable) {
        ic = CacheIndex(x4 - 1, y4 - 1);
    }
    int refA = w->refCache[ia];
    int refB = w->refCache[ib];
    int refC = w->refCache[ic];
    int32_t mvA = w->mvCache[ia];
    int32_t mvB = w->mvCache[ib];
    int32_t mvC = w->mvCache[ic];
    if (shape == 1) {
        if (y4 == 0 && refB == ref) {
            return mvB;
        }
        if (y4 != 0 && refA == ref) {
            return mvA;
        }
    } else if (shape == 2) {
        if (x4 == 0 && refA == ref) {
            return mvA;
        }
        if (x4 != 0 && refC == ref) {
            return mvC;
        }
    }
    if (refB == kH264RefUnavailable && refC == kH264RefUnavailable && refA != kH264RefUnavailable) {
        return mvA;
    }
    int matches = (refA == ref) + (refB == ref) + (refC == ref);
    if (matches == 1) {
        return refA == ref ? mvA : (refB == ref ? mvB : mvC);
    }
    return H264PackMv(Median(H264MvX(mvA), H264MvX(mvB), H264MvX(mvC)),
                      Median(H264MvY(mvA), H264MvY(mvB), H264MvY(mvC)));
}

// Writes a partition's reference and vector into the cache and the macroblock record.
void SetPartition(H264Decoder* dec, H264MbWork* w, int x4, int y4, int w4, int h4, int ref, int32_t mv) {
    H264MbInfo* info = w->info;
    if (w4 == 4 && h4 == 4) {
        // The whole macroblock (P_Skip, P_L0_16x16): fixed-length fills.
        const int8_t frame = static_cast<int8_t>(dec->dpb.refList[ref]);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                w->refCache[CacheIndex(x, y)] = static_cast<int8_t>(ref);
                w->mvCache[CacheIndex(x, y)] = mv;
            }
        }
        for (int i = 0; i < 16; ++i) {
            info->mv[i] = mv;
        }
        for (int i = 0; i < 4; ++i) {
            info->refIdx[i] = static_cast<int8_t>(ref);
            info->refFrame[i] = frame;
        }
        return;
    }
    for (int y = y4; y < y4 + h4; ++y) {
        for (int x = x4; x < x4 + w4; ++x) {
            w->refCache[CacheIndex(x, y)] = static_cast<int8_t>(ref);
            w->mvCache[CacheIndex(x, y)] = mv;
            info->mv[y * 4 + x] = mv;
        }
    }
    int frame = dec->dpb.refList[ref];
    for (int y = y4 >> 1; y <= (y4 + h4 - 1) >> 1; ++y) {
        for (int x = x4 >> 1; x <= (x4 + w4 - 1) >> 1; ++x) {
            info->refIdx[y * 2 + x] = static_cast<int8_t>(ref);
            info->refFrame[y * 2 + x] = static_cast<int8_t>(frame);
        }
    }
}

void SetIntraInfo(H264MbWork* w) {
    H264MbInfo* info = w->info;
    std::memset(info->mv, 0, sizeof(info->mv));
    std::memset(info->refIdx, -1, sizeof(info->refIdx));
    std::memset(info->refFrame, -1, sizeof(info->refFrame));
}

int ReadCbpAndQpDelta(H264Decoder* dec, H264MbWork* w, int column) {
    uint32_t code = H264ReadUe(&dec->bits);
    if (code > 47) {
        return -1;
    }
    w->cbp = kH264CbpMap[code][column];
    if (w->cbp != 0) {
        int32_t delta = H264ReadSe(&dec->bits);
        if (delta < -26 || delta > 25) {
            return -1;
        }
        if (delta != 0) {
            H264SetQp(dec, (dec->qp + delta + 52) % 52);
        }
    }
    return 0;
}

int DecodeIntraMb(H264Decoder* dec, H264MbWork* w, int type) {
    H264Bits* bits = &dec->bits;
    H264MbInfo* info = w->info;
    info->type = static_cast<int8_t>(type);
    SetIntraInfo(w);
    const bool constrained = (dec->pps.constrainedIntra & 1) != 0;
    if (type == kH264MbIPcm) {
        std::memset(info->intraModes, 2, sizeof(info->intraModes));
        std::memset(info->totalCoeff, 16, sizeof(info->totalCoeff));
        info->codedMask = 0xFFFF;
        H264AlignBits(bits);
        const int stride = dec->width;
        uint8_t* y = dec->planeY + w->mbY * 16 * stride + w->mbX * 16;
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                y[r * stride + c] = static_cast<uint8_t>(H264ReadBits(bits, 8));
            }
        }
        const int cs = stride >> 1;
        for (int p = 0; p < 2; ++p) {
            uint8_t* plane = (p == 0 ? dec->planeU : dec->planeV) + w->mbY * 8 * cs + w->mbX * 8;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    plane[r * cs + c] = static_cast<uint8_t>(H264ReadBits(bits, 8));
                }
            }
        }
        return H264BitsOverrun(bits) ? -1 : 0;
    }
    if (type == kH264MbINxN) {
        // Intra 4x4 modes in decoding order (clause 8.3.1.1).
        int8_t* modes = info->intraModes;
        for (int k = 0; k < 16; ++k) {
            int block = kH264DecodeToRaster[k];
            int bx = block & 3;
            int by = block >> 2;
            int modeA = bx > 0 ? modes[block - 1] : (w->mbA ? w->mbA->intraModes[block + 3] : -1);
            int modeB = by > 0 ? modes[block - 4] : (w->mbB ? w->mbB->intraModes[block + 12] : -1);
            if (bx == 0 && w->mbA && constrained && !H264IsIntraType(w->mbA->type)) {
                modeA = -1;
            }
            if (by == 0 && w->mbB && constrained && !H264IsIntraType(w->mbB->type)) {
                modeB = -1;
            }
            int pred = (modeA < 0 || modeB < 0) ? 2 : (modeA < modeB ? modeA : modeB);
            if (H264ReadBit(bits)) {
                modes[block] = static_cast<int8_t>(pred);
            } else {
                int rem = static_cast<int>(H264ReadBits(bits, 3));
                modes[block] = static_cast<int8_t>(rem < pred ? rem : rem + 1);
            }
        }
    } else {
        std::memset(info->intraModes, 2, sizeof(info->intraModes));
    }
    uint32_t chroma = H264ReadUe(bits);
    if (chroma > 3) {
        return -1;
    }
    w->chromaPredMode = static_cast<int>(chroma);
    bool i16 = type != kH264MbINxN;
    if (i16) {
        int t = type - kH264MbI16x16First;
        static constexpr uint8_t kCbp[6] = {0, 16, 32, 15, 31, 47};
        w->cbp = kCbp[t >> 2];
        int32_t delta = H264ReadSe(bits);
        if (delta < -26 || delta > 25) {
            return -1;
        }
        if (delta != 0) {
            H264SetQp(dec, (dec->qp + delta + 52) % 52);
        }
    } else if (ReadCbpAndQpDelta(dec, w, 0) < 0) {
        return -1;
    }
    if (i16 || w->cbp != 0) {
        if (H264ReadResidual(dec, w, i16) < 0) {
            return -1;
        }
    } else {
        H264ClearResidual(w);
    }
    // Prediction and reconstruction.
    if (i16) {
        H264PredictIntra16x16(dec, w, (type - kH264MbI16x16First) & 3);
        H264ReconstructLuma(dec, w);
    } else {
        for (int block = 0; block < 16; ++block) {
            H264PredictIntra4x4(dec, w, block, info->intraModes[block]);
            H264ReconstructLumaBlock(dec, w, block);
        }
    }
    H264PredictIntraChroma(dec, w, w->chromaPredMode);
    H264ReconstructChroma(dec, w);
    return 0;
}

int ReadRefIdx(H264Decoder* dec, int* ref) {
    const int maxRef = dec->numRefIdxL0Minus1;
    if (maxRef == 1) {
        *ref = 1 - static_cast<int>(H264ReadBit(&dec->bits));
        return dec->dpb.refList[*ref] < 0 ? -1 : 0;
    }
    uint32_t v = H264ReadUe(&dec->bits);
    if (v > static_cast<uint32_t>(maxRef)) {
        return -1;
    }
    *ref = static_cast<int>(v);
    // An index past the references that exist names no picture.
    return dec->dpb.refList[v] < 0 ? -1 : 0;
}

int ReadMvd(H264Decoder* dec, int32_t mvp, int32_t* mv) {
    int32_t dx = H264ReadSe(&dec->bits);
    int32_t dy = H264ReadSe(&dec->bits);
    if (dx == INT32_MIN || dy == INT32_MIN) {
        return -1;
    }
    *mv = H264PackMv(H264MvX(mvp) + dx, H264MvY(mvp) + dy);
    return 0;
}

int DecodeInterMb(H264Decoder* dec, H264MbWork* w, int type) {
    H264MbInfo* info = w->info;
    info->type = static_cast<int8_t>(type);
    std::memset(info->intraModes, (dec->pps.constrainedIntra & 1) ? -1 : 2, sizeof(info->intraModes));
    H264LoadMvCache(w);
    const bool readRefs = dec->numRefIdxL0Minus1 > 0 && type != kH264MbP8x8Ref0;
    if (type <= kH264MbP8x16) {
        static constexpr int kParts[3] = {1, 2, 2};
        const int parts = kParts[type];
        int refs[2] = {0, 0};
        for (int p = 0; p < parts; ++p) {
            if (readRefs && ReadRefIdx(dec, &refs[p]) < 0) {
                return -1;
            }
        }
        for (int p = 0; p < parts; ++p) {
            int x4 = 0, y4 = 0, w4 = 4, h4 = 4, shape = 0;
            if (type == kH264MbP16x8) {
                y4 = 2 * p;
                h4 = 2;
                shape = 1;
            } else if (type == kH264MbP8x16) {
                x4 = 2 * p;
                w4 = 2;
                shape = 2;
            }
            int32_t mv;
            if (ReadMvd(dec, PredictMv(w, x4, y4, w4, refs[p], shape), &mv) < 0) {
                return -1;
            }
            SetPartition(dec, w, x4, y4, w4, h4, refs[p], mv);
            H264McPartition(dec, w, x4, y4, w4, h4, mv, dec->dpb.refList[refs[p]]);
        }
    } else {
        int subTypes[4];
        int refs[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            uint32_t s = H264ReadUe(&dec->bits);
            if (s > 3) {
                return -1;
            }
            subTypes[i] = static_cast<int>(s);
        }
        for (int i = 0; i < 4; ++i) {
            if (readRefs && ReadRefIdx(dec, &refs[i]) < 0) {
                return -1;
            }
        }
        for (int i = 0; i < 4; ++i) {
            const int bx = (i & 1) * 2;
            const int by = (i >> 1) * 2;
            static constexpr int kSubW[4] = {2, 2, 1, 1};
            static constexpr int kSubH[4] = {2, 1, 2, 1};
            const int sw = kSubW[subTypes[i]];
            const int sh = kSubH[subTypes[i]];
            for (int sy = 0; sy < 2; sy += sh) {
                for (int sx = 0; sx < 2; sx += sw) {
                    int32_t mv;
                    if (ReadMvd(dec, PredictMv(w, bx + sx, by + sy, sw, refs[i], 0), &mv) < 0) {
                        return -1;
                    }
                    SetPartition(dec, w, bx + sx, by + sy, sw, sh, refs[i], mv);
                    H264McPartition(dec, w, bx + sx, by + sy, sw, sh, mv, dec->dpb.refList[refs[i]]);
                }
            }
        }
    }
    if (ReadCbpAndQpDelta(dec, w, 1) < 0) {
        return -1;
    }
    if (w->cbp != 0) {
        if (H264ReadResidual(dec, w, false) < 0) {
            return -1;
        }
        H264ReconstructLuma(dec, w);
        H264ReconstructChroma(dec, w);
    } else {
        H264ClearResidual(w);
    }
    return 0;
}

void BeginMb(H264Decoder* dec, H264MbWork* w) {
    w->mbAddr = dec->currentMb;
    w->mbX = w->mbAddr % dec->mbWidth;
    w->mbY = w->mbAddr / dec->mbWidth;
    w->info = &dec->mbs[w->mbAddr];
    w->info->slice = dec->sliceNum;
    H264SetNeighbours(dec, w);
}

// After a decoded macroblock: records it, counts it as clean or not, advances.
void EndMb(H264Decoder* dec, H264MbWork* w, bool intra) {
    H264FinishMbInfo(dec, w);
    uint8_t* status = &dec->statusMap[w->mbAddr];
    if (intra) {
        if (dec->nalRefIdc != 0) {
            *status = 1;
        }
        ++dec->cleanCount;
    } else if (*status == 1) {
        // Inter prediction is clean where intra coding has refreshed the position since
        // the last error; this holds for non-reference pictures too.
        ++dec->cleanCount;
    }
    ++dec->currentMb;
    H264DeblockCompletedRows(dec, dec->currentMb);
}

void DecodeSkipMb(H264Decoder* dec, H264MbWork* w) {
    H264MbInfo* info = w->info;
    info->type = kH264MbPSkip;
    std::memset(info->intraModes, (dec->pps.constrainedIntra & 1) ? -1 : 2, sizeof(info->intraModes));
    H264LoadMvCache(w);
    int32_t mv = H264PredictSkipMv(w);
    SetPartition(dec, w, 0, 0, 4, 4, 0, mv);
    H264McPartition(dec, w, 0, 0, 4, 4, mv, dec->dpb.refList[0]);
    H264ClearResidual(w);
}

}  // namespace

void H264SetNeighbours(H264Decoder* dec, H264MbWork* w) {
    const int slice = dec->sliceNum;
    const int mbw = dec->mbWidth;
    const H264MbInfo* cur = &dec->mbs[w->mbAddr];
    auto pick = [&](bool inside, int offset) -> const H264MbInfo* {
        if (!inside) {
            return nullptr;
        }
        const H264MbInfo* n = cur + offset;
        return n->slice == slice ? n : nullptr;
    };
    w->mbA = pick(w->mbX > 0, -1);
    w->mbB = pick(w->mbY > 0, -mbw);
    w->mbC = pick(w->mbY > 0 && w->mbX < mbw - 1, -mbw + 1);
    w->mbD = pick(w->mbY > 0 && w->mbX > 0, -mbw - 1);
    const bool constrained = (dec->pps.constrainedIntra & 1) != 0;
    auto intraOk = [&](const H264MbInfo* n) {
        return n != nullptr && (!constrained || H264IsIntraType(n->type));
    };
    w->intraA = intraOk(w->mbA);
    w->intraB = intraOk(w->mbB);
    w->intraC = intraOk(w->mbC);
    w->intraD = intraOk(w->mbD);
}

void H264LoadMvCache(H264MbWork* w) {
    // Copies of constant arrays compile to a few vector stores (a fill loop or memset
    // may become a slow string instruction).
    static constexpr int32_t kZeroMvs[5 * kH264MvCacheStride] = {};
    static constexpr int8_t kUnavailable[5 * kH264MvCacheStride] = {
        -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
        -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
    static_assert(kH264RefUnavailable == -2);
    std::memcpy(w->refCache, kUnavailable, sizeof(w->refCache));
    std::memcpy(w->mvCache, kZeroMvs, sizeof(w->mvCache));
    if (const H264MbInfo* d = w->mbD) {
        const int i = CacheIndex(-1, -1);
        w->refCache[i] = d->refIdx[3];
        w->mvCache[i] = d->mv[15];
    }
    if (const H264MbInfo* b = w->mbB) {
        for (int x = 0; x < 4; ++x) {
            const int i = CacheIndex(x, -1);
            w->refCache[i] = b->refIdx[2 + (x >> 1)];
            w->mvCache[i] = b->mv[12 + x];
        }
    }
    if (const H264MbInfo* c = w->mbC) {
        const int i = CacheIndex(4, -1);
        w->refCache[i] = c->refIdx[2];
        w->mvCache[i] = c->mv[12];
    }
    if (const H264MbInfo* a = w->mbA) {
        for (int y = 0; y < 4; ++y) {
            const int i = CacheIndex(-1, y);
            w->refCache[i] = a->refIdx[(y >> 1) * 2 + 1];
            w->mvCache[i] = a->mv[y * 4 + 3];
        }
    }
}

int32_t H264PredictSkipMv(const H264MbWork* w) {
    int ia = CacheIndex(-1, 0);
    int ib = CacheIndex(0, -1);
    if (w->refCache[ia] == kH264RefUnavailable || w->refCache[ib] == kH264RefUnavailable) {
        return 0;
    }
    if ((w->refCache[ia] == 0 && w->mvCache[ia] == 0) || (w->refCache[ib] == 0 && w->mvCache[ib] == 0)) {
        return 0;
    }
    return PredictMv(w, 0, 0, 4, 0, 0);
}

void H264FinishMbInfo(H264Decoder* dec, H264MbWork* w) {
    H264MbInfo* info = w->info;
    if (info->type == kH264MbIPcm) {
        info->qp = 0;
        int qpi = dec->pps.chromaQpOffset;
        info->chromaQp = kH264ChromaQp[qpi < 0 ? 0 : (qpi > 51 ? 51 : qpi)];
    } else {
        info->qp = static_cast<uint8_t>(dec->qp);
        info->chromaQp = static_cast<uint8_t>(dec->chromaQp);
    }
    info->deblockIdc = static_cast<uint8_t>(dec->deblockIdc);
    info->filterOffsetA = static_cast<int8_t>(dec->filterOffsetA);
    info->filterOffsetB = static_cast<int8_t>(dec->filterOffsetB);
}

int H264DecodeSliceData(H264Decoder* dec) {
    H264Bits* bits = &dec->bits;
    H264MbWork w;
    const bool pSlice = dec->sliceType == 0;
    bool moreData = true;
    while (moreData) {
        if (pSlice) {
            uint32_t run = H264ReadUe(bits);
            if (run > static_cast<uint32_t>(dec->mbCount - dec->currentMb)) {
                return kAvcBitError;
            }
            for (uint32_t i = 0; i < run; ++i) {
                BeginMb(dec, &w);
                DecodeSkipMb(dec, &w);
                EndMb(dec, &w, false);
            }
            if (run > 0) {
                moreData = H264MoreRbspData(bits);
                if (!moreData || dec->currentMb >= dec->mbCount) {
                    break;
                }
            }
        }
        if (dec->currentMb >= dec->mbCount) {
            break;
        }
        BeginMb(dec, &w);
        uint32_t mbType = H264ReadUe(bits);
        int type;
        if (pSlice) {
            if (mbType > 30) {
                return kAvcBitError;
            }
            type = static_cast<int>(mbType);
        } else {
            if (mbType > 25) {
                return kAvcBitError;
            }
            type = static_cast<int>(mbType) + kH264MbINxN;
        }
        int failed;
        bool intra = H264IsIntraType(type);
        if (intra) {
            failed = DecodeIntraMb(dec, &w, type);
        } else {
            failed = DecodeInterMb(dec, &w, type);
        }
        if (failed != 0 || H264BitsOverrun(bits)) {
            std::memset(dec->coeffs, 0, 24 * 16 * sizeof(int16_t));
            w.info->slice = -1;
            return kAvcBitError;
        }
        EndMb(dec, &w, intra);
        moreData = H264MoreRbspData(bits);
    }
    return H264BitsOverrun(bits) ? kAvcBitError : 0;
}
