// The engine's audio decoder wrapper records, as audio decoder plug-ins see them.
//
// A minimal form of the engine's AudioDec, its plug-in slot table and the PcmBlock
// output description; the engine's audio decoding path fills and drives them.
#pragma once

#include <cstdint>

#include "engine/core/media_types.h"
#include "engine/core/sdk_status.h"

// A PCM area of 16-bit samples.
struct PcmBlock {
    int16_t* interleaved;  // interleaved buffer (not used by planar plug-ins)
    int16_t* plane[2];     // channel 0 and channel 1
    uint32_t filled;       // samples per channel filled
    uint32_t capacity;     // samples per channel
    uint32_t time;         // ms
};

struct AudioDec;

// The four operations of an audio decoder plug-in.
struct AudioDecPlugin {
    SdkStatus (*open)(AudioDec* dec, SampleRequest* first, AudioTrackInfo* track);
    void (*close)(AudioDec* dec);
    // Returns the bytes of input used in this call.
    int32_t (*decode)(AudioDec* dec, SampleRequest* input, PcmBlock* block);
    int32_t (*reset)(AudioDec* dec);
};

struct AudioDec {
    void* plugin_context;       // written by Open, read by every slot
    uint32_t incomplete;        // Decode: the input ends inside a frame
    uint32_t output_full;       // Decode: the next frame would not fit the PcmBlock
    uint32_t sample_rate;       // Hz, written by Open
    uint32_t channels;          // written by Open
    uint32_t samples_per_frame; // per channel, the room one frame needs
    AudioDecPlugin plugin;
};

// Samples per frame per channel of a codec id: 1,024 for 255 and "raac", 2,048 for 253,
// 254 and "racp", 0 for other codecs.
inline uint32_t AudioSamplesPerFrame(uint32_t codec_id) {
    if (codec_id == kCodecAac || codec_id == FourccFromText("raac")) return 1024;
    if (codec_id == kCodecAacAlt1 || codec_id == kCodecAacAlt2 || codec_id == FourccFromText("racp")) return 2048;
    return 0;
}
