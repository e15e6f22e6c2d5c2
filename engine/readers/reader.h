// The reader object and the operations every container reader offers.
//
// The reader host (reader_host.h) makes the Reader, installs one container reader's
// table and then offers the engine locked operations on it. Seek, SeekKeyFrame,
// SeekTrack and SelectTrack answer 1 when done (time updated to the position reached)
// and 0 when not, leaving the read position unchanged; every other operation answers
// an SdkStatus. Every slot may be null.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>

#include "engine/base/media_types.h"
#include "engine/base/sdk_os.h"
#include "engine/base/sdk_status.h"
#include "engine/io/waiting_stream.h"

struct ByteStream;

// The engine's own copy of the open parameters.
struct ReaderOpenParams {
    const char16_t* path;        // path or URL, zero-terminated
    uint8_t* memory;             // memory block holding the source, or null
    uint64_t memory_size;        // block size; the stream's size after probing when no block
    uint32_t audio_codec_hint;   // from the path's extension
    uint32_t caller_word;        // passed through to a network reader
    // Asked while the source's stream is opened (a download connecting or fetching a body
    // of unknown length) and while the probe waits for bytes; true gives the open up. A
    // network reader (RTSP) keeps it and asks it in every wait for its server, from any of
    // its threads, until it is closed.
    bool (*stop)(void* arg) = nullptr;
    void* stop_arg = nullptr;
};

struct ReaderInterface {
    SdkStatus (*open)(void** handle, ByteStream* stream);
    SdkStatus (*open_url)(void** handle, const ReaderOpenParams* params);
    void (*close)(void* handle);  // must accept null
    void* unused;
    SdkStatus (*get_info)(void* handle, MediaInfo* info);
    SdkStatus (*set_start_position)(void* handle, uint32_t* ms);
    SdkStatus (*make_index)(void* handle, uint32_t arg);
    SdkStatus (*read_raw_sample)(void* handle, SampleRequest* request);
    SdkStatus (*read_sample)(void* handle, SampleRequest* request);
    int (*seek)(void* handle, uint32_t* ms, uint32_t flag);
    int (*seek_key_frame)(void* handle, uint32_t* ms, uint32_t direction);
    int (*seek_all)(void* handle, uint32_t* ms);
    int (*seek_track)(void* handle, uint32_t track, uint32_t* ms);
    int (*select_track)(void* handle, uint32_t kind, uint32_t track);
    void (*get_buffer_state)(void* handle, uint32_t progress[5]);
    int (*control)(void* handle, uint32_t command);
};

enum ReaderControlCommand : uint32_t {
    kReaderStop = 1,
    kReaderPlay = 2,
    kReaderPause = 3,
};

struct Reader {
    ByteStream* stream;          // null for the network reader
    void* handle;                // the container reader's state
    std::atomic<uint32_t> index_stop;
    std::atomic<uint32_t> index_ended;
    std::atomic<SdkThread> index_thread;
    std::atomic<uint32_t> index_hurry;  // 1: a seek waits for the index; no pause between steps
    SdkLock lock;
    uint32_t has_audio;
    uint32_t has_video;
    uint32_t has_text;
    ReaderInterface ops;
    // A source still arriving (a download): the waits of its stream, and whether the
    // reader's reads wait for bytes too (a reader that answers "not yet available" from
    // its reads itself leaves that to the engine's buffering).
    StreamWaitControl wait;
    uint32_t reads_wait;
    uint64_t opened_size;  // the stream's size when the reader opened
    // Described from the front of a download while it still arrived (1; 2 once described
    // again on the whole file for a seek): its durations are estimates until the download
    // has ended (whole_told: the whole file's were handed out).
    std::atomic<uint32_t> from_front;
    std::atomic<uint32_t> whole_told;
    uint32_t container;  // ContainerType of the probed stream's reader
    // The end of the download's front that the durations were last estimated from (0:
    // not estimated); the estimate is made again as the front grows.
    std::atomic<uint64_t> estimated_from;
    // Held while the container reader is probed and opened again on a published reader
    // (a download described whole for a seek, or cut short): the host's progress call
    // reads the probe's position and the reader's operations under it.
    std::mutex reopen_mutex;
};
