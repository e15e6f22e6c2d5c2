// SBR decoder of the AAC core: turns each 1,024-sample core frame into 2,048 samples at
// twice the core rate.
//
// Contract:
// - Called only by the AAC core (aac_decoder.cpp), once per frame call, with the frame's
//   SBR payload list; all state lives in the SbrDecoder record inside the core's block 2
//   and in the 32 QMF work slots of block 3 (which the core lends between frames).
//   Nothing is allocated.
// - Payloads are applied one call after they arrive, in step with the core's one-call
//   concealment delay. Each payload is copied (its own bytes only, bounded by the input)
//   into one of two alternating buffers, so that parsing never reads outside them.
// - Header states: 0 none, 1 default header (pass-through: the core signal resampled
//   through the QMF banks, no high band), 2 header read from the stream, with its band
//   tables, patches and limiter bands built; then each payload's element data is parsed
//   (sbr_element.h), its envelopes and noise floors decoded (sbr_envelope.h) and each
//   channel runs analysis, HF generation, envelope adjustment and synthesis
//   (sbr_channel.h).
// - Down-sampled mode keeps the core rate: the 32-band synthesis gives 1,024 samples.
// - Parametric stereo (HE-AAC v2) when the core asks for it (the stream opened as
//   stereo): ps_data of a single channel element is decoded and the mono channel is
//   synthesised through the parametric-stereo tool into two channels, always with the
//   complex kernel set; a frame without parametric-stereo data gives the mono signal on
//   both channels, so the channel count never changes. Without the request ps_data is
//   read past and a mono stream stays mono.
// - SbrDecodeFrame returns 0, or 13 (no usable header yet, a payload without data) or
//   14 (parametric stereo under a channel pair); whatever it returns, every channel it
//   was given comes out at the output rate, so a stream never changes speed.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/sbr/ps_state.h"
#include "engine/audio/sbr/sbr_channel.h"
#include "engine/audio/sbr/sbr_frame_data.h"
#include "engine/audio/sbr/sbr_freq_bands.h"
#include "engine/audio/sbr/sbr_header.h"
#include "engine/audio/sbr/sbr_kernels.h"
#include "engine/audio/sbr/sbr_qmf.h"

inline constexpr int32_t kSbrErrNoHeader = 13;
inline constexpr int32_t kSbrErrPsInPair = 14;
inline constexpr int kSbrMaxPayloadBytes = 268;   // fill element byte counts stay below 269

// One payload, copied out of the frame's input.
struct SbrPayloadCopy {
    uint8_t element;         // 0 single channel element, 1 channel pair element
    uint8_t extension_type;  // 13 EXT_SBR_DATA, 14 EXT_SBR_DATA_CRC
    uint16_t byte_count;     // as the fill element counted it, 4-bit type included
    uint8_t bit_offset;      // first payload bit inside data[0] (0..7)
    uint8_t data[kSbrMaxPayloadBytes + 4];  // the payload bits, zero-padded
};

struct SbrPayloadSet {
    int32_t count;     // 0..2
    int32_t frame_ok;  // the core frame the payloads came with was good
    SbrPayloadCopy entry[2];
};

struct SbrDecoder {
    SbrHeaderData header;
    SbrFreqBandData bands;   // of the header in use (default header: kx = k2 = 32)
    SbrPatchInfo patches;
    SbrKernelTable kernels;
    int32_t core_rate;
    int32_t downsampled;    // 32-band synthesis at the core rate
    SbrFrameData frame[2];  // the payload being applied, per channel
    SbrPayloadSet sets[2];  // the saved set and the incoming one, alternately
    int32_t saved;          // index of the saved set
    SbrChannel channel[2];
    AacPsState ps;          // parametric stereo of a mono element
    int32_t ps_running;     // the last frame went through parametric stereo
};

// Sets the decoder up for a core rate (8,000..48,000 Hz with an output rate SBR
// supports), kernel set and synthesis (down-sampled: 32 bands at the core rate); returns
// 1, or 0 for an unsupported rate or frame length or when the default header's band
// tables or patches cannot be built.
int SbrDecoderInit(SbrDecoder* d, int32_t core_rate, int32_t frame_length, int high_quality, int downsampled = 0);

// The per-call inputs of SbrDecodeFrame.
struct SbrFrameCall {
    const SbrPayloadList* payloads;  // this call's payloads (offsets into input)
    const uint8_t* input;            // the frame's input (null for a lost frame)
    uint32_t input_size;
    int16_t* pcm;                    // channel 0 from sample 0, channel 1 from 2,048
    int32_t* channels;               // in: core channels; out: output channels
    int frame_ok;
    int header_only;                 // parse this call's payload now, produce nothing
    int mono_downmix;                // average a stereo core into channel 0
    SbrQmfSlot* work;                // 32 slots of QMF work area
    int parametric_stereo = 0;       // a mono element plays in stereo (parametric stereo)
};

int32_t SbrDecodeFrame(SbrDecoder* d, const SbrFrameCall* call);
