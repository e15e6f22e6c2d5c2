#include "tests/support/tone_plugin.h"

#include <cmath>
#include <cstring>

#include "platform/audio/audio_stream.h"

namespace audiotest {

namespace {

struct ToneState {
    uint32_t channels;
};

SdkStatus ToneOpen(AudioDec* dec, SampleRequest*, AudioTrackInfo* track) {
    auto* s = new ToneState{track->channels};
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

int32_t ToneDecode(AudioDec* dec, SampleRequest* in, PcmBlock* block) {
    auto* s = static_cast<ToneState*>(dec->plugin_context);
    const uint32_t frame_bytes = kToneFrame * s->channels * 2;
    int32_t used = 0;
    while (in->length >= frame_bytes) {
        if (block->capacity - block->filled < dec->samples_per_frame) {
            dec->output_full = 1;
            break;
        }
        const auto* src = reinterpret_cast<const int16_t*>(in->buffer);
        const uint32_t out_channels = dec->channels;
        for (uint32_t i = 0; i < kToneFrame; i++) {
            block->plane[0][block->filled + i] = src[i * s->channels];
            if (out_channels == 2)
                block->plane[1][block->filled + i] = src[i * s->channels + 1];
        }
        block->filled += kToneFrame;
        in->buffer += frame_bytes;
        in->length -= frame_bytes;
        used += static_cast<int32_t>(frame_bytes);
    }
    if (in->length > 0 && in->length < frame_bytes)
        dec->incomplete = 1;
    return used;
}

int32_t ToneReset(AudioDec*) {
    return 0;
}

int SelectTone(AudioDec* dec, uint32_t codec) {
    if (codec != kToneCodec)
        return 0;
    dec->plugin = {ToneOpen, ToneClose, ToneDecode, ToneReset};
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
