#include "engine/audio/audio_dec.h"

#include <algorithm>
#include <atomic>

#include "engine/audio/aac/aac_plugin.h"
#include "engine/base/mem.h"

namespace {

using PluginSelector = int (*)(AudioDec* dec, uint32_t codec_id);

// The engine's plug-ins, asked in order.
const PluginSelector kSelectors[] = {AacPluginSelect};

std::atomic<PluginSelector> g_extra_selector{nullptr};

// The time of the next sample out: the base time and the samples since.
uint32_t NextSampleTime(const AudioDec* dec) {
    return dec->base_time + static_cast<uint32_t>(static_cast<uint64_t>(dec->samples_out) * 1000 / dec->sample_rate);
}

// The end of the stream: what the plug-in holds back goes into the block.
SdkStatus Drain(AudioDec* dec, PcmBlock* block) {
    block->filled = 0;
    block->time = NextSampleTime(dec);
    if (!dec->fed || !dec->plugin.drain)
        return kSdkOk;
    dec->plugin.drain(dec, block);
    if (dec->output_full) {
        dec->output_full = 0;
        block->filled = 0;
        return kSdkErrOutputFullInputLeft;
    }
    dec->samples_out += block->filled;
    // The plug-in has started afresh: so does the time of the next packet.
    dec->fed = 0;
    dec->time_restart = 1;
    return kSdkOk;
}

// A lost frame: the plug-in makes up its sound.
SdkStatus Conceal(AudioDec* dec, PcmBlock* block) {
    dec->plugin.conceal(dec, block);
    block->time = NextSampleTime(dec);
    dec->samples_out += block->filled;
    dec->incomplete = 0;
    if (dec->output_full) {
        dec->output_full = 0;
        return kSdkErrOutputFullInputLeft;
    }
    return kSdkErrInputUsedUp;
}

// The length of one frame (ms).
uint32_t FrameMs(const AudioDec* dec) {
    return static_cast<uint32_t>(uint64_t{dec->samples_per_frame} * 1000 / dec->sample_rate);
}

// The sound the plug-in holds back once it has been fed (one with a drain holds a frame):
// it comes out before the sound of the next packet.
uint32_t HeldBackMs(const AudioDec* dec) {
    return dec->fed && dec->plugin.drain ? FrameMs(dec) : 0;
}

// Whether the packet's time becomes the base time. With a time on every packet, any
// packet whose time differs does. Otherwise the times of the samples decoded count on
// from the first packet, unless a packet's stamp is a quarter of a frame or more away
// from where they put its sound (behind the frame held back): sound was lost before it
// (a stretch cut out, a damaged packet the decoder passed over), or the source's sound
// clock runs fast or slow against the stamps, and its sound is due at its own time.
// Times a reader estimated count only from a whole break (kAudioTimeBreakMs) away. The
// rest of a packet that did not fit the last block comes again with the packet's first
// time: that is not a jump.
bool StartsAfresh(const AudioDec* dec, const SampleRequest* packet) {
    if (dec->per_packet_time)
        return packet->time != dec->base_time;
    if (dec->time_restart)
        return true;
    if (dec->input_left)
        return false;
    const uint64_t due = uint64_t{NextSampleTime(dec)} + (dec->stamped_packets ? HeldBackMs(dec) : 0);
    const uint64_t apart = packet->time > due ? packet->time - due : due - packet->time;
    if (!dec->stamped_packets)
        return apart >= kAudioTimeBreakMs;
    return apart >= std::max<uint32_t>(FrameMs(dec) / 4, kAudioStampStepMs);
}

// Whole frames that hold at least 1/20 s.
uint32_t PcmBlockSize(uint32_t rate, uint32_t samples_per_frame) {
    return (rate / (samples_per_frame * 20) + 1) * samples_per_frame;
}

}  // namespace

int AudioDecSelect(AudioDec* dec, uint32_t codec_id) {
    for (PluginSelector select : kSelectors) {
        if (select(dec, codec_id))
            return 1;
    }
    if (PluginSelector extra = g_extra_selector.load())
        return extra(dec, codec_id) ? 1 : 0;
    return 0;
}

void AudioDecSetExtraSelector(int (*select)(AudioDec* dec, uint32_t codec_id)) {
    g_extra_selector.store(select);
}

SdkStatus AudioDecCreate(AudioDec** out, SampleRequest* first, AudioTrackInfo* track) {
    *out = nullptr;
    AudioDec* dec = MemNew<AudioDec>("AudioDecCreate", __LINE__);
    if (!dec)
        return kSdkErrNoMemory;
    dec->time_restart = 1;
    dec->bits_per_sample = track->bits_per_sample;
    dec->bit_rate = track->bit_rate / 1000;
    dec->per_packet_time = track->per_packet_time;
    dec->samples_per_frame = AudioSamplesPerFrame(track->codec_id);
    if (!AudioDecSelect(dec, track->codec_id)) {
        MemDelete(dec);
        return kSdkErrUnsupportedAudioCodec;
    }
    const SdkStatus status = dec->plugin.open(dec, first, track);
    if (SdkFailed(status)) {
        dec->plugin.close(dec);
        MemDelete(dec);
        return status;
    }
    // Open may have changed the codec id (AAC with SBR doubles the frame). A codec the
    // table does not know keeps what its plug-in set.
    if (const uint32_t spf = AudioSamplesPerFrame(track->codec_id))
        dec->samples_per_frame = spf;
    if (dec->sample_rate == 0 || dec->channels == 0 || dec->samples_per_frame == 0) {
        // A plug-in that reports no format cannot be played; an output format of zero
        // would divide by zero further on.
        dec->plugin.close(dec);
        MemDelete(dec);
        return kSdkErrUnsupportedAudioCodec;
    }
    if (dec->channels > 2) {
        dec->decoder_channels = dec->channels;
        dec->channels = 2;
    }
    track->sample_rate = dec->sample_rate;
    track->channels = dec->channels;
    track->samples_per_frame = dec->samples_per_frame;
    track->pcm_block_size = PcmBlockSize(dec->sample_rate, dec->samples_per_frame);
    *out = dec;
    return kSdkOk;
}

void AudioDecDestroy(AudioDec* dec) {
    if (!dec)
        return;
    if (dec->plugin.close)
        dec->plugin.close(dec);
    MemDelete(dec);
}

int AudioDecReset(AudioDec* dec) {
    if (!dec)
        return 0;
    if (dec->time_restart)
        return 1;
    dec->time_restart = 1;
    dec->fed = 0;
    if (dec->plugin.reset)
        dec->plugin.reset(dec);
    return 1;
}

SdkStatus AudioDecDecode(AudioDec* dec, SampleRequest* packet, PcmBlock* block) {
    if (!packet)
        return Drain(dec, block);
    if (packet->length == 0 && !dec->plugin.conceal)
        return kSdkErrInputUsedUp;
    if (StartsAfresh(dec, packet)) {
        // The held-back sound comes out first and goes before the packet's own.
        const uint32_t held = dec->per_packet_time || !dec->stamped_packets ? 0 : HeldBackMs(dec);
        dec->time_restart = 0;
        dec->base_time = packet->time > held ? packet->time - held : 0;
        dec->bytes_consumed = 0;
        dec->samples_out = 0;
    }
    block->filled = 0;
    dec->fed = 1;
    if (packet->length == 0) {
        const SdkStatus concealed = Conceal(dec, block);
        dec->input_left = concealed == kSdkErrOutputFullInputLeft;
        return concealed;
    }
    const int32_t used = dec->plugin.decode(dec, packet, block);
    block->time = NextSampleTime(dec);
    if (used > 0)
        dec->bytes_consumed += static_cast<uint32_t>(used);
    dec->samples_out += block->filled;
    dec->input_left = 0;
    if (dec->output_full) {
        dec->output_full = 0;
        if (packet->length > 0 && !dec->incomplete) {
            dec->input_left = 1;
            return kSdkErrOutputFullInputLeft;
        }
        dec->incomplete = 0;
        return kSdkOk;
    }
    dec->incomplete = 0;
    return kSdkErrInputUsedUp;
}
