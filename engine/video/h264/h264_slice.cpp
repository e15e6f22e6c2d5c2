// Slice header (ITU-T H.264 clause 7.3.3): activates the slice's parameter sets,
// detects frame_num gaps, builds reference list 0 and parses the reference marking.
#include "engine/video/h264/h264_dpb.h"

namespace {

// Activates the PPS named by the slice (and its SPS); 0, kAvcBitSizeChange for an SPS of
// another picture size than the decoder's, or kAvcBitError.
int ActivatePps(H264Decoder* dec, uint32_t ppsId) {
    if (static_cast<int32_t>(ppsId) == dec->activePpsId) {
        return 0;
    }
    if (dec->currentMb > 0) {
        return kAvcBitError;    // a picture may not change its PPS
    }
    int slot = dec->ppsMap[ppsId];
    const H264Pps* pps = &dec->ppsSlots[slot];
    if (slot == dec->ppsSlotCount || pps->spsId == 255) {
        return kAvcBitError;
    }
    if (pps->spsId != dec->activeSpsId) {
        int spsSlot = dec->spsMap[pps->spsId];
        if (spsSlot == dec->spsSlotCount) {
            return kAvcBitError;
        }
        const H264Sps* sps = &dec->spsSlots[spsSlot];
        if (sps->mbWidth != dec->mbWidth || sps->mbHeight != dec->mbHeight) {
            return kAvcBitSizeChange;
        }
        if (sps->numRefFrames > dec->maxRefFrames) {
            return kAvcBitError;
        }
        dec->sps = *sps;
        dec->activeSpsId = pps->spsId;
        dec->activeSize = &dec->spsSlots[spsSlot].size;
    }
    dec->pps = *pps;
    dec->activePpsId = static_cast<int32_t>(ppsId);
    return 0;
}

}  // namespace

int H264ParseSliceHeader(H264Decoder* dec) {
    H264Bits* bits = &dec->bits;
    uint32_t firstMb = H264ReadUe(bits);
    if (firstMb >= static_cast<uint32_t>(dec->mbCount) || static_cast<int32_t>(firstMb) < dec->currentMb) {
        return kAvcBitError;
    }
    dec->firstMb = static_cast<int32_t>(firstMb);
    uint32_t sliceType = H264ReadUe(bits);
    if (sliceType > 9) {
        return kAvcBitError;
    }
    sliceType %= 5;
    if ((sliceType != 0 && sliceType != 2) || (dec->nalType == 5 && sliceType == 0)) {
        return kAvcBitError;
    }
    dec->sliceType = static_cast<int32_t>(sliceType);
    uint32_t ppsId = H264ReadUe(bits);
    if (ppsId > 255) {
        return kAvcBitError;
    }
    if (const int activated = ActivatePps(dec, ppsId)) {
        return activated;
    }
    const H264Sps& sps = dec->sps;
    const H264Pps& pps = dec->pps;
    int frameNum = static_cast<int>(H264ReadBits(bits, sps.log2MaxFrameNum));
    if (dec->nalType == 5) {
        dec->expectedFrameNum = 0;
        H264ReadUe(bits);   // idr_pic_id
    }
    if (sps.pocType == 0) {
        H264ReadBits(bits, sps.log2MaxPocLsb);
        if (pps.picOrderPresent) {
            H264ReadSe(bits);
        }
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        H264ReadSe(bits);
        if (pps.picOrderPresent) {
            H264ReadSe(bits);
        }
    }
    if (pps.constrainedIntra & 2) {
        // Redundant coded pictures are not decoded: the primary picture is enough.
        if (H264ReadUe(bits) != 0) {
            return kAvcBitError;
        }
    }
    if (H264BitsOverrun(bits)) {
        return kAvcBitError;
    }
    dec->frameNum = frameNum;
    if (frameNum != dec->expectedFrameNum) {
        AvcResetRefs(dec, 0);
        H264FillFrameNumGap(dec, frameNum);
    }
    if (sliceType == 0) {
        dec->numRefIdxL0Minus1 = pps.numRefIdxL0Minus1;
        if (H264ReadBit(bits)) {
            uint32_t n = H264ReadUe(bits);
            if (n > 15) {
                return kAvcBitError;
            }
            dec->numRefIdxL0Minus1 = static_cast<int32_t>(n);
        }
        if (dec->numRefIdxL0Minus1 > 15 || H264RefListReorder(dec) != 0) {
            return kAvcBitError;
        }
    }
    if (dec->nalRefIdc != 0 && H264RefPicMarking(dec) != 0) {
        return kAvcBitError;
    }
    int32_t qpDelta = H264ReadSe(bits);
    dec->deblockIdc = 0;
    dec->filterOffsetA = 0;
    dec->filterOffsetB = 0;
    if (pps.deblockingControlPresent) {
        uint32_t idc = H264ReadUe(bits);
        if (idc > 2) {
            return kAvcBitError;
        }
        dec->deblockIdc = static_cast<int32_t>(idc);
        if (idc != 1) {
            int32_t a = H264ReadSe(bits);
            int32_t b = H264ReadSe(bits);
            if (a < -6 || a > 6 || b < -6 || b > 6) {
                return kAvcBitError;
            }
            dec->filterOffsetA = a * 2;
            dec->filterOffsetB = b * 2;
        }
    }
    int qp = pps.picInitQp + qpDelta;
    if (qpDelta == INT32_MIN || qp < 0 || qp > 51 || H264BitsOverrun(bits)) {
        return kAvcBitError;
    }
    H264SetQp(dec, qp);
    return 0;
}
