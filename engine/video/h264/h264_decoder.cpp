// H.264 decoder interface: memory blocks, initialisation with the parameter sets,
// and the access-unit driver that walks the NAL units of a sample in place.
#include "engine/video/h264/h264_decoder.h"

#include <cstring>
#include <new>

#include "engine/video/h264/h264_context.h"
#include "engine/video/h264/h264_params.h"
#include "engine/video/video_dec_types.h"

namespace {

constexpr uint32_t kAlign = 16;
constexpr uint32_t kCoeffBytes = 24 * 16 * sizeof(int16_t);
constexpr uint32_t kEdgeScratchBytes = 24 * 24;
constexpr uint32_t kMinEpbPositions = 4096;
// Parameter sets are parsed from a private copy; longer units are cut (the VUI that
// would follow is never read).
constexpr uint32_t kParamUnitBytes = 1024;

inline uint32_t AlignUp(uint32_t v) {
    return (v + kAlign - 1) & ~(kAlign - 1);
}

inline uint8_t* AlignPtr(void* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((v + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1));
}

struct Layout {
    uint32_t mbCount;
    uint32_t epbCapacity;
    uint32_t spsSlots;
    uint32_t ppsSlots;
};

Layout ComputeLayout(const AvcDecConfig* config) {
    Layout l;
    l.mbCount = (config->maxWidth / 16) * (config->maxHeight / 16);
    // Room for 32 removed bytes per macroblock: far more than coded data ever needs; a
    // unit with more (such as all-zero I_PCM pictures) is refused with an error bit.
    l.epbCapacity = l.mbCount * 32 > kMinEpbPositions ? l.mbCount * 32 : kMinEpbPositions;
    l.spsSlots = config->highestSpsSlot + 1;
    l.ppsSlots = config->highestPpsSlot + 1;
    return l;
}

bool LimitsOk(const AvcDecConfig* config) {
    return config != nullptr && config->maxWidth >= 16 && config->maxHeight >= 16 &&
           config->maxWidth % 16 == 0 && config->maxHeight % 16 == 0 && config->maxWidth <= kVideoMaxDimension &&
           config->maxHeight <= kVideoMaxDimension &&
           (config->maxWidth / 16) * (config->maxHeight / 16) <= kAvcMaxFrameMbs && config->refFrameCount >= 1 &&
           config->refFrameCount <= 16 && config->highestSpsSlot <= 31 && config->highestPpsSlot <= 255;
}

// Parses one parameter-set unit from a private copy (the caller's data is untouched).
// Returns the unit type, or -1 when the unit is empty.
int LoadParamUnit(const uint8_t* unit, size_t length, uint8_t* copy, H264Bits* bits) {
    if (length == 0) {
        return -1;
    }
    size_t n = length < kParamUnitBytes ? length : kParamUnitBytes;
    std::memcpy(copy, unit, n);
    copy[n] = 0;
    copy[n + 1] = 0;
    copy[n + 2] = 1;
    uint32_t positions[kParamUnitBytes / 3 + 1];
    H264NalUnit nal;
    H264NalCompact(copy, positions, kParamUnitBytes / 3 + 1, &nal);
    if (nal.compactedLength == 0) {
        return -1;
    }
    H264BitsInit(bits, copy + 1, nal.compactedLength - 1);
    return (copy[0] & 0x80) ? 0 : (copy[0] & 31);
}

// Next 00 00 01 at or after p (or end); the start code's first byte.
const uint8_t* FindStartCode(const uint8_t* p, const uint8_t* end) {
    for (; p + 3 <= end; ++p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            return p;
        }
    }
    return end;
}

// Calls handle(type, bits) for every unit of a configuration; stops with -1 from the
// handler or for a malformed record. Returns 0 or -1.
template <typename Handler>
int WalkConfig(const uint8_t* data, size_t length, Handler handle) {
    uint8_t copy[kParamUnitBytes + 3];
    H264Bits bits;
    const uint8_t* end = data + length;
    if (data[0] == 0) {
        const uint8_t* p = FindStartCode(data, end);
        while (p < end) {
            const uint8_t* unit = p + 3;
            const uint8_t* next = FindStartCode(unit, end);
            size_t n = static_cast<size_t>(next - unit);
            while (n > 0 && unit[n - 1] == 0) {
                --n;    // trailing zero bytes belong to the next start code
            }
            int type = LoadParamUnit(unit, n, copy, &bits);
            if (type >= 0 && handle(type, &bits) < 0) {
                return -1;
            }
            p = next;
        }
        return 0;
    }
    if (length < 7) {
        return -1;
    }
    const uint8_t* p = data + 5;
    for (int run = 0; run < 2; ++run) {
        if (p >= end) {
            return run == 0 ? -1 : 0;
        }
        int count = *p++ & 31;
        for (int i = 0; i < count; ++i) {
            if (p + 2 > end) {
                return -1;
            }
            size_t n = (static_cast<size_t>(p[0]) << 8) | p[1];
            p += 2;
            if (n > static_cast<size_t>(end - p)) {
                return -1;
            }
            int type = LoadParamUnit(p, n, copy, &bits);
            if (type != (run == 0 ? 7 : 8)) {
                return -1;
            }
            if (handle(type, &bits) < 0) {
                return -1;
            }
            p += n;
        }
    }
    return 0;
}

void StartPicture(H264Decoder* dec) {
    const H264Frame& frame = dec->dpb.frames[dec->dpb.current];
    dec->planeY = frame.y;
    dec->planeU = frame.u;
    dec->planeV = frame.v;
    dec->cleanCount = 0;
    dec->deblockedRows = 0;
    dec->sliceNum = 0;
    dec->pictureStarted = 1;
    for (int i = 0; i < dec->mbCount; ++i) {
        dec->mbs[i].slice = -1;
    }
}

struct WalkState {
    int result;
    bool stop;
};

void DecodeSlice(H264Decoder* dec, int type, int refIdc, WalkState* st) {
    if (dec->width == 0) {
        st->result |= kAvcBitNoPicture | kAvcBitNoPps;
        st->stop = true;
        return;
    }
    if (dec->currentMb >= dec->mbCount) {
        st->stop = true;
        return;
    }
    if (!dec->pictureStarted) {
        StartPicture(dec);
        dec->prevNalRefIdc = refIdc;
    } else if ((refIdc != 0) != (dec->prevNalRefIdc != 0)) {
        AvcResetRefs(dec, 0);
    }
    dec->prevNalRefIdc = refIdc;
    dec->nalType = type;
    dec->nalRefIdc = refIdc;
    if (const int header = H264ParseSliceHeader(dec)) {
        if (header == kAvcBitSizeChange) {
            // Nothing of a picture of another size can be decoded here: the rest of the
            // access unit is left alone.
            st->result |= kAvcBitSizeChange;
            st->stop = true;
        } else {
            st->result |= dec->activePpsId < 0 ? kAvcBitNoPps : kAvcBitError;
        }
        dec->pendingError = 1;
        return;
    }
    H264ConcealMbs(dec, dec->firstMb);
    ++dec->sliceNum;
    if (H264DecodeSliceData(dec) != 0) {
        dec->pendingError = 1;
        st->result |= kAvcBitError;
    }
}

void HandleUnit(H264Decoder* dec, H264NalUnit* unit, WalkState* st) {
    if (unit->compactedLength == 0) {
        return;
    }
    const uint8_t header = unit->start[0];
    int type = header & 31;
    if (header & 0x80) {
        st->result |= kAvcBitError;
        type = 0;
    }
    if (unit->overflow) {
        st->result |= kAvcBitError;
        return;
    }
    H264BitsInit(&dec->bits, unit->start + 1, unit->compactedLength - 1);
    switch (type) {
        case 7:
            AvcActivateSps(dec);
            break;
        case 8:
            AvcStorePps(dec);
            break;
        case 1:
        case 5:
            DecodeSlice(dec, type, (header >> 5) & 3, st);
            break;
        default:
            break;
    }
}

void EndPicture(H264Decoder* dec, int errorMode, WalkState* st) {
    H264ConcealMbs(dec, dec->mbCount);
    H264DeblockPicture(dec);
    if (dec->cleanCount == dec->mbCount) {
        dec->pendingError = 0;
        st->result = 0;
    }
    if (dec->pendingError) {
        if (errorMode == 0) {
            st->result |= kAvcBitNoPicture;
        } else if (errorMode == 1) {
            st->result |= dec->cleanCount >= ((dec->mbCount * 10) >> 4) ? kAvcBitUnclean : kAvcBitNoPicture;
        } else {
            st->result |= kAvcBitUnclean;
        }
    }
    dec->currentMb = 0;
    dec->pictureStarted = 0;
    H264DpbStore(dec);
}

}  // namespace

int AvcParseConfig(AvcDecInput* config, AvcStreamInfo* info) {
    if (config == nullptr || config->data == nullptr || config->length <= 4 || info == nullptr) {
        return -1;
    }
    int last = -1;
    int walk = WalkConfig(config->data, config->length, [&](int type, H264Bits* bits) {
        if (type == 7) {
            H264Sps sps;
            int r = AvcParseSps(bits, &sps);
            if (r > 2) {
                return -1;
            }
            info->size = sps.size;
            info->profileIdc = sps.profileIdc;
            info->levelIdc = sps.levelIdc;
            info->numRefFrames = sps.numRefFrames;
            last = r;
        } else if (type == 8) {
            H264ReadUe(bits);   // pic_parameter_set_id
            H264ReadUe(bits);   // seq_parameter_set_id
            H264ReadBit(bits);  // entropy_coding_mode_flag
            H264ReadBit(bits);  // pic_order_present_flag
            info->hasSliceGroups = H264ReadUe(bits) != 0 ? 1 : 0;
        }
        return 0;
    });
    return walk < 0 ? -1 : last;
}

void AvcDecGetMemSizes(const AvcDecConfig* config, AvcMemBlock* blocks) {
    Layout l = ComputeLayout(config);
    blocks[0].size = AlignUp(sizeof(H264Decoder)) + kAlign;
    blocks[1].size = AlignUp(kCoeffBytes) + AlignUp(kEdgeScratchBytes) +
                     AlignUp(l.epbCapacity * 4) + kAlign;
    blocks[2].size = AlignUp((l.spsSlots + 1) * sizeof(H264Sps)) + AlignUp((l.ppsSlots + 1) * sizeof(H264Pps)) +
                     AlignUp(l.mbCount) + kAlign;
    blocks[3].size = AlignUp(l.mbCount * sizeof(H264MbInfo)) + kAlign;
}

int AvcCheckParams(const AvcDecConfig* config, AvcMemBlock* blocks) {
    if (!LimitsOk(config)) {
        return 0;
    }
    AvcDecGetMemSizes(config, blocks);
    return kAvcMemBlockCount;
}

int AvcDecInit(AvcDecInstance* instance, AvcMemBlock* blocks, const AvcDecConfig* config) {
    if (instance == nullptr || blocks == nullptr || !LimitsOk(config) || config->frameBuffers == nullptr) {
        return -1;
    }
    for (int i = 0; i < kAvcMemBlockCount; ++i) {
        if (blocks[i].pointer == nullptr) {
            return -1;
        }
    }
    Layout l = ComputeLayout(config);
    auto* dec = new (AlignPtr(blocks[0].pointer)) H264Decoder();
    for (int i = 0; i < kAvcMemBlockCount; ++i) {
        dec->rawBlocks[i] = blocks[i].pointer;
    }
    dec->kernels = H264GetKernels();

    uint8_t* b1 = AlignPtr(blocks[1].pointer);
    dec->coeffs = reinterpret_cast<int16_t*>(b1);
    b1 += AlignUp(kCoeffBytes);
    dec->edgeScratch = b1;
    b1 += AlignUp(kEdgeScratchBytes);
    dec->epbPositions = reinterpret_cast<uint32_t*>(b1);
    dec->epbCapacity = static_cast<int32_t>(l.epbCapacity);

    uint8_t* b2 = AlignPtr(blocks[2].pointer);
    dec->spsSlots = reinterpret_cast<H264Sps*>(b2);
    b2 += AlignUp((l.spsSlots + 1) * sizeof(H264Sps));
    dec->ppsSlots = reinterpret_cast<H264Pps*>(b2);
    b2 += AlignUp((l.ppsSlots + 1) * sizeof(H264Pps));
    dec->statusMap = b2;
    dec->mbs = reinterpret_cast<H264MbInfo*>(AlignPtr(blocks[3].pointer));

    // Frame planes, 16-byte aligned inside the caller's buffers.
    dec->dpb.frameCount = static_cast<int32_t>(config->refFrameCount) + 1;
    for (int i = 0; i < dec->dpb.frameCount; ++i) {
        H264Frame& f = dec->dpb.frames[i];
        f.y = AlignPtr(config->frameBuffers[i].y);
        f.u = AlignPtr(config->frameBuffers[i].u);
        f.v = AlignPtr(config->frameBuffers[i].v);
    }

    dec->maxMbWidth = static_cast<int32_t>(config->maxWidth / 16);
    dec->maxMbHeight = static_cast<int32_t>(config->maxHeight / 16);
    dec->maxRefFrames = static_cast<int32_t>(config->refFrameCount);
    dec->spsSlotCount = static_cast<int32_t>(l.spsSlots);
    dec->ppsSlotCount = static_cast<int32_t>(l.ppsSlots);
    for (auto& m : dec->spsMap) {
        m = static_cast<uint8_t>(l.spsSlots);
    }
    for (auto& m : dec->ppsMap) {
        m = static_cast<uint16_t>(l.ppsSlots);
    }
    dec->spsSlots[l.spsSlots].mbWidth = 0;
    dec->ppsSlots[l.ppsSlots].spsId = 255;
    dec->activeSize = &dec->spsSlots[l.spsSlots].size;
    dec->activeSpsId = -1;
    dec->activePpsId = -1;
    H264DpbReset(dec);
    instance->handle = dec;

    const AvcDecInput* in = config->parameterSets;
    if (in == nullptr || in->data == nullptr || in->length <= 4) {
        return 0;
    }
    int result = 0;
    int walk = WalkConfig(in->data, in->length, [&](int type, H264Bits* bits) {
        dec->bits = *bits;
        if (type == 7) {
            result |= AvcActivateSps(dec);
        } else if (type == 8) {
            result |= AvcStorePps(dec);
        }
        return 0;
    });
    if (walk < 0) {
        return -1;
    }
    if (in->data[0] != 0) {
        // avcC-style record: every later sample holds length-prefixed units.
        dec->nalLengthSize = (in->data[4] & 3) + 1;
    }
    return result;
}

int AvcDecFrame(AvcDecInstance* instance) {
    H264Decoder* dec = instance->handle;
    AvcDecInput* in = instance->input;
    instance->bytesWalked = 0;
    if (dec == nullptr) {
        return kAvcBitNoPicture;    // AvcDecInit did not succeed
    }
    instance->pictureSize = dec->activeSize;
    const H264Frame& cur = dec->dpb.frames[dec->dpb.current];
    instance->outY = cur.y;
    instance->outU = cur.u;
    instance->outV = cur.v;
    if (in == nullptr || in->data == nullptr || in->length <= 4) {
        return kAvcResultShortInput;
    }
    uint8_t* data = in->data;
    const uint32_t length = in->length;
    if (instance->patchPosition >= 0 && static_cast<uint32_t>(instance->patchPosition) + 4 <= length) {
        uintptr_t word = reinterpret_cast<uintptr_t>(data + instance->patchPosition) & ~static_cast<uintptr_t>(3);
        if (word >= reinterpret_cast<uintptr_t>(data)) {
            std::memset(reinterpret_cast<void*>(word), 0, 4);
        }
    }
    WalkState st{0, false};
    uint8_t* const end = data + length;
    uint32_t walked = 0;
    H264NalUnit unit;
    if (dec->nalLengthSize == 0) {
        uint8_t saved[3];
        std::memcpy(saved, end, 3);
        end[0] = 0;
        end[1] = 0;
        end[2] = 1;
        uint8_t* p = data + H264StartCodeLength(data, length);
        while (p < end && !st.stop) {
            H264NalCompact(p, dec->epbPositions, static_cast<uint32_t>(dec->epbCapacity), &unit);
            HandleUnit(dec, &unit, &st);
            H264NalRestore(&unit, dec->epbPositions);
            walked += unit.originalLength + 3;
            p += unit.originalLength + 3;
        }
        std::memcpy(end, saved, 3);
    } else {
        const uint32_t size = static_cast<uint32_t>(dec->nalLengthSize);
        uint8_t* p = data;
        while (p + size <= end && !st.stop) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < size; ++i) {
                n = (n << 8) | p[i];
            }
            p += size;
            if (n > static_cast<uint32_t>(end - p)) {
                n = static_cast<uint32_t>(end - p);
            }
            uint8_t saved[3];
            std::memcpy(saved, p + n, 3);
            p[n] = 0;
            p[n + 1] = 0;
            p[n + 2] = 1;
            H264NalCompact(p, dec->epbPositions, static_cast<uint32_t>(dec->epbCapacity), &unit);
            HandleUnit(dec, &unit, &st);
            H264NalRestore(&unit, dec->epbPositions);
            std::memcpy(p + n, saved, 3);
            walked += n + size;
            p += n;
        }
    }
    if (walked > length) {
        walked = length;
    }
    instance->bytesWalked = walked;
    if (!dec->pictureStarted) {
        return st.result | kAvcBitNoPicture;
    }
    // A clean picture clears the result; a size change stays reported all the same.
    const int sizeChange = st.result & kAvcBitSizeChange;
    EndPicture(dec, instance->errorMode, &st);
    instance->pictureSize = dec->activeSize;
    return st.result | sizeChange;
}

int AvcDecGetMemBlocks(AvcDecInstance* instance, AvcMemBlock* blocks) {
    H264Decoder* dec = instance->handle;
    for (int i = 0; i < kAvcMemBlockCount; ++i) {
        blocks[i].pointer = dec->rawBlocks[i];
    }
    return kAvcMemBlockCount;
}
