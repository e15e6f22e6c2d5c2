// raw_data_block of ISO/IEC 14496-3: the frame's transport header, the syntax elements
// up to ID_END (at most two audio channels), the SBR payload list, the spectral tools,
// concealment and the filterbank into 16-bit PCM.
#include <cstring>

#include "engine/audio/aac/aac_fixed.h"
#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

constexpr int kCrcElementBits = 192;
constexpr int kCrcSecondChannelBits = 128;
constexpr int kExtSbrData = 13;
constexpr int kExtSbrDataCrc = 14;

void PrepareIcs(AacIcs* ics, const AacStreamConfig& cfg) {
    memset(&ics->info, 0, sizeof(ics->info));
    ics->info.sampling_index = static_cast<uint8_t>(cfg.sampling_index);
    ics->info.profile = static_cast<uint8_t>(cfg.profile);
    ics->common_window = 0;
    memset(ics->pns.noise_map, 0, sizeof(ics->pns.noise_map));
    ics->pns.active = 0;
    ics->tns.present = 0;
    ics->pulse.present = 0;
}

int32_t DecodeSce(AacBitReader* r, AacIcs* ics, const AacStreamConfig& cfg) {
    PrepareIcs(ics, cfg);
    ics->tag = static_cast<uint8_t>(AacGetBits(r, 4));
    return AacParseIcs(r, ics, 0);
}

int32_t DecodeCpe(AacBitReader* r, AacBlock4* b4, const AacStreamConfig& cfg, AacCrcState* crc) {
    AacIcs* ics0 = &b4->ics[0];
    AacIcs* ics1 = &b4->ics[1];
    PrepareIcs(ics0, cfg);
    PrepareIcs(ics1, cfg);
    ics0->tag = static_cast<uint8_t>(AacGetBits(r, 4));
    int common = static_cast<int>(AacGetBit(r));
    AacMsRecord* ms = &b4->ms;
    ms->mask_present = 0;
    ms->intensity = 0;
    memset(ms->used, 0, sizeof(ms->used));
    if (common) {
        int32_t result = AacParseIcsInfo(r, &ics0->info);
        if (result != kAacOk) return result;
        ics1->info = ics0->info;
        ics0->common_window = 1;
        ics1->common_window = 1;
        AacReadMsMask(r, ms, ics0->info.num_window_groups, ics0->info.max_sfb);
    }
    int32_t result = AacParseIcs(r, ics0, common);
    if (result != kAacOk) return result;
    int region = crc->enabled ? AacCrcStartRegion(crc, r, kCrcSecondChannelBits) : -1;
    result = AacParseIcs(r, ics1, common);
    if (region >= 0) AacCrcEndRegion(crc, r, region);
    if (result != kAacOk) return result;
    for (int g = 0; g < ics1->info.num_window_groups; ++g)
        for (int b = 0; b < ics1->info.max_sfb; ++b) {
            int cb = ics1->codebook[g * 16 + b];
            if (cb == kAacIntensityCodebook || cb == kAacIntensityCodebook2) ms->intensity = 1;
        }
    return kAacOk;
}

void FinishChannel(AacIcs* ics, AacIcs* ics0, const AacMsRecord* ms, int channel) {
    AacAlignExponents(ics);
    AacApplyPns(ics, ics0, ms, channel);
    AacApplyTns(ics);
}

void FinishCpe(AacBlock4* b4) {
    AacIcs* ics0 = &b4->ics[0];
    AacIcs* ics1 = &b4->ics[1];
    AacMsRecord* ms = &b4->ms;
    memset(ms->correlated, 0, sizeof(ms->correlated));
    int common = ics0->common_window;
    if (common && (ics0->pns.active || ics1->pns.active)) AacMarkCorrelatedNoise(ics0, ics1, ms);
    if (common && ms->mask_present != 0) AacApplyMsStereo(ics0, ics1, ms);
    if (ms->intensity) AacApplyIntensityStereo(ics0, ics1, ms, common);
    FinishChannel(ics0, ics0, ms, 0);
    FinishChannel(ics1, ics0, ms, 1);
}

void SkipDataStream(AacBitReader* r) {
    AacGetBits(r, 4);
    int align = static_cast<int>(AacGetBit(r));
    int count = static_cast<int>(AacGetBits(r, 8));
    if (count == 255) count += static_cast<int>(AacGetBits(r, 8));
    if (align) AacByteAlign(r);
    AacSkipBits(r, count * 8);
}

void ReadFillElement(AacBitReader* r, SbrPayloadList* list, int previous) {
    int count = static_cast<int>(AacGetBits(r, 4));
    if (count == 15) count += static_cast<int>(AacGetBits(r, 8)) - 1;
    if (count == 0) return;
    int type = static_cast<int>(AacGetBits(r, 4));
    if ((previous == kAacIdSce || previous == kAacIdCpe) &&
        (type == kExtSbrData || type == kExtSbrDataCrc) && count < 269 && list->count < 2) {
        SbrPayload& p = list->entries[list->count++];
        p.previous_element = static_cast<uint8_t>(previous);
        p.extension_type = static_cast<uint8_t>(type);
        p.byte_count = static_cast<uint16_t>(count);
        p.bit_position = r->pos;
    }
    AacSkipBits(r, 4 + 8 * (count - 1));
}

}  // namespace

int32_t AacDecodeRawDataBlock(AacDecoderHandle* h, int header_only, int ch0_on, int ch1_on) {
    AacInstance* inst = h->instance;
    AacBlock2* b2 = h->block2;
    AacBlock4* b4 = h->block4;
    AacBitReader* r = &inst->reader;
    AacStreamConfig* cfg = &b2->config;
    AacCrcState* crc = &b2->crc;
    int32_t result = kAacOk;
    int good = inst->frame_good;
    int channels = 0;
    int mode = 0;

    if (inst->frame_counter == 0) {
        b4->ics[0].pns.seed = 0;
        b4->ics[0].pns.counter = 0;
    }
    inst->element_channel = 0;
    inst->sbr_payloads.count = 0;
    crc->enabled = 0;
    crc->region_count = 0;
    crc->suppressed = 0;

    if (inst->transport == 0 && inst->frame_counter == 0) {
        result = AacReadAdifHeader(r, &b2->adif);
        if (result != kAacOk) return result;
        int idx = b2->adif.sampling_index[0];
        if (idx > 11) return kAacErrUnsupportedFrame;
        cfg->sampling_index = idx;
        cfg->sample_rate = kAacSampleRates[idx].rate;
        cfg->profile = b2->adif.object_type[0];
        cfg->bit_rate = b2->adif.bitrate;
    }
    int raw_blocks = 1;
    if (inst->transport == 1 && good) {
        result = AacReadAdtsHeader(r, cfg, crc, &raw_blocks);
        if (result != kAacOk) {
            if (inst->frame_counter == 0) return result;
            good = 0;
        }
    }
    AacByteAlign(r);
    uint32_t elements_start = r->pos;
    if (good && AacPeekBits(r, 3) == kAacIdEnd) good = 0;

    int previous = kAacIdEnd;
    while (good) {
        int id = static_cast<int>(AacGetBits(r, 3));
        if (r->bits_left < 0) {
            good = 0;
            break;
        }
        if (id == kAacIdEnd) break;
        bool early = r->pos - 3 < elements_start + kCrcElementBits;
        if (id == kAacIdSce || id == kAacIdLfe) {
            if (channels + 1 > 2) {
                good = 0;
                break;
            }
            int ch = channels;
            int region = (id == kAacIdSce && crc->enabled) ? AacCrcStartRegion(crc, r, kCrcElementBits) : -1;
            if (id == kAacIdLfe && early) crc->suppressed = 1;
            int32_t e = DecodeSce(r, &b4->ics[ch], *cfg);
            if (region >= 0) AacCrcEndRegion(crc, r, region);
            if (e == kAacOk && r->bits_left < 0) e = kAacErrBandData;
            if (e != kAacOk) {
                result = e;
                good = 0;
                break;
            }
            FinishChannel(&b4->ics[ch], &b4->ics[0], nullptr, ch);
            mode = channels == 0 ? 0 : 2;
            ++channels;
        } else if (id == kAacIdCpe) {
            if (channels + 2 > 2) {
                good = 0;
                break;
            }
            int region = crc->enabled ? AacCrcStartRegion(crc, r, kCrcElementBits) : -1;
            int32_t e = DecodeCpe(r, b4, *cfg, crc);
            if (region >= 0) AacCrcEndRegion(crc, r, region);
            if (e == kAacOk && r->bits_left < 0) e = kAacErrBandData;
            if (e != kAacOk) {
                result = e;
                good = 0;
                break;
            }
            FinishCpe(b4);
            mode = 1;
            channels += 2;
        } else if (id == kAacIdCce) {
            result = kAacErrCoupling;
            good = 0;
            break;
        } else if (id == kAacIdDse) {
            if (early) crc->suppressed = 1;
            int region = crc->enabled ? AacCrcStartRegion(crc, r, 0) : -1;
            SkipDataStream(r);
            if (region >= 0) AacCrcEndRegion(crc, r, region);
        } else if (id == kAacIdPce) {
            int region = crc->enabled ? AacCrcStartRegion(crc, r, 0) : -1;
            uint8_t object_type, sampling_index;
            int pce = AacReadProgramConfig(r, &object_type, &sampling_index);
            if (region >= 0) AacCrcEndRegion(crc, r, region);
            if (pce < 0) {
                good = 0;
                break;
            }
        } else {  // ID_FIL
            if (early) crc->suppressed = 1;
            ReadFillElement(r, &inst->sbr_payloads, previous);
        }
        if (r->bits_left < 0) {
            good = 0;
            break;
        }
        previous = id;
    }

    if (good && crc->enabled && !crc->suppressed) {
        int32_t e = AacCrcCheck(crc);
        if (e != kAacOk) {
            good = 0;
            if (result == kAacOk) result = e;
        }
    }
    if (good && inst->transport == 1 && raw_blocks == 1) {
        AacBitReader probe = *r;
        AacByteAlign(&probe);
        if (probe.bits_left < 0 || probe.bits_left >= 8) good = 0;
    }
    if (channels != 1 && channels != 2) good = 0;
    if (!good) inst->sbr_payloads.count = 0;
    if (good) {
        cfg->channel_count = channels;
        inst->channel_mode = mode;
    } else if (cfg->channel_count != 1 && cfg->channel_count != 2) {
        cfg->channel_count = 0;
    }
    inst->frame_good = good;

    if (!header_only && cfg->channel_count != 0) {
        for (int c = 0; c < cfg->channel_count; ++c) {
            bool on = c == 0 ? ch0_on : ch1_on;
            if (cfg->channel_count == 1 && c == 0) on = ch0_on || ch1_on;
            int16_t* pcm = inst->pcm + c * kAacChannel1Offset;
            if (!on) {
                AacFilterbankReset(&b2->filterbank[c]);
                continue;
            }
            AacConcealFrame(&inst->conceal[c], &b4->ics[c], good);
            AacFrameToPcm(&b2->filterbank[c], &b4->ics[c], b2->window_scratch, pcm);
        }
        AacByteAlign(r);
        ++inst->frame_counter;
    }
    if (cfg->frame_length != 1024 || cfg->sample_rate < 8000 || cfg->sample_rate > 96000 ||
        (cfg->channel_count != 1 && cfg->channel_count != 2))
        return kAacErrUnsupportedFrame;
    return result;
}
