// MPEG video configurations: the MPEG-1/2 sequence header (ISO/IEC 11172-2, 13818-2)
// and the MPEG-4 Part 2 video object layer header (ISO/IEC 14496-2 clause 6.2.3), plus
// the dispatch by FourCC.
#include <initializer_list>

#include "engine/base/bit_length.h"
#include "engine/base/bit_reader.h"
#include "engine/base/mem.h"
#include "engine/readers/parse/start_codes.h"
#include "engine/readers/parse/video_config.h"

namespace {

// frame_rate_code -> thousandths of a frame per second (23.976 is kept as 23975).
constexpr uint32_t kMpeg12FrameRates[16] = {0,     23975, 24000, 25000, 29970, 30000, 50000, 59940,
                                            60000, 0,     0,     0,     0,     0,     0,     0};

bool FourccIn(uint32_t fourcc, std::initializer_list<const char*> codes) {
    for (const char* c : codes)
        if (fourcc == MakeFourcc(c[0], c[1], c[2], c[3]))
            return true;
    return false;
}

// define_vop_complexity_estimation_header(): the flag groups into one word.
uint32_t ReadComplexityEstimation(BitReader* r) {
    uint32_t word = 1u << 24;
    const uint32_t method = BitReaderRead(r, 2);
    if (method > 1)
        return word;
    if (!BitReaderRead1(r))
        word |= BitReaderRead(r, 6) << 16;  // shape
    if (!BitReaderRead1(r))
        word |= BitReaderRead(r, 4) << 12;  // texture set 1
    BitReaderRead1(r);                      // marker
    if (!BitReaderRead1(r))
        word |= BitReaderRead(r, 4) << 8;   // texture set 2
    if (!BitReaderRead1(r))
        word |= BitReaderRead(r, 6) << 2;   // motion compensation
    BitReaderRead1(r);                      // marker
    if (method == 1 && !BitReaderRead1(r))
        word |= BitReaderRead(r, 2);        // version 2
    return word;
}

int ParseVolFields(BitReader* r, VideoTrackInfo* track, Mp4VolInfo* vol) {
    BitReaderRead1(r);  // random_accessible_vol
    const uint32_t object_type = BitReaderRead(r, 8);
    if (vol)
        vol->object_type = object_type;
    uint32_t verid = 1;
    if (BitReaderRead1(r)) {
        verid = BitReaderRead(r, 4);
        BitReaderRead(r, 3);
    }
    if (BitReaderRead(r, 4) == 15)
        BitReaderRead(r, 16);  // par_width, par_height
    if (BitReaderRead1(r)) {
        BitReaderRead(r, 3);   // chroma_format, low_delay
        if (BitReaderRead1(r))
            BitReaderSkip(r, 79);
    }
    if (BitReaderRead(r, 2) != 0)
        return 0;  // only rectangular shapes
    BitReaderRead1(r);
    const uint32_t resolution = BitReaderRead(r, 16);
    const uint32_t increment_bits = BitLength(static_cast<int32_t>(resolution) - 1);
    if (vol) {
        vol->time_increment_resolution = resolution;
        vol->time_increment_bits = increment_bits;
    }
    BitReaderRead1(r);
    if (BitReaderRead1(r)) {
        const uint32_t fixed = BitReaderRead(r, increment_bits);
        if (vol)
            vol->fixed_time_increment = fixed;
    }
    BitReaderRead1(r);
    const uint32_t width = BitReaderRead(r, 13);
    BitReaderRead1(r);
    const uint32_t height = BitReaderRead(r, 13);
    BitReaderRead1(r);
    if (track) {
        track->width = width;
        track->height = height;
    }
    if (vol) {
        vol->width = width;
        vol->height = height;
    }
    const uint32_t interlaced = BitReaderRead1(r);
    if (vol)
        vol->interlaced = interlaced;
    BitReaderRead1(r);  // obmc_disable
    if (BitReaderRead(r, verid == 1 ? 1 : 2) != 0)
        return 0;  // sprites
    BitReaderRead1(r);  // not_8_bit
    if (BitReaderRead1(r))
        return 0;  // MPEG quantisation
    if (vol)
        vol->quant_type = 0;
    if (verid != 1)
        BitReaderRead1(r);  // quarter_sample
    if (!BitReaderRead1(r)) {
        const uint32_t estimation = ReadComplexityEstimation(r);
        if (vol)
            vol->complexity_estimation = estimation;
    }
    const uint32_t resync_disable = BitReaderRead1(r);
    if (vol)
        vol->resync_markers = 1 - resync_disable;
    if (BitReaderRead1(r)) {
        const uint32_t rvlc = BitReaderRead1(r);
        if (vol) {
            vol->data_partitioned = 1;
            vol->reversible_vlc = rvlc;
        }
    }
    if (verid != 1)
        BitReaderRead(r, 2);  // newpred_enable, reduced_resolution_vop_enable
    BitReaderRead1(r);        // scalability
    return 1;
}

}  // namespace

int ParseVideoConfig(const uint8_t* bytes, size_t length, VideoTrackInfo* track) {
    const uint32_t fourcc = track->fourcc;
    if (FourccIn(fourcc, {"H264", "AVC1"}))
        return ParseH264Sps(bytes, length, track);
    if (FourccIn(fourcc, {"MPEG"}))
        return ParseMpeg12SequenceHeader(bytes, length, track);
    if (FourccIn(fourcc, {"DIVX", "XVID", "DX50", "DIV4", "DIV5", "MP4V", "MP4S"}))
        return ParseMpeg4Vol(bytes, length, track, nullptr);
    return 0;
}

int ParseMpeg12SequenceHeader(const uint8_t* bytes, size_t length, VideoTrackInfo* track) {
    const uint8_t* p = bytes;
    size_t left = length;
    if (!FindCode32(&p, &left, 0x000001B3))
        return 0;
    BitReader* r = BitReaderCreate(p, left);
    if (!r)
        return 0;
    BitReaderRead(r, 32);
    track->width = BitReaderRead(r, 12);
    track->height = BitReaderRead(r, 12);
    BitReaderRead(r, 4);
    const uint32_t rate_code = BitReaderRead(r, 4);
    const uint32_t rate_value = BitReaderRead(r, 18);
    SdkObjectFree(r);

    uint32_t rate_ext = 0, ext_n = 0, ext_d = 0;
    p += 4;
    left -= 4;
    uint32_t code = 0;
    while (FindStartCode(&p, &left, &code)) {
        if (code == 0x1B5 && (p[4] >> 4) == 1) {
            BitReader* e = BitReaderCreate(p + 4, left - 4);
            if (!e)
                break;
            BitReaderSkip(e, 4 + 8 + 1 + 2 + 2 + 2);
            rate_ext = BitReaderRead(e, 12);
            BitReaderSkip(e, 1 + 8 + 1);
            ext_n = BitReaderRead(e, 2);
            ext_d = BitReaderRead(e, 5);
            SdkObjectFree(e);
            break;
        }
        p++;
        left--;
    }
    track->bit_rate = ((rate_ext << 18) + rate_value) * 400;
    track->frame_rate = kMpeg12FrameRates[rate_code] * (ext_n + 1) / (ext_d + 1);
    return 1;
}

int ParseMpeg4Vol(const uint8_t* bytes, size_t length, VideoTrackInfo* track, Mp4VolInfo* vol) {
    size_t at = 0;
    bool found = false;
    while (length >= 5 && at <= length - 5) {
        const uint32_t word = static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
                              static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if ((word & 0xFFFFFFF0u) == 0x00000120u) {
            found = true;
            break;
        }
        at++;
    }
    if (!found)
        return 0;
    BitReader* r = BitReaderCreate(bytes + at + 4, length - at - 4);
    if (!r)
        return 0;
    const int result = ParseVolFields(r, track, vol);
    SdkObjectFree(r);
    return result;
}
