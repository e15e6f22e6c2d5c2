// Key frames from a video sample's first bytes (video_key.h).
#include "engine/readers/parse/video_key.h"

#include <algorithm>

#include "engine/base/media_types.h"
#include "engine/readers/parse/start_codes.h"

namespace {

// An SEI field of ff bytes and a last byte (payloadType, payloadSize); -1 at the end.
int64_t ReadSeiNumber(NalPayloadBytes* in) {
    int64_t value = 0;
    for (;;) {
        const int b = in->Next();
        if (b < 0)
            return -1;
        value += b;
        if (b != 0xFF)
            return value;
    }
}

// Whether an SEI NAL unit (payload after its header byte) holds a recovery point
// (payloadType 6) whose recovery_frame_cnt is 0: the pictures are right from this one on.
bool SeiRecoversAtOnce(const uint8_t* data, size_t n) {
    NalPayloadBytes in{data, n};
    for (;;) {
        const int64_t type = ReadSeiNumber(&in);
        const int64_t size = ReadSeiNumber(&in);
        if (type < 0 || size < 0)
            return false;
        int first = -1;
        for (int64_t i = 0; i < size; i++) {
            const int b = in.Next();
            if (b < 0)
                return false;
            if (i == 0)
                first = b;
        }
        // recovery_frame_cnt leads the payload as ue(v), whose value 0 is the single bit 1.
        if (type == 6)
            return first >= 0 && (first & 0x80) != 0;
        if (in.pos >= n || data[in.pos] == 0x80)
            return false;  // rbsp_trailing_bits: no further message
    }
}

// H.264 in start-code form: the first slice of the access unit decides, however many
// delimiters, parameter sets and SEI messages come before it. An IDR slice is key; any
// other slice is key only after a recovery point with no frames to recover. 0 without a
// slice.
uint32_t H264GuessKey(const uint8_t* data, size_t n) {
    bool recovers = false;
    for (size_t i = 0; i + 3 < n; i++) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint32_t type = data[i + 3] & 0x1F;
        if (type == 5)
            return 1;
        if (type >= 1 && type <= 4)
            return recovers ? 1 : 2;
        if (type == 6 && SeiRecoversAtOnce(data + i + 4, n - (i + 4)))
            recovers = true;
        i += 2;
    }
    return 0;
}

// H.264 with a 4-byte big-endian length before each NAL unit (the form of MP4 tracks,
// which a remux into AVI keeps): the same decision, walking the lengths. 0 when the bytes
// are not in that form or do not tell.
uint32_t H264LengthGuessKey(const uint8_t* data, size_t n) {
    bool recovers = false;
    for (size_t at = 0; at + 5 <= n;) {
        const uint32_t length = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                                (uint32_t{data[at + 2]} << 8) | data[at + 3];
        if (length == 0 || (data[at + 4] & 0x80) != 0)
            return 0;  // no NAL unit: an empty one, or the forbidden bit set
        const uint32_t type = data[at + 4] & 0x1F;
        if (type == 5)
            return 1;
        if (type >= 1 && type <= 4)
            return recovers ? 1 : 2;
        const size_t left = n - at - 4;
        if (type == 6 && SeiRecoversAtOnce(data + at + 5, std::min<size_t>(length, left) - 1))
            recovers = true;
        if (length >= left)
            break;
        at += 4 + length;
    }
    return 0;
}

bool StartsWithStartCode(const uint8_t* data, size_t n) {
    return (n >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (n >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

}  // namespace

uint32_t VideoGuessKey(uint32_t fourcc, const uint8_t* data, size_t n) {
    const uint32_t key = VideoTellKey(fourcc, data, n);
    return key ? key : 1;
}

uint32_t VideoTellKey(uint32_t fourcc, const uint8_t* data, size_t n) {
    const uint32_t code = FourccToUpper(fourcc);
    const bool avc = code == FourccFromText("H264") || code == FourccFromText("AVC1") || code == FourccFromText("X264");
    const bool mpeg4 = code == FourccFromText("XVID") || code == FourccFromText("DIVX") ||
                       code == FourccFromText("DX50") || code == FourccFromText("FMP4") ||
                       code == FourccFromText("MP4V") || code == FourccFromText("MP4S") ||
                       code == FourccFromText("M4S2");
    const bool mpeg12 = code == FourccFromText("MPEG");
    if (avc) {
        if (!StartsWithStartCode(data, n))
            if (const uint32_t key = H264LengthGuessKey(data, n))
                return key;
        return H264GuessKey(data, n);
    }
    if (!mpeg4 && !mpeg12)
        return 0;
    n = std::min<size_t>(n, 256);
    for (size_t i = 0; i + 3 < n; i++) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t next = data[i + 3];
        if (mpeg4) {
            // vop_coding_type: the two bits after the VOP start code, 0 intra.
            if (next == 0xB6 && i + 4 < n)
                return (data[i + 4] >> 6) == 0 ? 1 : 2;
        } else if (next == 0x00 && i + 5 < n) {
            // picture_coding_type after the 10-bit temporal_reference, 1 intra.
            return ((data[i + 5] >> 3) & 7) == 1 ? 1 : 2;
        }
    }
    return 0;
}
