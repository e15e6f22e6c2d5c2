// Concealment of macroblocks that no slice delivered, and the clean-macroblock
// bookkeeping that decides whether a picture is shown.
//
// A position never decoded since the geometry was set is filled by intra prediction
// chosen by position (DC, horizontal, vertical or plane); any other position is
// predicted like P_Skip from the last stored reference frame. Concealed macroblocks
// are never clean, and in a reference picture they mark their position unclean.
#include <cstring>

#include "engine/video/h264/h264_mb.h"

void AvcResetRefs(H264Decoder* dec, int32_t firstMb) {
    dec->dpb.mmcoCount = -1;
    dec->pendingError = 1;
    if (dec->mbCount > firstMb) {
        std::memset(dec->statusMap + firstMb, 0, dec->mbCount - firstMb);
    }
}

void H264ConcealMbs(H264Decoder* dec, int32_t endMb) {
    if (dec->currentMb >= endMb) {
        return;
    }
    dec->pendingError = 1;
    ++dec->sliceNum;    // the concealed run behaves as a slice of its own
    H264Dpb* dpb = &dec->dpb;
    const int ref = dpb->lastRef;
    const int savedRef0 = dpb->refList[0];
    dpb->refList[0] = ref;
    H264MbWork w;
    for (; dec->currentMb < endMb; ++dec->currentMb) {
        w.mbAddr = dec->currentMb;
        w.mbX = w.mbAddr % dec->mbWidth;
        w.mbY = w.mbAddr / dec->mbWidth;
        w.info = &dec->mbs[w.mbAddr];
        w.info->slice = dec->sliceNum;
        H264SetNeighbours(dec, &w);
        H264MbInfo* info = w.info;
        H264ClearResidual(&w);
        const bool intra = dec->statusMap[w.mbAddr] == 255 || ref < 0 || ref == dpb->current;
        if (intra) {
            // Neighbouring samples of the picture are used whatever slice they belong to.
            w.intraA = w.mbX > 0;
            w.intraB = w.mbY > 0;
            w.intraD = w.intraA && w.intraB;
            w.intraC = false;
            int chroma;
            int luma;
            if (!w.intraA && !w.intraB) {
                chroma = 0;
                luma = 2;
            } else if (!w.intraB) {
                chroma = 1;
                luma = 1;
            } else if (!w.intraA) {
                chroma = 2;
                luma = 0;
            } else {
                chroma = 3;
                luma = 3;
            }
            info->type = static_cast<int8_t>(kH264MbI16x16First + luma);
            std::memset(info->intraModes, 2, sizeof(info->intraModes));
            std::memset(info->mv, 0, sizeof(info->mv));
            std::memset(info->refIdx, -1, sizeof(info->refIdx));
            std::memset(info->refFrame, -1, sizeof(info->refFrame));
            H264PredictIntra16x16(dec, &w, luma);
            H264PredictIntraChroma(dec, &w, chroma);
        } else {
            info->type = kH264MbPSkip;
            std::memset(info->intraModes, (dec->pps.constrainedIntra & 1) ? -1 : 2, sizeof(info->intraModes));
            H264LoadMvCache(&w);
            int32_t mv = H264PredictSkipMv(&w);
            for (int i = 0; i < 16; ++i) {
                info->mv[i] = mv;
            }
            std::memset(info->refIdx, 0, sizeof(info->refIdx));
            std::memset(info->refFrame, static_cast<int8_t>(ref), sizeof(info->refFrame));
            H264McPartition(dec, &w, 0, 0, 4, 4, mv, ref);
        }
        H264FinishMbInfo(dec, &w);
        if (dec->nalRefIdc != 0) {
            dec->statusMap[w.mbAddr] = 0;
        }
        H264DeblockCompletedRows(dec, dec->currentMb + 1);
    }
    dpb->refList[0] = savedRef0;
}
