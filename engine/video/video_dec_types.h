// The engine's video decoder wrapper record (VideoDec), the plug-in operations it holds
// and the decoded picture it hands out.
//
// The wrapper (video_dec.h) owns the record, picks a plug-in by the track's FourCC
// (video_dec_select.cpp) and calls the plug-in's slots: Init once with the first queued
// sample (not consumed), Probe while probing, Decode for every sample, Close when the
// wrapper is destroyed. A plug-in keeps its private state in `context` and may use the
// three `buffers`, which the wrapper frees at destroy. Everything runs on the engine's
// video task; nothing here is locked.
#pragma once

#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_status.h"

struct VideoDec;

// The largest picture side, in luma samples, that any plug-in decodes: a stream or
// header that asks for more is refused at Init, before anything is allocated for it.
inline constexpr uint32_t kVideoMaxDimension = 4096;

// Probe results; any other value means "cannot tell" as 0 does.
enum VideoProbeResult : int {
    kVideoProbeUnknown = 0,
    kVideoProbeKey = 1,
    kVideoProbeNonKey = 2,
    kVideoProbeDrop = 3,
};

// Plug-in operations; each may be null.
struct VideoDecPlugin {
    SdkStatus (*init)(VideoDec* dec, SampleRequest* first, VideoTrackInfo* track);
    void (*close)(VideoDec* dec);
    int (*probe)(VideoDec* dec, SampleRequest* sample);
    // Consumes bytes of the sample (advances its buffer, lowers its length) and fills
    // the picture when one is complete.
    SdkStatus (*decode)(VideoDec* dec, SampleRequest* sample, VideoPicture* picture);
    void (*reset)(VideoDec* dec);           // no plug-in sets it
    int (*chroma_type)(VideoDec* dec);      // JPEG only; the engine never calls it
};

struct VideoDec {
    void* context;                  // the plug-in's private context
    uint32_t source_fourcc;         // the track's codec FourCC (upper case)
    uint32_t output_fourcc;         // layout of decoded pictures; preset "I420"
    uint32_t width;                 // pixels; copied back into the track after Init
    uint32_t height;
    uint32_t bits_per_pixel;        // of the track (raw pictures without a FourCC)
    uint32_t frame_rate;            // thousandths of a frame per second
    VideoPicture last;              // planes and stride of the last decoded picture
    void* buffers[3];               // plug-in buffers the wrapper frees at destroy
    uint32_t base_time;             // ms
    uint32_t previous_time;         // ms, time of the previously decoded sample
    uint32_t pictures_decoded;
    uint32_t initialised;           // Init has run
    uint32_t restart;               // 1 at creation and after a reset: the next time is the base
    uint32_t probing;               // 1 at creation and after a reset: classify before decoding
    uint32_t key_seen;
    uint32_t copy_input;            // raw plug-in: copy the sample instead of pointing into it
    uint32_t output_transform;      // every Init sets it to 1
    uint32_t drain_at_end;          // set by a plug-in whose pictures come out one sample late
    uint32_t drained;               // the held-back picture was asked for (cleared by a reset)
    VideoDecPlugin plugin;
    // The part of each decoded picture that is shown, in luma samples (the rest is the
    // coder's padding). A plug-in's Init may set it; after creation it always holds a
    // window inside width x height with even offsets (the whole picture when the
    // plug-in set none), and the wrapper hands out that window only.
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t crop_width;
    uint32_t crop_height;
};
