// Entry points of the AAC core: memory blocks, initialisation, framing search, header
// and frame decoding.
#include <cstddef>
#include <cstring>

#include "engine/audio/aac/aac_internal.h"
#include "engine/audio/aac/aac_tables.h"

namespace {

// Block 3: the two spectra during a frame, the SBR decoder's QMF work slots after it.
constexpr uint32_t kSpectraBytes =
    (2 * 1024 * sizeof(int32_t) > kSbrFrameSlots * sizeof(SbrQmfSlot) ? 2 * 1024 * sizeof(int32_t)
                                                                        : kSbrFrameSlots * sizeof(SbrQmfSlot)) +
    32;
// The platform's largest fundamental alignment, capped at 8. AacGetMemSizes reports it and
// AacInitDecoder refuses a block pointer that is not a multiple of it.
constexpr uint32_t kBlockAlignment = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

// Transport codes of the instance.
constexpr int32_t kTransportAdif = 0;
constexpr int32_t kTransportAdts = 1;
constexpr int32_t kTransportRaw = 3;

// The one source of block sizes: AacGetMemSizes reports them, and AacInitDecoder checks and clears
// by them, so the three uses cannot drift apart. The index is the position in the caller's block
// array.
uint32_t BlockSize(int i) {
    switch (i) {
        case 0: return sizeof(AacDecoderHandle);
        case 1: return sizeof(AacInstance);
        case 2: return sizeof(AacBlock2);
        case 3: return kSpectraBytes;
        default: return sizeof(AacBlock4);
    }
}

// Has to pass before Initialised is called, which reads through the instance pointer.
bool HandleComplete(const AacDecoderHandle* h) {
    return h->instance && h->block2 && h->spectra && h->block4;
}

// The mark is written near the end of AacInitDecoder and cleared by AacFreeDecoder, so a freed
// handle is refused until it is initialised again.
bool Initialised(const AacDecoderHandle* h) {
    return h->instance->magic == kAacInstanceMagic;
}

// The internal codes differ from the public ones: ADIF is 0 here but 2 in AacStreamType, and raw
// is 3 here but 0 there.
int32_t StreamTypeOf(int32_t transport) {
    if (transport == kTransportAdts) return kAacStreamAdts;
    if (transport == kTransportAdif) return kAacStreamAdif;
    return kAacStreamRaw;
}

// Finds the frame start in the input and prepares the reader; *skipped gets the bytes
// before the frame.
int32_t FramingSearch(AacDecoderHandle* h, const AacInputBuffer* input, uint32_t* skipped) {
    AacInstance* inst = h->instance;
    AacBitReader* r = &inst->reader;
    uint32_t length = static_cast<uint32_t>(input->length);
    AacBitReaderInit(r, input->data, length);
    r->bits_left = static_cast<int32_t>(length * 8);
    *skipped = 0;
    // Stays 0 unless an ADTS header is found below. RunFrame compares it with the bytes consumed,
    // so 0 means no known frame end.
    inst->adts_frame_end = 0;
    // ADIF is only looked for until a frame call has completed, so later data that happens to
    // resemble its header cannot switch the transport.
    if (inst->call_counter == 0 && length >= 4 && AacCheckAdif(r)) inst->transport = kTransportAdif;
    bool search = inst->transport == kTransportRaw && !inst->rate_found;
    if (inst->transport == kTransportAdif) return kAacOk;
    // An ADTS stream, or a raw one whose rate is unknown, is scanned at every byte. A raw stream
    // with a known rate is probed at byte 0 only, since a sync pattern further in would be
    // ordinary payload.
    uint32_t positions = (search || inst->transport == kTransportAdts) ? length : (length ? 1 : 0);
    for (uint32_t pos = 0; pos < positions; ++pos) {
        // The ADTS sync word begins with eight set bits, so other bytes are passed over without
        // the costlier probe.
        if (input->data[pos] != 0xFF) continue;
        r->pos = pos * 8;
        int frame_length = 0;
        if (AacProbeAdtsHeader(r, &frame_length) == 0) continue;
        // The switch sticks: from here on the instance treats its input as ADTS, even if it was
        // opened as raw.
        inst->transport = kTransportAdts;
        uint32_t avail = length - pos;
        // The frame is cut to the bytes at hand. A header at byte 10 of a 500-byte input that
        // claims 700 bytes gives a frame of 490 and a frame end of 500.
        uint32_t frame = static_cast<uint32_t>(frame_length) < avail ? static_cast<uint32_t>(frame_length) : avail;
        r->bits_left = static_cast<int32_t>(frame * 8);
        *skipped = pos;
        inst->adts_frame_end = pos + frame;
        return kAacOk;
    }
    // Failed candidates have moved the position; a raw access unit must be read from its first
    // bit.
    r->pos = 0;
    if (search) return kAacErrNoSync;
    if (inst->transport == kTransportAdts) return kAacErrAdtsHeader;
    return kAacOk;
}

// Rounds a partly read byte up: 17 bits count as 3 bytes.
uint32_t BytesRead(const AacBitReader* r) {
    return (r->pos + 7) >> 3;
}

// Fatal results end the call without output: negative codes, positive ones up to 0x1004 (the
// transport headers) and the unsupported frame. A CRC error, 0x1007, is not among them, so
// RunFrame goes on and hands out a frame.
bool FatalError(int32_t result) {
    return result < 0 || (result != 0 && result <= kAacErrAdifHeader) || result == kAacErrUnsupportedFrame;
}

}  // namespace

int32_t AacGetMemBlockCount() {
    return kAacMemBlockCount;
}

// Fills kAacMemBlockCount entries, which the caller's array must have room for. The pointer fields
// are left for the caller to set.
int32_t AacGetMemSizes(AacMemBlock* blocks) {
    if (!blocks) return kAacErrNullPointer;
    for (int i = 0; i < kAacMemBlockCount; ++i) {
        blocks[i].size = BlockSize(i);
        blocks[i].alignment = kBlockAlignment;
    }
    return kAacOk;
}

// Builds the decoder inside the caller's blocks, which must outlive the handle. *handle is nulled
// first and set last, so after an error it is null unless handle itself was.
int32_t AacInitDecoder(const char* version, AacDecoderHandle** handle, AacStreamInfo* info,
                       AacMemBlock* blocks) {
    if (!handle) return kAacErrNullPointer;
    *handle = nullptr;
    if (!info) return kAacErrNullPointer;
    if (!version || strcmp(version, kAacCoreVersion) != 0) return kAacErrVersion;
    if (!blocks) return kAacErrNullPointer;
    for (int i = 0; i < kAacMemBlockCount; ++i) {
        if (!blocks[i].pointer || (reinterpret_cast<uintptr_t>(blocks[i].pointer) % kBlockAlignment) != 0 ||
            blocks[i].size < BlockSize(i))
            return kAacErrInvalidArg;
    }
    // Clearing must come before the pointers are stored, because the handle lives in block 0. It
    // also gives the counters and flags, such as call_counter, held and sbr_ready, their starting
    // value of 0.
    for (int i = 0; i < kAacMemBlockCount; ++i) memset(blocks[i].pointer, 0, BlockSize(i));
    auto* h = static_cast<AacDecoderHandle*>(blocks[0].pointer);
    h->instance = static_cast<AacInstance*>(blocks[1].pointer);
    h->block2 = static_cast<AacBlock2*>(blocks[2].pointer);
    // Rounds up to a 32-byte boundary: an address ending in 0x08 moves on 24 bytes to 0x20. At
    // most 31 bytes are lost, which the 32 spare ones in kSpectraBytes cover.
    uintptr_t spectra = (reinterpret_cast<uintptr_t>(blocks[3].pointer) + 31) & ~uintptr_t{31};
    h->spectra = reinterpret_cast<int32_t*>(spectra);
    h->block4 = static_cast<AacBlock4*>(blocks[4].pointer);

    AacInstance* inst = h->instance;
    AacBlock2* b2 = h->block2;
    // Only a starting point: FramingSearch may still change it to ADIF or ADTS once it sees the
    // data.
    inst->transport = info->stream_type == kAacStreamAdts   ? kTransportAdts
                      : info->stream_type == kAacStreamAdif ? kTransportAdif
                                                            : kTransportRaw;
    info->channel0_off = 0;
    info->channel1_off = 0;
    info->sbr_off = 0;
    inst->sbr_downsampled = info->sbr_downsampled == 1;
    inst->mono_downmix = info->mono_downmix == 1;
    if (!inst->sbr_downsampled) info->sbr_downsampled = 0;
    if (!inst->mono_downmix) info->mono_downmix = 0;
    // Mono downmix wins over announced parametric stereo.
    inst->ps_output = info->ps_announced && !inst->mono_downmix;
    int idx = AacSampleRateIndex(info->sample_rate);
    // With an unknown rate, index 0 merely fills the configuration, and FramingSearch then insists
    // on finding an ADTS header in a raw stream.
    inst->rate_found = idx >= 0;
    if (idx < 0) idx = 0;
    for (int c = 0; c < 2; ++c) {
        AacFilterbankReset(&b2->filterbank[c]);
        AacConcealInit(&inst->conceal[c]);
        h->block4->ics[c].spectrum = h->spectra + c * 1024;
    }
    AacCrcInit(&b2->crc);
    b2->config.frame_length = kAacFrameLength;
    if (inst->transport == kTransportRaw) {
        b2->config.sampling_index = idx;
        b2->config.sample_rate = kAacSampleRates[idx].rate;
        b2->config.profile = 1;
    }
    inst->frame_length = kAacFrameLength;
    inst->magic = kAacInstanceMagic;
    *handle = h;
    return kAacOk;
}

// Parses the first frame without output to learn rate and channels. call_counter is not raised, so
// the next AacDecodeFrame still counts as the first.
int32_t AacDecodeHeader(AacDecoderHandle* h, AacStreamInfo* info, const AacInputBuffer* input) {
    if (!h) return kAacErrNullHandle;
    if (!HandleComplete(h)) return kAacErrBadHandle;
    if (!input) return kAacErrNullPointer;
    if (!input->data || input->available < input->length || input->length < 1) return kAacErrInvalidArg;
    if (!Initialised(h)) return kAacErrNotInitialised;
    if (!info) return kAacErrNullPointer;
    AacInstance* inst = h->instance;
    uint32_t skipped = 0;
    int32_t result = FramingSearch(h, input, &skipped);
    info->stream_type = StreamTypeOf(inst->transport);
    if (result != kAacOk) {
        info->bytes_consumed = 0;
        return result;
    }
    inst->frame_good = 1;
    inst->pcm = nullptr;
    result = AacDecodeRawDataBlock(h, 1, 1, 1);
    // Stored before the result is checked, so a failed parse also reports how far it read.
    info->bytes_consumed = static_cast<int32_t>(BytesRead(&inst->reader));
    if (result != kAacOk) return result;
    const AacStreamConfig& cfg = h->block2->config;
    info->sample_rate = cfg.sample_rate;
    info->channels = cfg.channel_count;
    info->sbr = 0;
    info->ps = 0;
    // The first SBR header decides the output rate; the decoder set up for it is dropped
    // again, so that the first frame call starts from a clean state.
    if (inst->sbr_payloads.count > 0 && !info->sbr_off) {
        SbrDecoder* sbr = &h->block2->sbr;
        if (SbrDecoderInit(sbr, cfg.sample_rate, kAacFrameLength, 0, inst->sbr_downsampled)) {
            int32_t channels = cfg.channel_count;
            // No sample buffer and no work slots are passed: this call serves the header alone.
            // The channel count is a local copy, so the core configuration keeps its own value.
            SbrFrameCall call = {&inst->sbr_payloads, input->data, static_cast<uint32_t>(input->length),
                                 nullptr, &channels, 1, 1, 0, nullptr, !inst->mono_downmix};
            int32_t e = SbrDecodeFrame(sbr, &call);
            // HE-AAC v2: a mono stream with parametric stereo plays in stereo from here on.
            if (cfg.channel_count == 1 && !inst->mono_downmix &&
                (sbr->header.element_mode == 4 || info->ps_announced))
                inst->ps_output = 1;
            info->sbr = 1;
            // Every frame of the stream will come out at the output rate, even while the
            // first header is unusable: report that rate.
            info->sample_rate = inst->sbr_downsampled ? cfg.sample_rate : 2 * cfg.sample_rate;
            // An SBR error is only recorded, and the header call still succeeds. SBR code 3 would
            // be stored as 0x1103.
            if (e != kAacOk) inst->last_result = e + kAacErrSbrBase;
            if (inst->mono_downmix) info->channels = 1;
            if (inst->ps_output && cfg.channel_count == 1) {
                info->ps = 1;
                info->channels = 2;
            }
        }
        // Makes RunFrame set the SBR decoder up again, this time with the quality the caller asked
        // for.
        inst->sbr_ready = 0;
    }
    for (int c = 0; c < 2; ++c) AacFilterbankReset(&h->block2->filterbank[c]);
    (void)skipped;
    return kAacOk;
}

namespace {

// The output and info checks every frame call shares.
int32_t CheckOutput(const AacStreamInfo* info, const AacOutputBuffer* output) {
    if (!output) return kAacErrNullPointer;
    if (output->size < 1 || !output->samples) return kAacErrInvalidArg;
    if (!info) return kAacErrNullPointer;
    // 8,192 bytes hold two channels of 2,048 16-bit samples, the largest frame. The size is
    // demanded for shorter frames too, as channel 1 starts at sample 2,048 regardless.
    if (static_cast<uint32_t>(output->size) < kAacMinOutputBytes) return kAacErrOutputSize;
    return kAacOk;
}

// One frame call: the next frame of the input, or with `lost` (input may then be null)
// none, which conceals the missing frame and hands out the one held back.
int32_t RunFrame(AacDecoderHandle* h, AacStreamInfo* info, const AacInputBuffer* input, AacOutputBuffer* output,
                 bool lost) {
    AacInstance* inst = h->instance;
    const AacStreamConfig& cfg = h->block2->config;
    inst->pcm = output->samples;
    info->bytes_consumed = 0;
    uint32_t skipped = 0;
    if (!lost) {
        int32_t result = FramingSearch(h, input, &skipped);
        info->stream_type = StreamTypeOf(inst->transport);
        if (result != kAacOk) return result;
        inst->frame_good = 1;
        inst->lost_count = 0;
    } else {
        AacBitReaderInit(&inst->reader, nullptr, 0);
        inst->frame_good = 0;
        // Counts consecutive losses; the next frame whose framing is found sets it back to 0.
        ++inst->lost_count;
    }
    int32_t result = AacDecodeRawDataBlock(h, 0, !info->channel0_off, !info->channel1_off);
    uint32_t consumed = lost ? 0 : BytesRead(&inst->reader);
    if (!lost && inst->transport == kTransportRaw && !inst->frame_good)
        consumed = static_cast<uint32_t>(input->length);  // one access unit is one frame
    // A frame whose ADTS header was read is consumed whole, good or bad, so that the next
    // call starts at the next header and not at a false sync word inside a damaged frame.
    if (!lost && result >= 0 && result != kAacErrAdtsHeader && inst->adts_frame_end > consumed)
        consumed = inst->adts_frame_end;
    if (!lost && consumed > static_cast<uint32_t>(input->length)) consumed = static_cast<uint32_t>(input->length);
    inst->last_result = result;
    if (FatalError(result)) {
        info->bytes_consumed = static_cast<int32_t>(consumed);
        return result;
    }
    int32_t channels = cfg.channel_count;
    int32_t frame_length = kAacFrameLength;
    int32_t rate = cfg.sample_rate;
    // Payloads listed by a damaged frame are dropped, so the SBR stage gets an empty list along
    // with the bad-frame flag.
    if (!inst->frame_good) inst->sbr_payloads.count = 0;
    const bool sbr_allowed = !info->sbr_off;
    // The SBR decoder is set up at the first payload. A failed setup is remembered by its rate, so
    // it is not repeated for every frame but is tried again when the core rate changes.
    if (inst->sbr_payloads.count > 0 && sbr_allowed && !inst->sbr_ready && inst->sbr_failed_rate != rate) {
        // Quality option: 2 high quality, 0 automatic (high quality for a mono core),
        // anything else low power.
        int q = info->sbr_quality;
        // Parametric stereo works on complex subband samples: always high quality.
        int high_quality = q == 2 || (q == 0 && channels == 1) || inst->ps_output;
        inst->sbr_ready = SbrDecoderInit(&h->block2->sbr, rate, kAacFrameLength, high_quality, inst->sbr_downsampled);
        inst->sbr_failed_rate = inst->sbr_ready ? 0 : rate;
    }
    info->sbr = 0;
    // Once set up, the SBR stage also runs for frames without payloads, which keeps the output
    // rate and frame length steady.
    if (inst->sbr_ready && sbr_allowed) {
        // The stage works in place on the output samples and may change the channel count. Its
        // work slots reuse the memory of the spectra, so nothing after this point may rely on this
        // frame's spectra.
        SbrFrameCall call = {&inst->sbr_payloads,
                             lost ? nullptr : input->data,
                             lost ? 0u : static_cast<uint32_t>(input->length),
                             output->samples,
                             &channels,
                             inst->frame_good,
                             0,
                             inst->mono_downmix,
                             reinterpret_cast<SbrQmfSlot*>(h->spectra),
                             inst->ps_output};
        int32_t e = SbrDecodeFrame(&h->block2->sbr, &call);
        // An error of the core takes precedence over one from the SBR stage.
        if (e != kAacOk && result == kAacOk) result = e + kAacErrSbrBase;
        if (!inst->sbr_downsampled) {
            frame_length = 2 * kAacFrameLength;
            rate = 2 * h->block2->sbr.core_rate;
        }
        info->sbr = 1;
    }
    inst->frame_length = frame_length;
    output->bytes_written = channels * frame_length * 2;
    ++inst->call_counter;
    inst->held = 1;
    if (inst->lost_count < 2) {
        if (info->channel0_off) {
            memset(output->samples, 0, static_cast<size_t>(frame_length) * sizeof(int16_t));
        } else if (info->channel1_off && channels == 2) {
            memset(output->samples + kAacChannel1Offset, 0, static_cast<size_t>(frame_length) * sizeof(int16_t));
        }
    }
    // Reported only if this very call turned a mono core into two channels, not merely because it
    // was announced.
    info->ps = inst->ps_output && info->sbr && cfg.channel_count == 1 && channels == 2;
    info->channels = channels;
    info->sample_rate = rate;
    info->bytes_consumed = static_cast<int32_t>(consumed);
    // The first call has nothing held back to write, yet info already carries the channels and
    // rate.
    if (inst->call_counter == 1) output->bytes_written = 0;
    return result;
}

}  // namespace

// With lost_frame set the input is not read, but it must still pass the same argument checks.
int32_t AacDecodeFrame(AacDecoderHandle* h, AacStreamInfo* info, const AacInputBuffer* input,
                       AacOutputBuffer* output) {
    if (!h) return kAacErrNullHandle;
    if (!HandleComplete(h)) return kAacErrBadHandle;
    if (!Initialised(h)) return kAacErrNotInitialised;
    if (!input) return kAacErrNullPointer;
    if (!input->data) return kAacErrInvalidArg;
    if (input->available < input->length || input->length < 1) return kAacErrInvalidArg;
    const int32_t checked = CheckOutput(info, output);
    if (checked != kAacOk) return checked;
    return RunFrame(h, info, input, output, info->lost_frame != 0);
}

int32_t AacFlushFrame(AacDecoderHandle* h, AacStreamInfo* info, AacOutputBuffer* output) {
    if (!h) return kAacErrNullHandle;
    if (!HandleComplete(h)) return kAacErrBadHandle;
    if (!Initialised(h)) return kAacErrNotInitialised;
    const int32_t checked = CheckOutput(info, output);
    if (checked != kAacOk) return checked;
    output->bytes_written = 0;
    info->bytes_consumed = 0;
    // A second flush in a row ends here, with bytes_written 0.
    if (!h->instance->held) return kAacOk;
    const int32_t result = RunFrame(h, info, nullptr, output, true);
    // Must follow RunFrame, which sets held again on its way out.
    h->instance->held = 0;
    return result;
}

// Releases no memory: the blocks remain the caller's. The block pointers stay in the handle, so
// later calls fail as not initialised rather than as a bad handle.
int32_t AacFreeDecoder(AacDecoderHandle* h) {
    if (!h) return kAacErrNullHandle;
    if (!HandleComplete(h)) return kAacErrBadHandle;
    if (!Initialised(h)) return kAacErrNotInitialised;
    h->instance->call_counter = 0;
    h->instance->magic = 0;
    h->instance->sbr_ready = 0;
    return kAacOk;
}

int32_t AacMaxOutputSamples(const AacDecoderHandle* h) {
    if (!h || !h->instance) return 0;
    return h->instance->sbr_ready && !h->instance->sbr_downsampled ? 2 * kAacFrameLength : kAacFrameLength;
}

// Points into the instance, so the list changes with the next decode and is gone once the blocks
// are freed. Its bit positions refer to the input of the frame it came from.
const SbrPayloadList* AacGetSbrPayloads(const AacDecoderHandle* h) {
    if (!h || !h->instance) return nullptr;
    return &h->instance->sbr_payloads;
}
