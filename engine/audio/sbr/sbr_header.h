// The SBR header in use (sbr_header fields with the decoder's header state), shared by
// both channels of an SBR decoder.
#pragma once

#include <cstdint>

struct SbrHeaderData {
    int32_t status;          // 0 none, 1 default header, 2 from the stream
    uint8_t error;           // the frame being applied is damaged
    uint8_t prev_error;
    uint8_t num_time_slots;  // 16
    uint8_t time_step;       // 2
    int32_t frame_size;      // core frame length, 1,024
    int32_t output_rate;     // 2 x the core rate
    int32_t element_mode;    // 1 single channel, 2 channel pair, 4 parametric stereo
    uint8_t amp_res;
    uint8_t start_freq;
    uint8_t stop_freq;
    uint8_t xover_band;
    uint8_t freq_scale;
    uint8_t alter_scale;
    uint8_t noise_bands;
    uint8_t limiter_bands;
    uint8_t limiter_gains;
    uint8_t interpol_freq;
    uint8_t smoothing_mode;
};
