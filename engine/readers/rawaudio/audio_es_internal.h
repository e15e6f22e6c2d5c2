// The raw audio stream reader's handle, shared by its stages: open, description and the
// search for MPEG audio (audio_es_reader.cpp), the frame scan (audio_es_scan.cpp), and
// reading and seeking (audio_es_read.cpp).
#pragma once

#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/readers/parse/audio_probe.h"

struct ByteStream;

inline constexpr uint32_t kAudioEsBufferBytes = 8192;

// One frame found by the scan: its time and the file position where the search for it
// began (a seek lands there).
struct AudioEsIndexEntry {
    uint32_t time;      // ms
    uint32_t position;
};

struct AudioEsReader {
    ByteStream* stream;          // the host's
    uint32_t cursor;             // no read-ahead
    uint32_t file_size;
    uint32_t codec;              // CodecId from the probe
    uint32_t sample_rate;        // Hz
    uint32_t bit_rate;           // kbit/s; 0 when unknown
    uint32_t duration;           // ms
    uint32_t samples_per_frame;
    uint32_t bytes_since_seek;
    uint32_t base_time;          // ms at the last seek
    uint32_t frame_duration;     // ms, truncated
    uint32_t data_start;         // file position of the first frame
    XingInfo xing;
    uint32_t xing_frame_bytes;   // the Xing or Info frame at the data start (no sound); 0 without
    // The frame index, built only by the frame scan. Entries closer together than one
    // entry's size are not kept, so the index never outgrows the file.
    AudioEsIndexEntry* index;
    uint32_t index_count;
    uint32_t index_capacity;
    uint8_t* buffer;             // kAudioEsBufferBytes, for probing and scanning
};

// Counts the frames from the data start and builds the frame index; the duration in ms
// (0 when no frame was found) or a failure (memory, cursor).
SdkStatus AudioEsScanFrames(AudioEsReader* reader, uint32_t* duration);
