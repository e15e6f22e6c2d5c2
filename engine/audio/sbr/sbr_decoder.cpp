// SBR decoder set-up and frame driver: the one-call payload delay, header states and
// the per-channel QMF pipeline.
#include "engine/audio/sbr/sbr_decoder.h"

#include <cstring>

#include "engine/audio/sbr/ps_params.h"
#include "engine/audio/sbr/sbr_bitstream.h"
#include "engine/audio/sbr/sbr_element.h"
#include "engine/audio/sbr/sbr_envelope.h"
#include "engine/audio/sbr/sbr_merge.h"

namespace {

// Output rates the SBR frequency tables are defined for.
bool SupportedOutputRate(int32_t rate) {
    static const int32_t kRates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    for (int32_t r : kRates) {
        if (r == rate) return true;
    }
    return false;
}

void InitHeaderData(SbrHeaderData* h, int32_t core_rate, int32_t frame_size) {
    memset(h, 0, sizeof(*h));
    h->time_step = 2;
    h->frame_size = frame_size;
    h->output_rate = 2 * core_rate;
    h->amp_res = 1;
    h->start_freq = 10;
    h->stop_freq = 10;
    h->freq_scale = 2;
    h->alter_scale = 1;
    h->noise_bands = 2;
    h->limiter_bands = 2;
    h->limiter_gains = 2;
    h->interpol_freq = 1;
    h->smoothing_mode = 1;
    h->num_time_slots = static_cast<uint8_t>(frame_size >> (h->time_step + 4));
}

void ResetChannels(SbrDecoder* d, int old_kx) {
    for (SbrChannel& ch : d->channel) SbrResetChannel(&ch, old_kx, d->bands.kx);
}

// The default header: pass-through until the stream sends one (no SBR range).
void InstallDefaultHeader(SbrDecoder* d) {
    SbrHeaderData* h = &d->header;
    const int old_kx = d->bands.kx;
    uint8_t error = h->error;
    uint8_t prev_error = h->prev_error;
    InitHeaderData(h, h->output_rate / 2, h->frame_size);
    h->error = error;
    h->prev_error = prev_error;
    SbrResetFreqBandTables(h, &d->bands);
    d->bands.kx = 32;
    d->bands.high_subband = 32;
    ResetChannels(d, old_kx);
    h->status = 1;
}

// Band tables, patches and limiter bands of a new header, and both channels reset;
// 0 when all could be built.
int ResetForHeader(SbrDecoder* d) {
    const int old_kx = d->bands.kx;
    if (SbrResetFreqBandTables(&d->header, &d->bands) != 0) return -1;
    if (SbrInitPatches(&d->patches, &d->bands, d->header.output_rate) != 0) return -1;
    if (SbrResetLimiterBands(&d->bands, &d->patches, d->header.limiter_bands) != 0) return -1;
    ResetChannels(d, old_kx);
    return 0;
}

// The element data of one entry after its header: each of two single channel elements
// into its own channel, a single channel element into channel 0, a channel pair into
// both. Returns the parser's result, 0 also when more than 7 bits are left or the
// parser read beyond the payload.
int ParseElement(SbrDecoder* d, AacBitReader* r, int entry, bool two_singles, bool pair, AacPsState* ps) {
    SbrHeaderData* h = &d->header;
    int ok;
    if (two_singles) {
        ok = SbrReadSingleChannelElement(h, &d->bands, &kSbrHuffmanTrees, &d->frame[entry], r);
    } else if (pair) {
        ok = SbrReadChannelPairElement(h, &d->bands, &kSbrHuffmanTrees, &d->frame[0], &d->frame[1], r);
    } else {
        ok = SbrReadSingleChannelElement(h, &d->bands, &kSbrHuffmanTrees, &d->frame[0], r, ps);
    }
    return ok && r->bits_left >= 0 && r->bits_left <= 7 ? 1 : 0;
}

// Reads one payload entry: CRC, header flag and header. Returns 0 when the entry's data
// is unusable (the frame is then treated as damaged); sets *no_header when a header
// could not be used while none had ever been (the call then ends with 13).
int ParseEntry(SbrDecoder* d, const SbrPayloadCopy* e, int entry, bool two_singles, AacPsState* ps,
               bool* reset_failed, bool* no_header) {
    const int channel_pair = !two_singles && e->element == 1;
    SbrHeaderData* h = &d->header;
    AacBitReader r;
    SbrPayloadReader(e, &r);
    if (e->extension_type == 14) {
        int32_t length = e->byte_count * 8 - 14;
        if (length < 0 || !SbrCheckCrc(&r, length)) return 0;
    }
    int header_flag = static_cast<int>(AacGetBits(&r, 1));
    bool changed = header_flag && SbrReadHeader(h, &r, channel_pair);
    if (changed) {
        if (ResetForHeader(d) == 0) {
            h->status = 2;
        } else {
            *reset_failed = true;
        }
    }
    if (*reset_failed) {
        if (h->status == 0) {
            *no_header = true;
        } else if (changed || h->status != 1) {
            InstallDefaultHeader(d);
        }
    } else if (h->status == 0) {
        InstallDefaultHeader(d);
    }
    if (h->status == 2) return ParseElement(d, &r, entry, two_singles, channel_pair, ps);
    return r.bits_left >= 0 ? 1 : 0;
}

// The frame's output through parametric stereo (left in channel 0, right in channel 1),
// or, when the frame has none, channel 0's mono output copied into channel 1.
void DecodeMonoAsStereo(SbrDecoder* d, const SbrFrameCall* call, bool valid) {
    SbrHeaderData* h = &d->header;
    SbrChannel* left = &d->channel[0];
    int16_t* pcm_right = call->pcm + kAacChannel1Offset;
    const int samples = d->downsampled ? 1024 : 2048;
    if (h->element_mode != 4) {
        SbrDecodeChannel(left, call->pcm, h, &d->bands, &d->patches, &d->frame[0], valid, d->downsampled != 0,
                         &d->kernels, call->work);
        memcpy(pcm_right, call->pcm, static_cast<size_t>(samples) * sizeof(int16_t));
        d->ps_running = 0;
        return;
    }
    // The tool reads imaginary parts: the complex set, whatever was chosen at set-up.
    if (!d->kernels.high_quality) SbrSelectKernels(&d->kernels, 1);
    // Until now right was a copy of left: its bank takes up left's history, so that the
    // first stereo frame joins without a step.
    if (!d->ps_running) d->channel[1].qmf = left->qmf;
    AacPsDecodeParameters(&d->ps);
    const SbrStereoOutput stereo = {&d->ps, &d->channel[1].qmf, pcm_right};
    SbrDecodeChannel(left, call->pcm, h, &d->bands, &d->patches, &d->frame[0], valid, d->downsampled != 0,
                     &d->kernels, call->work, &stereo);
    d->ps_running = 1;
}

}  // namespace

int SbrDecoderInit(SbrDecoder* d, int32_t core_rate, int32_t frame_length, int high_quality, int downsampled) {
    memset(d, 0, sizeof(*d));
    if (frame_length != 1024 || !SupportedOutputRate(2 * core_rate)) return 0;
    d->core_rate = core_rate;
    d->downsampled = downsampled ? 1 : 0;
    for (SbrChannel& ch : d->channel) SbrCreateChannel(&ch);
    InitHeaderData(&d->header, core_rate, frame_length);
    if (SbrResetFreqBandTables(&d->header, &d->bands) != 0 ||
        SbrInitPatches(&d->patches, &d->bands, d->header.output_rate) != 0)
        return 0;
    // The first call applies four zero bytes: no header, so the default header takes over
    // and the first output frame is a plain pass-through.
    SbrPayloadSet& first = d->sets[0];
    first.count = 1;
    first.frame_ok = 1;
    first.entry[0].extension_type = 13;
    first.entry[0].byte_count = 4;
    d->saved = 0;
    SbrSelectKernels(&d->kernels, high_quality);
    AacPsInit(&d->ps);
    return 1;
}

int32_t SbrDecodeFrame(SbrDecoder* d, const SbrFrameCall* call) {
    SbrHeaderData* h = &d->header;
    const int32_t status_at_entry = h->status;
    int incoming = 1 - d->saved;
    SbrCopyPayloads(&d->sets[incoming], call->payloads, call->input, call->input_size, call->frame_ok);
    const SbrPayloadSet* apply = &d->sets[incoming];
    if (!call->header_only) {
        apply = &d->sets[d->saved];
        d->saved = incoming;
    }
    int frame_ok = apply->frame_ok;
    int32_t result = 0;

    if (apply->count == 0 && h->status == 2) {
        if (!frame_ok) {
            h->error = 1;
        } else {
            h->status = 1;  // SBR data stopped: pass-through until the next header
        }
    }
    // Two entries are two single channel elements; any other pairing is damaged.
    const bool two_singles = apply->count == 2;
    if (two_singles && (apply->entry[0].element != 0 || apply->entry[1].element != 0)) frame_ok = 0;
    bool reset_failed = false;
    bool no_header = false;
    bool stereo = *call->channels == 2;
    memset(d->frame, 0, sizeof(d->frame));
    for (int i = 0; i < apply->count && result == 0; ++i) {
        const SbrPayloadCopy* e = &apply->entry[i];
        h->prev_error = h->error;
        if (!two_singles && e->element > 1) frame_ok = 0;
        if (!two_singles) stereo = e->element == 1;
        if (e->byte_count < 1) {
            result = kSbrErrNoHeader;
            break;
        }
        // ps_data goes to the tool only for a mono element that plays in stereo.
        AacPsState* ps = call->parametric_stereo && !call->mono_downmix && !two_singles && e->element == 0
                             ? &d->ps
                             : nullptr;
        if (frame_ok) frame_ok = ParseEntry(d, e, i, two_singles, ps, &reset_failed, &no_header);
        if (!frame_ok) h->error = 1;
        if (no_header) result = kSbrErrNoHeader;
    }
    if (result == 0 && h->element_mode == 4 && (stereo || two_singles)) {
        h->error = 1;  // parametric stereo belongs to a single channel element only
        result = kSbrErrPsInPair;
    }
    if (h->status == 0 || (status_at_entry == 0 && !frame_ok)) {
        h->status = 0;
        result = kSbrErrNoHeader;
    }
    if (call->header_only) return result;
    if (!stereo) d->frame[1].coupling = 0;

    const bool valid = h->status == 2 && result == 0;
    if (valid) {
        SbrChannel* c = d->channel;
        if (two_singles) {
            SbrDecodeEnvelopeData(h, &d->bands, &d->frame[0], &c[0].prev, nullptr, nullptr);
            SbrDecodeEnvelopeData(h, &d->bands, &d->frame[1], &c[1].prev, nullptr, nullptr);
        } else if (stereo) {
            SbrDecodeEnvelopeData(h, &d->bands, &d->frame[0], &c[0].prev, &d->frame[1], &c[1].prev);
        } else {
            SbrDecodeEnvelopeData(h, &d->bands, &d->frame[0], &c[0].prev, nullptr, nullptr);
        }
    }

    int32_t channels = *call->channels;
    if (call->parametric_stereo && !call->mono_downmix && channels == 1 && !stereo && !two_singles) {
        DecodeMonoAsStereo(d, call, valid);
        *call->channels = 2;
        return result;
    }
    d->ps_running = 0;
    if (call->mono_downmix && channels == 2 && valid && stereo && !two_singles) {
        d->channel[0].prev.last_border = d->frame[0].info.borders[d->frame[0].info.num_env];
        d->channel[1].prev.last_border = d->frame[1].info.borders[d->frame[1].info.num_env];
        SbrMergeStereoToMono(&d->frame[0], &d->frame[1], &d->bands);
    }
    if (call->mono_downmix && channels == 2) {
        int16_t* pcm = call->pcm;
        for (int i = 0; i < 1024; ++i)
            pcm[i] = static_cast<int16_t>((pcm[kAacChannel1Offset + i] >> 1) + (pcm[i] >> 1));
        channels = 1;
    }
    for (int c = 0; c < channels && c < 2; ++c) {
        // A mono element drives channel 0 only; a second core channel without its own
        // SBR data is resampled through the banks.
        const bool own_data = c == 0 || two_singles || stereo;
        SbrDecodeChannel(&d->channel[c], call->pcm + c * kAacChannel1Offset, h, &d->bands, &d->patches,
                         &d->frame[c], valid && own_data, d->downsampled != 0, &d->kernels, call->work);
    }
    *call->channels = channels;
    return result;
}
