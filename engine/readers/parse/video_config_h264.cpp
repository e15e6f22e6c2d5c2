// H.264 configuration: the picture size and the frame timing from the first sequence
// parameter set of an avcC record or of an Annex B byte stream (ITU-T H.264 clauses
// 7.3.2.1 and E.1.1) and the rewrite of an avcC record into start-code form.
#include <cstring>

#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"
#include "engine/readers/parse/start_codes.h"
#include "engine/readers/parse/video_config.h"

namespace {

// Bytes of a sequence parameter set looked at; its fields up to the picture size fit.
constexpr size_t kSpsBytes = 256;

int32_t ReadSignedExpGolomb(BitReader* reader) {
    const uint32_t code = ReadExpGolomb(reader);
    const auto magnitude = static_cast<int32_t>((code + 1) >> 1);
    return (code & 1) ? magnitude : -magnitude;
}

// scaling_list() of clause 7.3.2.1.1.1, values discarded.
void SkipScalingList(BitReader* reader, int size) {
    int32_t last = 8;
    int32_t next = 8;
    for (int j = 0; j < size; j++) {
        if (next != 0) {
            const int32_t delta = ReadSignedExpGolomb(reader);
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// seq_parameter_set_data() from profile_idc on, up to the picture size in macroblocks.
void ReadSpsPictureSize(BitReader* reader, VideoTrackInfo* track) {
    const uint32_t profile_idc = BitReaderRead(reader, 8);
    BitReaderSkip(reader, 16);  // constraint flags, level_idc
    ReadExpGolomb(reader);      // seq_parameter_set_id
    if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 144) {
        const uint32_t chroma_format_idc = ReadExpGolomb(reader);
        if (chroma_format_idc == 3)
            BitReaderRead1(reader);
        ReadExpGolomb(reader);
        ReadExpGolomb(reader);
        BitReaderRead1(reader);  // qpprime_y_zero_transform_bypass_flag
        if (BitReaderRead1(reader)) {
            const int lists = chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists; i++)
                if (BitReaderRead1(reader))
                    SkipScalingList(reader, i < 6 ? 16 : 64);
        }
    }
    ReadExpGolomb(reader);  // log2_max_frame_num_minus4
    const uint32_t poc_type = ReadExpGolomb(reader);
    if (poc_type == 0) {
        ReadExpGolomb(reader);
    } else if (poc_type == 1) {
        BitReaderRead1(reader);
        ReadExpGolomb(reader);
        ReadExpGolomb(reader);
        const uint32_t cycle = ReadExpGolomb(reader);
        for (uint32_t i = 0; i < cycle && reader->bits_read < reader->total_bits; i++)
            ReadExpGolomb(reader);
    }
    ReadExpGolomb(reader);   // max_num_ref_frames
    BitReaderRead1(reader);  // gaps_in_frame_num_value_allowed_flag
    track->width = (ReadExpGolomb(reader) + 1) * 16;
    track->height = (ReadExpGolomb(reader) + 1) * 16;
}

// From frame_mbs_only_flag on, after the picture size: the VUI's frame timing in 90 kHz
// ticks, 0 when it tells none.
uint32_t ReadSpsFrameTicks(BitReader* reader) {
    if (!BitReaderRead1(reader))  // frame_mbs_only_flag
        BitReaderRead1(reader);
    BitReaderRead1(reader);       // direct_8x8_inference_flag
    if (BitReaderRead1(reader)) { // frame_cropping_flag
        for (int i = 0; i < 4; i++)
            ReadExpGolomb(reader);
    }
    if (!BitReaderRead1(reader))  // vui_parameters_present_flag
        return 0;
    if (BitReaderRead1(reader) && BitReaderRead(reader, 8) == 255)  // aspect ratio, extended
        BitReaderSkip(reader, 32);
    if (BitReaderRead1(reader))   // overscan_info_present_flag
        BitReaderRead1(reader);
    if (BitReaderRead1(reader)) { // video_signal_type_present_flag
        BitReaderSkip(reader, 4);
        if (BitReaderRead1(reader))
            BitReaderSkip(reader, 24);
    }
    if (BitReaderRead1(reader)) { // chroma_loc_info_present_flag
        ReadExpGolomb(reader);
        ReadExpGolomb(reader);
    }
    if (!BitReaderRead1(reader))  // timing_info_present_flag
        return 0;
    const uint64_t units = (uint64_t{BitReaderRead(reader, 16)} << 16) | BitReaderRead(reader, 16);
    const uint64_t scale = (uint64_t{BitReaderRead(reader, 16)} << 16) | BitReaderRead(reader, 16);
    if (reader->bits_read > reader->total_bits || units == 0 || scale == 0)
        return 0;
    const uint64_t ticks = 90000 * 2 * units / scale;
    return ticks > 0 && ticks <= 90000 ? static_cast<uint32_t>(ticks) : 0;
}

// The payload of the first SPS of an Annex B byte stream without its emulation-prevention
// bytes (00 00 03 -> 00 00), at most kSpsBytes; 0 when there is none.
size_t FirstSpsPayload(const uint8_t* bytes, size_t length, uint8_t (&rbsp)[kSpsBytes]) {
    const uint8_t* p = bytes;
    size_t left = length;
    uint32_t code = 0;
    while (FindStartCode(&p, &left, &code)) {
        if ((code & 0x1F) != 7) {
            p += 3;
            left -= 3;
            continue;
        }
        size_t n = 0;
        NalPayloadBytes payload{p + 4, left - 4};
        for (int b; n < kSpsBytes && (b = payload.Next()) >= 0;)
            rbsp[n++] = static_cast<uint8_t>(b);
        return n;
    }
    return 0;
}

}  // namespace

int ParseH264Sps(const uint8_t* bytes, size_t length, VideoTrackInfo* track) {
    BitReader* reader = BitReaderCreate(bytes, length);
    if (!reader)
        return 0;
    // version, profile, compatibility, level, length size; SPS count; SPS length; NAL header
    BitReaderSkip(reader, 5 * 8 + 8 + 16 + 8);
    ReadSpsPictureSize(reader, track);
    SdkObjectFree(reader);
    return 1;
}

// Reads the first SPS of an Annex B stream: its picture size into *track, and, when
// ticks is given, its frame duration in 90 kHz ticks (0 when it has no timing). False
// when the bytes hold no SPS or memory runs out.
static bool ReadAnnexBSps(const uint8_t* bytes, size_t length, VideoTrackInfo* track, uint32_t* ticks) {
    uint8_t rbsp[kSpsBytes];
    const size_t n = FirstSpsPayload(bytes, length, rbsp);
    if (n == 0)
        return false;
    BitReader* reader = BitReaderCreate(rbsp, n);
    if (!reader)
        return false;
    ReadSpsPictureSize(reader, track);
    if (ticks)
        *ticks = ReadSpsFrameTicks(reader);
    SdkObjectFree(reader);
    return true;
}

int ParseH264AnnexBSps(const uint8_t* bytes, size_t length, VideoTrackInfo* track) {
    return ReadAnnexBSps(bytes, length, track, nullptr) ? 1 : 0;
}

uint32_t ParseH264AnnexBFrameTicks(const uint8_t* bytes, size_t length) {
    VideoTrackInfo size{};
    uint32_t ticks = 0;
    return ReadAnnexBSps(bytes, length, &size, &ticks) ? ticks : 0;
}

bool AvcConfigToStartCodes(uint8_t* bytes, uint32_t* length) {
    const uint32_t total = *length;
    if (total < 6)
        return true;
    auto* copy = static_cast<uint8_t*>(MemAlloc(total, "AvcConfigToStartCodes", __LINE__));
    if (!copy)
        return false;
    std::memcpy(copy, bytes, total);
    uint32_t in = 6;
    uint32_t out = 0;
    uint32_t count = copy[5] & 0x1F;
    for (int list = 0; list < 2; list++) {
        if (list == 1) {
            if (in >= total)
                break;
            count = copy[in++];
        }
        bool overrun = false;
        for (uint32_t i = 0; i < count; i++) {
            if (in + 2 > total) {
                overrun = true;
                break;
            }
            const uint32_t unit = static_cast<uint32_t>(copy[in]) << 8 | copy[in + 1];
            // The written form grows by two bytes per unit, and writing stays behind
            // reading only while it fits the block.
            if (in + 2 + unit > total || out + 4 + unit > total) {
                overrun = true;
                break;
            }
            bytes[out] = 0;
            bytes[out + 1] = 0;
            bytes[out + 2] = 0;
            bytes[out + 3] = 1;
            std::memcpy(bytes + out + 4, copy + in + 2, unit);
            out += 4 + unit;
            in += 2 + unit;
        }
        if (overrun)
            break;
    }
    *length = out;
    MemFree(copy);
    return true;
}
