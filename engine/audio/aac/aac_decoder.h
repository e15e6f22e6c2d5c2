// Fixed-point AAC-LC decoder core.
//
// Contract:
// - One or two output channels, 1,024-sample frames, sampling-frequency indices 0..11,
//   ADTS, ADIF or raw access units. Integer arithmetic only.
// - The core allocates nothing: the caller asks for the five block sizes
//   (AacGetMemBlockCount, AacGetMemSizes), allocates 4-byte-aligned blocks, hands them
//   to AacInitDecoder, and frees them itself after AacFreeDecoder.
// - Every decoded frame is output one call later (the concealment stage holds one
//   spectrum): the first AacDecodeFrame after initialisation writes no samples, and
//   AacFlushFrame at the end of the stream writes the frame still held.
// - Output: channel 0 from sample 0, channel 1 from sample 2,048 of the output buffer.
// - Errors inside a frame's channel data are concealed and reported; transport errors
//   end the call with the bytes consumed so far. A null or short argument is an error
//   code, never a crash. One instance is used by one thread at a time.
// - HE-AAC: the first frame that carries SBR payloads creates the SBR decoder
//   (engine/audio/sbr) inside the core's blocks; from then on every frame comes out at
//   twice the core rate, 2,048 samples per channel, whatever the SBR stage reports
//   (its errors are SBR code + 0x1100). AacDecodeHeader reads the first SBR header so
//   that it reports the output rate. The down-sampled option is not supported: with it
//   the stream plays as its AAC-LC core, as with the SBR-off option.
#pragma once

#include <cstdint>

// Result codes (0 is success).
inline constexpr int32_t kAacOk = 0;
inline constexpr int32_t kAacErrAdtsHeader = 0x1002;
inline constexpr int32_t kAacErrAdifHeader = 0x1004;
inline constexpr int32_t kAacErrBandData = 0x1006;
inline constexpr int32_t kAacErrCrc = 0x1007;
inline constexpr int32_t kAacErrReservedCodebook = 0x1008;
inline constexpr int32_t kAacErrPrediction = 0x100A;
inline constexpr int32_t kAacErrCoupling = 0x100B;
inline constexpr int32_t kAacErrGainControl = 0x100C;
inline constexpr int32_t kAacErrTnsRange = 0x1013;
inline constexpr int32_t kAacErrVersion = 0x2000;
inline constexpr int32_t kAacErrNoSync = 0x2002;
inline constexpr int32_t kAacErrOutputSize = 0x2004;
inline constexpr int32_t kAacErrNotInitialised = 0x2008;
inline constexpr int32_t kAacErrUnsupportedFrame = 0x200B;
inline constexpr int32_t kAacErrSbrBase = 0x1100;
inline constexpr int32_t kAacErrNullPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kAacErrInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kAacErrNullHandle = static_cast<int32_t>(0x80070006u);
inline constexpr int32_t kAacErrBadHandle = static_cast<int32_t>(0x8000FFFFu);

inline constexpr const char* kAacCoreVersion = "3.2";
inline constexpr int kAacMemBlockCount = 5;
inline constexpr int kAacFrameLength = 1024;
inline constexpr int kAacChannel1Offset = 2048;  // samples
inline constexpr uint32_t kAacMinOutputBytes = 8192;

enum AacStreamType : int32_t {
    kAacStreamRaw = 0,
    kAacStreamAdts = 1,
    kAacStreamAdif = 2,
};

struct AacMemBlock {
    uint32_t size;       // bytes
    uint32_t alignment;  // bytes
    void* pointer;
};

// Shared between caller and core; fields in this order.
struct AacStreamInfo {
    int32_t sample_rate;       // in: the core rate of a raw stream; out: output rate
    int32_t channels;          // out
    int32_t sbr;               // out: 1 when SBR data was decoded by an SBR stage
    int32_t ps;                // out: parametric stereo active
    int32_t bytes_consumed;    // out: input bytes used by the last call
    int32_t lost_frame;        // in: 1 conceals one frame without reading input
    int32_t channel0_off;      // in: channel 0 silent and undecoded
    int32_t channel1_off;      // in: the same for channel 1
    int32_t sbr_off;           // in: ignore SBR data
    int32_t sbr_downsampled;   // in
    int32_t mono_downmix;      // in
    int32_t sbr_quality;       // in: 0 automatic, 1 low power, 2 high quality
    int32_t stream_type;       // in: AacStreamType hint; out: the framing found
    int32_t ps_announced;      // in: the stream is HE-AAC v2 (its configuration, or an
                               // earlier open, announced parametric stereo)
};

struct AacInputBuffer {
    int32_t length;        // bytes
    int32_t available;     // bytes readable from data (>= length)
    const uint8_t* data;
};

struct AacOutputBuffer {
    int32_t bytes_written;  // out
    int32_t size;           // bytes (>= 8,192)
    int16_t* samples;
};

struct AacDecoderHandle;

// One SBR extension payload found in a fill element.
struct SbrPayload {
    uint8_t previous_element;  // 0 single channel, 1 channel pair
    uint8_t extension_type;    // 13 EXT_SBR_DATA, 14 EXT_SBR_DATA_CRC
    uint16_t byte_count;       // fill element bytes including the 4-bit type
    uint32_t bit_position;     // bit after the extension type, from the frame's input start
};

struct SbrPayloadList {
    int32_t count;  // 0..2
    SbrPayload entries[2];
};

int32_t AacGetMemBlockCount();
int32_t AacGetMemSizes(AacMemBlock* blocks);
int32_t AacInitDecoder(const char* version, AacDecoderHandle** handle, AacStreamInfo* info,
                       AacMemBlock* blocks);
int32_t AacDecodeHeader(AacDecoderHandle* handle, AacStreamInfo* info, const AacInputBuffer* input);
int32_t AacDecodeFrame(AacDecoderHandle* handle, AacStreamInfo* info, const AacInputBuffer* input,
                       AacOutputBuffer* output);
// The end of the stream: writes the frame the one-call delay still holds, reading no
// input, and clears it (the output a lost-frame call would give). bytes_written is 0
// when no frame is held: none decoded since initialisation, or flushed already. A
// stream that goes on after a flush starts with AacInitDecoder.
int32_t AacFlushFrame(AacDecoderHandle* handle, AacStreamInfo* info, AacOutputBuffer* output);
int32_t AacFreeDecoder(AacDecoderHandle* handle);

// Samples per channel the next AacDecodeFrame may write at most.
int32_t AacMaxOutputSamples(const AacDecoderHandle* handle);
// The SBR payloads of the last decoded frame (null for a bad handle).
const SbrPayloadList* AacGetSbrPayloads(const AacDecoderHandle* handle);
