// individual_channel_stream of ISO/IEC 14496-3: ics_info, section data, scale factors,
// pulse data, spectral data, inverse quantisation and block exponents.
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_huffman.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_kernels.h"
#include "engine/audio/aac/aac_tables.h"

// Entry b is the first line of band b and entry b + 1 its end, so a caller may index up to the
// band count. window_sequence and sampling_index must be set before the call.
const uint16_t* AacGetSfbOffsets(const AacIcsInfo& info) {
    const AacSampleRateInfo& row = kAacSampleRates[info.sampling_index];
    return info.window_sequence == kAacEightShort ? row.swb_short : row.swb_long;
}

// sampling_index must already be set, as it selects the band counts. valid is set only once every
// check has passed; on an error the other fields may already be overwritten.
int32_t AacParseIcsInfo(AacBitReader* r, AacIcsInfo* info) {
    AacGetBit(r);  // ics_reserved_bit
    info->window_sequence = static_cast<uint8_t>(AacGetBits(r, 2));
    info->window_shape = static_cast<uint8_t>(AacGetBit(r));
    const AacSampleRateInfo& row = kAacSampleRates[info->sampling_index];
    if (info->window_sequence == kAacEightShort) {
        info->num_swb = row.num_swb_short;
        info->max_sfb = static_cast<uint8_t>(AacGetBits(r, 4));
        info->scale_factor_grouping = static_cast<uint8_t>(AacGetBits(r, 7));
        info->num_windows = 8;
        info->num_window_groups = 1;
        info->group_length[0] = 1;
        // Read from bit 6 down, a 1 adds the next window to the current group and a 0 opens a new
        // one. For example 1101011 gives group lengths 3, 2, 3; the lengths sum to 8 for every
        // pattern.
        for (int bit = 6; bit >= 0; --bit) {
            if ((info->scale_factor_grouping >> bit) & 1) {
                ++info->group_length[info->num_window_groups - 1];
            } else {
                info->group_length[info->num_window_groups++] = 1;
            }
        }
    } else {
        info->num_swb = row.num_swb_long;
        info->max_sfb = static_cast<uint8_t>(AacGetBits(r, 6));
        info->num_windows = 1;
        info->num_window_groups = 1;
        info->group_length[0] = 1;
        // A set prediction flag ends the parse, because nothing here reads the data that would
        // follow it.
        if (AacGetBit(r)) return kAacErrPrediction;
    }
    // The 6-bit field can reach 63, beyond the band table of the row; later code indexes the
    // offsets up to max_sfb and relies on this bound.
    if (info->max_sfb > info->num_swb) return kAacErrBandData;
    info->valid = 1;
    return kAacOk;
}

namespace {

// Expands runs of (codebook, length) into one codebook per band. Each group has a row of 16
// entries; a long block has a single group and may run through all 64.
int32_t ReadSectionData(AacBitReader* r, AacIcs* ics) {
    const AacIcsInfo& info = ics->info;
    bool is_short = info.window_sequence == kAacEightShort;
    int len_bits = is_short ? 3 : 5;
    uint32_t escape = (1u << len_bits) - 1;
    int limit = is_short ? 16 : 64;
    for (int g = 0; g < info.num_window_groups; ++g) {
        uint8_t* cbs = ics->codebook + g * 16;
        int k = 0;
        // A section of length 0 leaves k in place but still consumes bits, so the budget check
        // below ends the loop even on a stream of such sections.
        while (k < info.max_sfb) {
            int cb = static_cast<int>(AacGetBits(r, 4));
            int len = 0;
            uint32_t chunk;
            // An all-ones chunk means that another follows. In a short block 7 then 2 gives length
            // 9, and a length of exactly 7 is sent as 7 then 0.
            do {
                chunk = AacGetBits(r, len_bits);
                len += static_cast<int>(chunk);
                if (r->bits_left < 0) return kAacErrBandData;
            } while (chunk == escape);
            if (k + len > limit || k + len > info.max_sfb) return kAacErrBandData;
            if (cb == 12) return kAacErrReservedCodebook;
            for (int i = 0; i < len; ++i) cbs[k + i] = static_cast<uint8_t>(cb);
            k += len;
            if (len == 0 && r->bits_left < 0) return kAacErrBandData;
        }
        // Bands above max_sfb carry no section, so they are marked uncoded rather than keeping the
        // codebook of an earlier block.
        for (int b = info.max_sfb; b < info.num_swb && b < limit; ++b) cbs[b] = 0;
    }
    return kAacOk;
}

// Scale factors are coded as differences, with 60 standing for no change, and three separate
// running values are kept across groups: gain, noise level and intensity position. With
// global_gain 120, a first gain index of 62 makes the running value 122 and stores 22. Overruns
// are not reported here; the caller checks the budget.
void ReadScaleFactors(AacBitReader* r, AacIcs* ics) {
    const AacIcsInfo& info = ics->info;
    uint32_t (*decode)(AacBitReader*) = AacGetKernels()->decode_scale_factor;
    int running = ics->global_gain;
    int is_position = 0;
    int noise = ics->global_gain - 90;
    bool first_noise = true;
    for (int g = 0; g < info.num_window_groups; ++g) {
        for (int b = 0; b < info.max_sfb; ++b) {
            int idx = g * 16 + b;
            int cb = ics->codebook[idx];
            int16_t sf = 0;
            if (cb == 0) {
                sf = 0;
            } else if (cb == kAacNoiseCodebook) {
                int d;
                if (first_noise) {
                    // The first noise band of the channel has a plain 9-bit difference of
                    // -256..255 instead of a Huffman codeword.
                    d = static_cast<int>(AacGetBits(r, 9)) - 256;
                    first_noise = false;
                    ics->pns.active = 1;
                } else {
                    d = static_cast<int>(decode(r)) - 60;
                }
                noise += d;
                sf = static_cast<int16_t>(noise);
                // One bit per band: idx 19 sets bit 3 of byte 2. Bits are only set here, so the
                // map has to arrive cleared.
                ics->pns.noise_map[idx >> 3] |= static_cast<uint8_t>(1u << (idx & 7));
            } else if (cb == kAacIntensityCodebook || cb == kAacIntensityCodebook2) {
                is_position += static_cast<int>(decode(r)) - 60;
                sf = static_cast<int16_t>(is_position - 100);
            } else {
                running += static_cast<int>(decode(r)) - 60;
                sf = static_cast<int16_t>(running - 100);
            }
            ics->scale_factor[idx] = sf;
        }
    }
}

// When present is 0 the other fields keep their old contents, so readers must test present first.
// count is 1..4.
void ReadPulseData(AacBitReader* r, AacPulseData* pulse) {
    pulse->present = static_cast<uint8_t>(AacGetBit(r));
    if (!pulse->present) return;
    pulse->count = static_cast<uint8_t>(AacGetBits(r, 2) + 1);
    pulse->start_sfb = static_cast<uint8_t>(AacGetBits(r, 6));
    for (int i = 0; i < pulse->count; ++i) {
        pulse->offset[i] = static_cast<uint8_t>(AacGetBits(r, 5));
        pulse->amp[i] = static_cast<uint8_t>(AacGetBits(r, 4));
    }
}

// True for bands that have codewords in the spectral data. ReadSectionData has already refused
// codebook 12, so a codebook that passes here can index kAacCodebooks.
bool IsCodedBand(int cb) {
    return cb != 0 && cb != kAacNoiseCodebook && cb != kAacIntensityCodebook &&
           cb != kAacIntensityCodebook2;
}

// Reads codewords and dequantises them into spectrum, with one exponent per band. Long blocks read
// all bands before dequantising, since pulses must be added to quantised values; short blocks
// finish one group at a time. An error return leaves the spectrum partly filled.
int32_t ReadSpectralData(AacBitReader* r, AacIcs* ics) {
    const AacIcsInfo& info = ics->info;
    const uint16_t* swb = AacGetSfbOffsets(info);
    int32_t* spectrum = ics->spectrum;
    const AacKernelTable* kernels = AacGetKernels();
    // Bands without codewords are skipped below, so their zero lines and zero exponents come from
    // these clears.
    memset(spectrum, 0, 1024 * sizeof(int32_t));
    memset(ics->band_exp, 0, sizeof(ics->band_exp));
    memset(ics->window_exp, 0, sizeof(ics->window_exp));
    if (info.window_sequence != kAacEightShort) {
        // Neighbouring bands of one codebook are adjacent lines read one after the
        // other, and every band holds whole tuples: each run is read in one call.
        for (int b = 0; b < info.max_sfb;) {
            int cb = ics->codebook[b];
            int end = b + 1;
            while (end < info.max_sfb && ics->codebook[end] == cb) ++end;
            if (IsCodedBand(cb)) {
                int32_t result = kernels->read_codewords(r, kAacCodebooks[cb], spectrum + swb[b], swb[end] - swb[b]);
                if (result != kAacOk) return result;
            }
            b = end;
        }
        const AacPulseData& pulse = ics->pulse;
        // start_sfb is a 6-bit field from the stream, so it is checked before it indexes the
        // offsets.
        if (pulse.present && pulse.start_sfb < info.num_swb) {
            int k = swb[pulse.start_sfb];
            for (int i = 0; i < pulse.count; ++i) {
                k += pulse.offset[i];
                if (k >= 1024) break;
                // The amplitude enlarges the magnitude and keeps the sign: -2 with amplitude 3
                // becomes -5. A zero line goes negative.
                if (spectrum[k] > 0) spectrum[k] += pulse.amp[i];
                else spectrum[k] -= pulse.amp[i];
            }
        }
        for (int b = 0; b < info.max_sfb; ++b) {
            if (!IsCodedBand(ics->codebook[b])) {
                // A pulse may have landed in a band without spectral data.
                memset(spectrum + swb[b], 0, (swb[b + 1] - swb[b]) * sizeof(int32_t));
                continue;
            }
            kernels->dequant_band(spectrum + swb[b], swb[b + 1] - swb[b], ics->scale_factor[b], &ics->band_exp[b]);
        }
        // Pulses can also land above the last transmitted band, so those lines are cleared again.
        memset(spectrum + swb[info.max_sfb], 0, (1024 - swb[info.max_sfb]) * sizeof(int32_t));
        return kAacOk;
    }
    int window = 0;
    for (int g = 0; g < info.num_window_groups; ++g) {
        for (int b = 0; b < info.max_sfb; ++b) {
            int cb = ics->codebook[g * 16 + b];
            if (!IsCodedBand(cb)) continue;
            // Within a group the stream holds one band for all its windows before the next band,
            // while spectrum keeps each window's 128 lines together. With window 3 and w 1 the
            // band starts at 512 + swb[b].
            for (int w = 0; w < info.group_length[g]; ++w) {
                int32_t* lines = spectrum + (window + w) * 128 + swb[b];
                int32_t result = kernels->read_codewords(r, kAacCodebooks[cb], lines, swb[b + 1] - swb[b]);
                if (result != kAacOk) return result;
            }
        }
        for (int b = 0; b < info.max_sfb; ++b) {
            if (!IsCodedBand(ics->codebook[g * 16 + b])) continue;
            for (int w = 0; w < info.group_length[g]; ++w) {
                int win = window + w;
                // Windows of a group share the scale factor, but each gets its own exponent, in a
                // row of 16 per window.
                kernels->dequant_band(spectrum + win * 128 + swb[b], swb[b + 1] - swb[b],
                               ics->scale_factor[g * 16 + b], &ics->band_exp[win * 16 + b]);
            }
        }
        window += info.group_length[g];
    }
    return kAacOk;
}

}  // namespace

// The calls follow the bit order of the stream and can't be rearranged. With common_window_done
// set, ics->info must already be filled in, since its window sequence steers everything after it.
int32_t AacParseIcs(AacBitReader* r, AacIcs* ics, int common_window_done) {
    ics->global_gain = static_cast<uint8_t>(AacGetBits(r, 8));
    if (!common_window_done) {
        int32_t result = AacParseIcsInfo(r, &ics->info);
        if (result != kAacOk) return result;
    }
    if (ics->info.window_sequence == kAacEightShort) {
        // With fewer than eight groups only the first rows are written, so the clear keeps an
        // earlier block's values out of the others.
        memset(ics->codebook, 0, sizeof(ics->codebook));
        memset(ics->scale_factor, 0, sizeof(ics->scale_factor));
    }
    int32_t result = ReadSectionData(r, ics);
    if (result != kAacOk) return result;
    ReadScaleFactors(r, ics);
    if (r->bits_left < 0) return kAacErrBandData;
    ReadPulseData(r, &ics->pulse);
    // The pulse bits had to be consumed to keep the reader in step, but pulses are not applied to
    // short blocks.
    if (ics->pulse.present && ics->info.window_sequence == kAacEightShort) ics->pulse.present = 0;
    ics->tns.present = static_cast<uint8_t>(AacGetBit(r));
    if (ics->tns.present) {
        result = AacReadTnsData(r, ics);
        if (result != kAacOk) return result;
    }
    if (AacGetBit(r)) return kAacErrGainControl;
    if (r->bits_left < 0) return kAacErrBandData;
    return ReadSpectralData(r, ics);
}

void AacAlignBandReference(int32_t* lines, int count, int shift) {
    for (int k = 0; k < count; ++k) lines[k] = ShiftLeftSat(lines[k], shift);
}

// Brings the bands of each window to one shared exponent, the largest among them and at least 0.
// Exponents 3 and 7 give 7, so the first band is shifted by -4 and the second is left alone.
// band_exp is not updated, so a second call would shift the lines again.
void AacAlignExponents(AacIcs* ics) {
    void (*align_band)(int32_t*, int, int) = AacGetKernels()->align_band;
    const AacIcsInfo& info = ics->info;
    const uint16_t* swb = AacGetSfbOffsets(info);
    int windows = info.window_sequence == kAacEightShort ? 8 : 1;
    int stride = windows == 8 ? 128 : 0;
    for (int w = 0; w < windows; ++w) {
        const int16_t* bexp = ics->band_exp + w * 16;
        int e = 0;
        for (int b = 0; b < info.num_swb; ++b)
            if (bexp[b] > e) e = bexp[b];
        // Raising the exponent by 2 shifts each band two places further, which leaves headroom for
        // the TNS filter.
        if (ics->tns.present) e += 2;
        ics->window_exp[w] = static_cast<int16_t>(e);
        int32_t* lines = ics->spectrum + w * stride;
        for (int b = 0; b < info.max_sfb; ++b) {
            int shift = bexp[b] - e;
            if (shift == 0) continue;
            align_band(lines + swb[b], swb[b + 1] - swb[b], shift);
        }
    }
}
