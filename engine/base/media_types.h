// The media description a reader gives of its source, the sample request of the read
// protocol, the decoded picture and PCM records the decoders hand to the outputs, and the
// codec identifier conventions.
//
// Times are milliseconds on the source's own time line. A FourCC is four characters in
// memory order held in a little-endian 32-bit word ("I420" is 0x30323449).
#pragma once

#include <cstdint>

inline constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t FourccFromText(const char (&text)[5]) {
    return MakeFourcc(text[0], text[1], text[2], text[3]);
}

// The four bytes with ASCII 'a'..'z' upper-cased.
inline constexpr uint32_t FourccToUpper(uint32_t fourcc) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t c = (fourcc >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        out |= c << (8 * i);
    }
    return out;
}

// Container codes a reader reports.
enum ContainerType : uint32_t {
    kContainerMp4 = 0,
    kContainerAvi = 5,
    kContainerAsf = 7,
    kContainerFlv = 8,
    kContainerMpegPs = 9,
    kContainerRealMedia = 10,
    kContainerMpegTs = 11,
    kContainerClf = 12,
    kContainerOgg = 13,
    kContainerQcp = 14,
    kContainerWav = 15,
    kContainerJpeg = 16,
    kContainerRawMpegAudio = 19,
    kContainerRawAmr = 20,
    kContainerRawAac = 21,
    kContainerRtsp = 24,
    kContainerRawOther = 28,
};

enum TrackKind : uint32_t {
    kTrackAudio = 1,
    kTrackVideo = 2,
    kTrackText = 3,
};

// Audio codec identifiers: WAVE format tags, or for RealAudio a FourCC.
inline constexpr uint32_t kCodecMpegAudio = 80;
inline constexpr uint32_t kCodecMp3 = 85;
inline constexpr uint32_t kCodecAac = 255;
inline constexpr uint32_t kCodecAacAlt1 = 253;
inline constexpr uint32_t kCodecAacAlt2 = 254;
inline constexpr uint32_t kCodecAmr = 310;
inline constexpr uint32_t kCodecAmrWb = 41220;

inline constexpr int kMaxAudioTracks = 2;
inline constexpr int kMaxVideoTracks = 2;
inline constexpr int kMaxTextTracks = 3;
inline constexpr int kCodecConfigBytes = 512;

struct AudioTrackInfo {
    uint32_t codec_id;
    uint32_t sample_rate;        // Hz; the decoder's output rate once it opens
    uint32_t channels;           // at most 2 once the decoder opens
    uint32_t bits_per_sample;
    uint32_t samples_per_frame;
    uint32_t block_align;        // reader-defined
    uint32_t bit_rate;           // bits per second
    uint8_t config[kCodecConfigBytes];
    uint32_t config_length;      // bytes used of config
    uint32_t max_sample_size;    // bytes; 0 gets a default after GetInfo
    uint32_t pcm_block_size;     // samples per channel of the PCM buffer
    uint32_t duration;           // ms; 0 gets the source's duration
    uint32_t per_packet_time;    // non-zero: output time re-based on every packet
};

struct VideoTrackInfo {
    uint32_t fourcc;             // upper-cased by the reader host after GetInfo
    uint32_t picture_fourcc;     // layout of decoded pictures
    uint32_t width;
    uint32_t height;
    uint32_t frame_rate;         // thousandths of a frame per second
    uint32_t reader_word;        // reader-defined
    uint32_t bits_per_pixel;     // raw pictures without a FourCC
    uint32_t bit_rate;           // bits per second
    uint8_t config[kCodecConfigBytes];
    uint32_t config_length;
    uint32_t max_sample_size;
    uint32_t duration;           // ms
};

struct TextTrackInfo {
    uint32_t fourcc;             // "T140", "SAMI", "BLBX" or another code
    uint32_t rate;               // only used for the default maximum sample size
    uint32_t bit_rate;
    uint32_t max_sample_size;
    uint32_t duration;           // ms
    uint32_t exported_word;      // reader-defined; exported in PlayerMediaInfo
};

struct MediaTags;

struct MediaInfo {
    uint32_t container_type;     // ContainerType
    uint32_t reader_words[3];    // reader-defined; word 0 here is exported
    uint32_t duration;           // ms
    uint32_t buffering_step;     // ms; 0 becomes 1,000 after GetInfo
    uint32_t audio_count;
    uint32_t video_count;
    uint32_t text_count;
    AudioTrackInfo audio[kMaxAudioTracks];
    VideoTrackInfo video[kMaxVideoTracks];
    TextTrackInfo text[kMaxTextTracks];
    MediaTags* extra_data;       // tags record to fill, or null during playback
    void* encryption;            // the ASF reader's record for a protected file
};

// One read of a timed sample.
struct SampleRequest {
    uint8_t* buffer;             // where the reader writes (given by the engine)
    uint32_t length;             // bytes written (out)
    uint32_t capacity;           // bytes available (in); with 0x80000051 the size needed (out)
    uint32_t time;               // ms (out)
    uint32_t duration;           // ms (out)
    uint32_t track;              // given for video reads, filled by the reader otherwise
    uint32_t kind;               // TrackKind (in)
    uint32_t key;                // 1 for a key frame (out)
};

// A decoded picture: 4:2:0 planes (chroma stride = luma stride / 2 unless the output
// FourCC says otherwise), valid until the next Decode. A null Y plane means that the
// call produced no picture.
struct VideoPicture {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint32_t stride;    // luma bytes per row
    uint32_t time;      // ms
};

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

// value limited to [low, high].
inline int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}
