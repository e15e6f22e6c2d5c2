// The engine's video decoder wrapper record as the video decoder plug-ins see it.
//
// Minimal form of the fields the plug-ins read or write; the engine's wrapper owns the
// record, picks a plug-in by the source FourCC and calls its slots: Init once with the
// first queued sample (not consumed), Probe while probing, Decode for every sample, Close
// when the wrapper is destroyed. Plug-ins keep their private state in `context`.
#pragma once

#include <cstdint>

#include "engine/core/media_types.h"
#include "engine/core/sdk_status.h"

struct VideoDec;

// A decoded picture: planes of 4:2:0 (chroma stride = luma stride / 2 unless the
// output FourCC says otherwise), valid until the next Decode. A null Y plane means that
// the call produced no picture.
struct VideoPicture {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint32_t stride;    // luma bytes per row
    uint32_t time;      // ms
};

// Probe results.
enum VideoProbeResult : int {
    kVideoProbeUnknown = 0,
    kVideoProbeKey = 1,
    kVideoProbeNonKey = 2,
    kVideoProbeDrop = 3,
};

struct VideoDecPlugin {
    SdkStatus (*init)(VideoDec* dec, SampleRequest* first, VideoTrackInfo* track);
    void (*close)(VideoDec* dec);
    int (*probe)(VideoDec* dec, SampleRequest* sample);
    SdkStatus (*decode)(VideoDec* dec, SampleRequest* sample, VideoPicture* picture);
    void (*reset)(VideoDec* dec);           // no plug-in sets it
    int (*chroma_type)(VideoDec* dec);      // JPEG only
};

struct VideoDec {
    void* context;                  // the plug-in's private context
    uint32_t source_fourcc;         // from the track
    uint32_t output_fourcc;         // preset "I420"
    uint32_t width;                 // copied back into the track after Init
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t restart;               // 1 at creation and after a reset
    uint32_t copy_input;            // raw plug-in only
    uint32_t previous_time;         // ms, time of the previously decoded sample
    uint32_t output_transform;      // every Init sets it to 1
    VideoDecPlugin plugin;
};
