// The engine's audio decoder records: the AudioDec wrapper object, the slot table of
// its plug-in and the PcmBlock that decoded sound is written to.
//
// A plug-in (the AAC decoder) sees the AudioDec through the fields it reads and writes:
// plugin_context (its own state, written by Open), incomplete and output_full (set by
// Decode), sample_rate and channels (written by Open) and samples_per_frame (read by
// Decode as the room one frame needs). The wrapper (audio_dec.h) owns the rest.
#pragma once

#include <cstdint>

#include "engine/core/media_types.h"
#include "engine/core/sdk_status.h"

// A PCM area of signed 16-bit samples. The engine's buffers are planar (interleaved is
// null); a plug-in writes channel 0 into plane[0] and channel 1 into plane[1] from
// sample index `filled` on.
struct PcmBlock {
    int16_t* interleaved;  // interleaved buffer, or null with planar buffers
    int16_t* plane[2];     // channel 0 (left or mono) and channel 1 (right)
    uint32_t filled;       // samples per channel filled
    uint32_t capacity;     // samples per channel
    uint32_t time;         // ms of the first sample
};

struct AudioDec;

// The four operations of an audio decoder plug-in, in slot order.
struct AudioDecPlugin {
    // Builds the decoder from the track's configuration and the first packet; sets the
    // AudioDec's sample rate and channels. Negative is failure.
    SdkStatus (*open)(AudioDec* dec, SampleRequest* first, AudioTrackInfo* track);
    void (*close)(AudioDec* dec);
    // Decodes from the packet into the block (advancing the packet's buffer, lowering
    // its length, adding to the block's filled count); returns the bytes used.
    int32_t (*decode)(AudioDec* dec, SampleRequest* input, PcmBlock* block);
    // Forgets the decoding state; the result is ignored.
    int32_t (*reset)(AudioDec* dec);
};

struct AudioDec {
    void* plugin_context;        // written by Open, read by every slot
    uint32_t time_restart;       // 1 at creation and after a reset: the next packet sets the base time
    uint32_t incomplete;         // Decode: the input ends inside a frame
    uint32_t output_full;        // Decode: the next frame would not fit the PcmBlock
    uint32_t per_packet_time;    // the track carries a time on every packet
    uint32_t sample_rate;        // Hz, written by Open
    uint32_t channels;           // written by Open; the wrapper caps it at 2
    uint32_t decoder_channels;   // the plug-in's own count when it was above 2, else 0
    uint32_t bit_rate;           // kbit/s
    uint32_t bits_per_sample;
    uint32_t samples_per_frame;  // per channel, the room one frame needs
    uint32_t base_time;          // ms
    uint32_t bytes_consumed;     // since the base time
    uint32_t samples_out;        // per channel, since the base time
    AudioDecPlugin plugin;
};

// Samples per frame per channel of a codec id (1,024 for 255 and "raac", 2,048 for 253,
// 254 and "racp"), 0 for codecs without a fixed frame. Defined with the container
// readers' codec tables (engine/readers/audio_codec_tables.cpp).
uint32_t AudioSamplesPerFrame(uint32_t codec_id);

// True for the AAC family the engine decodes: 253 (HE-AAC v2), 254 (HE-AAC), 255
// (AAC-LC), "raac" and "racp".
inline bool AudioIsAacFamily(uint32_t codec_id) {
    return codec_id == kCodecAac || codec_id == kCodecAacAlt1 || codec_id == kCodecAacAlt2 ||
           codec_id == FourccFromText("raac") || codec_id == FourccFromText("racp");
}

// value limited to [low, high].
inline int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}
