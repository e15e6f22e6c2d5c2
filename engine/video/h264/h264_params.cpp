// Sequence and picture parameter sets (ITU-T H.264 clauses 7.3.2.1 and 7.3.2.2): the
// parsers, the slot store and the first SPS activation, which fixes the geometry.
#include <cstring>

#include "engine/video/h264/h264_context.h"
#include "engine/video/h264/h264_params.h"
#include "engine/video/video_dec_types.h"

namespace {

// Refusal codes of AvcParseSps, added to the base result.
constexpr int kSpsBadProfile = 16;
constexpr int kSpsInterlaced = 32;
constexpr int kSpsBadId = 0x100;
constexpr int kSpsBadCycle = 0x200;
constexpr int kSpsBadRefFrames = 0x400;
constexpr int kSpsBadSize = 0x800;
// frame_num and pic_order_cnt_lsb may be up to 16 bits long (log2 values 4 to 16).
constexpr uint32_t kMaxLog2Minus4 = 12;
constexpr uint32_t kMaxMbDimension = kVideoMaxDimension / 16;

}  // namespace

int AvcParseSps(H264Bits* bits, H264Sps* sps) {
    std::memset(sps, 0, sizeof(*sps));
    uint32_t profile = H264ReadBits(bits, 8);
    uint32_t constraints = H264ReadBits(bits, 8);
    int base;
    if (profile == 66) {
        base = constraints == 0xE0 ? 0 : 1;
    } else if (constraints & 0x80) {
        base = 2;
    } else {
        return kSpsBadProfile;
    }
    sps->profileIdc = 66;
    uint32_t level = H264ReadBits(bits, 8);
    if ((level == 11 && (constraints & 0x10)) || level == 9) {
        level = 10;
    }
    sps->levelIdc = static_cast<int32_t>(level);
    uint32_t id = H264ReadUe(bits);
    if (id > 31) {
        return base + kSpsBadId;
    }
    sps->id = static_cast<int32_t>(id);
    uint32_t log2FrameNum = H264ReadUe(bits);
    if (log2FrameNum > kMaxLog2Minus4) {
        return base + kSpsBadId;
    }
    sps->log2MaxFrameNum = static_cast<int32_t>(log2FrameNum) + 4;
    uint32_t pocType = H264ReadUe(bits);
    if (pocType > 2) {
        return base + kSpsBadCycle;
    }
    sps->pocType = static_cast<int32_t>(pocType);
    if (pocType == 0) {
        uint32_t log2Poc = H264ReadUe(bits);
        if (log2Poc > kMaxLog2Minus4) {
            return base + kSpsBadCycle;
        }
        sps->log2MaxPocLsb = static_cast<int32_t>(log2Poc) + 4;
    } else if (pocType == 1) {
        sps->deltaPicOrderAlwaysZero = static_cast<int32_t>(H264ReadBit(bits));
        H264ReadSe(bits);   // offset_for_non_ref_pic
        H264ReadSe(bits);   // offset_for_top_to_bottom_field
        uint32_t cycle = H264ReadUe(bits);
        if (cycle > 255) {
            return base + kSpsBadCycle;
        }
        for (uint32_t i = 0; i < cycle; ++i) {
            H264ReadSe(bits);   // offset_for_ref_frame
        }
    }
    uint32_t refFrames = H264ReadUe(bits);
    if (refFrames > 16) {
        return base + kSpsBadRefFrames;
    }
    sps->numRefFrames = refFrames == 0 ? 1 : static_cast<int32_t>(refFrames);
    H264ReadBit(bits);      // gaps_in_frame_num_value_allowed_flag: gaps are always filled
    uint32_t w = H264ReadUe(bits);
    uint32_t h = H264ReadUe(bits);
    if (w >= kMaxMbDimension || h >= kMaxMbDimension || (w + 1) * (h + 1) > kAvcMaxFrameMbs) {
        return base + kSpsBadSize;
    }
    sps->mbWidth = static_cast<int32_t>(w) + 1;
    sps->mbHeight = static_cast<int32_t>(h) + 1;
    // max_dec_frame_buffering: the reference frames must fit the level's buffer.
    if (static_cast<uint32_t>(sps->numRefFrames) > kAvcMaxDpbMbs / ((w + 1) * (h + 1))) {
        return base + kSpsBadRefFrames;
    }
    if (!H264ReadBit(bits)) {   // frame_mbs_only_flag
        return base + kSpsInterlaced;
    }
    H264ReadBit(bits);      // direct_8x8_inference_flag
    AvcPictureSize& size = sps->size;
    size.codedWidth = sps->mbWidth * 16;
    size.codedHeight = sps->mbHeight * 16;
    size.cropLeft = 0;
    size.cropTop = 0;
    size.cropRight = size.codedWidth;
    size.cropBottom = size.codedHeight;
    if (H264ReadBit(bits)) {
        uint32_t left = H264ReadUe(bits);
        uint32_t right = H264ReadUe(bits);
        uint32_t top = H264ReadUe(bits);
        uint32_t bottom = H264ReadUe(bits);
        if (2 * static_cast<uint64_t>(left) + 2 * static_cast<uint64_t>(right) >=
                static_cast<uint64_t>(size.codedWidth) ||
            2 * static_cast<uint64_t>(top) + 2 * static_cast<uint64_t>(bottom) >=
                static_cast<uint64_t>(size.codedHeight)) {
            return base + kSpsBadSize;
        }
        size.cropLeft = static_cast<int32_t>(2 * left);
        size.cropTop = static_cast<int32_t>(2 * top);
        size.cropRight = size.codedWidth - static_cast<int32_t>(2 * right);
        size.cropBottom = size.codedHeight - static_cast<int32_t>(2 * bottom);
    }
    if (H264BitsOverrun(bits)) {
        return base + kSpsBadSize;
    }
    return base;
}

int AvcParsePps(H264Bits* bits, H264Pps* pps) {
    std::memset(pps, 0, sizeof(*pps));
    uint32_t id = H264ReadUe(bits);
    uint32_t spsId = H264ReadUe(bits);
    if (id > 255 || spsId > 31) {
        return 2;
    }
    pps->id = static_cast<int32_t>(id);
    pps->spsId = static_cast<int32_t>(spsId);
    if (H264ReadBit(bits)) {    // entropy_coding_mode_flag (CABAC)
        return 1;
    }
    pps->picOrderPresent = static_cast<int32_t>(H264ReadBit(bits));
    if (H264ReadUe(bits) != 0) {    // num_slice_groups_minus1 (FMO)
        return 2;
    }
    uint32_t refIdx = H264ReadUe(bits);
    if (refIdx > 31) {
        return 16;
    }
    pps->numRefIdxL0Minus1 = static_cast<int32_t>(refIdx);
    H264ReadUe(bits);           // num_ref_idx_l1_active_minus1
    if (H264ReadBit(bits)) {    // weighted_pred_flag
        return 4;
    }
    H264ReadBits(bits, 2);      // weighted_bipred_idc
    int32_t qp = H264ReadSe(bits);
    if (qp < -26 || qp > 25) {
        return 64;
    }
    pps->picInitQp = qp + 26;
    H264ReadSe(bits);           // pic_init_qs_minus26
    int32_t chromaOffset = H264ReadSe(bits);
    if (chromaOffset < -12 || chromaOffset > 12) {
        return 128;
    }
    pps->chromaQpOffset = chromaOffset;
    pps->deblockingControlPresent = static_cast<int32_t>(H264ReadBit(bits));
    pps->constrainedIntra = static_cast<int32_t>(H264ReadBit(bits));
    pps->constrainedIntra |= static_cast<int32_t>(H264ReadBit(bits)) << 1;
    if (H264BitsOverrun(bits)) {
        return 2;
    }
    return 0;
}

void H264SetupGeometry(H264Decoder* dec, int mbWidth, int mbHeight) {
    dec->mbWidth = mbWidth;
    dec->mbHeight = mbHeight;
    dec->mbCount = mbWidth * mbHeight;
    dec->width = mbWidth * 16;
    dec->height = mbHeight * 16;
    dec->expectedFrameNum = 0;
    dec->currentMb = 0;
    dec->deblockedRows = 0;
    dec->activePpsId = -1;
    dec->activeSpsId = -1;
    std::memset(dec->statusMap, 255, dec->mbCount);
}

int AvcActivateSps(H264Decoder* dec) {
    H264Sps* scratch = &dec->spsSlots[dec->spsStored < dec->spsSlotCount ? dec->spsStored : dec->spsSlotCount];
    int result = AvcParseSps(&dec->bits, scratch);
    if (result >= 16) {
        return result < 256 ? 8 : 2;
    }
    int slot = dec->spsMap[scratch->id];
    H264Sps parsed = *scratch;
    if (slot == dec->spsSlotCount) {
        slot = dec->spsStored < dec->spsSlotCount ? dec->spsStored : dec->spsSlotCount;
    }
    dec->spsSlots[slot] = parsed;
    if (slot == dec->spsSlotCount) {
        dec->spsSlots[slot].mbWidth = 0;    // the table is full and the id is new
        return 4;
    }
    if (dec->spsMap[parsed.id] != slot) {
        dec->spsMap[parsed.id] = static_cast<uint8_t>(slot);
        ++dec->spsStored;
    }
    dec->activeSpsId = -1;
    dec->activePpsId = -1;
    const int stored = (result == 1 || result == 2) ? 1 : 0;
    if (dec->width != 0) {
        return stored;
    }
    if (parsed.mbWidth > dec->maxMbWidth || parsed.mbHeight > dec->maxMbHeight ||
        parsed.numRefFrames > dec->maxRefFrames) {
        return 4;
    }
    H264SetupGeometry(dec, parsed.mbWidth, parsed.mbHeight);
    return stored;
}

int AvcStorePps(H264Decoder* dec) {
    H264Pps* scratch = &dec->ppsSlots[dec->ppsStored < dec->ppsSlotCount ? dec->ppsStored : dec->ppsSlotCount];
    if (AvcParsePps(&dec->bits, scratch) != 0) {
        return 2;
    }
    H264Pps parsed = *scratch;
    int slot = dec->ppsMap[parsed.id];
    if (slot == dec->ppsSlotCount) {
        slot = dec->ppsStored < dec->ppsSlotCount ? dec->ppsStored : dec->ppsSlotCount;
    }
    dec->ppsSlots[slot] = parsed;
    if (slot == dec->ppsSlotCount) {
        dec->ppsSlots[slot].spsId = 255;
        return 4;
    }
    if (dec->ppsMap[parsed.id] != slot) {
        dec->ppsMap[parsed.id] = static_cast<uint16_t>(slot);
        ++dec->ppsStored;
    }
    dec->activePpsId = -1;
    return 0;
}
