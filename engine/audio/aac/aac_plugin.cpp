#include "engine/audio/aac/aac_plugin.h"

#include <cstring>

#include "engine/audio/aac/aac_config.h"
#include "engine/audio/aac/aac_decoder.h"
#include "engine/base/mem.h"

namespace {

constexpr uint32_t kAdifBytesPerChannel = 768;
constexpr uint32_t kAdtsHeaderBytes = 7;

struct AacPluginContext {
    AacDecoderHandle* core;
    int32_t block_count;
    AacStreamInfo info;
    AacMemBlock* blocks;
    AacInputBuffer input;
    AacOutputBuffer output;
    int16_t* pcm;
    int32_t stream_type;
    // Samples per channel of the last frame not yet delivered (a frame longer than the
    // block's room, as the first frame with SBR after a start without it), from offset.
    uint32_t pending;
    uint32_t pending_offset;
    int32_t sbr_off;    // plain AAC at Open: SBR payloads that come later are ignored
    int32_t ps_stream;  // opened as HE-AAC v2: parametric stereo plays in two channels
};

const int32_t kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  0,     0,     0,     0};

// AudioSpecificConfig: channel count and sample rate from the first two bytes; returns
// whether it announces parametric stereo.
bool ParseConfig(const uint8_t* config, uint32_t length, AudioTrackInfo* track) {
    if (length < 2) return false;
    uint32_t w = static_cast<uint32_t>(config[0]) << 8 | config[1];
    track->channels = (w >> 3) & 15;
    track->sample_rate = static_cast<uint32_t>(kSampleRates[(w >> 7) & 15]);
    return AacConfigAnnouncesPs(config, length);
}

// Moves the data to the next ADTS header while at least 7 bytes remain; returns false
// when none is found; *frame_length gets the header's frame_length. Besides the sync word
// the layer, sampling index and frame length must be plausible, so that a sync pattern
// inside damaged frame data is not taken for a header announcing a huge frame.
bool FindAdtsFrame(SampleRequest* input, uint32_t* frame_length) {
    while (input->length >= kAdtsHeaderBytes) {
        const uint8_t* p = input->buffer;
        if (p[0] == 0xFF && (p[1] & 0xF6) == 0xF0 && ((p[2] >> 2) & 15) <= 11) {
            *frame_length = static_cast<uint32_t>(p[3] & 3) << 11 | static_cast<uint32_t>(p[4]) << 3 | p[5] >> 5;
            if (*frame_length >= kAdtsHeaderBytes) return true;
        }
        ++input->buffer;
        --input->length;
    }
    return false;
}

int32_t DetectStreamType(const SampleRequest* first) {
    const uint8_t* p = first->buffer;
    if (first->length >= 2 && p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) return kAacStreamAdts;
    if (first->length >= 4 && memcmp(p, "ADIF", 4) == 0) return kAacStreamAdif;
    return kAacStreamRaw;
}

// Room in the block for what the core may write next, not for what the track announced:
// a mono track that turns stereo or SBR that appears later must not overrun the block.
// A frame is decoded into a block with room for the longest frame, or into an empty block
// that holds a core frame; what does not fit (a frame doubled by SBR that started after
// the block size was chosen) is kept and delivered first on the next call.
bool RoomForFrame(const AacPluginContext* ctx, const PcmBlock* block, uint32_t* room) {
    *room = block->capacity > block->filled ? block->capacity - block->filled : 0;
    if (static_cast<uint32_t>(AacMaxOutputSamples(ctx->core)) <= *room) return true;
    return block->filled == 0 && block->capacity >= static_cast<uint32_t>(kAacFrameLength);
}

// Copies `samples` per channel of the core's output from `offset` into the block.
void CopySamples(const AacPluginContext* ctx, const AudioDec* dec, uint32_t offset, uint32_t samples,
                 PcmBlock* block) {
    int32_t core_channels = ctx->info.channels > 0 ? ctx->info.channels : 1;
    memcpy(block->plane[0] + block->filled, ctx->pcm + offset, samples * sizeof(int16_t));
    if (dec->channels >= 2 && block->plane[1]) {
        const int16_t* source = core_channels >= 2 ? ctx->pcm + kAacChannel1Offset : ctx->pcm;
        memcpy(block->plane[1] + block->filled, source + offset, samples * sizeof(int16_t));
    }
    block->filled += samples;
}

// Copies the core's last output (at most `room` samples per channel) into the block and
// keeps the rest pending.
void CopyOutput(AacPluginContext* ctx, const AudioDec* dec, uint32_t room, PcmBlock* block) {
    int32_t core_channels = ctx->info.channels > 0 ? ctx->info.channels : 1;
    uint32_t samples = static_cast<uint32_t>(ctx->output.bytes_written) / (2u * static_cast<uint32_t>(core_channels));
    if (samples > kAacChannel1Offset) samples = kAacChannel1Offset;
    const uint32_t now = samples > room ? room : samples;
    if (now > 0) CopySamples(ctx, dec, 0, now, block);
    ctx->pending = samples - now;
    ctx->pending_offset = now;
}

// Delivers what is pending of the last frame; true when nothing is left.
bool DeliverPending(AacPluginContext* ctx, const AudioDec* dec, PcmBlock* block) {
    if (ctx->pending == 0) return true;
    const uint32_t room = block->capacity > block->filled ? block->capacity - block->filled : 0;
    const uint32_t now = ctx->pending > room ? room : ctx->pending;
    if (now > 0) CopySamples(ctx, dec, ctx->pending_offset, now, block);
    ctx->pending -= now;
    ctx->pending_offset += now;
    return ctx->pending == 0;
}

void Advance(SampleRequest* input, uint32_t bytes) {
    if (bytes > input->length) bytes = input->length;
    input->buffer += bytes;
    input->length -= bytes;
}

}  // namespace

int AacPluginSelect(AudioDec* dec, uint32_t codec_id) {
    if (!AudioIsAacFamily(codec_id)) return 0;
    dec->plugin.open = AacPluginOpen;
    dec->plugin.close = AacPluginClose;
    dec->plugin.decode = AacPluginDecode;
    dec->plugin.reset = AacPluginReset;
    dec->plugin.drain = AacPluginDrain;
    dec->plugin.conceal = AacPluginConceal;
    return 1;
}

SdkStatus AacPluginOpen(AudioDec* dec, SampleRequest* first, AudioTrackInfo* track) {
    auto* ctx = static_cast<AacPluginContext*>(MemAlloc(sizeof(AacPluginContext), "aac", __LINE__));
    dec->plugin_context = ctx;
    if (!ctx) return kSdkErrNoMemory;
    ctx->pending = 0;
    ctx->sbr_off = 0;
    ctx->block_count = AacGetMemBlockCount();
    ctx->blocks = static_cast<AacMemBlock*>(MemAlloc(sizeof(AacMemBlock) * ctx->block_count, "aac", __LINE__));
    if (!ctx->blocks || AacGetMemSizes(ctx->blocks) != kAacOk) return kSdkErrNoMemory;
    for (int i = 0; i < ctx->block_count; ++i) {
        ctx->blocks[i].pointer = MemAlloc(ctx->blocks[i].size, "aac", __LINE__);
        if (!ctx->blocks[i].pointer) return kSdkErrNoMemory;
    }
    ctx->stream_type = first && first->buffer ? DetectStreamType(first) : kAacStreamRaw;
    if (track->config_length != 0) ctx->info.ps_announced = ParseConfig(track->config, track->config_length, track);

    ctx->info.sample_rate = static_cast<int32_t>(track->sample_rate);
    ctx->info.channels = static_cast<int32_t>(track->channels);
    if (track->codec_id == kCodecAacAlt1) ctx->info.channels /= 2;
    if (track->codec_id == kCodecAacAlt2) ctx->info.sample_rate >>= 1;
    ctx->info.stream_type = ctx->stream_type;
    if (AacInitDecoder(kAacCoreVersion, &ctx->core, &ctx->info, ctx->blocks) != kAacOk)
        return kSdkErrAudioDecoderInit;

    if (!first || !first->buffer || first->length == 0) return kSdkErrAudioDecoderInit;
    for (;;) {
        ctx->input.data = first->buffer;
        ctx->input.length = static_cast<int32_t>(first->length);
        ctx->input.available = ctx->input.length;
        ctx->info.bytes_consumed = 0;
        if (AacDecodeHeader(ctx->core, &ctx->info, &ctx->input) == kAacOk) break;
        uint32_t used = static_cast<uint32_t>(ctx->info.bytes_consumed);
        if (used == 0 || first->length <= used) return kSdkErrAudioDecoderInit;
        Advance(first, used);
    }
    dec->sample_rate = static_cast<uint32_t>(ctx->info.sample_rate);
    dec->channels = static_cast<uint32_t>(ctx->info.channels);
    // The output rate is fixed here: a plain AAC stream whose SBR data starts later keeps
    // playing at the core rate without it (as FFmpeg plays it), instead of doubling its
    // frames at a rate the engine no longer follows.
    ctx->sbr_off = ctx->info.sbr == 0 && track->codec_id == kCodecAac;
    ctx->info.sbr_off = ctx->sbr_off;
    // Kept for resets: a v2 stream stays stereo even through frames without its data.
    ctx->ps_stream = ctx->info.ps;

    // The core writes channel 1 from sample 2,048 on: the scratch must hold both planes of
    // the largest frame whatever the codec id says.
    uint32_t pcm_bytes = AudioSamplesPerFrame(track->codec_id) * 8;
    if (pcm_bytes < kAacMinOutputBytes) pcm_bytes = kAacMinOutputBytes;
    ctx->pcm = static_cast<int16_t*>(MemAlloc(pcm_bytes, "aac", __LINE__));
    if (!ctx->pcm) return kSdkErrNoMemory;
    ctx->output.samples = ctx->pcm;
    ctx->output.size = static_cast<int32_t>(pcm_bytes);
    if (ctx->info.sbr) track->codec_id = ctx->info.ps ? kCodecAacAlt1 : kCodecAacAlt2;
    return kSdkOk;
}

void AacPluginClose(AudioDec* dec) {
    auto* ctx = static_cast<AacPluginContext*>(dec->plugin_context);
    if (!ctx) return;
    if (ctx->core) AacFreeDecoder(ctx->core);
    if (ctx->blocks) {
        for (int i = 0; i < ctx->block_count; ++i) MemFree(ctx->blocks[i].pointer);
        MemFree(ctx->blocks);
    }
    MemFree(ctx->pcm);
    MemFree(ctx);
    dec->plugin_context = nullptr;
}

int32_t AacPluginDecode(AudioDec* dec, SampleRequest* input, PcmBlock* block) {
    auto* ctx = static_cast<AacPluginContext*>(dec->plugin_context);
    uint32_t entry = input->length;
    if (entry == 0 || !input->buffer) return 0;
    if (!ctx || !ctx->core || !ctx->pcm) {
        Advance(input, input->length);
        return static_cast<int32_t>(entry);
    }
    if (!DeliverPending(ctx, dec, block)) {
        dec->output_full = 1;
        return 0;
    }
    while (input->length > 0) {
        if (ctx->stream_type == kAacStreamAdts) {
            uint32_t frame_length = 0;
            if (!FindAdtsFrame(input, &frame_length) || input->length < frame_length) {
                dec->incomplete = 1;
                return static_cast<int32_t>(entry - input->length);
            }
        } else if (ctx->stream_type == kAacStreamAdif) {
            if (input->length < kAdifBytesPerChannel * dec->channels) {
                dec->incomplete = 1;
                return static_cast<int32_t>(entry - input->length);
            }
        }
        uint32_t room = 0;
        if (!RoomForFrame(ctx, block, &room)) {
            dec->output_full = 1;
            return static_cast<int32_t>(entry - input->length);
        }
        ctx->input.data = input->buffer;
        ctx->input.length = static_cast<int32_t>(input->length);
        ctx->input.available = ctx->input.length;
        ctx->output.bytes_written = 0;
        ctx->info.bytes_consumed = 0;
        int32_t result = AacDecodeFrame(ctx->core, &ctx->info, &ctx->input, &ctx->output);
        uint32_t used = static_cast<uint32_t>(ctx->info.bytes_consumed);
        if (result != kAacOk && used == 0) {
            Advance(input, input->length);
            return static_cast<int32_t>(entry);
        }
        CopyOutput(ctx, dec, room, block);
        if (used == 0) used = input->length;
        Advance(input, used);
    }
    return static_cast<int32_t>(entry);
}

int32_t AacPluginReset(AudioDec* dec) {
    auto* ctx = static_cast<AacPluginContext*>(dec->plugin_context);
    if (!ctx || !ctx->blocks) return kAacErrNullPointer;
    ctx->pending = 0;
    if (ctx->stream_type == kAacStreamRaw) {
        if (ctx->info.sbr) ctx->info.sample_rate >>= 1;
        if (ctx->info.ps) ctx->info.channels /= 2;
    }
    ctx->info.stream_type = ctx->stream_type;
    ctx->info.ps_announced = ctx->ps_stream;
    const int32_t result = AacInitDecoder(kAacCoreVersion, &ctx->core, &ctx->info, ctx->blocks);
    ctx->info.sbr_off = ctx->sbr_off;
    return result;
}

void AacPluginDrain(AudioDec* dec, PcmBlock* block) {
    auto* ctx = static_cast<AacPluginContext*>(dec->plugin_context);
    if (!ctx || !ctx->core || !ctx->pcm) return;
    // A drain that reports a full block must not have written anything. What is pending
    // (blocks smaller than a doubled frame, which the engine does not use for a stream
    // that had SBR at Open) is delivered as far as it fits; the held frame follows only
    // when it fits too.
    const bool had_pending = ctx->pending != 0;
    DeliverPending(ctx, dec, block);
    uint32_t room = 0;
    if (!RoomForFrame(ctx, block, &room) || ctx->pending != 0) {
        if (had_pending) {
            AacPluginReset(dec);
            return;
        }
        dec->output_full = 1;
        return;
    }
    // A frame the core cannot finish writes nothing (bytes_written stays 0).
    ctx->output.bytes_written = 0;
    AacFlushFrame(ctx->core, &ctx->info, &ctx->output);
    CopyOutput(ctx, dec, room, block);
    AacPluginReset(dec);
}

void AacPluginConceal(AudioDec* dec, PcmBlock* block) {
    auto* ctx = static_cast<AacPluginContext*>(dec->plugin_context);
    if (!ctx || !ctx->core || !ctx->pcm) return;
    uint32_t room = 0;
    if (!DeliverPending(ctx, dec, block) || !RoomForFrame(ctx, block, &room)) {
        dec->output_full = 1;
        return;
    }
    // The core reads no input for a lost frame, but wants a valid buffer all the same.
    static const uint8_t kNothing = 0;
    ctx->input.data = &kNothing;
    ctx->input.length = 1;
    ctx->input.available = 1;
    ctx->output.bytes_written = 0;
    ctx->info.lost_frame = 1;
    AacDecodeFrame(ctx->core, &ctx->info, &ctx->input, &ctx->output);
    ctx->info.lost_frame = 0;
    CopyOutput(ctx, dec, room, block);
}
