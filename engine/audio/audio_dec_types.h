// The engine's audio decoder records: the AudioDec wrapper object, the slot table of
// its plug-in and the PcmBlock that decoded sound is written to.
//
// A plug-in (the AAC decoder) sees the AudioDec through the fields it reads and writes:
// plugin_context (its own state, written by Open), incomplete and output_full (set by
// Decode and Drain), sample_rate and channels (written by Open) and samples_per_frame
// (read by Decode as the room one frame needs). The wrapper (audio_dec.h) owns the rest.
#pragma once

#include <cstdint>

#include "engine/base/codec_tables.h"
#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"

struct AudioDec;

// Sound stamped this much (ms) or more away from where the sound before it ends begins
// a new stretch of the time line, played at its own time: sound missing for a while (a
// microphone switched off and on, a packet lost on a card or a cable), sound that starts
// after the pictures, or the stamps of a camera whose sound clock runs fast or slow
// against its samples. Smaller differences are the rounding of stamps to milliseconds.
inline constexpr uint32_t kAudioStampStepMs = 5;

// Times that a reader estimated (from byte positions, for a stream it hands out in
// slices) are this far (ms) from the sound's own before they count as a break in the
// time line; smaller differences are the estimate's error.
inline constexpr uint32_t kAudioTimeBreakMs = 250;

// The operations of an audio decoder plug-in, in slot order.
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
    // The end of the stream: adds to the block what the decoder still holds back (a
    // frame its decoding delays), then forgets the decoding state as Reset does. Sets
    // output full, writing nothing, when the block lacks the room. Null for a plug-in
    // that holds nothing back.
    void (*drain)(AudioDec* dec, PcmBlock* block);
    // A frame was lost in transit: adds to the block the frame's worth of sound that the
    // decoder makes up in its place (from the frames around it, or silence), reading no
    // input. Sets output full, writing nothing new, when the block lacks the room. Null
    // for a plug-in that cannot; lost frames are then passed over.
    void (*conceal)(AudioDec* dec, PcmBlock* block);
};

struct AudioDec {
    void* plugin_context;        // written by Open, read by every slot
    uint32_t time_restart;       // 1 at creation and after a reset: the next packet sets the base time
    uint32_t incomplete;         // Decode: the input ends inside a frame
    uint32_t output_full;        // Decode: the next frame would not fit the PcmBlock
    uint32_t per_packet_time;    // the track carries a time on every packet
    uint32_t stamped_packets;    // without one on every packet: the packets that have a time carry the
                                 // source's own stamp (MPEG streams), not one a reader estimated
    uint32_t sample_rate;        // Hz, written by Open
    uint32_t channels;           // written by Open; the wrapper caps it at 2
    uint32_t decoder_channels;   // the plug-in's own count when it was above 2, else 0
    uint32_t bit_rate;           // kbit/s
    uint32_t bits_per_sample;
    uint32_t samples_per_frame;  // per channel, the room one frame needs
    uint32_t base_time;          // ms
    uint32_t bytes_consumed;     // since the base time
    uint32_t samples_out;        // per channel, since the base time
    uint32_t fed;                // input reached the plug-in since creation, the last reset or drain
    uint32_t input_left;         // the last Decode left input in its packet, which comes again
    AudioDecPlugin plugin;
};

// True for the AAC family the engine decodes: 253 (HE-AAC v2), 254 (HE-AAC), 255
// (AAC-LC), "raac" and "racp".
inline bool AudioIsAacFamily(uint32_t codec_id) {
    return codec_id == kCodecAac || codec_id == kCodecAacAlt1 || codec_id == kCodecAacAlt2 ||
           codec_id == FourccFromText("raac") || codec_id == FourccFromText("racp");
}

