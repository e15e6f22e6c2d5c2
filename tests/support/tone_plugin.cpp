#include "tests/support/tone_plugin.h"

#include <cmath>
#include <cstring>

#include "platform/audio/audio_stream.h"

namespace audiotest {

namespace {

struct ToneState {
    uint32_t channels = 0;
    bool delayed = false;                     // kToneDelayCodec
    bool holding = false;                     // a frame waits in `held`
    std::vector<int16_t> held[2];             // planar, kToneFrame samples each
};

SdkStatus ToneOpen(AudioDec* dec, SampleRequest*, AudioTrackInfo* track) {
    auto* s = new ToneState;
    s->channels = track->channels;
    s->delayed = track->codec_id == kToneDelayCodec;
    s->held[0].resize(kToneFrame);
    s->held[1].resize(kToneFrame);
    dec->plugin_context = s;
    dec->sample_rate = track->sample_rate;
    dec->channels = track->channels;
    dec->samples_per_frame = kToneFrame;
    return kSdkOk;
}

void ToneClose(AudioDec* dec) {
    delete static_cast<ToneState*>(dec->plugin_context);
    dec->plugin_context = nullptr;
}

void PutHeld(AudioDec* dec, ToneState* s, PcmBlock* block) {
    for (uint32_t c = 0; c < dec->channels; c++)
        std::memcpy(block->plane[c] + block->filled, s->held[c].data(), kToneFrame * sizeof(int16_t));
    block->filled += kToneFrame;
}

int32_t ToneDecode(AudioDec* dec, SampleRequest* in, PcmBlock* block) {
    auto* s = static_cast<ToneState*>(dec->plugin_context);
    const uint32_t frame_bytes = kToneFrame * s->channels * 2;
    int32_t used = 0;
    while (in->length >= frame_bytes) {
        if (block->capacity - block->filled < dec->samples_per_frame) {
            dec->output_full = 1;
            break;
        }
        if (s->delayed && s->holding)
            PutHeld(dec, s, block);
        const auto* src = reinterpret_cast<const int16_t*>(in->buffer);
        const uint32_t out_channels = dec->channels;
        for (uint32_t i = 0; i < kToneFrame; i++) {
            int16_t* plane0 = s->delayed ? s->held[0].data() : block->plane[0] + block->filled;
            int16_t* plane1 = s->delayed ? s->held[1].data() : block->plane[1] + block->filled;
            plane0[i] = src[i * s->channels];
            if (out_channels == 2)
                plane1[i] = src[i * s->channels + 1];
        }
        if (s->delayed)
            s->holding = true;
        else
            block->filled += kToneFrame;
        in->buffer += frame_bytes;
        in->length -= frame_bytes;
        used += static_cast<int32_t>(frame_bytes);
    }
    if (in->length > 0 && in->length < frame_bytes)
        dec->incomplete = 1;
    return used;
}

int32_t ToneReset(AudioDec* dec) {
    static_cast<ToneState*>(dec->plugin_context)->holding = false;
    return 0;
}

void ToneDrain(AudioDec* dec, PcmBlock* block) {
    auto* s = static_cast<ToneState*>(dec->plugin_context);
    if (!s->holding)
        return;
    if (block->capacity - block->filled < kToneFrame) {
        dec->output_full = 1;
        return;
    }
    PutHeld(dec, s, block);
    s->holding = false;
}

int SelectTone(AudioDec* dec, uint32_t codec) {
    if (codec != kToneCodec && codec != kToneDelayCodec)
        return 0;
    dec->plugin = {ToneOpen, ToneClose, ToneDecode, ToneReset, codec == kToneDelayCodec ? ToneDrain : nullptr, nullptr};
    return 1;
}

}  // namespace

void InstallTonePlugin() {
    AudioDecSetExtraSelector(SelectTone);
}

int16_t ToneSample(uint64_t n, uint32_t rate, double hz) {
    return static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate)));
}

std::vector<uint8_t> MakePacket(uint64_t first, uint32_t channels, int16_t (*gen)(uint64_t, uint32_t, void*),
                                void* arg) {
    std::vector<uint8_t> bytes(kToneFrame * channels * 2);
    auto* p = reinterpret_cast<int16_t*>(bytes.data());
    for (uint32_t i = 0; i < kToneFrame; i++) {
        for (uint32_t c = 0; c < channels; c++)
            p[i * channels + c] = gen(first + i, c, arg);
    }
    return bytes;
}

AudioTrackInfo ToneTrack(uint32_t rate, uint32_t channels) {
    AudioTrackInfo t{};
    t.codec_id = kToneCodec;
    t.sample_rate = rate;
    t.channels = channels;
    t.bits_per_sample = 16;
    t.bit_rate = rate * channels * 16;
    t.max_sample_size = kToneFrame * channels * 2;
    return t;
}

}  // namespace audiotest

namespace {

// Every audio test plays on the virtual sink, whatever the machine has.
struct UseVirtualSink {
    UseVirtualSink() { audio::ForceBackend("virtual"); }
} g_use_virtual_sink;

}  // namespace
